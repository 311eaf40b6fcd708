/*
 * Turns the scanned --json, --csv and --excel flags into one output format, refusing --json with
 * --csv and --excel without --csv; with neither --json nor --csv the table is chosen.
 */
#include "cli/commands/output_options.h"

namespace tallyra::cli {

Parsed<OutputChoice> OutputChoiceOf(const ScannedArgs &scan)
{
    using Result = Parsed<OutputChoice>;
    const bool json = scan.Has("--json");
    const bool csv = scan.Has("--csv");
    OutputChoice choice;
    choice.excel = scan.Has("--excel");
    if (json && csv)
        return Result::Refused(
            Said("--json and --csv exclude each other", "--json 和 --csv 不能同时使用"));
    if (choice.excel && !csv)
        return Result::Refused(Said("--excel goes with --csv", "--excel 只与 --csv 同用"));
    choice.format = json ? OutputFormat::Json : csv ? OutputFormat::Csv : OutputFormat::Table;
    return choice;
}

} // namespace tallyra::cli
