#pragma once

#include "cli/args/option_table.h"
#include "cli/args/scanner.h"
#include "cli/cli_market.h"

#include <string>
#include <vector>

namespace tallyra::cli {

struct ProbeOptions
{
    CliMarket market = CliMarket::Paipai;
    std::string keyword; // UTF-8
    std::string itemAddress; // UTF-8; empty: none given
    int page = 1;
};

const CommandInfo &ProbeCommandInfo();

// `args` follow the word "probe".
Parsed<ProbeOptions> ParseProbeArguments(const std::vector<std::string> &args);

} // namespace tallyra::cli
