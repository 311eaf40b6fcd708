/*
 * Test helpers that run the tallyra-cli binary as a child process in a given directory and collect
 * what it prints. The CliProcess constructor builds the child's arguments and environment, forks
 * and execs with standard output and error on pipes. Finish drains both pipes and reaps the child
 * into a Result; the destructor kills and reaps a child that Finish has not reaped. RunCli does
 * both steps in one call, and JsonLines parses line-per-value output.
 */
#pragma once

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The test's own environment, copied into the child's with overrides applied.
extern char **environ;

namespace tallyra::test {

// tallyra-cli run as a child process in a directory of its own, its output collected.
class CliProcess
{
public:
    struct Result
    {
        int status = -1; // exit status; 128 + the signal when one ended it
        std::string out;
        std::string err;
    };

    // `env` entries replace or (with an empty value) remove variables; TALLYRA_CONFIG,
    // LC_ALL and LC_MESSAGES are removed and LANG is C unless given. A file size limit
    // makes larger writes fail.
    CliProcess(const std::vector<std::string> &args, const std::filesystem::path &dir,
        std::map<std::string, std::string> env = {}, rlim_t fileSizeLimit = RLIM_INFINITY)
    {
        // The program path is both argv[0] and the file execve runs.
        std::vector<std::string> argv {TALLYRA_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        // try_emplace keeps any value the caller gave; an empty value means the variable is
        // removed.
        env.try_emplace("TALLYRA_CONFIG", "");
        env.try_emplace("LANG", "C");
        env.try_emplace("LC_ALL", "");
        env.try_emplace("LC_MESSAGES", "");
        std::vector<std::string> envp;
        // Every inherited variable whose name the map does not mention is copied. For example,
        // with LANG given as C, an inherited LANG=en_US.UTF-8 is dropped and LANG=C is added
        // below.
        for (char **e = environ; *e; ++e) {
            const std::string entry(*e);
            if (!env.contains(entry.substr(0, entry.find('='))))
                envp.push_back(entry);
        }
        for (const auto &[name, value] : env) {
            if (!value.empty())
                envp.push_back(name + "=" + value);
        }
        // The pointers point into argv and envp, which stay alive in this scope across fork and
        // execve.
        std::vector<char *> argPtrs = Pointers(argv);
        std::vector<char *> envPtrs = Pointers(envp);
        const std::string directory = dir.string();

        int outPipe[2];
        int errPipe[2];
        // O_CLOEXEC closes the original pipe ends at exec; the copies made by dup2 do not carry
        // the flag, so they survive as output and error. On failure m_out stays -1 and Finish
        // returns status -1.
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            ::dup2(outPipe[1], STDOUT_FILENO);
            ::dup2(errPipe[1], STDERR_FILENO);
            // The child starts with no blocked signals and default SIGINT and SIGTERM handling,
            // whatever the test runner had set.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            struct sigaction standard
            { };
            standard.sa_handler = SIG_DFL;
            ::sigaction(SIGINT, &standard, nullptr);
            ::sigaction(SIGTERM, &standard, nullptr);
            // The limit is set only in the child, so the test process keeps its own.
            if (fileSizeLimit != RLIM_INFINITY) {
                const rlimit limit {fileSizeLimit, fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            // If chdir or execve fails, the child exits with status 127.
            if (::chdir(directory.c_str()) == 0)
                ::execve(argPtrs[0], argPtrs.data(), envPtrs.data());
            ::_exit(127);
        }
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        // The parent keeps only the read ends; with its write ends closed, the pipes reach end of
        // file once the child exits.
        m_out = outPipe[0];
        m_err = errPipe[0];
    }

    // A child still running is killed and reaped. After Finish, m_pid is -1 and nothing is done.
    ~CliProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Finish();
        }
    }
    CliProcess(const CliProcess &) = delete;
    CliProcess &operator=(const CliProcess &) = delete;

    pid_t Pid() const { return m_pid; }

    // Reads both outputs to their end and waits for the process.
    Result Finish()
    {
        // The status stays -1 when the pipes were never opened.
        Result result;
        if (m_out < 0)
            return result;
        // Both pipes are polled together, so neither one fills up and blocks the child while the
        // other is being read.
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        std::string *sinks[2] = {&result.out, &result.err};
        int open = 2;
        while (open > 0) {
            // A timeout of -1 waits without limit; an interrupted poll is retried.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            for (int i = 0; i < 2; ++i) {
                // poll ignores negative descriptors, and they are skipped here too.
                if (fds[i].fd < 0 || fds[i].revents == 0)
                    continue;
                char buffer[4096];
                const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    sinks[i]->append(buffer, static_cast<size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        // waitpid is retried while it is interrupted.
        while (m_pid > 0 && ::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
        m_pid = -1;
        // A child ended by SIGKILL (9) gives 137.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }

private:
    // Non-const char pointers are what execve takes. The list ends with the null pointer that argv
    // and envp need.
    static std::vector<char *> Pointers(std::vector<std::string> &texts)
    {
        std::vector<char *> pointers;
        for (std::string &t : texts)
            pointers.push_back(t.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
};

// Runs tallyra-cli to its end.
inline CliProcess::Result RunCli(const std::vector<std::string> &args,
    const std::filesystem::path &dir, std::map<std::string, std::string> env = {},
    rlim_t fileSizeLimit = RLIM_INFINITY)
{
    // The temporary lives until Finish returns; its destructor then finds the child reaped and
    // does nothing.
    return CliProcess(args, dir, std::move(env), fileSizeLimit).Finish();
}

// One JSON value per line, as the `--json` outputs write them.
inline std::vector<nlohmann::json> JsonLines(const std::string &text)
{
    std::vector<nlohmann::json> lines;
    size_t start = 0;
    while (start < text.size()) {
        // A last line without a newline gives npos, and substr takes the rest. A trailing newline
        // adds no empty entry, because start then equals the size. For example, "1\n2\n" gives two
        // values.
        const size_t end = text.find('\n', start);
        lines.push_back(nlohmann::json::parse(text.substr(start, end - start)));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

} // namespace tallyra::test
