// Whole run against the simulated marketplace: rows are searched one after another,
// ten pages of a row at a time, so a run cannot take less than
// rows x ceil(p / 10) x latency, p being the page the item is found on (all pages when
// it is on none). Reported: measured / that floor.

#include "ranking/call_queue.h"
#include "ranking/markets.h"
#include "ranking/ranking_run.h"
#include "support/whole_run.h"
#include "web/fetch_page.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <vector>

namespace tallyra {
namespace {

// A front end that only keeps the event loop going and keeps what each row ends with.
class BenchFrontEnd : public RankingView
{
public:
    BenchFrontEnd(Text pageCount, Text itemAddress, int rows)
        : ranks(static_cast<size_t>(rows))
        , m_pageCount(std::move(pageCount))
        , m_itemAddress(std::move(itemAddress))
    { }

    void Serve() { m_loop.Run(); }
    PostToFrontEnd Poster()
    {
        return [this](std::function<void()> call) { m_loop.Post(std::move(call)); };
    }
    std::vector<Text> ranks;

    std::optional<RowInput> BeginRow(int row) override
    {
        return RowInput {bench::WholeRunShape::Keyword(row), m_itemAddress};
    }
    Text PageCountText() override { return m_pageCount; }
    void ShowTargetFailure() override { }
    void SetRankHistory(int, const RankHistory &) override { }
    void SetRankCell(int row, const Text &text) override { ranks[static_cast<size_t>(row)] = text; }
    void SetRowProgress(int, int) override { }
    void SetPageProgress(int, int) override { }
    void Finished() override { m_loop.Quit(); }

private:
    Text m_pageCount;
    Text m_itemAddress;
    CallQueue m_loop;
};

void WholeRun(benchmark::State &state)
{
    const bench::WholeRunShape shape(state);
    FetchGlobalInit();
    marketsim::Server server;
    if (!bench::StartSlowMarket(state, server, shape, marketsim::Market::Taobao))
        return;
    Config config = DefaultConfig();
    server.PointConfigAt(config);
    SharedText sort("");
    TaobaoMarket market(config, sort);

    double seconds = 0;
    for (auto _ : state) {
        RankingRun run(config.fetchTries);
        BenchFrontEnd view(std::to_string(shape.pages),
            server.ItemAddress(marketsim::Market::Taobao, bench::kWatchedTaobaoId), shape.rows);
        const auto start = std::chrono::steady_clock::now();
        if (run.Begin(shape.rows, market, view, view.Poster()) == RankingRun::BeginResult::Started)
            view.Serve();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (std::ranges::count(view.ranks, shape.ExpectedRank()) != shape.rows)
            state.SkipWithError("a row did not end with the expected rank text");
    }
    shape.Report(state, seconds);
}

BENCHMARK(WholeRun)->Apply(bench::WholeRunArgs);

} // namespace
} // namespace tallyra

BENCHMARK_MAIN();
