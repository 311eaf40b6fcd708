#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tallyra::cli {

// `tallyra-cli list paipai|taobao [add|remove|import|export ...]` on the watch lists of the
// current directory. `args` follow the word "list". The exit status.
int RunListCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace tallyra::cli
