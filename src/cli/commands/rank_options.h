#pragma once

#include "cli/args/option_table.h"
#include "cli/args/scanner.h"
#include "cli/cli_market.h"
#include "cli/output/cli_output.h"

#include <string>
#include <vector>

namespace tallyra::cli {

struct RankOptions
{
    CliMarket market = CliMarket::Paipai;
    std::string pages; // as typed (UTF-8 digits); empty: the stored page count, else 10
    std::string sort; // a caption of the sort radio buttons, UTF-8; empty: the stored choice
    OutputFormat format = OutputFormat::Table;
    bool excel = false; // the CSV starts with a UTF-8 byte-order mark
    bool wide = false; // the table with every cell whole, however wide
    int waitSeconds = 0; // how long to wait for a list that another run holds
    int alertDrop = 0; // alert on a fall of this many places or out of the pages; 0: no alerts
    bool alertOvertaken = false; // alert when a followed rival passes a row's item
    bool notify = false; // the alerts also as a desktop notification
};

const CommandInfo &RankCommandInfo();

// `args` follow the word "rank".
Parsed<RankOptions> ParseRankArguments(const std::vector<std::string> &args);

} // namespace tallyra::cli
