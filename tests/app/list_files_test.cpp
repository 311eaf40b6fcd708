/*
 * Runs the window and the command-line ranker against one list file in a shared folder and checks
 * that neither loses the other's changes. A row added in the window is written while a
 * command-line run is under way, and the run's result is merged in next to it. While a window run
 * holds the list, the command line exits with status 4 and "list busy" and leaves the file
 * unchanged. The third test starts in a folder whose name is GBK bytes and checks that the list is
 * loaded and saved there, not in a look-alike folder named with question marks.
 */
#include "app/controls/controls.h"
#include "app/lists/list_view.h"
#include "app_fixture.h"
#include "cli_process.h"
#include "market_sim.h"
#include "net/fetch_page.h"
#include "shared_folder.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tallyra;
using namespace tallyra::test;
using marketsim::Market;

namespace {

constexpr const char *kCode = "9723820700000000040100000C465B4E";
constexpr const char *kList = "拍拍排名.txt";
constexpr int kTimeoutMs = 60000; // the machine may be busy

// The "slow" keyword keeps a run going for a while.
struct SlowFolder : SharedFolder
{
    SlowFolder()
        : SharedFolder("slow", kCode)
    {
        // Delays the "slow" keyword's pages by 1500 ms, so a run stays open long enough for the
        // window to act during it.
        server.SetLatencyMs(Market::Paipai, "slow", 0, 1500);
    }

    bool runHasStarted()
    {
        // Returns true once the simulated server has seen any request, meaning a run has reached
        // the network, and false after kTimeoutMs without one.
        return QTest::qWaitFor([this] { return !server.Requests().empty(); }, kTimeoutMs);
    }
};

// Fills the keyword and address boxes and clicks 按钮1. The tests expect this to append a row with
// the next id and empty rank columns to the file at once.
void Add(MainWindow &w, const char *keyword, const char *address)
{
    w.Control<QLineEdit>("编辑框1")->setText(QString::fromUtf8(keyword));
    w.Control<QLineEdit>("编辑框2")->setText(QString::fromUtf8(address));
    w.Control<QPushButton>("按钮1")->click();
}

} // namespace

class ListFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { FetchGlobalInit(); }
    void commandLineRunAndWindowEditsKeepEachOther();
    void windowRunHoldsTheListAgainstTheCommandLine();
    void folderNamedInGbkWorks();
};

// The window's row lands in the file during the command-line run; the run's results land
// beside it; the window then shows them by itself and its next save keeps them.
void ListFilesTest::commandLineRunAndWindowEditsKeepEachOther()
{
    SlowFolder shared;
    QVERIFY(shared.started);
    const char *item = shared.item.c_str();
    shared.app.Write(kList, Line({"0", "slow", item, "A", "", ""}));
    MainWindow &w = shared.app.Start(shared.config);
    auto *list = w.Control<ListView>("超级列表框1");

    // The command-line run works on the shared folder in the background while the window acts
    // below.
    CliProcess cli({"rank", "paipai", "--pages", "1"}, shared.app.Dir());
    QVERIFY(shared.runHasStarted());
    // With the command-line run going, the start click starts nothing, shows one message and
    // leaves the button enabled.
    w.Control<QPushButton>("按钮2")->click();
    QVERIFY(!w.RankingRunning());
    QCOMPARE(shared.app.Messages().size(), size_t(1));
    QVERIFY(w.Control<QPushButton>("按钮2")->isEnabled());
    // The window's row reaches the file during the other run, as the comparison right after shows.
    Add(w, "kw", "http://127.0.0.1:9/item/000000000000000000000000000000X1-8B80.html");
    QCOMPARE(shared.app.Read(kList),
        Line({"0", "slow", item, "A", "", ""})
            + Line({"1", "kw", "http://127.0.0.1:9/item/000000000000000000000000000000X1-8B80.html",
                "", "", ""}));

    const CliProcess::Result r = cli.Finish();
    QCOMPARE(r.status, 0);
    // The run's rank goes into column 3, and the old "A" moves one column right, pushing out the
    // last empty column.
    const Bytes ranked = Line({"0", "slow", item, "1页第2个", "A", ""});
    QCOMPARE(shared.app.Read(kList),
        ranked
            + Line({"1", "kw", "http://127.0.0.1:9/item/000000000000000000000000000000X1-8B80.html",
                "", "", ""}));
    // Row 1 is selected before the window picks up the changed file, so the check below shows the
    // reload keeps the selection.
    list->SetCurrentSelection(1);
    QTRY_COMPARE_WITH_TIMEOUT(list->CellText(0, 3), G("1页第2个"), kTimeoutMs);
    QCOMPARE(list->CurrentSelection(), 1);

    Add(w, "kw2", "http://127.0.0.1:9/item/000000000000000000000000000000X2-8B80.html");
    QCOMPARE(shared.app.Read(kList),
        ranked
            + Line({"1", "kw", "http://127.0.0.1:9/item/000000000000000000000000000000X1-8B80.html",
                "", "", ""})
            + Line({"2", "kw2",
                "http://127.0.0.1:9/item/000000000000000000000000000000X2-8B80.html", "", "", ""}));
    // No lock file is left behind after both writers are done.
    QVERIFY(!shared.app.Exists("拍拍排名.txt.lock"));
}

