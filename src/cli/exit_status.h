#pragma once

#include "cli/args/words.h"

#include <span>
#include <string>

namespace tallyra::cli {

// Exit statuses; an interrupted run gives 128 + the signal's number.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// Part of the work not done: a rank row not checked (检测失败, or its item code not taken),
// a linked shop not read, lines of an import skipped.
inline constexpr int kExitUnchecked = 3;
inline constexpr int kExitBusy = 4; // another run holds the list
// Alerts fired (a row fell, a linked shop stopped linking back) and nothing failed.
inline constexpr int kExitAlerts = 5;
// Stands for every 128 + signal in the table below.
inline constexpr int kExitSignalled = 128;

// What an exit status means, whichever command gave it.
struct ExitStatus
{
    int status;
    std::string_view label; // as the help and the manual list it
    Words meaning;
};

// Every exit status of the program, in the order the help lists them.
std::span<const ExitStatus> ExitStatuses();

// The meaning of a status in the user's language, as a scheduled run's log writes it; a
// status above 128 names its signal.
std::string ExitStatusMeaning(int status);

} // namespace tallyra::cli
