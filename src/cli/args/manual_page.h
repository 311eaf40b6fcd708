#pragma once

#include "cli/args/option_table.h"

#include <span>
#include <string>
#include <string_view>

namespace tallyra::cli {

// The manual page's source (scdoc) with its generated parts filled in: a line "@SYNOPSIS@"
// becomes every command's usage, "@OPTIONS@" every command's options and "@EXIT_STATUS@"
// the exit statuses with what each command means by them. All in English.
std::string FillManualPage(std::string_view source, std::span<const CommandInfo *const> commands);

} // namespace tallyra::cli
