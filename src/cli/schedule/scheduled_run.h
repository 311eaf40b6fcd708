#pragma once

#include "schedule/schedules.h"

#include <ostream>
#include <string>
#include <vector>

namespace tallyra::cli {

// The log file a scheduled run appends to, in the directory it runs in.
using tallyra::kScheduleLogName;

// What a timer or crontab line starts: the command, its output appended to the log.
int RunScheduledCommand(const std::vector<std::string> &args, std::ostream &err);

} // namespace tallyra::cli
