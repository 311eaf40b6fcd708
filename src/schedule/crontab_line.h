#pragma once

#include "schedule/schedule_job.h"

#include <string>
#include <string_view>
#include <vector>

namespace tallyra {

// One word for /bin/sh: left alone when it holds only plain characters, else single-quoted.
std::string ShellWord(std::string_view word);

// The words for /bin/sh, each a ShellWord, with a space between them.
std::string JoinShell(const std::vector<std::string> &words);

// The crontab(5) line that runs the job on its days, as `crontab -e` takes it.
std::string CrontabLine(const Job &job);

// A shell command as a crontab line's command field. cron ends the command at a "%" and
// passes the rest to its standard input unless it is written "\%"; Debian's cron also
// reads "\\" as one backslash (a backslash before anything else stays as it is). So a "%"
// gets a backslash, and so does a backslash before a backslash or a "%": the shell gets back
// exactly `command`.
std::string CronEscaped(std::string_view command);

} // namespace tallyra
