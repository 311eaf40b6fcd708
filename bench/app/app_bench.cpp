#include "app/lists/list_view.h"
#include "app/lists/watch_list.h"
#include "app/shell/gbk_text.h"
#include "app/shell/messages.h"
#include "app/shell/shell.h"
#include "store/ini_profile.h"
#include "store/watch_list_file.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>

namespace tallyra {
namespace {

// The real window in a fresh current directory, browser views without an engine.
struct RunningWindow
{
    test::TempDir dir;
    test::ScopedCurrentDir cd {dir.Path()};
    MessageRecorder messages;
    Shell shell {DefaultConfig(), MainWindow::Options {.browserEngine = false}};
    MainWindow &window = shell.Window();
};

// The Paipai list's own file: the window reloads its lists from their files when they change.
const char *const kPaipaiFile = "拍拍排名.txt";

// The simulator's Paipai item address form; the row number makes each item code its own.
Text PaipaiItemAddress(int row)
{
    char code[33];
    std::snprintf(code, sizeof code, "9723820700000000040100000C%06X", static_cast<unsigned>(row));
    return "http://127.0.0.1:9/item/" + Text(code) + "-8B80.html";
}

// Writes the Paipai list's file with 10,000 rows; gives the file's name.
Text WriteTenThousandRowFile(const RunningWindow &app)
{
    std::vector<WatchRow> rows;
    for (int i = 0; i < 10000; ++i) {
        rows.push_back({std::to_string(i), GbkOf("连衣裙 夏季 新款"), PaipaiItemAddress(i),
            GbkOf("3页第12个"), GbkOf("不在10页内"), ""});
    }
    test::WriteFileBytes(app.dir.Path() / kPaipaiFile, FormatWatchList(rows));
    return GbkOf((app.dir.Path() / kPaipaiFile).c_str());
}

void LoadTenThousandRows(benchmark::State &state)
{
    RunningWindow app;
    const Text file = WriteTenThousandRowFile(app);
    ListView *list = app.window.WatchListOfPage(0);
    app.window.show();
    for (auto _ : state) {
        state.PauseTiming();
        list->DeleteAllRows();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        LoadWatchList(*list, file);
        QCoreApplication::processEvents(); // the view takes in the rows and paints
    }
    if (list->RowCount() != 10000)
        state.SkipWithError("rows missing");
}
BENCHMARK(LoadTenThousandRows)->Unit(benchmark::kMillisecond);

void SaveTenThousandRows(benchmark::State &state)
{
    RunningWindow app;
    const Text file = WriteTenThousandRowFile(app);
    ListView *list = app.window.WatchListOfPage(0);
    LoadWatchList(*list, file);
    for (auto _ : state) {
        if (!SaveWatchList(*list, file))
            state.SkipWithError("write failed");
    }
}
BENCHMARK(SaveTenThousandRows)->Unit(benchmark::kMillisecond);

// The save at the end of a ranking run: only the UI thread's part is timed, taking the
// changes and taking the written list in; the file's read and write run on a worker.
void SaveTenThousandRowsAtRunEnd(benchmark::State &state)
{
    RunningWindow app;
    const Text file = WriteTenThousandRowFile(app);
    ListView *list = app.window.WatchListOfPage(0);
    LoadWatchList(*list, file);
    QElapsedTimer clock;
    for (auto _ : state) {
        for (int row = 0; row < 10; ++row)
            list->Model().LogResults(list->KeyOfRow(row));
        bool saved = false;
        clock.start();
        SaveWatchListInBackground(
            *list, file, app.window.Poster(), [&saved](const Result &r) { saved = r.Ok(); });
        qint64 uiNs = clock.nsecsElapsed();
        WaitForWatchListSave(*list);
        clock.start();
        FinishWatchListSave(*list);
        uiNs += clock.nsecsElapsed();
        state.SetIterationTime(static_cast<double>(uiNs) / 1e9);
        if (!saved)
            state.SkipWithError("write failed");
    }
    state.SetLabel("UI thread only");
}
BENCHMARK(SaveTenThousandRowsAtRunEnd)->UseManualTime()->Unit(benchmark::kMillisecond);

// Adding a row with "添加" and deleting it with "删除" on a 10,000-row list: only the UI
// thread's part is timed, the click and taking the written list in; the file's read and
// write run on a worker.
void EditTenThousandRowList(benchmark::State &state)
{
    RunningWindow app;
    WriteTenThousandRowFile(app);
    ListView *list = app.window.WatchListOfPage(0);
    LoadWatchList(*list, app.window.WatchListFileOfPage(0));
    app.window.Control<QLineEdit>("编辑框1")->setText(QString::fromUtf8("连衣裙"));
    app.window.Control<QLineEdit>("编辑框2")->setText(
        QStringLiteral("http://127.0.0.1:9/item/0000000000000000000000000000FFFF-8B80.html"));
    QElapsedTimer clock;
    qint64 longestNs = 0;
    const auto timed = [&](const std::function<void()> &edit) {
        clock.start();
        edit();
        qint64 ns = clock.nsecsElapsed();
        longestNs = std::max(longestNs, ns);
        WaitForWatchListSave(*list);
        clock.start();
        FinishWatchListSave(*list);
        const qint64 takeIn = clock.nsecsElapsed();
        longestNs = std::max(longestNs, takeIn);
        return ns + takeIn;
    };
    for (auto _ : state) {
        qint64 uiNs = timed([&] { app.window.AddWatchRow(); });
        uiNs += timed([&] {
            list->SetCurrentSelection(list->RowCount() - 1);
            app.window.DeleteWatchRow();
        });
        state.SetIterationTime(static_cast<double>(uiNs) / 2e9);
    }
    if (list->RowCount() != 10000 || !app.messages.Messages().empty())
        state.SkipWithError("the edits were not saved");
    state.counters["longest_ui_ms"] = static_cast<double>(longestNs) / 1e6;
    state.SetLabel("UI thread only, per edit");
}
BENCHMARK(EditTenThousandRowList)->UseManualTime()->Unit(benchmark::kMillisecond);

// Typing into "编辑框1": each change is saved into a settings file with 200 other keys.
void TypingIntoTheKeywordBox(benchmark::State &state)
{
    RunningWindow app;
    const Text settings = GbkOf((app.dir.Path() / "排名.txt").c_str());
    for (int i = 0; i < 200; ++i) {
        if (!WriteProfileText(settings, GbkOf(i % 2 == 0 ? "编辑框" : "单选框"),
                GbkOf("控件") + std::to_string(i),
                "http://127.0.0.1:9/item.htm?id=" + std::to_string(i)))
            state.SkipWithError("setup write failed");
    }
    auto *keyword = app.window.Control<QLineEdit>("编辑框1");
    const QString typed = QString::fromUtf8("连衣裙 夏季 新款 雪纺 碎花 长裙 显瘦 气质");
    int change = 0;
    for (auto _ : state) {
        keyword->setText(typed.left(change % typed.size() + 1));
        ++change;
    }
    if (GetProfileText(settings, GbkOf("编辑框"), GbkOf("编辑框1"), {}) != ToGbk(keyword->text()))
        state.SkipWithError("the change was not saved");
    state.SetLabel("per change");
}
BENCHMARK(TypingIntoTheKeywordBox)->Iterations(1000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tallyra

#include "support/window_bench_main.h"
