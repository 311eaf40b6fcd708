// Pattern search over result pages and concurrent page fetches from a loopback server.

#include "net/fetch_page.h"
#include "text/pattern.h"

#include <benchmark/benchmark.h>
#include <boost/regex.hpp>
#include <chrono>
#include <httplib.h>
#include <sys/socket.h>
#include <thread>

namespace {

using namespace tallyra;

// The lazy group captures an href value only when it is followed by this exact tail, and
// TaobaoResult's anchor is the one place on a page written that way.
const Text kTaobaoPattern = "href=\"(.*?)\" target=\"_blank\" class=\"EventCanSelect\"";
// The escaped parentheses match the literal call text, and the group takes a run of capitals and
// digits ended by "','", which is how PaipaiResult writes its 32-digit code after the call.
const Text kPaipaiPattern
    = "photo\" onmouseover=\"PP.goodsListProcess.zoomImg\\(this,'([A-Z0-9]+)','";

// Filler links carry an href and quoted attributes but never either pattern's tail, and their
// numbers vary with i, so the page is not one repeated string.
Text OtherLink(int i)
{
    // "分类" in GBK
    return "<li class=\"cat\"><a href=\"http://list.example.com/browse/cat-"
        + std::to_string(50010000 + i) + ".htm?spm=a1z10.1." + std::to_string(i % 97)
        + "\" title=\"\xB7\xD6\xC0\xE0\">\xB7\xD6\xC0\xE0 " + std::to_string(i) + "</a></li>\r\n";
}

Text TaobaoResult(int i)
{
    // Built from long long so the sum cannot overflow an int; i = 1 gives 9876551129.
    const Text id = std::to_string(9876543210LL + i * 7919);
    return "<div class=\"item\"><div class=\"pic\"><img src=\"http://img.example.com/bao/" + id
        + "_80x80.jpg\" /></div>\r\n<h3 class=\"summary\"><a "
          "href=\"http://127.0.0.1:9/item.htm?id="
        + id + "\" target=\"_blank\" class=\"EventCanSelect\">\xC9\xCC\xC6\xB7 " + id
        + "</a></h3>\r\n<div class=\"price\"><em>" + std::to_string(10 + i)
        + ".00</em></div></div>\r\n";
}

Text PaipaiResult(int i)
{
    char code[33];
    // The unsigned product wraps modulo 2^32, and %032X pads it with zeros to 32 capital hex
    // digits: i = 0 gives twenty-five zeros then 1234567. The code fills all 32 places, and code
    // holds 33 bytes for the terminator.
    std::snprintf(code, sizeof code, "%032X", 0x1234567u * static_cast<unsigned>(i + 1));
    // The code appears three times, but only the copy after zoomImg(this,' is followed by ',', so
    // each result gives one match.
    return "<div class=\"hproduct\"><a href=\"http://127.0.0.1:9/item/" + Text(code)
        + "-8B80.html\" target=\"_blank\"><img class=\"photo\" "
          "onmouseover=\"PP.goodsListProcess.zoomImg(this,'"
        + code + "','http://img.example.com/item-" + code + ".0.80x80.jpg')\" src=\"x.gif\"/></a>"
        + "<span class=\"price\">" + std::to_string(20 + i) + ".00</span></div>\r\n";
}

// About 250 KB: 40 results spread over some 1,500 other links, more links after the last result.
Text ResultPage(Text (*result)(int))
{
    Text page = "<html><head><title>search</title></head><body>\r\n";
    int link = 0;
    // Thirty links come before each of the 40 results, so the results sit among the first 1,200
    // links.
    for (int r = 0; r < 40; ++r) {
        for (int k = 0; k < 30; ++k)
            page += OtherLink(link++);
        page += result(r);
    }
    // The remaining links up to 1,500, and then the footer padding, follow the 40th result.
    while (link < 1500)
        page += OtherLink(link++);
    while (page.size() < 250 * 1024)
        page += "<p class=\"footer\">&copy; example</p>\r\n";
    return page + "</body></html>";
}

// About 300 KB of 10,000 links and no result: a changed layout or an error page.
Text NoResultPage()
{
    Text page = "<html><body>\r\n";
    // Ten thousand hrefs and neither pattern's tail, so no match is ever completed.
    for (int i = 0; i < 10000; ++i)
        page += "<a href=\"/s?q=" + std::to_string(100000 + i) + "\">x</a>\r\n";
    return page + "</body></html>";
}

// The plain loop over the whole page, for comparison: offsets of every submatch.
std::vector<std::vector<int>> PlainSearch(const Text &pattern, const Text &subject)
{
    std::vector<std::vector<int>> found;
    // Built inside the function, so each call also pays for compiling.
    const boost::regex re(pattern, boost::regex::perl);
    const char *begin = subject.data();
    const char *end = begin + subject.size();
    const char *from = begin;
    boost::cmatch m;
    try {
        // Every search after the first starts at the end of the previous match. match_prev_avail,
        // with begin as the base, lets the engine see the character before from, and offsets are
        // taken from begin.
        while (boost::regex_search(from, end, m, re,
            from == begin ? boost::match_default : boost::match_prev_avail, begin)) {
            auto &row = found.emplace_back();
            for (size_t n = 0; n < m.size(); ++n) {
                // A submatch that did not take part is recorded as start 0 with its length, giving
                // the same pair shape as Offsets.
                row.push_back(m[n].matched ? static_cast<int>(m[n].first - begin) : 0);
                row.push_back(static_cast<int>(m[n].length()));
            }
            // An empty match would leave from unchanged and repeat forever.
            if (m[0].length() == 0)
                break;
            from = m[0].second;
        }
    } catch (const std::exception &) { }
    return found;
}

// Flattens each match into start and length pairs in the same shape as PlainSearch, so the two
// results compare with ==.
std::vector<std::vector<int>> Offsets(const std::vector<Match> &matches)
{
    std::vector<std::vector<int>> found;
    for (const Match &match : matches) {
        auto &row = found.emplace_back();
        for (const Submatch &s : match.submatches) {
            row.push_back(s.start);
            row.push_back(s.length);
        }
    }
    return found;
}

void SearchPage(benchmark::State &state, const Text &pattern, const Text &page, size_t expected)
{
    Pattern p;
    p.Compile(pattern);
    const auto matches = p.SearchAll(page);
    // Checked once before timing: a pattern that finds the wrong count or different offsets from
    // the plain search is not timed at all.
    if (matches.size() != expected || Offsets(matches) != PlainSearch(pattern, page)) {
        state.SkipWithError("results differ from the plain search");
        return;
    }
    // The pattern is compiled once above, so only the search is timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(p.SearchAll(page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
    state.counters["matches"] = static_cast<double>(matches.size());
}

void BM_SearchAll_TaobaoResultPage(benchmark::State &state)
{
    // Static, so the page is built once for every repetition.
    static const Text page = ResultPage(TaobaoResult);
    SearchPage(state, kTaobaoPattern, page, 40);
}
BENCHMARK(BM_SearchAll_TaobaoResultPage)->Unit(benchmark::kMicrosecond);

void BM_SearchAll_PaipaiResultPage(benchmark::State &state)
{
    static const Text page = ResultPage(PaipaiResult);
    SearchPage(state, kPaipaiPattern, page, 40);
}
BENCHMARK(BM_SearchAll_PaipaiResultPage)->Unit(benchmark::kMicrosecond);

void BM_SearchAll_TaobaoNoResultPage(benchmark::State &state)
{
    static const Text page = NoResultPage();
    SearchPage(state, kTaobaoPattern, page, 0);
}
BENCHMARK(BM_SearchAll_TaobaoNoResultPage)->Unit(benchmark::kMillisecond);

// The same page under the Paipai pattern, which goes through the engine: nearly all the time is
// the search for the last place its literal tail occurs.
void BM_SearchAll_PaipaiNoResultPage(benchmark::State &state)
{
    static const Text page = NoResultPage();
    SearchPage(state, kPaipaiPattern, page, 0);
}
BENCHMARK(BM_SearchAll_PaipaiNoResultPage)->Unit(benchmark::kMillisecond);

void BM_PlainSearch_TaobaoResultPage(benchmark::State &state)
{
    static const Text page = ResultPage(TaobaoResult);
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainSearch(kTaobaoPattern, page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_PlainSearch_TaobaoResultPage)->Unit(benchmark::kMillisecond);

// What the same page costs when the whole of it is searched: the engine gives up in the end.
void BM_PlainSearch_TaobaoNoResultPage(benchmark::State &state)
{
    static const Text page = NoResultPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainSearch(kTaobaoPattern, page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
// Three iterations are fixed, since each one searches the whole page.
BENCHMARK(BM_PlainSearch_TaobaoNoResultPage)->Unit(benchmark::kMillisecond)->Iterations(3);

// Serves one 100 KB body of 'p' bytes at /page on a loopback port the system picks, from its own
// listening thread.
class PageServer
{
public:
    PageServer()
        : m_page(100 * 1024, 'p')
    {
        // Twelve workers for the ten fetching threads, so no fetch waits for a worker.
        m_server.new_task_queue = [] { return new httplib::ThreadPool(12); };
        // The callback gets the listening socket that bind_to_any_port creates, and its descriptor
        // is kept for the listen call below.
        m_server.set_socket_options([this](int sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            m_listenSocket = sock;
        });
        m_server.Get("/page", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(m_page, "text/html");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // The library listens with a backlog of 5: ten fetches connecting at once would see
        // their SYNs dropped and retried a second later, and the figure would measure that.
        ::listen(m_listenSocket, SOMAXCONN);
        // listen_after_bind blocks until stop, so it runs on its own thread. The destructor stops
        // the server before joining this thread.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // The constructor returns only once the server is running, so the first fetch does not
        // race its start.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PageServer()
    {
        m_server.stop();
        m_thread.join();
    }
    Text Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/page"; }
    size_t PageSize() const { return m_page.size(); }

private:
    std::string m_page;
    httplib::Server m_server;
    int m_listenSocket = -1;
    int m_port = 0;
    std::thread m_thread;
};

PageServer &Server()
{
    // Built on first use. main calls Server() before any benchmark, so the start-up is not timed.
    static PageServer server;
    return server;
}

void BM_FetchPage_100KB(benchmark::State &state)
{
    const Text url = Server().Url();
    for (auto _ : state) {
        // Each of the ten threads fetches in turn, and a body of any other length ends that
        // thread's run with an error.
        if (FetchPage(url).size() != Server().PageSize()) {
            state.SkipWithError("short page");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
// UseRealTime reports wall time across the ten threads. Items give fetched pages per second.
BENCHMARK(BM_FetchPage_100KB)->Threads(10)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Done before any benchmark thread calls FetchPage.
    FetchGlobalInit();
    Server();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
