// Closing the window while its work is in flight. Abandoning fetches holds for the rest of
// the process, so this is a program of its own.

#include "app/controls/controls.h"
#include "app_fixture.h"
#include "market_sim.h"
#include "net/fetch_page.h"

#include <QPushButton>
#include <QTest>

#include <chrono>

using namespace tallyra;
using namespace tallyra::test;
using marketsim::Market;

class CloseDuringWorkTest : public QObject
{
    Q_OBJECT

private slots:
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

TALLYRA_APP_TEST_MAIN(CloseDuringWorkTest)
#include "close_during_work_test.moc"
