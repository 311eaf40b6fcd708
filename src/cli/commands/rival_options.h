#pragma once

#include "cli/args/option_table.h"
#include "cli/args/scanner.h"

#include <string>
#include <vector>

namespace tallyra::cli {

struct RivalOptions
{
    std::string what; // add, remove or list
    std::string market; // paipai or taobao
    std::string keyword; // UTF-8, as the row's
    std::string itemAddress;
    std::string rivalAddress; // add, remove
};

const CommandInfo &RivalCommandInfo();

// `args` follow the word "rival".
Parsed<RivalOptions> ParseRivalArguments(const std::vector<std::string> &args);

} // namespace tallyra::cli
