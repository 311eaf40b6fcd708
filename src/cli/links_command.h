#pragma once

#include "config/config.h"

#include <ostream>
#include <string>

namespace tallyra::cli {

// `tallyra-cli links`: the friend-link check of the shop at `shopAddress` (UTF-8), each
// link printed on `out` as soon as its mark is decided. The exit status.
int RunLinksCommand(
    const std::string &shopAddress, const Config &config, std::ostream &out, std::ostream &err);

} // namespace tallyra::cli
