#pragma once

#include "schedule/schedule_job.h"
#include "store/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tallyra {

// One word of a unit file's ExecStart= or Environment= line: quoted, with the characters
// systemd would expand or unescape (%, $, backslash, quote) escaped.
std::string SystemdWord(std::string_view word);

// Where the user's units are: $XDG_CONFIG_HOME/systemd/user, else ~/.config/systemd/user.
std::optional<std::filesystem::path> UnitDirectory();

// The job's unit name, "tallyra-" and its check's plain words ("rank-taobao", "links") and
// 16 hex digits of a hash of its folder and check.
std::string UnitName(const Job &job);
// The name earlier versions gave the same job (8 hex digits), which a new `add` replaces.
std::string EarlierUnitName(const Job &job);

std::string ServiceText(const Job &job);
std::string TimerText(const Job &job);

// A schedule as its timer file describes it.
struct ScheduleEntry
{
    std::string name;
    std::string folder;
    std::string runs;
    std::string at;
    std::string days; // "Mon,Thu"; empty: every day
    std::string crontab;
    std::string check; // empty in a timer of an earlier version
};

// The schedule of a timer file that `schedule add` wrote; nullopt for any other file.
std::optional<ScheduleEntry> ReadEntry(const std::filesystem::path &timer);

// Whether the timer file of that name is `job`'s (its folder and check), so `add` may
// replace it.
bool SameSchedule(const ScheduleEntry &entry, const Job &job);

// Writes a unit file whole or not at all.
Result WriteUnitFile(const std::filesystem::path &path, const std::string &text);

} // namespace tallyra
