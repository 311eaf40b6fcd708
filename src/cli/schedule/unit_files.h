#pragma once

#include "cli/schedule/schedule_job.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tallyra::cli {

// One word of a unit file's ExecStart= or Environment= line: quoted, with the characters
// systemd would expand or unescape (%, $, backslash, quote) escaped.
std::string SystemdWord(std::string_view word);

std::string Hex8(std::string_view text);
std::string UnitEscapePercent(std::string_view s);
std::optional<std::filesystem::path> UnitDirectory();
bool WriteTextFile(const std::filesystem::path &path, const std::string &text);
std::string ReadTextFile(const std::filesystem::path &path);
std::string ServiceText(const Job &job);
std::string TimerText(const Job &job);

struct ScheduleEntry
{
    std::string name;
    std::string folder;
    std::string runs;
    std::string at;
    std::string crontab;
};

std::optional<ScheduleEntry> ReadEntry(const std::filesystem::path &timer);

} // namespace tallyra::cli
