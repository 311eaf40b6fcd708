#pragma once

#include <string>
#include <vector>

namespace tallyra::cli {

struct ProgramResult
{
    bool finished = false; // ran and exited within its time
    int status = -1;
    std::string output;
};

// Runs a program found on PATH with the arguments given (no shell), its standard output
// (and, with `withErrors`, its standard error) collected, killed after `timeoutMs`.
ProgramResult RunProgram(const std::vector<std::string> &argv, int timeoutMs, bool withErrors);

ProgramResult Systemctl(std::vector<std::string> words, int timeoutMs = 30000);

bool UserManagerRuns();

std::string Trimmed(std::string s);

} // namespace tallyra::cli
