#pragma once

#include "cli/commands/list_options.h"

#include <ostream>

namespace tallyra::cli {

// `tallyra-cli list paipai|taobao [add|remove|import|export ...]` on the watch lists of the
// current directory. The exit status.
int RunListCommand(const ListOptions &options, std::ostream &out, std::ostream &err);

} // namespace tallyra::cli
