#pragma once

#include <cstdio>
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

// A command of a folder to run every day.
struct Job
{
    std::vector<std::string> command; // tallyra-cli's arguments, e.g. rank taobao --notify
    // What the schedule checks, the command without its options (rank taobao, links ADDRESS):
    // a folder has one schedule for each.
    std::vector<std::string> check;
    int hour = 0;
    int minute = 0;
    std::string folder;
    std::string program;
    std::string name;

    std::string At() const
    {
        char text[6];
        std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
        return text;
    }
};

// `schedule run` and the command: what the timer and the crontab line start.
std::vector<std::string> RunWords(const Job &job);

// The current folder's path; empty when it cannot be told.
std::string CurrentFolder();

} // namespace tallyra
