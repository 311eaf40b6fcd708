#pragma once

#include "cli/args/option_table.h"
#include "cli/args/scanner.h"
#include "cli/output/cli_output.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallyra::cli {

struct HistoryOptions
{
    std::string what; // rank, above, links, page or prune
    std::string market; // rank: paipai, taobao or empty for both; above: one of them
    std::string shopAddress; // links: empty for every shop
    std::int64_t checkId = 0; // page: the check whose kept page is written
    std::optional<std::string> keyword;
    // Days as given, YYYY-MM-DD.
    std::optional<std::string> since;
    std::optional<std::string> until;
    std::optional<std::string> before;
    std::optional<std::string> item; // above: the row's item address
    std::optional<std::int64_t> check; // above: the check's number
    bool rivals = false; // rank: each check with the rivals' places
    OutputFormat format = OutputFormat::Table;
    bool excel = false;
};

const CommandInfo &HistoryCommandInfo();

// `args` follow the word "history".
Parsed<HistoryOptions> ParseHistoryArguments(const std::vector<std::string> &args);

} // namespace tallyra::cli
