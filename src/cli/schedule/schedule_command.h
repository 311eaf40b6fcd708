#pragma once

#include "cli/args/option_table.h"

#include <ostream>
#include <string>
#include <vector>

namespace tallyra::cli {

// `tallyra-cli schedule add|list|remove|run ...`: daily runs of a command in the current
// directory, as a systemd user timer (or, without a user manager, a crontab line), each run's
// output appended to tallyra-cli.log there. `args` follow the word "schedule". The exit
// status.
int RunScheduleCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

const CommandInfo &ScheduleCommandInfo();

} // namespace tallyra::cli
