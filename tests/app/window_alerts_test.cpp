/*
 * Checks the desktop notifications the window raises after ranking runs and link checks, using a
 * notification stub on a private session bus and the simulated market that SharedFolder sets up.
 * AlertFolder seeds the page-0 list with one row and the history database with an earlier check of
 * that row, so a later run has something to compare against. OtherWindow takes the focus first,
 * since a notification is expected only while the window is inactive. Each test then counts what
 * the stub received and compares the body text.
 */
#include "app/history/window_history.h"
#include "app_fixture.h"
#include "history/history_db.h"
#include "market_sim.h"
#include "net/fetch_page.h"
#include "shared_folder.h"
#include "support/notification_stub.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace tallyra;
using namespace tallyra::test;
using marketsim::Market;

namespace {

constexpr const char *kCode = "9723820700000000040100000C465B4E";
constexpr const char *kOtherCode = "00000000000000000000000000000000";
// Ranking runs and link checks go through the simulator and may be slow, so each wait allows up to
// 60 s.
constexpr int kTimeoutMs = 60000;

// The window and a stub notification service on a private session bus; the row "kw" was
// found first on page 1 at its previous check, a day ago.
struct AlertFolder : SharedFolder
{
    // busDir must be declared before bus, which is built from its path.
    TempDir busDir;
    PrivateSessionBus bus {busDir.Path()};
    std::unique_ptr<NotificationStub> service;

    AlertFolder()
        : SharedFolder("kw", kCode)
    {
        // The list row is written before the window starts, so the first ranking run checks it.
        app.Write("拍拍排名.txt", Line({"0", "kw", item.c_str(), "", "", ""}));
        // Set before the stub and before any window starts, so both connect to the private bus
        // rather than the user's session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(bus.Address()));
        service = std::make_unique<NotificationStub>(bus.Address());
        RankCheck before;
        before.market = "paipai";
        before.keyword = "kw";
        before.itemAddress = item;
        before.itemCode = kCode;
        before.pages = 10;
        // 86400000 ms is one day, so the earlier check is dated a day before the test.
        before.startedMs = before.endedMs = NowMs() - 86400000;
        before.outcome = RankOutcome::Found;
        before.page = 1;
        before.position = 1;
        before.rankText = "1页第1个";
        auto db = HistoryDb::Open(app.File("排名历史.db").string());
        // Stays false if the database does not open or the insert fails; the tests check it before
        // relying on the earlier check.
        recorded = db && (*db)->AddRankChecks({before}).Ok();
    }
    ~AlertFolder() { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    bool recorded = false;
};

// Another window takes the focus, as when the shop owner works elsewhere.
struct OtherWindow
{
    QWidget widget;
    explicit OtherWindow(MainWindow &w)
    {
        widget.show();
        widget.activateWindow();
        (void)QTest::qWaitFor([&] { return !w.isActiveWindow(); }, 5000);
    }
};

} // namespace

class WindowAlertsTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before any test fetches a page.
    void initTestCase() { FetchGlobalInit(); }
    void rankingRunNotifiesWhileInactive_data();
    void rankingRunNotifiesWhileInactive();
    void lostLinkNotifies();
    void rivalPassingNotifies();
};

void WindowAlertsTest::rankingRunNotifiesWhileInactive_data()
{
    QTest::addColumn<int>("alertDrop");
    QTest::addColumn<bool>("gone"); // the item left the searched pages since
    QTest::addColumn<bool>("active"); // the window has the focus
    QTest::addColumn<QString>("body"); // empty: no notification
    // With the default alertDrop of 0, leaving the searched pages notifies but falling one place
    // does not.
    QTest::newRow("default_gone") << 0 << true << false
                                  << QString::fromUtf8("kw: 1页第1个 -> 不在10页内（掉出搜索页）");
    QTest::newRow("default_fell") << 0 << false << false << QString();
    // With alertDrop 1, falling one place is enough to notify.
    QTest::newRow("drop_one_fell")
        << 1 << false << false << QString::fromUtf8("kw: 1页第1个 -> 1页第2个（下降1名）");
    // alertDrop -1 turns these notifications off even for an item that left the pages.
    QTest::newRow("off_gone") << -1 << true << false << QString();
    // Same change as default_gone, but the window has the focus, so nothing is sent.
    QTest::newRow("active_gone") << 0 << true << true << QString();
}

