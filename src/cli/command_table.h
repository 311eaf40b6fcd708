#pragma once

#include "cli/args/option_table.h"

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra::cli {

// One command of tallyra-cli: its words, options and help, and what runs it.
struct Command
{
    const CommandInfo &info;
    // `args` follow the command's name; the exit status.
    int (*run)(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);
    // Set for a command that `schedule add` may schedule: why a run with these arguments
    // would refuse them (its own words), or nullopt when it would take them.
    std::optional<std::string> (*refusal)(const std::vector<std::string> &args) = nullptr;
};

// Every command, in the order the program's help lists them.
std::span<const Command> Commands();
const Command *FindCommand(std::string_view name);

// The whole command line without the program's name; the exit status.
int RunCommandLine(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

// The manual page's source with every command's usage, options and exit statuses filled in.
std::string ManualPage(std::string_view source);

} // namespace tallyra::cli
