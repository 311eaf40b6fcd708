#pragma once

#include "cli/args/words.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace tallyra::cli {

// What an option's value is; the scanner refuses any other.
enum class ValueKind {
    Flag, // no value
    Number, // decimal digits, from `least` to `most`
    Choice, // one of `choices`
    Date, // YYYY-MM-DD
    TimeOfDay, // H:MM or HH:MM, 00:00 to 23:59
    Text, // anything
};

inline constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

// One option of a command: the scanner, the help and the manual page read it from here.
struct OptionRule
{
    std::string_view name; // "--pages"
    ValueKind kind = ValueKind::Flag;
    Words value = {}; // the value's name in the help: N, SECONDS / 秒数
    std::int64_t least = 0;
    std::int64_t most = kNoLimit;
    std::span<const std::string_view> choices = {};
    Words help = {}; // what it does; a line break starts a new line
};

// An exit status a command gives, with what it means for that command beyond the status's
// own meaning (exit_status.h).
struct StatusUse
{
    int status;
    Words detail = {};
};

// A command of tallyra-cli as its help and manual page describe it.
struct CommandInfo
{
    std::string_view name; // "rank"
    // The usage lines, each "tallyra-cli ..."; a line that starts with spaces continues the
    // one before it.
    Words usage;
    // The usage line in the program's own usage, when shorter than `usage`.
    Words brief = {};
    Words description = {}; // before the options
    std::span<const OptionRule> options = {};
    Words notes = {}; // after the options
    std::span<const StatusUse> statuses = {};
    Words statusNote = {}; // after the exit statuses
};

} // namespace tallyra::cli
