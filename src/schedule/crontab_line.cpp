/*
 * Turns a Job into one crontab line: the time and weekday fields, a cd into the job's folder, the
 * kept locale variables, then the program with `schedule run` and the job's command. Words are
 * quoted for /bin/sh with ShellWord. CronEscaped then covers the whole line.
 */
#include "schedule/crontab_line.h"

#include <algorithm>

namespace tallyra {

std::string JoinShell(const std::vector<std::string> &words)
{
    std::string out;
    for (const std::string &w : words)
        out += (out.empty() ? "" : " ") + ShellWord(w);
    return out;
}

std::string CrontabLine(const Job &job)
{
    // cron counts Sunday as 0.
    std::string days;
    // ISO day 7 (Sunday) becomes 0 and days 1 to 6 stay as they are: Mon,Sun gives "1,0", and no
    // days give "*".
    for (int day : job.weekdays)
        days += (days.empty() ? "" : ",") + std::to_string(day % 7);
    // The && keeps the program from running in another folder when cd fails.
    std::string line = std::to_string(job.minute) + " " + std::to_string(job.hour) + " * * "
        + (days.empty() ? "*" : days) + " cd " + ShellWord(job.folder) + " &&";
    // The values go in unquoted, which works because LocaleVariables keeps only plain ones.
    for (const auto &[name, value] : LocaleVariables())
        line += " " + name + "=" + value;
    line += " " + ShellWord(job.program) + " " + JoinShell(RunWords(job));
    return CronEscaped(line);
}

std::string CronEscaped(std::string_view command)
{
    std::string escaped;
    // A backslash followed by "%" becomes three backslashes and a "%", which cron reads back as
    // those two characters.
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        const bool beforeEscape
            = i + 1 < command.size() && (command[i + 1] == '\\' || command[i + 1] == '%');
        if (c == '%' || (c == '\\' && beforeEscape))
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string ShellWord(std::string_view word)
{
    const bool plain = !word.empty() && std::ranges::all_of(word, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || std::string_view("_-./:=,+@").find(c) != std::string_view::npos;
    });
    if (plain)
        return std::string(word);
    // An empty word is quoted too, giving ''. A quote inside the word closes the quoting, adds \'
    // and reopens it, so it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace tallyra
