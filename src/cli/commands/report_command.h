#pragma once

#include "cli/commands/report_options.h"

#include <ostream>

namespace tallyra::cli {

// The report over the history of the current directory, written and/or mailed. The exit
// status: a report that could not be written or sent is a failure, and the file is still
// written when the mail fails.
int RunReport(const ReportOptions &options, std::ostream &out, std::ostream &err);

} // namespace tallyra::cli
