// Closing the window while its work is in flight. Abandoning fetches holds for the rest of
// the process, so this is a program of its own.

#include "app/controls/controls.h"
#include "app/lists/list_view.h"
#include "app_fixture.h"
#include "market_sim.h"
#include "net/fetch_page.h"

#include <QPushButton>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>

using namespace tallyra;
using namespace tallyra::test;
using marketsim::Market;

class CloseDuringWorkTest : public QObject
{
    Q_OBJECT

private slots:
    // Before the test that gives fetches up for the rest of the process.
    void closingMidRunSavesTheFinishedRows_data();
    void closingMidRunSavesTheFinishedRows();
    void closingMidRunAndMidCheckEndsPromptly();
};

// Every answer is a minute away: the shut-down must not wait for any of them, and the
// files already saved stay as they were.
void CloseDuringWorkTest::closingMidRunAndMidCheckEndsPromptly()
{
    FetchGlobalInit();
    marketsim::Server server;
    QVERIFY(server.Start());
    Config config = DefaultConfig();
    server.PointConfigAt(config);
    const std::string shop = server.ShopAddress(Market::Paipai, "100");
    server.AddShop(Market::Paipai, "100", {});
    server.SetLatencyMs(60000);
    AppFixture app;
    const std::string item = server.ItemAddress(Market::Paipai, "9723820700000000040100000C465B4E");
    const Bytes list = Line({"0", "k0", item.c_str(), "A", "B", "C"})
        + Line({"1", "k1", item.c_str(), "D", "E", "F"});
    app.Write("拍拍排名.txt", list);
    MainWindow &w = app.Start(config, Shell::FetchesAtShutDown::Abandon); // as the program
    SetControlText(w.Control("组合框1"), "30");
    SetControlText(w.Control("店铺地址"), shop);

    w.Control<QPushButton>("按钮2")->click();
    w.Control<QPushButton>("按钮_友情检测")->click();
    // Ten result pages and the shop page are being fetched.
    QTRY_COMPARE_WITH_TIMEOUT(server.Requests().size(), size_t(11), 60000);
    QVERIFY(w.RankingRunning());
    QVERIFY(w.FriendLinkCheckRunning());
    const Bytes settings = app.Read("排名.txt");

    const auto start = std::chrono::steady_clock::now();
    app.Stop();
    const double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    qInfo("shut down in %.3f s", seconds);
    // Not a speed goal: the unabandoned wait would take a minute.
    QVERIFY(seconds < 10);

    QTest::qWait(300); // anything still queued for the window finds nothing to touch
    QCOMPARE(app.Read("拍拍排名.txt"), list);
    QCOMPARE(app.Read("排名.txt"), settings);
}

void CloseDuringWorkTest::closingMidRunSavesTheFinishedRows_data()
{
    QTest::addColumn<bool>("saveFails");
    QTest::addRow("saved") << false;
    QTest::addRow("the last save fails") << true;
}

// Row 0 is found at once, row 1 waits seconds for every page. Closing keeps row 0's result in
// the file, or says on standard error that it could not, and never touches row 1.
void CloseDuringWorkTest::closingMidRunSavesTheFinishedRows()
{
    QFETCH(bool, saveFails);
    FetchGlobalInit();
    marketsim::Server server;
    QVERIFY(server.Start());
    Config config = DefaultConfig();
    server.PointConfigAt(config);
    const std::string code = "9723820700000000040100000C465B4E";
    server.PlaceItem(Market::Paipai, "fast", 1, 2, code);
    server.SetLatencyMs(Market::Paipai, "slow", 0, 4000);
    const std::string item = server.ItemAddress(Market::Paipai, code);
    AppFixture app;
    const Bytes slowRow = Line({"1", "slow", item.c_str(), "D", "E", "F"});
    const Bytes list = Line({"0", "fast", item.c_str(), "A", "B", "C"}) + slowRow;
    app.Write("拍拍排名.txt", list);
    MainWindow &w = app.Start(config, Shell::FetchesAtShutDown::Keep);
    SetControlText(w.Control("组合框1"), "3");

    w.Control<QPushButton>("按钮2")->click();
    QTRY_COMPARE_WITH_TIMEOUT(w.WatchListOfPage(0)->CellText(0, 3), G("1页第2个"), 60000);
    QVERIFY(w.RankingRunning());
    if (saveFails) {
        // A folder where the lock file belongs: no save can take the lock.
        const std::filesystem::path lock = app.File("拍拍排名.txt.lock");
        std::filesystem::rename(lock, app.File("held.lock"));
        std::filesystem::create_directory(lock);
    }

    std::ostringstream said;
    std::streambuf *const stderrBuffer = std::cerr.rdbuf(said.rdbuf());
    app.Stop();
    std::cerr.rdbuf(stderrBuffer);

    if (saveFails) {
        QCOMPARE(app.Read("拍拍排名.txt"), list);
        QVERIFY2(said.str().find("拍拍排名.txt") != std::string::npos, said.str().c_str());
        QVERIFY2(said.str().find("lock") != std::string::npos, said.str().c_str());
    } else {
        QCOMPARE(app.Read("拍拍排名.txt"),
            Line({"0", "fast", item.c_str(), "1页第2个", "A", "B"}) + slowRow);
        QCOMPARE(said.str(), std::string());
    }
    QVERIFY(app.Messages().empty());
}

TALLYRA_APP_TEST_MAIN(CloseDuringWorkTest)
#include "close_during_work_test.moc"
