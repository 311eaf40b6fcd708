#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tallyra::cli {

// `tallyra-cli history rank|links|prune ...` on 排名历史.db of the current directory.
// `args` follow the word "history". The exit status.
int RunHistoryCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace tallyra::cli
