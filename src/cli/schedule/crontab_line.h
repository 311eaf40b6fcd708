#pragma once

#include "cli/schedule/schedule_job.h"

#include <string>
#include <string_view>
#include <vector>

namespace tallyra::cli {

// One word for /bin/sh: left alone when it holds only plain characters, else single-quoted.
std::string ShellWord(std::string_view word);

std::string JoinShell(const std::vector<std::string> &words);

std::string CrontabLine(const Job &job);

} // namespace tallyra::cli
