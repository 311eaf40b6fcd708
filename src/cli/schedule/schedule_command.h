#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra::cli {

// `tallyra-cli schedule add|list|remove|run ...`: daily runs of a command in the current
// directory, as a systemd user timer (or, without a user manager, a crontab line), each run's
// output appended to tallyra-cli.log there. `args` follow the word "schedule". The exit
// status.
int RunScheduleCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

// The log file a scheduled run appends to, in the directory it runs in.
inline constexpr const char *kScheduleLogName = "tallyra-cli.log";

// One word of a unit file's ExecStart= or Environment= line: quoted, with the characters
// systemd would expand or unescape (%, $, backslash, quote) escaped.
std::string SystemdWord(std::string_view word);

// One word for /bin/sh: left alone when it holds only plain characters, else single-quoted.
std::string ShellWord(std::string_view word);

} // namespace tallyra::cli
