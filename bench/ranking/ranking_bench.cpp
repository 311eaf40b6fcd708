// Whole run against the simulated marketplace: rows are searched one after another,
// ten pages of a row at a time, so a run cannot take less than
// rows x ceil(pages / 10) x latency. Reported: measured / that floor.

#include "ranking/call_queue.h"
#include "ranking/markets.h"
#include "ranking/ranking_run.h"
#include "support/whole_run.h"
#include "web/fetch_page.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <string>

namespace tallyra {
namespace {

// A front end that only keeps the event loop going and counts what ends.
class BenchFrontEnd : public RankingView
{
public:
    BenchFrontEnd(RankingRun &run, Text pageCount)
        : m_run(run)
        , m_pageCount(std::move(pageCount))
    { }

    void Serve() { m_loop.Run(); }
    int rowsEnded = 0;

    std::optional<RowInput> BeginRow(int row) override
    {
        return RowInput {"kw" + std::to_string(row), "http://x/item.htm?id=1"};
    }
    Text PageCountText() override { return m_pageCount; }
    void ShowTargetFailure() override { }
    void SetRankCell(int, const Text &) override { ++rowsEnded; }
    void SetRowProgress(int, int) override { }
    void SetPageProgress(int, int) override { }
    void Finished() override { m_loop.Quit(); }
    void PostRankFound(int, const Text &) override { }
    void PostPageProgress(int, int) override { }
    void PostPoolStopped() override
    {
        m_loop.Post([this] { m_run.OnPoolStopped(); });
    }

private:
    RankingRun &m_run;
    Text m_pageCount;
    CallQueue m_loop;
};

void WholeRun(benchmark::State &state)
{
    const bench::WholeRunShape shape(state);
    FetchGlobalInit();
    marketsim::Server server;
    if (!bench::StartSlowMarket(state, server, shape))
        return;
    Config config = DefaultConfig();
    server.PointConfigAt(config);
    SharedText sort("");
    TaobaoMarket market(config, sort);

    double seconds = 0;
    for (auto _ : state) {
        RankingRun run(config.fetchTries);
        BenchFrontEnd view(run, std::to_string(shape.pages));
        const auto start = std::chrono::steady_clock::now();
        if (run.Begin(shape.rows, market, view) == RankingRun::BeginResult::Started)
            view.Serve();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (view.rowsEnded != shape.rows)
            state.SkipWithError("a row did not end with its not-found text");
    }
    shape.Report(state, seconds);
}

BENCHMARK(WholeRun)->Apply(bench::WholeRunArgs);

} // namespace
} // namespace tallyra

BENCHMARK_MAIN();
