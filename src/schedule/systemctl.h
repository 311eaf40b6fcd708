#pragma once

#include <string>
#include <vector>

namespace tallyra {

struct ProgramResult
{
    bool finished = false; // ran and exited within its time
    int status = -1;
    std::string output;
};

// Runs a program found on PATH with the arguments given (no shell), its standard output
// (and, with `withErrors`, its standard error) collected, killed after `timeoutMs`.
ProgramResult RunProgram(const std::vector<std::string> &argv, int timeoutMs, bool withErrors);

// `systemctl --user` with the words, never asking for a password or a pager.
ProgramResult Systemctl(std::vector<std::string> words, int timeoutMs = 30000);

// Whether a systemd user manager answers within a few seconds.
bool UserManagerRuns();

// A program's output without its trailing line breaks and blanks, for one line of a message.
std::string Trimmed(std::string s);

} // namespace tallyra
