// Whole run against the simulated marketplace: rows are searched one after another,
// ten pages of a row at a time, so a run cannot take less than
// rows x ceil(p / 10) x latency, p being the page the item is found on (all pages when
// it is on none). Reported: measured / that floor. A row the item is on no page of also
// asks for the item's own page once (item_check 1, the default); item_check 0 runs as with
// CheckDelisted = 0, which the floor describes.

#include "history/history_recorder.h"
#include "net/fetch_page.h"
#include "ranking/markets.h"
#include "ranking/ranking_run.h"
#include "support/whole_run.h"
#include "threads/call_queue.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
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

// With `record`, every row is kept in a history file as the front ends do.
void RunWhole(benchmark::State &state, bool record)
{
    const bench::WholeRunShape shape(state);
    FetchGlobalInit();
    marketsim::Server server;
    if (!bench::StartSlowMarket(state, server, shape, marketsim::Market::Taobao))
        return;
    Config config = DefaultConfig();
    server.PointConfigAt(config);
    config.checkDelisted = state.range(4) != 0;
    SharedText sort("");
    TaobaoMarket market(config, sort);

    const std::filesystem::path history
        = std::filesystem::temp_directory_path() / "tallyra-bench-history.db";
    double seconds = 0;
    for (auto _ : state) {
        std::filesystem::remove(history);
        std::optional<HistoryRecorder> recorder;
        std::optional<RankingRecorder> rows;
        RankingRun run(config.fetchTries, config.checkDelisted);
        if (record) {
            recorder.emplace(history.string(), HistoryRecorder::Callbacks {});
            rows.emplace(*recorder, "taobao", "bench");
            run.SetRowCheckListener(&*rows);
        }
        BenchFrontEnd view(std::to_string(shape.pages),
            server.ItemAddress(marketsim::Market::Taobao, bench::kWatchedTaobaoId), shape.rows);
        const auto start = std::chrono::steady_clock::now();
        if (run.Begin(shape.rows, market, view, view.Poster()) == RankingRun::BeginResult::Started)
            view.Serve();
        if (recorder)
            recorder->Flush();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (std::ranges::count(view.ranks, shape.ExpectedRank()) != shape.rows)
            state.SkipWithError("a row did not end with the expected rank text");
    }
    shape.Report(state, seconds);
    // The item page comes after the row's last page: one more latency per row.
    if (config.checkDelisted && shape.foundPage == 0)
        state.counters["floor_with_item_page_s"]
            = shape.FloorSeconds() + shape.rows * shape.latencyMs / 1000.0;
    std::filesystem::remove(history);
}

void WholeRun(benchmark::State &state)
{
    RunWhole(state, false);
}

void WholeRunRecorded(benchmark::State &state)
{
    RunWhole(state, true);
}

// The shared shapes with the item page check, and the not-found one without it.
void ItemCheckArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"rows", "pages", "latency_ms", "found_page", "item_check"})
        ->Args({10, 30, 100, 0, 1})
        ->Args({10, 30, 100, 0, 0})
        ->Args({10, 30, 100, 3, 1})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(WholeRun)->Apply(ItemCheckArgs);
BENCHMARK(WholeRunRecorded)->Apply(ItemCheckArgs);

} // namespace
} // namespace tallyra

BENCHMARK_MAIN();
