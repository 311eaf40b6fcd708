/*
 * Runs a program as a child process with a deadline and collects what it prints, mostly for
 * systemctl --user calls. RunProgram forks, points the child's output into a pipe, reads that pipe
 * until end of file or the deadline, kills the child on timeout and reaps it; Systemctl and
 * UserManagerRuns build on it.
 */
#include "schedule/systemctl.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tallyra {

ProgramResult RunProgram(const std::vector<std::string> &argv, int timeoutMs, bool withErrors)
{
    ProgramResult result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return result;
    // The child's standard input, and its standard error without withErrors, go to /dev/null, so
    // it never waits on the terminal.
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    std::vector<std::string> words = argv;
    std::vector<char *> pointers;
    for (std::string &w : words)
        pointers.push_back(w.data());
    pointers.push_back(nullptr);
    // Exit status 127 marks a program that could not be started.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(withErrors ? fds[1] : devNull, STDERR_FILENO);
        ::execvp(pointers[0], pointers.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (devNull >= 0)
        ::close(devNull);
    if (pid < 0) {
        ::close(fds[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    // Each poll waits only for what is left of the deadline, so reading ends by timeoutMs even
    // across interruptions. End of file comes once no process holds the write end, which is why
    // the parent closed its own copy.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p {fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got > 0)
            result.output.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    // A timed-out child is killed before waitpid, so reaping it does not wait.
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // finished is false after a timeout or a death by signal, and status is -1 whenever the child
    // did not exit normally.
    result.finished = !timedOut && WIFEXITED(status);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ProgramResult Systemctl(std::vector<std::string> words, int timeoutMs)
{
    words.insert(words.begin(), {"systemctl", "--user", "--no-pager", "--no-ask-password"});
    return RunProgram(words, timeoutMs, true);
}

bool UserManagerRuns()
{
    const ProgramResult r = Systemctl({"show-environment"}, 5000);
    return r.finished && r.status == 0;
}

std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r'))
        s.pop_back();
    return s;
}

} // namespace tallyra
