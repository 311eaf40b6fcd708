// Starting the program: the time from starting the process to the window's first paint,
// and the memory the program and the web engine's helper processes hold a few seconds
// after start (resident and proportional, from /proc/PID/smaps_rollup of the program and
// every process below it). Each iteration starts a fresh process: this program run with
// --child, which starts the window the way the program's main() does.
//
// engines_at_start=1 makes both web views' engines before the window is shown, as the
// program once did; 0 is the program as it is (the banner's after the first paint, the
// update page's when its tab is first shown). web_view_gpu=1 leaves the views' drawing to
// the engine (WebViewGpu = 1), which opens GL as the application is made; 0 is the default,
// drawn by the processor without GL. Run it under X (xvfb-run, QT_QPA_PLATFORM=xcb) to see
// the difference: the offscreen platform has no GL either way.

#include "app/shell/browser.h"
#include "app/shell/shell.h"
#include "app/shell/web_engine_start.h"
#include "config/config.h"
#include "net/fetch_page.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QPaintEvent>
#include <QTimer>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int kSettleSeconds = 4; // the banner page loads and the helpers settle

std::int64_t MonotonicNs();

// Moments in the child: main() entered, the application made, the window made.
std::int64_t g_mainNs = 0;
std::int64_t g_appNs = 0;
std::int64_t g_windowNs = 0;

std::int64_t MonotonicNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Prints the moment of the window's first paint, once the paint has been handled.
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, [] {
                std::printf("paint %lld main %lld app %lld window %lld\n",
                    static_cast<long long>(MonotonicNs()), static_cast<long long>(g_mainNs),
                    static_cast<long long>(g_appNs), static_cast<long long>(g_windowNs));
                std::fflush(stdout);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

int RunChild(int argc, char **argv, bool enginesAtStart, bool webViewGpu)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    tallyra::Config config = tallyra::DefaultConfig();
    config.webViewGpu = webViewGpu;
    tallyra::PrepareWebEngine(config.webViewGpu);
    QApplication app(argc, argv);
    tallyra::FinishWebEnginePreparation();
    g_appNs = MonotonicNs();
    tallyra::test::TempDir dir;
    tallyra::test::ScopedCurrentDir cd(dir.Path());
    tallyra::FetchGlobalInit();
    tallyra::Shell shell(config);
    tallyra::MainWindow &window = shell.Window();
    g_windowNs = MonotonicNs();
    if (enginesAtStart) {
        QPaintEvent painted(QRect(0, 0, 1, 1));
        QCoreApplication::sendEvent(
            window.Control<tallyra::BrowserView>("超文本浏览框1"), &painted);
    }
    FirstPaint firstPaint;
    window.installEventFilter(&firstPaint);
    window.show();
    const int status = app.exec();
    shell.ShutDown();
    return status;
}

struct Memory
{
    double rssMb = 0;
    double pssMb = 0;
    int processes = 0;
};

std::map<pid_t, pid_t> ParentsOfAll()
{
    std::map<pid_t, pid_t> parents;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[static_cast<pid_t>(std::stol(name))] = parent;
    }
    return parents;
}

// The process and all its descendants.
Memory MemoryOfTree(pid_t root)
{
    const std::map<pid_t, pid_t> parents = ParentsOfAll();
    Memory memory;
    for (const auto &[pid, parent] : parents) {
        bool below = false;
        for (pid_t p = pid; p > 1; p = parents.contains(p) ? parents.at(p) : 0) {
            if (p == root) {
                below = true;
                break;
            }
        }
        if (!below)
            continue;
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        bool any = false;
        long pssKb = 0;
        while (std::getline(rollup, line)) {
            long kb = 0;
            if (std::sscanf(line.c_str(), "Rss: %ld kB", &kb) == 1) {
                memory.rssMb += static_cast<double>(kb) / 1024;
                any = true;
            } else if (std::sscanf(line.c_str(), "Pss: %ld kB", &kb) == 1) {
                memory.pssMb += static_cast<double>(kb) / 1024;
                pssKb = kb;
            }
        }
        memory.processes += any ? 1 : 0;
        // Which process holds what: the program, the zygotes, the renderer, the utilities.
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
        std::string command;
        std::getline(cmdline, command);
        std::replace(command.begin(), command.end(), '\0', ' ');
        const size_t type = command.find("--type=");
        std::cerr << "  pss " << pssKb / 1024 << " MB: "
                  << (type == std::string::npos
                             ? "program"
                             : command.substr(type, command.find(' ', type) - type))
                  << "\n";
    }
    return memory;
}

void StartToFirstPaint(benchmark::State &state)
{
    const bool enginesAtStart = state.range(0) != 0;
    std::string gpu = state.range(1) != 0 ? "1" : "0";
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    double paintSeconds = 0;
    double toMainMs = 0; // process start to main()
    double appMs = 0; // making the QApplication
    double windowMs = 0; // making the window, until it is shown and painted
    Memory memory;
    int runs = 0;
    for (auto _ : state) {
        int out[2];
        if (pipe(out) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string mode = enginesAtStart ? "--child-eager" : "--child";
        char *args[] = {self.data(), mode.data(), gpu.data(), nullptr};
        const std::int64_t started = MonotonicNs();
        pid_t child = 0;
        const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            state.SkipWithError("the child did not start");
            return;
        }
        std::string line;
        char c = 0;
        pollfd wait {out[0], POLLIN, 0};
        while (poll(&wait, 1, 60000) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        long long painted = 0;
        long long inMain = 0;
        long long appMade = 0;
        long long windowMade = 0;
        if (std::sscanf(line.c_str(), "paint %lld main %lld app %lld window %lld", &painted,
                &inMain, &appMade, &windowMade)
            != 4) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            close(out[0]);
            state.SkipWithError("the window did not paint");
            return;
        }
        const double seconds = static_cast<double>(painted - started) / 1e9;
        state.SetIterationTime(seconds);
        paintSeconds += seconds;
        toMainMs += static_cast<double>(inMain - started) / 1e6;
        appMs += static_cast<double>(appMade - inMain) / 1e6;
        windowMs += static_cast<double>(windowMade - appMade) / 1e6;
        std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
        const Memory m = MemoryOfTree(child);
        memory.rssMb += m.rssMb;
        memory.pssMb += m.pssMb;
        memory.processes = m.processes;
        ++runs;
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        close(out[0]);
    }
    if (runs == 0)
        return;
    state.counters["first_paint_ms"] = paintSeconds * 1000 / runs;
    state.counters["to_main_ms"] = toMainMs / runs;
    state.counters["qapplication_ms"] = appMs / runs;
    state.counters["window_ms"] = windowMs / runs;
    state.counters["rss_mb"] = memory.rssMb / runs;
    state.counters["pss_mb"] = memory.pssMb / runs;
    state.counters["processes"] = memory.processes;
}

BENCHMARK(StartToFirstPaint)
    ->ArgNames({"engines_at_start", "web_view_gpu"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    g_mainNs = MonotonicNs();
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv, false, std::strcmp(argv[2], "1") == 0);
    if (argc > 2 && std::strcmp(argv[1], "--child-eager") == 0)
        return RunChild(argc, argv, true, std::strcmp(argv[2], "1") == 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
