#pragma once

// The simulated marketplace in a process of its own (the tallyra-marketsim program), so
// that it does not compete with the measured program's threads inside one process.

#include "config/config.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace tallyra::bench {

class SimProcess
{
public:
    // The item --place lists, and an item address the program takes it back from.
    static constexpr const char *kPlacedPaipaiCode = "DEMO0000000000000000000000000000";

    // `args`: tallyra-marketsim's options. False when it did not come up.
    bool Start(const std::vector<std::string> &args, const std::filesystem::path &confFile)
    {
        int out[2];
        if (pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> all {TALLYRA_MARKETSIM_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned
            = posix_spawn(&m_pid, TALLYRA_MARKETSIM_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            m_pid = 0;
            close(out[0]);
            return false;
        }
        // It prints the tallyra.conf lines that point at it, the Taobao domain last.
        std::string text;
        std::string line;
        char c = 0;
        pollfd wait {out[0], POLLIN, 0};
        while (poll(&wait, 1, 20000) > 0 && read(out[0], &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            text += line + "\n";
            if (line.rfind("PaipaiSearchBase = ", 0) == 0)
                m_origin = line.substr(19);
            if (line.rfind("TaobaoDomain", 0) == 0)
                break;
            line.clear();
        }
        close(out[0]);
        std::ofstream(confFile) << text;
        return !m_origin.empty();
    }

    ~SimProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    const std::string &Origin() const { return m_origin; }
    std::string PaipaiItemAddress() const
    {
        return m_origin + "/item/" + kPlacedPaipaiCode + "-8B80.html";
    }

private:
    pid_t m_pid = 0;
    std::string m_origin;
};

} // namespace tallyra::bench
