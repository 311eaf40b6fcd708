#pragma once

#include "cli/args/scanner.h"
#include "cli/output/cli_output.h"

namespace tallyra::cli {

struct OutputChoice
{
    OutputFormat format = OutputFormat::Table;
    bool excel = false; // the CSV starts with a UTF-8 byte-order mark
};

// --json, --csv and --excel of a command that has them: the format, or why they do not go
// together.
Parsed<OutputChoice> OutputChoiceOf(const ScannedArgs &scan);

} // namespace tallyra::cli
