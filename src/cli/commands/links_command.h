#pragma once

#include "config/config.h"

#include <ostream>
#include <string>

namespace tallyra::cli {

struct LinkAlertOptions
{
    bool lost = false; // alert on linked shops that stopped linking back
    bool notify = false; // and show the alerts as a desktop notification
};

// `tallyra-cli links`: the friend-link check of the shop at `shopAddress` (UTF-8), each
// link printed on `out` as soon as its mark is decided, the alerts after them. The exit
// status.
int RunLinksCommand(const std::string &shopAddress, const Config &config, std::ostream &out,
    std::ostream &err, LinkAlertOptions alerting = {});

} // namespace tallyra::cli
