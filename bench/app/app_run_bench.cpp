// A whole ranking run through the real window (offscreen) against the simulated
// marketplace, 10 rows of 30 pages at 100 ms per page, the item never found or found on
// page 3. Reported: the longest gap between two ticks of a 10 ms timer on the UI thread
// during the run (aim: under 50 ms), and the run's time over its floor of
// rows x ceil(p / 10) x latency (3 s not found, 1 s found on page 3).

#include "app/controls.h"
#include "app/list_view.h"
#include "app/messages.h"
#include "app/shell.h"
#include "ranking/rank_texts.h"
#include "store/watch_list_file.h"
#include "support/temp_dir.h"
#include "support/whole_run.h"
#include "web/fetch_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <benchmark/benchmark.h>

namespace tallyra {
namespace {

void RankingRunThroughTheWindow(benchmark::State &state)
{
    const bench::WholeRunShape shape(state);
    const int rows = shape.rows;
    const int pages = shape.pages;
    FetchGlobalInit();
    marketsim::Server server;
    if (!bench::StartSlowMarket(state, server, shape, marketsim::Market::Paipai))
        return;
    Config config = DefaultConfig();
    server.PointConfigAt(config);

    test::TempDir dir;
    test::ScopedCurrentDir cd(dir.path());
    std::vector<WatchRow> list;
    for (int i = 0; i < rows; ++i) {
        list.push_back({std::to_string(i), bench::WholeRunShape::Keyword(i),
            server.ItemAddress(marketsim::Market::Paipai, bench::kWatchedPaipaiCode), "", "", ""});
    }
    test::WriteFileBytes(dir.path() / "拍拍排名.txt", FormatWatchList(list));
    MessageRecorder messages;
    Shell shell(config, MainWindow::Options {.browserEngine = false});
    MainWindow &window = shell.window();
    window.show();
    SetControlText(window.control("组合框1"), std::to_string(pages));
    auto *button = window.control<QPushButton>("按钮2");

    double seconds = 0;
    qint64 longestGapNs = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(10);
        QElapsedTimer clock;
        qint64 lastTick = 0;
        QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestGapNs = std::max(longestGapNs, now - lastTick);
            lastTick = now;
            if (button->isEnabled() && !window.RankingRunning())
                loop.quit();
        });
        ticker.start();
        clock.start();
        button->click();
        loop.exec();
        seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
    }
    ListView *shown = window.WatchListOfPage(0);
    for (int i = 0; i < rows; ++i) {
        if (shown->cellText(i, 3) != shape.ExpectedRank())
            state.SkipWithError("a row did not end with the expected rank text");
    }
    state.counters["longest_ui_gap_ms"] = static_cast<double>(longestGapNs) / 1e6;
    shape.Report(state, seconds);
}

BENCHMARK(RankingRunThroughTheWindow)->Apply(bench::WholeRunArgs);

} // namespace
} // namespace tallyra

#include "support/window_bench_main.h"
