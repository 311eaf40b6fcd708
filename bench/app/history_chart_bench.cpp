// The rank chart of one row with five years of daily checks, a few of them failed: the time
// from asking for the dialog to its first paint.

#include "app/history/history_dialogs.h"
#include "support/window_bench_main.h"

#include <QApplication>
#include <QElapsedTimer>

#include <filesystem>

namespace tallyra {
namespace {

// 5 × 365 + 1 = 1826 days, one check per day; the chart's points and failure markers must add up
// to this.
constexpr int kDays = 5 * 365 + 1;
// Milliseconds in a day, so each check starts exactly one day after the one before.
constexpr std::int64_t kDay = 86400000;

std::string FiveYears()
{
    const auto file = std::filesystem::temp_directory_path() / "tallyra-bench-chart.db";
    // Removes any file left by an earlier run, so the chart holds only this run's 1826 checks.
    std::filesystem::remove(file);
    auto db = HistoryDb::Open(file.string());
    std::vector<RankCheck> checks;
    for (int day = 0; day < kDays; ++day) {
        RankCheck c;
        c.market = "taobao";
        c.keyword = "连衣裙";
        c.itemAddress = "http://127.0.0.1:9/item.htm?id=1";
        c.itemCode = "1";
        c.sort = "默认";
        c.pages = 10;
        // kDay is 64-bit, so day × kDay cannot overflow int: the last day is 1825 × 86,400,000 ≈
        // 1.58e11 ms.
        c.startedMs = 1600000000000 + day * kDay;
        c.endedMs = c.startedMs + 5000;
        // Days 0, 50, … 1800 fail: 37 failed checks.
        c.outcome = day % 50 == 0 ? RankOutcome::Failed : RankOutcome::Found;
        // The page moves every 90 days through 1, 2, 3, 4, then repeats.
        c.page = 1 + (day / 90) % 4;
        c.position = 1 + day % 40;
        c.rankText = "x";
        c.frontEnd = "window";
        checks.push_back(c);
    }
    if (db)
        (void)(*db)->AddRankChecks(checks);
    return file.string();
}

void ChartOfFiveYears(benchmark::State &state)
{
    const std::string path = FiveYears();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        RankChartDialog dialog(
            RankRow::OfUtf8("taobao", "连衣裙", "http://127.0.0.1:9/item.htm?id=1"), {}, path);
        dialog.show();
        // grab() paints the dialog now, so the timed span ends after the chart is drawn.
        dialog.grab(); // paints the chart
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (dialog.LinePointCount() + dialog.FailureMarkerCount() != kDays)
            state.SkipWithError("not every check is on the chart");
    }
    std::filesystem::remove(path);
}

BENCHMARK(ChartOfFiveYears)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace tallyra
