#pragma once

// The whole-run setting that the ranking benchmarks share: a list of rows x pages against
// the simulated marketplace at a fixed latency per page, the item either never found or
// found on one page of every row. A run cannot take less than rows x ceil(p / 10) x latency
// (ten pages at a time, rows one after another), p being the page the item is on, or every
// page when it is on none; each benchmark reports measured / that floor.

#include "market_sim.h"
#include "ranking/rank_texts.h"

#include <benchmark/benchmark.h>
#include <string>

namespace tallyra::bench {

// The item every row watches and where it is listed in the found case.
inline constexpr const char *kWatchedPaipaiCode = "9723820700000000040100000C465B4E";
inline constexpr const char *kWatchedTaobaoId = "1";
inline constexpr int kFoundPosition = 12;

struct WholeRunShape
{
    int rows;
    int pages;
    int latencyMs;
    int foundPage; // 0: the item is on no page

    explicit WholeRunShape(const benchmark::State &state)
        : rows(static_cast<int>(state.range(0)))
        , pages(static_cast<int>(state.range(1)))
        , latencyMs(static_cast<int>(state.range(2)))
        , foundPage(static_cast<int>(state.range(3)))
    { }

    static std::string Keyword(int row) { return "kw" + std::to_string(row); }

    // What every row's rank cell must read after the run.
    Text ExpectedRank() const
    {
        return foundPage > 0 ? RankText(foundPage, kFoundPosition)
                             : NotFoundText(std::to_string(pages));
    }

    double FloorSeconds() const
    {
        const int searched = foundPage > 0 ? foundPage : pages;
        return rows * ((searched + 9) / 10) * latencyMs / 1000.0;
    }

    void Report(benchmark::State &state, double seconds) const
    {
        state.counters["floor_s"] = FloorSeconds();
        state.counters["measured_s"] = seconds;
        state.counters["measured_over_floor"] = seconds / FloorSeconds();
    }
};

// Starts the marketplace with the shape's latency and, in the found case, lists the
// watched item on the found page of every row's keyword. On failure the benchmark is
// skipped.
inline bool StartSlowMarket(benchmark::State &state, marketsim::Server &server,
    const WholeRunShape &shape, marketsim::Market market)
{
    if (!server.Start()) {
        state.SkipWithError("the simulated marketplace did not start");
        return false;
    }
    server.SetLatencyMs(shape.latencyMs);
    const std::string id
        = market == marketsim::Market::Paipai ? kWatchedPaipaiCode : kWatchedTaobaoId;
    for (int row = 0; shape.foundPage > 0 && row < shape.rows; ++row)
        server.PlaceItem(market, WholeRunShape::Keyword(row), shape.foundPage, kFoundPosition, id);
    return true;
}

// 10 rows x 30 pages at 100 ms per page, the item on no page and on page 3; timed once.
inline void WholeRunArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"rows", "pages", "latency_ms", "found_page"})
        ->Args({10, 30, 100, 0})
        ->Args({10, 30, 100, 3})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace tallyra::bench
