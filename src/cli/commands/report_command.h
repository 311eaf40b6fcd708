#pragma once

#include <optional>
#include <ostream>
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

// The report over the history of the current directory, written and/or mailed. The exit
// status: a report that could not be written or sent is a failure, and the file is still
// written when the mail fails.
int RunReport(const ReportOptions &options, std::ostream &out, std::ostream &err);

// `tallyra-cli report ...`: `args` follow the word "report".
int RunReportCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace tallyra::cli
