#pragma once

#include "cli/args/option_table.h"
#include "cli/args/scanner.h"

#include <string>
#include <vector>

namespace tallyra::cli {

struct LinksOptions
{
    std::string shopAddress; // UTF-8
    bool alertLost = false; // alert on linked shops that stopped linking back
    bool notify = false; // the alerts also as a desktop notification
};

const CommandInfo &LinksCommandInfo();

// `args` follow the word "links".
Parsed<LinksOptions> ParseLinksArguments(const std::vector<std::string> &args);

} // namespace tallyra::cli
