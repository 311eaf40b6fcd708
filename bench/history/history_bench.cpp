// The history file at scale: one row's checks read out of 1,000,000 recorded checks
// (10,000 rows of 100 daily checks), and the file's bytes per check.

#include "history/history_db.h"
#include "support/history_file.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>

namespace tallyra {
namespace {

constexpr int kRows = 10000;
constexpr int kChecksPerRow = 100;
constexpr std::int64_t kDay = 86400000;

RankCheck Check(int row, int day)
{
    RankCheck c;
    c.market = row % 2 ? "taobao" : "paipai";
    c.keyword = "关键词" + std::to_string(row);
    c.itemAddress = "http://127.0.0.1:9/item.htm?id=" + std::to_string(100000 + row);
    c.itemCode = std::to_string(100000 + row);
    c.sort = "默认";
    c.pages = 10;
    c.startedMs = 1700000000000 + day * kDay + row;
    c.endedMs = c.startedMs + 3000;
    c.outcome = day % 7 == 6 ? RankOutcome::NotFound : RankOutcome::Found;
    c.page = 1 + day % 5;
    c.position = 1 + (row + day) % 40;
    c.rankText = c.outcome == RankOutcome::Found
        ? std::to_string(c.page) + "页第" + std::to_string(c.position) + "个"
        : "不在10页内";
    c.frontEnd = "window";
    return c;
}

// Built once: checks go in day by day as they would over time, so one row's checks are
// spread through the whole file.
const std::string &MillionChecks()
{
    static const bench::HistoryFile file("tallyra-bench-million.db", kChecksPerRow, kRows, Check);
    return file.Path();
}

void OneRowOutOfAMillion(benchmark::State &state)
{
    auto db = HistoryDb::Open(MillionChecks());
    if (!db) {
        state.SkipWithError(db.Why().c_str());
        return;
    }
    int row = 0;
    for (auto _ : state) {
        const RankCheck probe = Check(row, 0);
        RankFilter filter;
        filter.market = probe.market;
        filter.keyword = probe.keyword;
        filter.itemAddress = probe.itemAddress;
        filter.newestFirst = true;
        const auto checks = (*db)->RankChecks(filter);
        if (!checks || checks->size() != kChecksPerRow)
            state.SkipWithError("wrong number of checks");
        row = (row + 7919) % kRows;
    }
    const auto bytes = std::filesystem::file_size(MillionChecks());
    state.counters["checks"] = double(kRows) * kChecksPerRow;
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.counters["bytes_per_check"]
        = static_cast<double>(bytes) / (double(kRows) * kChecksPerRow);
}

BENCHMARK(OneRowOutOfAMillion)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tallyra

BENCHMARK_MAIN();
