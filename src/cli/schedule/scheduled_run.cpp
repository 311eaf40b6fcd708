#include "cli/schedule/scheduled_run.h"

#include "cli/exit_status.h"
#include "schedule/crontab_line.h"
#include "schedule/schedule_job.h"
#include "store/files.h"
#include "text/user_language.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tallyra::cli {

namespace {

// The child that a signal to this process is passed on to; 0 while there is none, so that
// a signal after the child was reaped never reaches a process that took its pid.
volatile std::sig_atomic_t g_runChild = 0;
// A stop request that came before there was a child to pass it on to.
volatile std::sig_atomic_t g_stopSignal = 0;

constexpr int kPassedSignals[] = {SIGINT, SIGTERM, SIGHUP};

void PassSignalOn(int signal)
{
    if (g_runChild > 0)
        ::kill(static_cast<pid_t>(g_runChild), signal);
    else
        g_stopSignal = signal;
}

sigset_t PassedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kPassedSignals)
        sigaddset(&set, signal);
    return set;
}

std::string LocalStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return text;
}

// The log, opened for appending: a regular file of the folder and never what a link there
// points to, since others may be able to write the folder.
int OpenLog()
{
    const int log = ::open(kScheduleLogName,
        O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    if (log < 0)
        return -1;
    struct stat info
    { };
    if (::fstat(log, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(log);
        errno = EINVAL;
        return -1;
    }
    ::fcntl(log, F_SETFL, O_APPEND);
    return log;
}

// Runs tallyra-cli with `args`, its output into `log`; the signals to pass on are blocked.
// Its status as an exit status.
int RunChild(const std::vector<std::string> &args, int log)
{
    std::vector<std::string> words {"tallyra-cli"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> pointers;
    for (std::string &w : words)
        pointers.push_back(w.data());
    pointers.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const sigset_t passed = PassedSignals();
    const pid_t child = ::fork();
    if (child == 0) {
        struct sigaction standard
        { };
        standard.sa_handler = SIG_DFL;
        for (int signal : kPassedSignals)
            ::sigaction(signal, &standard, nullptr);
        ::sigprocmask(SIG_UNBLOCK, &passed, nullptr);
        if (devNull >= 0)
            ::dup2(devNull, STDIN_FILENO);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::execv("/proc/self/exe", pointers.data());
        const char message[] = "tallyra-cli: exec failed\n";
        [[maybe_unused]] const ssize_t ignored
            = ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(127);
    }
    if (devNull >= 0)
        ::close(devNull);
    if (child < 0)
        return kExitFailed;
    g_runChild = child;
    // A signal that came while the child was being started is passed on now.
    ::sigprocmask(SIG_UNBLOCK, &passed, nullptr);
    // Waited for without reaping: until it is reaped its pid stays its own, so a signal
    // passed on meanwhile reaches it or nobody.
    siginfo_t ended {};
    while (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0
        && errno == EINTR) { }
    ::sigprocmask(SIG_BLOCK, &passed, nullptr);
    g_runChild = 0;
    int raw = 0;
    while (::waitpid(child, &raw, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : kExitSignalled + WTERMSIG(raw);
}

} // namespace

int RunScheduledCommand(const std::vector<std::string> &args, std::ostream &err)
{
    // Before anything can start the child: a stop request from then on is passed on to it and
    // the log still gets its end line.
    const sigset_t passed = PassedSignals();
    ::sigprocmask(SIG_BLOCK, &passed, nullptr);
    struct sigaction pass
    { };
    pass.sa_handler = PassSignalOn;
    sigemptyset(&pass.sa_mask);
    for (int signal : kPassedSignals)
        ::sigaction(signal, &pass, nullptr);

    const int log = OpenLog();
    if (log < 0) {
        err << "tallyra-cli: " << Say("could not open ", "无法打开 ") << CurrentFolder() << "/"
            << kScheduleLogName << ": "
            << (errno == ELOOP || errno == EINVAL
                       ? Said("it is a link or no regular file", "它是链接或不是普通文件")
                       : std::string(std::strerror(errno)))
            << "\n";
        return kExitFailed;
    }
    // Runs of one folder take turns so that their output never interleaves. Told to stop
    // while waiting, it stops before it starts anything.
    ::sigprocmask(SIG_UNBLOCK, &passed, nullptr);
    while (::flock(log, LOCK_EX) != 0 && errno == EINTR && g_stopSignal == 0) { }
    ::sigprocmask(SIG_BLOCK, &passed, nullptr);
    if (g_stopSignal != 0) {
        ::close(log);
        return kExitSignalled + g_stopSignal;
    }
    struct stat info
    { };
    const bool empty = ::fstat(log, &info) == 0 && info.st_size == 0;
    WriteAll(log,
        std::string(empty ? "" : "\n") + "=== " + LocalStamp() + Said(" started: ", " 开始：")
            + "tallyra-cli " + JoinShell(args) + " ===\n");

    const int status = RunChild(args, log);

    // The end line starts a line of its own even after output without a final line break.
    char last = '\n';
    if (::fstat(log, &info) == 0 && info.st_size > 0)
        last = ::pread(log, &last, 1, info.st_size - 1) == 1 ? last : '\n';
    WriteAll(log,
        std::string(last == '\n' ? "" : "\n") + "=== " + LocalStamp()
            + Said(" ended, exit status ", " 结束，退出状态 ") + std::to_string(status)
            + Said(": ", "：") + ExitStatusMeaning(status) + " ===\n");
    ::close(log);
    return status;
}

} // namespace tallyra::cli
