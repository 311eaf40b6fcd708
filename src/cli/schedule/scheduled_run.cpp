#include "cli/schedule/scheduled_run.h"

#include "cli/cli_args.h"
#include "cli/cli_locale.h"
#include "cli/schedule/crontab_line.h"
#include "cli/schedule/schedule_job.h"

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

volatile std::sig_atomic_t g_runChild = 0;

void PassSignalOn(int signal)
{
    if (g_runChild > 0)
        ::kill(static_cast<pid_t>(g_runChild), signal);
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

std::string StatusMeaning(int status)
{
    switch (status) {
    case 0:
        return Said("done", "完成");
    case 1:
        return Said("failed: a file could not be read or written, or the shop "
                    "page could not be opened",
            "失败：文件无法读写，或店铺页面无法打开");
    case 2:
        return Said("usage error", "用法错误");
    case 3:
        return Said("some rows or linked pages could not be checked", "有的行或链接页面未能检测");
    case 4:
        return Said("the list was busy with another run", "列表正被另一次运行占用");
    case 5:
        return Said("alerts", "有警报");
    default:
        if (status > 128)
            return Said("ended by signal ", "被信号结束 ") + std::to_string(status - 128);
        return Said("could not run", "无法运行");
    }
}

void WriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        done += static_cast<size_t>(wrote);
    }
}

} // namespace

int RunScheduledCommand(const std::vector<std::string> &args, std::ostream &err)
{
    const int log = ::open(kScheduleLogName, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log < 0) {
        err << "tallyra-cli: " << Say("could not open ", "无法打开 ") << CurrentFolder() << "/"
            << kScheduleLogName << ": " << std::strerror(errno) << "\n";
        return kExitFailed;
    }
    // Runs of one folder take turns so that their output never interleaves.
    while (::flock(log, LOCK_EX) != 0 && errno == EINTR) { }
    struct stat info
    { };
    const bool empty = ::fstat(log, &info) == 0 && info.st_size == 0;
    WriteAll(log,
        std::string(empty ? "" : "\n") + "=== " + LocalStamp() + Said(" started: ", " 开始：")
            + "tallyra-cli " + JoinShell(args) + " ===\n");

    std::vector<std::string> words {"tallyra-cli"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> pointers;
    for (std::string &w : words)
        pointers.push_back(w.data());
    pointers.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t child = ::fork();
    if (child == 0) {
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
    int status = kExitFailed;
    if (child > 0) {
        g_runChild = child;
        struct sigaction pass
        { };
        pass.sa_handler = PassSignalOn;
        sigemptyset(&pass.sa_mask);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            ::sigaction(signal, &pass, nullptr);
        int raw = 0;
        while (::waitpid(child, &raw, 0) < 0 && errno == EINTR) { }
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    // The end line starts a line of its own even after output without a final line break.
    char last = '\n';
    if (::fstat(log, &info) == 0 && info.st_size > 0)
        last = ::pread(log, &last, 1, info.st_size - 1) == 1 ? last : '\n';
    WriteAll(log,
        std::string(last == '\n' ? "" : "\n") + "=== " + LocalStamp()
            + Said(" ended, exit status ", " 结束，退出状态 ") + std::to_string(status)
            + Said(": ", "：") + StatusMeaning(status) + " ===\n");
    ::close(log);
    return status;
}

} // namespace tallyra::cli
