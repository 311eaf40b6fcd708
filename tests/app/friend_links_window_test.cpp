/*
 * Runs the friend-link check from the main window against a simulated market server and checks the
 * rows it writes into the list. The Check helper owns the fixture and the server. It starts the
 * window on the friend-link tab with one earlier row already in the list, and it waits for a run
 * to end. Each test types a shop address and clicks the check button. It then inspects the list,
 * the messages, and the requests that the server or a raw proxy received.
 */
#include "app/controls/controls.h"
#include "app/lists/list_view.h"
#include "app_fixture.h"
#include "market_sim.h"
#include "net/fetch_page.h"
#include "net/raw_http_server.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <functional>

using namespace tallyra;
using namespace tallyra::test;
using marketsim::Market;

Q_DECLARE_METATYPE(tallyra::marketsim::Market)

namespace {

using Rows = std::vector<std::vector<Text>>;

constexpr int kCheckTimeoutMs = 120000; // the machine may be busy

struct Check
{
    AppFixture app;
    marketsim::Server server;
    // Members initialize in declaration order, so server already exists when Start is called on
    // it; started records whether the call succeeded.
    bool started = server.Start();
    MainWindow *window = nullptr;

    // The window on the friend-link page, its list holding the rows of an earlier check.
    MainWindow &Start(const std::function<void(Config &)> &adjust = {})
    {
        Config config = DefaultConfig();
        server.PointConfigAt(config);
        // Two fetch tries per page. adjust runs after this line, so a test can override any field,
        // this one included.
        config.fetchTries = 2;
        if (adjust)
            adjust(config);
        window = &app.Start(config);
        // Index 2 is the friend-link page, and the window is expected to still show it after a
        // run.
        window->Control<QTabWidget>("选择夹1")->setCurrentIndex(2);
        // A known row placed beforehand shows whether a run replaces the list or leaves it alone.
        List()->AppendRows({{"0", "http://earlier", "earlier", G("√")}});
        return *window;
    }
    ListView *List() const { return window->Control<ListView>("超级列表框3"); }
    QPushButton *Button() const { return window->Control<QPushButton>("按钮_友情检测"); }
    void Type(const std::string &address) const
    {
        QTest::keyClicks(window->Control<QLineEdit>("店铺地址"), QString::fromStdString(address));
    }
    bool Finish() const
    {
        // The run counts as done when the button is enabled again and the window reports no check
        // in progress; this returns false after the timeout.
        return QTest::qWaitFor(
            [this] { return Button()->isEnabled() && !window->FriendLinkCheckRunning(); },
            kCheckTimeoutMs);
    }
};

} // namespace

class FriendLinksWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { FetchGlobalInit(); }
    void eachLinkedShopIsMarked_data();
    void eachLinkedShopIsMarked();
    void emptyAddressLeavesListAndButton();
    void unreachableShopPageIsReported();
    void pagesGoThroughTheConfiguredProxy();
};

void FriendLinksWindowTest::eachLinkedShopIsMarked_data()
{
    QTest::addColumn<Market>("market");
    QTest::addColumn<QStringList>("shops"); // the owner's, one linking back, one not, one missing
    const auto names = [](const char *spaced) { return QString::fromUtf8(spaced).split(u' '); };
    QTest::addRow("Paipai") << Market::Paipai << names("100 101 102 999");
    QTest::addRow("Taobao") << Market::Taobao << names("mine alpha beta gone");
}

void FriendLinksWindowTest::eachLinkedShopIsMarked()
{
    QFETCH(Market, market);
    QFETCH(QStringList, shops);
    Check check;
    QVERIFY(check.started);
    std::vector<std::string> address;
    for (const QString &name : shops)
        address.push_back(check.server.ShopAddress(market, name.toStdString()));
    // The owner links to three shops: one that links back, one that does not, and one never added,
    // whose page cannot be fetched. The second link's text holds markup and a newline, to show the
    // text is kept verbatim.
    check.server.AddShop(market, shops[0].toStdString(),
        {{address[1], G("好邻居")}, {address[2], "<b>far</b>\nfamily"}, {address[3], "gone"}});
    check.server.AddShop(market, shops[1].toStdString(), {}, {address[0]});
    check.server.AddShop(market, shops[2].toStdString(), {});
    MainWindow &w = check.Start();

    check.Type(address[0]);
    check.Button()->click();
    // The button is disabled as soon as the check starts.
    QVERIFY(!check.Button()->isEnabled());
    QVERIFY(check.Finish());

    // The earlier row is gone. Rows are numbered from 0 in link order and keep the link text
    // unchanged.
    QCOMPARE(check.List()->AllRows(),
        (Rows {{"0", address[1], G("好邻居"), G("√")},
            {"1", address[2], "<b>far</b>\nfamily", G("×")},
            {"2", address[3], "gone", G("无法访问")}}));
    QVERIFY(check.app.Messages().empty());
    QCOMPARE(w.CurrentPage(), 2);
}

void FriendLinksWindowTest::emptyAddressLeavesListAndButton()
{
    Check check;
    QVERIFY(check.started);
    check.Start();
    const Rows before = check.List()->AllRows();

    check.Button()->click();
    // Gives any queued work time to run before the test checks that nothing was fetched.
    QTest::qWait(200);

    QCOMPARE(check.app.Messages().size(), size_t(1));
    QCOMPARE(check.app.Messages()[0].text, QString::fromUtf8("请先添加店铺信息"));
    QCOMPARE(check.app.Messages()[0].title, QString::fromUtf8("提示"));
    QVERIFY(check.Button()->isEnabled());
    QCOMPARE(check.List()->AllRows(), before);
    QVERIFY(check.server.Requests().empty());
}

void FriendLinksWindowTest::unreachableShopPageIsReported()
{
    Check check;
    QVERIFY(check.started);
    check.Start();

    check.Type(check.server.ShopAddress(Market::Paipai, "404"));
    check.Button()->click();
    QVERIFY(check.Finish());

    QCOMPARE(check.app.Messages().size(), size_t(1));
    QCOMPARE(check.app.Messages()[0].text, QString::fromUtf8("无法打开店铺页面"));
    // A shop page that cannot be opened still removes the earlier row from the list.
    QCOMPARE(check.List()->RowCount(), 0);
}

void FriendLinksWindowTest::pagesGoThroughTheConfiguredProxy()
{
    RawHttpServer proxy;
    QVERIFY(proxy.Listening());
    Check check;
    QVERIFY(check.started);
    check.Start([&proxy](Config &config) {
        config.proxyHost = "127.0.0.1";
        config.proxyPort = proxy.Port();
        config.proxyUser = "shop";
        config.proxyPassword = "s3cret";
    });

    // A .invalid host cannot be resolved, so this request can only go anywhere through the proxy.
    check.Type("http://shop.invalid/mine");
    check.Button()->click();
    QVERIFY(check.Finish());

    const std::vector<std::string> requests = proxy.Requests();
    QCOMPARE(requests.size(), size_t(1));
    // Through a proxy, the request line carries the absolute address.
    QVERIFY(requests[0].starts_with("GET http://shop.invalid/mine HTTP/1.1\r\n"));
    // "shop:s3cret"
    QVERIFY(requests[0].find("\r\nProxy-Authorization: Basic c2hvcDpzM2NyZXQ=\r\n")
        != std::string::npos);
    // The simulated market server received nothing, so the page went only to the proxy.
    QVERIFY(check.server.Requests().empty());
}

TALLYRA_APP_TEST_MAIN(FriendLinksWindowTest)
#include "friend_links_window_test.moc"