void ListFilesTest::windowRunHoldsTheListAgainstTheCommandLine()
{
    SlowFolder shared;
    QVERIFY(shared.started);
    const char *item = shared.item.c_str();
    const Bytes old = Line({"0", "slow", item, "A", "", ""});
    shared.app.Write(kList, old);
    MainWindow &w = shared.app.Start(shared.config);
    SetControlText(w.Control("组合框1"), "1");

    w.Control<QPushButton>("按钮2")->click();
    QVERIFY(shared.runHasStarted());
    // The window's run holds the list, so the command line gives up with status 4 and writes
    // nothing.
    const CliProcess::Result busy = RunCli({"rank", "paipai", "--pages", "1"}, shared.app.Dir());
    QCOMPARE(busy.status, 4);
    QVERIFY2(busy.err.find("list busy") != std::string::npos, busy.err.c_str());
    QCOMPARE(shared.app.Read(kList), old);

    QVERIFY(QTest::qWaitFor([&] { return !w.RankingRunning(); }, kTimeoutMs));
    QCOMPARE(shared.app.Read(kList), Line({"0", "slow", item, "1页第2个", "A", ""}));
    QVERIFY(!shared.app.Exists("拍拍排名.txt.lock"));
}

// A folder unpacked from a Windows archive keeps its GBK name bytes, which are no UTF-8:
// the window still loads and saves its lists there, not in a folder named with "?".
void ListFilesTest::folderNamedInGbkWorks()
{
    AppFixture app;
    const std::filesystem::path folder = app.Dir() / G("测试");
    const std::filesystem::path questionMarks = app.Dir() / "????";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(questionMarks);
    WriteFileBytes(folder / kList,
        Line({"0", "a", "http://127.0.0.1:9/item/000000000000000000000000000000XA-8B80.html", "",
            "", ""}));
    WriteFileBytes(questionMarks / kList, "decoy");
    ScopedCurrentDir inFolder(folder);

    MainWindow &w = app.Start();
    QCOMPARE(w.Control<ListView>("超级列表框1")->RowCount(), 1);
    Add(w, "b", "http://127.0.0.1:9/item/000000000000000000000000000000XB-8B80.html");

    // Pending saves finish before the file is read.
    app.FinishSaves();
    QCOMPARE(ReadFileBytes(folder / kList),
        Line({"0", "a", "http://127.0.0.1:9/item/000000000000000000000000000000XA-8B80.html", "",
            "", ""})
            + Line({"1", "b", "http://127.0.0.1:9/item/000000000000000000000000000000XB-8B80.html",
                "", "", ""}));
    QCOMPARE(ReadFileBytes(questionMarks / kList), std::string("decoy"));
    app.Stop();
}

TALLYRA_APP_TEST_MAIN(ListFilesTest)
#include "list_files_test.moc"
