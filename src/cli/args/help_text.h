#pragma once

#include "cli/args/option_table.h"

#include <span>
#include <string>
#include <string_view>

namespace tallyra::cli {

// The width the help is made for.
inline constexpr int kHelpColumns = 80;

// `text` broken into lines of at most `width` display columns (longer words stay whole):
// the first line starts after `firstColumn` columns already used, the others with `indent`
// spaces. English breaks at spaces, Chinese between characters but never before a closing
// or after an opening mark. A line break in `text` starts a new line; spaces at the start of
// such a line indent its continuation lines too, up to the text after its first two spaces
// in a row ("  label    text").
std::string WrapText(std::string_view text, int firstColumn, int indent, int width = kHelpColumns);

// "usage: tallyra-cli ..." with the command's usage lines, in the user's language.
std::string UsageText(const CommandInfo &command);

// The usage, the description, the options, the notes and the exit statuses.
std::string HelpText(const CommandInfo &command);

// What standard error shows for a refused command line: the reason, then the usage.
std::string UsageErrorText(const std::string &why, const CommandInfo &command);

// The program's own usage: every command's brief usage line, then "tallyra-cli COMMAND --help".
std::string ProgramUsageText(std::span<const CommandInfo *const> commands);

} // namespace tallyra::cli