// The item is second on page 1 now, or gone; one notification, in Chinese, or none.
void WindowAlertsTest::rankingRunNotifiesWhileInactive()
{
    QFETCH(int, alertDrop);
    QFETCH(bool, gone);
    QFETCH(bool, active);
    QFETCH(QString, body);
    AlertFolder f;
    QVERIFY(f.started);
    QVERIFY(f.recorded);
    QVERIFY(f.service->Ready());
    if (gone)
        f.server.PlaceItem(Market::Paipai, "kw", 1, 2, kOtherCode);
    f.config.alertDrop = alertDrop;
    MainWindow &w = f.app.Start(f.config);
    OtherWindow other(w);
    QVERIFY(!w.isActiveWindow());
    if (active) {
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitFor([&] { return w.isActiveWindow(); }, 5000));
    }

    QVERIFY(RunRanking(w, kTimeoutMs));

    if (body.isEmpty()) {
        // Flushing the history and waiting 300 ms gives a late notification time to arrive before
        // checking that there was none.
        w.History()->Flush();
        QTest::qWait(300);
        QCOMPARE(f.service->Received().size(), size_t(0));
        return;
    }
    QVERIFY(QTest::qWaitFor([&] { return !f.service->Received().empty(); }, 10000));
    // A short extra wait after the first notification so a second one would be counted too.
    QTest::qWait(100);
    const auto received = f.service->Received();
    QCOMPARE(received.size(), size_t(1));
    QCOMPARE(QString::fromStdString(received[0].summary), QString::fromUtf8("Tallyra：1 条提醒"));
    QCOMPARE(QString::fromStdString(received[0].body), body);
}

// A linked shop that stopped linking back is one notification after the check.
void WindowAlertsTest::lostLinkNotifies()
{
    AlertFolder f;
    QVERIFY(f.started);
    QVERIFY(f.service->Ready());
    const std::string mine = f.server.ShopAddress(Market::Taobao, "mine");
    const std::string alpha = f.server.ShopAddress(Market::Taobao, "alpha");
    // "mine" links to alpha, and alpha first links back to mine.
    f.server.AddShop(Market::Taobao, "mine", {{alpha, "alpha"}});
    f.server.AddShop(Market::Taobao, "alpha", {}, {mine});
    MainWindow &w = f.app.Start(f.config);
    // The check is set up before OtherWindow takes the focus, and each call runs one link check.
    const auto check = FriendLinkCheck(w, mine, kTimeoutMs);
    OtherWindow other(w);
    QVERIFY(check());
    // Replacing alpha with a shop that links nowhere makes the second check find the back link
    // gone.
    f.server.AddShop(Market::Taobao, "alpha", {});
    QVERIFY(check());

    QVERIFY(QTest::qWaitFor([&] { return !f.service->Received().empty(); }, 10000));
    QTest::qWait(100);
    const auto received = f.service->Received();
    QCOMPARE(received.size(), size_t(1));
    QCOMPARE(QString::fromStdString(received[0].body),
        QString::fromUtf8("alpha: √ -> ×（不再链接本店）"));
}

// With AlertOvertaken = 1, a followed rival that passes the row's item between two runs is
// one notification.
void WindowAlertsTest::rivalPassingNotifies()
{
    constexpr const char *kRival = "5555555555555555555555555555555R";
    AlertFolder f;
    QVERIFY(f.started);
    QVERIFY(f.service->Ready());
    // The rival starts at page 1, position 5, below the row's item.
    f.server.MoveItem(Market::Paipai, "kw", 1, 5, kRival);
    const std::string rival = f.server.ItemAddress(Market::Paipai, kRival);
    {
        auto db = HistoryDb::Open(f.app.File("排名历史.db").string());
        QVERIFY(db);
        // Records the rival as followed for this row, so runs compare its place with the item's.
        QVERIFY((*db)->AddRival(RankRow::OfUtf8("paipai", "kw", f.item), {rival, kRival, 0}).Ok());
    }
    f.config.alertOvertaken = true;
    MainWindow &w = f.app.Start(f.config);
    OtherWindow other(w);
    QVERIFY(RunRanking(w, kTimeoutMs));
    w.History()->Flush();
    QTest::qWait(300);
    // The rival is still below the item after the first run, so nothing is sent.
    QCOMPARE(f.service->Received().size(), size_t(0)); // below the item

    // Moving the rival to position 1 puts it above the item before the second run.
    f.server.MoveItem(Market::Paipai, "kw", 1, 1, kRival);
    QVERIFY(RunRanking(w, kTimeoutMs));
    QVERIFY(QTest::qWaitFor([&] { return !f.service->Received().empty(); }, 10000));
    QTest::qWait(100);
    const auto received = f.service->Received();
    QCOMPARE(received.size(), size_t(1));
    QCOMPARE(QString::fromStdString(received[0].body),
        QString::fromUtf8("kw: 1页第2个 -> 1页第2个（竞品 ") + QString::fromStdString(rival)
            + QString::fromUtf8(" 超过了你）"));
}

TALLYRA_APP_TEST_MAIN(WindowAlertsTest)
#include "window_alerts_test.moc"
