// A whole ranking run through the real window (offscreen) against the simulated
// marketplace in its own process, 10 rows of 30 pages at 100 ms per page, the item never
// found or found on page 3. Reported: the gaps between two ticks of a 10 ms timer on the UI
// thread during the run (50th and 99th percentile, longest; aim: p99 under 25 ms) with the
// UI thread's own CPU time in them, the longest single UI-thread task (aim: under 16 ms),
// and the run's time over its floor of rows x ceil(p / 10) x latency (3 s not found, 1 s
// found on page 3).

#include "app/controls/controls.h"
#include "app/lists/list_view.h"
#include "app/shell/messages.h"
#include "app/shell/shell.h"
#include "net/fetch_page.h"
#include "ranking/rank_texts.h"
#include "store/watch_list_file.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/ui_stalls.h"
#include "support/whole_run.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>

namespace tallyra {
namespace {

// Lets the window's first paint pass (it belongs to the start, app_start_bench), then clicks
// `button` once per iteration and runs the events until it is enabled again and `done`; the
// last iteration's seconds.
double TimeClicks(benchmark::State &state, QPushButton *button, bench::UiTicks &ticks,
    const std::function<bool()> &done)
{
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    double seconds = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer clock;
        ticks.Start([&] {
            if (button->isEnabled() && done())
                loop.quit();
        });
        clock.start();
        button->click();
        loop.exec();
        ticks.Stop();
        seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
    }
    return seconds;
}

void RankingRunThroughTheWindow(benchmark::State &state)
{
    const bench::WholeRunShape shape(state);
    const int rows = shape.rows;
    const int pages = shape.pages;
    FetchGlobalInit();
    test::TempDir dir;
    test::ScopedCurrentDir cd(dir.Path());
    std::vector<std::string> simArgs {"--latency-ms", std::to_string(shape.latencyMs)};
    for (int i = 0; shape.foundPage > 0 && i < rows; ++i) {
        for (const std::string &a : {std::string("--place"), bench::WholeRunShape::Keyword(i),
                 std::to_string(shape.foundPage), std::to_string(bench::kFoundPosition)})
            simArgs.push_back(a);
    }
    bench::SimProcess sim;
    if (!sim.Start(simArgs, dir.Path() / "sim.conf")) {
        state.SkipWithError("the simulated marketplace did not start");
        return;
    }
    Config config = LoadConfig((dir.Path() / "sim.conf").string(), std::cerr);

    std::vector<WatchRow> list;
    for (int i = 0; i < rows; ++i) {
        list.push_back({std::to_string(i), bench::WholeRunShape::Keyword(i),
            sim.PaipaiItemAddress(), "", "", ""});
    }
    test::WriteFileBytes(dir.Path() / "拍拍排名.txt", FormatWatchList(list));
    MessageRecorder messages;
    Shell shell(config, MainWindow::Options {.browserEngine = false},
        Shell::FetchesAtShutDown::Keep); // the next benchmark fetches in this process too
    MainWindow &window = shell.Window();
    window.show();
    SetControlText(window.Control("组合框1"), std::to_string(pages));
    auto *button = window.Control<QPushButton>("按钮2");
    bench::UiTicks ticks;
    const double seconds
        = TimeClicks(state, button, ticks, [&window] { return !window.RankingRunning(); });
    ListView *shown = window.WatchListOfPage(0);
    for (int i = 0; i < rows; ++i) {
        if (shown->CellText(i, 3) != shape.ExpectedRank()) {
            std::cerr << "row " << i << ": " << shown->CellText(i, 3) << "\n";
            state.SkipWithError("a row did not end with the expected rank text");
        }
    }
    ticks.Report(state, shape.foundPage > 0 ? "found on page 3" : "not found");
    shape.Report(state, seconds);
}

BENCHMARK(RankingRunThroughTheWindow)->Apply(bench::WholeRunArgs);

// A friend-link check of a Paipai shop that links 40 shops (every other one links back), at
// 100 ms per page, through the window's "友情检测" tab; reported like the ranking run.
void FriendLinkCheckThroughTheWindow(benchmark::State &state)
{
    const int shops = static_cast<int>(state.range(0));
    const int latencyMs = static_cast<int>(state.range(1));
    FetchGlobalInit();
    test::TempDir dir;
    test::ScopedCurrentDir cd(dir.Path());
    bench::SimProcess sim;
    if (!sim.Start(
            {"--latency-ms", std::to_string(latencyMs), "--linked-shops", std::to_string(shops)},
            dir.Path() / "sim.conf")) {
        state.SkipWithError("the simulated marketplace did not start");
        return;
    }
    Config config = LoadConfig((dir.Path() / "sim.conf").string(), std::cerr);
    MessageRecorder messages;
    Shell shell(config, MainWindow::Options {.browserEngine = false},
        Shell::FetchesAtShutDown::Keep); // the next benchmark fetches in this process too
    MainWindow &window = shell.Window();
    window.show();
    window.Control<QTabWidget>("选择夹1")->setCurrentIndex(2);
    SetControlText(window.Control("店铺地址"), sim.Origin() + "/paipai.sim/1000");
    auto *button = window.Control<QPushButton>("按钮_友情检测");
    bench::UiTicks ticks;
    const double seconds
        = TimeClicks(state, button, ticks, [&window] { return !window.FriendLinkCheckRunning(); });
    if (const int listed = window.Control<ListView>("超级列表框3")->RowCount(); listed != shops) {
        std::cerr << "listed " << listed << " of " << shops << "; "
                  << (messages.Messages().empty() ? std::string()
                                                  : messages.Messages().back().text.toStdString())
                  << "\n";
        state.SkipWithError("not every linked shop was listed");
    }
    ticks.Report(state, "40 linked shops");
    state.counters["measured_s"] = seconds;
}

BENCHMARK(FriendLinkCheckThroughTheWindow)
    ->ArgNames({"shops", "latency_ms"})
    ->Args({40, 100})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tallyra

#include "support/window_bench_main.h"
