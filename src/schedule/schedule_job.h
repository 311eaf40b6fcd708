#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyra {

// A folder or word that both a unit file line and a crontab line can carry: UTF-8 without
// control characters.
bool FitsOneLine(std::string_view s);

// The locale variables a run should keep, so its messages come in the user's language.
std::vector<std::pair<std::string, std::string>> LocaleVariables();

// Days of the week as systemd's calendar names them; index 0 is Monday (ISO day 1).
inline constexpr const char *kWeekdayNames[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// A command of a folder to run every day, or on some days of the week.
struct Job
{
    std::vector<std::string> command; // tallyra-cli's arguments, e.g. rank taobao --notify
    // What the schedule checks, the command without its options (rank taobao, links ADDRESS):
    // a folder has one schedule for each.
    std::vector<std::string> check;
    int hour = 0;
    int minute = 0;
    // ISO days of the week, 1 (Monday) to 7, ascending; empty: every day.
    std::vector<int> weekdays;
    std::string folder;
    std::string program;
    std::string name;

    std::string At() const
    {
        char text[6];
        std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
        return text;
    }

    // "Mon,Thu" for a weekly job; empty for a daily one.
    std::string Days() const;
};

// The ISO days of "Mon,Thu" (as Job::Days writes them); nothing for a word that names no day.
std::optional<std::vector<int>> ParseDays(std::string_view days);

// `schedule run` and the command: what the timer and the crontab line start.
std::vector<std::string> RunWords(const Job &job);

// The current folder's path; empty when it cannot be told.
std::string CurrentFolder();

} // namespace tallyra
