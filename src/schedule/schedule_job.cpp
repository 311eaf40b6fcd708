/*
 * Supplies the pieces that schedule entries are built from. These are a test that text fits one
 * unit-file or crontab line, the locale variables a run carries over, conversion between ISO
 * weekday numbers and systemd's day names, the words a timer or crontab line starts, and the
 * current folder.
 */
#include "schedule/schedule_job.h"

#include "text/gbk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace tallyra {

namespace {

bool HasControlCharacter(std::string_view s)
{
    // Bytes below 0x20, newline and tab among them, count as control characters, and so does DEL;
    // bytes from 0x80 up are left to the UTF-8 check.
    return std::ranges::any_of(
        s, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; });
}

} // namespace

bool FitsOneLine(std::string_view s)
{
    return IsUtf8(std::string(s)) && !HasControlCharacter(s);
}

std::vector<std::pair<std::string, std::string>> LocaleVariables()
{
    std::vector<std::pair<std::string, std::string>> kept;
    for (const char *name : {"LANG", "LC_ALL", "LC_MESSAGES"}) {
        const char *value = std::getenv(name);
        if (value == nullptr || *value == '\0')
            continue;
        const std::string_view v(value);
        // Only values made of letters, digits and _ . @ - are kept, because the crontab line
        // writes them unquoted; any other value is dropped without notice.
        const bool plain = std::ranges::all_of(v, [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                || c == '_' || c == '.' || c == '@' || c == '-';
        });
        if (plain)
            kept.emplace_back(name, value);
    }
    return kept;
}

std::string Job::Days() const
{
    std::string days;
    for (int day : weekdays) {
        // Days outside 1 to 7 are skipped.
        if (day >= 1 && day <= 7)
            days += (days.empty() ? "" : ",") + std::string(kWeekdayNames[day - 1]);
    }
    return days;
}

std::optional<std::vector<int>> ParseDays(std::string_view days)
{
    std::vector<int> out;
    // Words are split at commas and must match a name exactly, case included. An empty word
    // between two commas fails, a trailing comma ends the list, and an empty string gives no days.
    while (!days.empty()) {
        const size_t comma = days.find(',');
        const std::string_view word = days.substr(0, comma);
        const auto it
            = std::ranges::find_if(kWeekdayNames, [&](const char *name) { return word == name; });
        if (it == std::end(kWeekdayNames))
            return std::nullopt;
        out.push_back(static_cast<int>(it - std::begin(kWeekdayNames)) + 1);
        days = comma == std::string_view::npos ? std::string_view() : days.substr(comma + 1);
    }
    // Sorting and removing duplicates gives the ascending order that Job expects: "Thu,Mon,Thu"
    // yields 1 and 4.
    std::ranges::sort(out);
    const auto [first, last] = std::ranges::unique(out);
    out.erase(first, last);
    return out;
}

std::vector<std::string> RunWords(const Job &job)
{
    std::vector<std::string> words {"schedule", "run"};
    words.insert(words.end(), job.command.begin(), job.command.end());
    return words;
}

std::string CurrentFolder()
{
    std::error_code ec;
    // The error_code overload reports failure instead of throwing.
    const fs::path here = fs::current_path(ec);
    return ec ? std::string() : here.string();
}

} // namespace tallyra
