// tallyra-cli: the ranking check, the friend-link check, the code generators, the history,
// the watch lists and schedules without a window, on the files of the current directory.

#include "cli/command_table.h"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    // A file size limit then fails the write, which leaves the old file whole, instead of
    // ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    return tallyra::cli::RunCommandLine({argv + 1, argv + argc}, std::cout, std::cerr);
}
