#pragma once

#include "cli/args/option_table.h"
#include "cli/args/scanner.h"

#include <optional>
#include <string>
#include <vector>

namespace tallyra::cli {

// What `tallyra-cli report` was asked for; every text UTF-8 as given.
struct ReportOptions
{
    std::string market; // "paipai", "taobao"; empty: both
    int days = 7; // the last days, today included, unless `since` is set
    std::optional<std::string> since; // YYYY-MM-DD, local days, both included
    std::optional<std::string> until;
    std::string htmlFile; // "-": standard output
    bool mail = false;
};

// The longest period a report covers: ten years of days.
inline constexpr int kMostReportDays = 3660;

const CommandInfo &ReportCommandInfo();

// `args` follow the word "report".
Parsed<ReportOptions> ParseReportArguments(const std::vector<std::string> &args);

} // namespace tallyra::cli
