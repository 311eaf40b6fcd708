#pragma once

#include "cli/args/option_table.h"
#include "cli/args/scanner.h"
#include "cli/cli_market.h"

#include <string>
#include <vector>

namespace tallyra::cli {

struct ListOptions
{
    CliMarket market = CliMarket::Paipai;
    std::string action; // empty: print the rows; add, remove, import, export
    std::vector<std::string> operands;
    bool json = false;
    bool wide = false;
    bool all = false;
    int waitSeconds = 0;
};

const CommandInfo &ListCommandInfo();

// `args` follow the word "list".
Parsed<ListOptions> ParseListArguments(const std::vector<std::string> &args);

} // namespace tallyra::cli
