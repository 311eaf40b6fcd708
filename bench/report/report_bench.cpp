// The report over a year of daily checks of 100 rows: the time to read and draw it, and
// the size of the page (goals: under 1 s, under 2 MB).

#include "history/history_db.h"
#include "report/report_data.h"
#include "report/report_html.h"
#include "support/history_file.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>

namespace tallyra {
namespace {

constexpr int kRows = 100;
constexpr int kDays = 365;
constexpr LocalDate kFirstDay {2025, 1, 1};

// Rows that drift up or down, now and then out of the pages or failed.
RankCheck Check(int row, int day)
{
    RankCheck c;
    c.market = row % 2 ? "taobao" : "paipai";
    c.keyword = "关键词 " + std::to_string(row);
    c.itemAddress = "http://127.0.0.1:9/item.htm?id=" + std::to_string(100000 + row);
    c.itemCode = std::to_string(100000 + row);
    c.sort = "默认";
    c.pages = 10;
    c.startedMs = LocalDayStartMs(DaysAfter(kFirstDay, day)) + 9 * 3600000 + row * 3000;
    c.endedMs = c.startedMs + 2500;
    const int place = 1 + (row * 37 + day * (row % 7 - 3) + 4000) % 400;
    c.outcome = (day + row) % 61 == 0 ? RankOutcome::Failed
        : (day * row) % 97 == 5       ? RankOutcome::NotFound
                                      : RankOutcome::Found;
    c.page = (place - 1) / 40 + 1;
    c.position = (place - 1) % 40 + 1;
    c.rankText = c.outcome == RankOutcome::Found
        ? std::to_string(c.page) + "页第" + std::to_string(c.position) + "个"
        : c.outcome == RankOutcome::NotFound ? "不在10页内"
                                             : "检测失败";
    c.frontEnd = "cli";
    return c;
}

// Written once, day by day, as the checks would come in.
const std::string &AYearOfChecks()
{
    static const bench::HistoryFile file("tallyra-bench-report-year.db", kDays, kRows, Check);
    return file.Path();
}

void ReportOfAYear(benchmark::State &state)
{
    auto db = HistoryDb::Open(AYearOfChecks());
    if (!db) {
        state.SkipWithError(db.Why().c_str());
        return;
    }
    ReportRequest request;
    request.period = ReportPeriod(kFirstDay, kDays);
    size_t bytes = 0;
    for (auto _ : state) {
        Expected<Report> built = BuildReport(**db, request);
        if (!built) {
            state.SkipWithError(built.Why().c_str());
            return;
        }
        const std::string html = ReportHtml(*built);
        bytes = html.size();
        benchmark::DoNotOptimize(html.data());
    }
    state.counters["html_bytes"] = static_cast<double>(bytes);
    state.counters["checks"] = kRows * kDays;
}
BENCHMARK(ReportOfAYear)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tallyra

BENCHMARK_MAIN();
