#pragma once

#include "cli/commands/rival_options.h"
#include "config/config.h"

#include <ostream>

namespace tallyra::cli {

// `tallyra-cli rival add|remove|list ...` on 排名历史.db of the current directory. The exit
// status.
int RunRivalCommand(
    const RivalOptions &options, const Config &config, std::ostream &out, std::ostream &err);

} // namespace tallyra::cli
