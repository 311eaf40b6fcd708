#pragma once

#include "cli/commands/code_options.h"
#include "config/config.h"

#include <ostream>

namespace tallyra::cli {

// `tallyra-cli code music` and `code wangwang`: the snippet on `out`, or the generator's
// message on `err` for an empty input. The exit status.
int RunCodeCommand(
    const CodeOptions &options, const Config &config, std::ostream &out, std::ostream &err);

} // namespace tallyra::cli
