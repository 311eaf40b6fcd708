#pragma once

#include "cli/commands/probe_options.h"
#include "config/config.h"

#include <ostream>

namespace tallyra::cli {

// `tallyra-cli probe`: fetches one result page and prints how the program reads it. The exit
// status.
int RunProbeCommand(
    const ProbeOptions &options, const Config &config, std::ostream &out, std::ostream &err);

} // namespace tallyra::cli
