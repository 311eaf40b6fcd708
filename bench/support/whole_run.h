#pragma once

// The whole-run setting that the ranking benchmarks share: a list of rows x pages against
// the simulated marketplace at a fixed latency per page, the item never found. A run
// cannot take less than rows x ceil(pages / 10) x latency (ten pages at a time, rows one
// after another); each benchmark reports measured / that floor.

#include "market_sim.h"

#include <benchmark/benchmark.h>

namespace tallyra::bench {

struct WholeRunShape
{
    int rows;
    int pages;
    int latencyMs;

    explicit WholeRunShape(const benchmark::State &state)
        : rows(static_cast<int>(state.range(0)))
        , pages(static_cast<int>(state.range(1)))
        , latencyMs(static_cast<int>(state.range(2)))
    { }

    double FloorSeconds() const { return rows * ((pages + 9) / 10) * latencyMs / 1000.0; }

    void Report(benchmark::State &state, double seconds) const
    {
        state.counters["floor_s"] = FloorSeconds();
        state.counters["measured_s"] = seconds;
        state.counters["measured_over_floor"] = seconds / FloorSeconds();
    }
};

// Starts the marketplace with the shape's latency; on failure the benchmark is skipped.
inline bool StartSlowMarket(
    benchmark::State &state, marketsim::Server &server, const WholeRunShape &shape)
{
    if (!server.Start()) {
        state.SkipWithError("the simulated marketplace did not start");
        return false;
    }
    server.SetLatencyMs(shape.latencyMs);
    return true;
}

// 10 rows x 30 pages at 100 ms per page, timed once.
inline void WholeRunArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"rows", "pages", "latency_ms"})
        ->Args({10, 30, 100})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace tallyra::bench
