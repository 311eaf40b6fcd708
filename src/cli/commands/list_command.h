#pragma once

#include "cli/commands/list_options.h"
#include "config/config.h"

#include <ostream>

namespace tallyra::cli {

// `tallyra-cli list paipai|taobao [add|remove|import|export ...]` on the watch lists of the
// current directory. `add` and `import` refuse addresses whose item code cannot be taken for
// that marketplace (the profile's item-code pattern in `config`). The exit status.
int RunListCommand(
    const ListOptions &options, const Config &config, std::ostream &out, std::ostream &err);

} // namespace tallyra::cli
