#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyra::cli {

bool IsValidUtf8(std::string_view s);
bool HasControlCharacter(std::string_view s);
// A folder or word that both a unit file line and a crontab line can carry.
bool FitsOneLine(std::string_view s);

// The locale variables a run should keep, so its messages come in the user's language.
std::vector<std::pair<std::string, std::string>> LocaleVariables();

struct Job
{
    std::vector<std::string> command; // tallyra-cli's arguments, e.g. rank taobao --notify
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

std::vector<std::string> RunWords(const Job &job);

std::string CurrentFolder();

} // namespace tallyra::cli
