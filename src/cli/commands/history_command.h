#pragma once

#include "cli/commands/history_options.h"

#include <ostream>

namespace tallyra::cli {

// `tallyra-cli history rank|links|prune ...` on 排名历史.db of the current directory. The
// exit status.
int RunHistoryCommand(const HistoryOptions &options, std::ostream &out, std::ostream &err);

} // namespace tallyra::cli
