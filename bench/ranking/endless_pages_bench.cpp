// One row of ten result pages against a server whose bodies never end, as a hostile or
// broken server would send them. The run happens in a child process of its own, so its
// peak resident memory (ru_maxrss) is exactly what the ten pages cost, server excluded.

#include "net/fetch_page.h"
#include "ranking/markets.h"
#include "ranking/ranking_run.h"
#include "threads/call_queue.h"

#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tallyra {
namespace {

// Also given to the run as its page count text.
constexpr int kPages = 10;

// Answers every request with a header and then body bytes until the client hangs up.
class EndlessServer
{
public:
    EndlessServer()
    {
        // Binding to port 0 lets the kernel choose a port. On failure the constructor returns with
        // m_port 0, which the benchmark checks, and starts no acceptor.
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
            || ::listen(m_listener, SOMAXCONN) != 0)
            return;
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~EndlessServer()
    {
        // Set first: the accept loop sees it within one poll timeout, and each sender stops at its
        // next send.
        m_stop = true;
        // Not joinable when the constructor returned early.
        if (m_acceptor.joinable())
            m_acceptor.join();
        // Joined only after the acceptor, the sole thread that appends to m_senders, has ended, so
        // the vector no longer changes.
        for (std::thread &t : m_senders)
            t.join();
        ::close(m_listener);
    }
    EndlessServer(const EndlessServer &) = delete;
    EndlessServer &operator=(const EndlessServer &) = delete;

    int Port() const { return m_port; }

private:
    void Accept()
    {
        while (!m_stop) {
            pollfd p {m_listener, POLLIN, 0};
            // The 20 ms timeout makes the loop recheck m_stop, and accept is called only when a
            // connection is waiting, so it never blocks past the stop.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd >= 0)
                m_senders.emplace_back([this, fd] { Send(fd); });
        }
    }

    void Send(int fd)
    {
        char request[4096];
        (void)::recv(fd, request, sizeof request, 0);
        // The head has no Content-Length and says Connection: close, so the body can end only when
        // the connection closes.
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                 "Connection: close\r\n\r\n<html><body>\r\n";
        std::string chunk;
        while (chunk.size() < 64 * 1024)
            chunk += "<p class=\"filler\">endless</p>\r\n";
        // MSG_NOSIGNAL turns a write to a closed peer into a failed send instead of SIGPIPE. A
        // failed send ends the loop.
        bool open = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
        while (open && !m_stop)
            open = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0;
        ::close(fd);
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop {false};
    std::thread m_acceptor;
    std::vector<std::thread> m_senders;
};

// Keeps the child's event loop going until the run ends.
class ChildFrontEnd : public RankingView
{
public:
    // Runs the loop until Finished quits it.
    void Serve() { m_loop.Run(); }
    // Calls from the run are posted onto this loop, so they run on the thread inside Serve.
    PostToFrontEnd Poster()
    {
        return [this](std::function<void()> call) { m_loop.Post(std::move(call)); };
    }
    // Stays empty unless a row ends with a rank text, which the child's exit status depends on.
    Text rank;

    // The same keyword and item for any row. Only one row is begun.
    std::optional<RowInput> BeginRow(int) override
    {
        return RowInput {"kw", "http://127.0.0.1:9/item.htm?id=1"};
    }
    Text PageCountText() override { return std::to_string(kPages); }
    void ShowTargetFailure() override { }
    void SetRankHistory(int, const RankHistory &) override { }
    void SetRankCell(int, const Text &text) override { rank = text; }
    void SetRowProgress(int, int) override { }
    void SetPageProgress(int, int) override { }
    void Finished() override { m_loop.Quit(); }

private:
    CallQueue m_loop;
};

// The child: one row of ten pages with the configuration's defaults, as a front end runs it.
int RunTenPages(int port)
{
    Config config = DefaultConfig();
    config.searchUrlPieces[3] = "http://127.0.0.1:" + std::to_string(port) + "/search?q=";
    // Each page is fetched once, with no retry.
    config.fetchTries = 1;
    FetchGlobalInit();
    // The fetches run under the fetch settings of the default configuration.
    SetFetchSettings(FetchSettingsOf(config));
    SharedText sort("");
    TaobaoMarket market(config, sort);
    RankingRun run(config.fetchTries);
    ChildFrontEnd view;
    // If the run does not start, rank stays empty and the child exits with 1.
    if (run.Begin(1, market, view, view.Poster()) == RankingRun::BeginResult::Started)
        view.Serve();
    return view.rank.empty() ? 1 : 0;
}

// The program to execute in the child. It falls back to "/proc/self/exe" when readlink fails.
std::string g_self;

void BM_TenEndlessPages(benchmark::State &state)
{
    EndlessServer server;
    if (server.Port() == 0) {
        state.SkipWithError("no loopback listener");
        return;
    }
    long peakKiB = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        // The child executes this binary again in its "--ten-pages" mode. If exec fails,
        // _exit(127) skips the parent's stdio buffers and static destructors, and the parent sees
        // a non-zero status.
        if (pid == 0) {
            const std::string port = std::to_string(server.Port());
            ::execl(g_self.c_str(), g_self.c_str(), "--ten-pages", port.c_str(), nullptr);
            ::_exit(127);
        }
        int status = 0;
        rusage usage {};
        // A failed fork or wait, an abnormal end or a non-zero status ends the benchmark with an
        // error.
        if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)
            || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the ten-page run failed");
            return;
        }
        // Timed from before the fork to after the wait, so the child's start-up is included.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // On Linux ru_maxrss is in KiB, so 50,000 here reports 51.2 MB below.
        peakKiB = usage.ru_maxrss;
    }
    state.counters["peak_MB"] = static_cast<double>(peakKiB) * 1024 / 1e6;
}
BENCHMARK(BM_TenEndlessPages)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tallyra

int main(int argc, char **argv)
{
    // Tested before benchmark::Initialize, so the child's arguments are never parsed as benchmark
    // flags.
    if (argc == 3 && std::strcmp(argv[1], "--ten-pages") == 0)
        return tallyra::RunTenPages(std::atoi(argv[2]));
    tallyra::g_self = "/proc/self/exe";
    char path[4096];
    // readlink writes no terminator, so only its n bytes are taken.
    if (const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1); n > 0)
        tallyra::g_self.assign(path, static_cast<size_t>(n));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
