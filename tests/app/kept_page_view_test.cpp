/*
 * Checks that a kept result page stays inert when it is shown in its own dialog. A loopback
 * listener counts every TCP connection while the dialog shows a page built to reach that listener
 * in many ways. The test then expects zero connections, the page's own title and a fixed
 * non-network URL. A second test stores three checks in the history database, with kept pages for
 * the older two, and opens pages from the window's row menu and from the rank chart. It expects
 * the newest kept page from the menu, the chosen check's page from the chart, and nothing for a
 * check or row without one.
 */
#include "app/history/history_dialogs.h"
#include "app/history/kept_page_view.h"
#include "app/history/window_history.h"
#include "app/shell/web_engine_start.h"
#include "app_fixture.h"
#include "history/history_db.h"

#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QWebEngineView>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// Counts every connection made to it on 127.0.0.1, a preconnect without a request included.
class ConnectionCounter
{
public:
    // The address is zero-filled, so the port is 0 and the kernel picks a free one, which
    // getsockname reads back. If bind or listen fails, the constructor returns early with the port
    // still 0 and no thread, which the tests catch with Port() > 0.
    ConnectionCounter()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), len) != 0
            || ::listen(m_listener, 16) != 0)
            return;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // The loop polls with a 20 ms timeout instead of blocking in accept, so it sees m_stop
        // within about 20 ms and the destructor's join returns.
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p {m_listener, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                // Each accepted socket is counted and closed at once without reading, so a bare
                // preconnect that never sends a request still adds one.
                const int fd = ::accept(m_listener, nullptr, nullptr);
                if (fd >= 0) {
                    ++m_connections;
                    ::close(fd);
                }
            }
        });
    }
    // The flag is set before join so the loop can end, and the listener is closed only after the
    // thread is gone.
    ~ConnectionCounter()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    std::string Url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    int Port() const { return m_port; }
    int Connections() const { return m_connections; }

private:
    int m_listener = -1;
    int m_port = 0;
    // Both atomics are shared between the accept thread and the test thread.
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_connections = 0;
    std::thread m_thread;
};

// A result page that tries every way a page has to call out or act, in GBK as sent.
Bytes HostilePage(const ConnectionCounter &server, const char *title)
{
    // Every resource, link, refresh and ping below points at the counter's own origin, so any
    // fetch the view makes shows up in Connections().
    const std::string u = server.Url("/");
    return Utf8ToGbk(std::string("<html><head><meta charset=\"gbk\"><title>") + title
        + "</title>"
          "<meta http-equiv=\"refresh\" content=\"1;url="
        + u + "refresh\"><link rel=\"stylesheet\" href=\"" + u
        + "style.css\"><link rel=\"preconnect\" href=\"" + u
        + "\"><link rel=\"dns-prefetch\" href=\"" + u + "\"><link rel=\"prefetch\" href=\"" + u
        + "next\"><LINK REL=\"icon\" HREF=\"" + u + "favicon.ico\"><script src=\"" + u
        + "app.js\"></script><script>document.title = 'script ran'; new Image().src = '" + u
        + "beacon';</script><style>body{background:url(" + u + "bg.png)} @import url(" + u
        + "more.css);</style></head><body><h1>宝贝列表</h1>"
          "<img src=\""
        + u + "pic.jpg\"><iframe src=\"" + u + "frame\"></iframe><object data=\"" + u
        + "obj\"></object><video src=\"" + u + "v.mp4\" autoplay></video>" + "<form action=\"" + u
        + "form\"><input type=\"image\" src=\"" + u + "btn.png\"></form><p><a href=\"" + u
        + "item.htm?id=17770\">别家宝贝</a></p><p style=\"font-size:40px\"><a href=\"" + u
        + "item.htm?id=777\" ping=\"" + u + "ping\">本店宝贝</a></p></body></html>");
}

// Builds a Found check at page 1, position 2, ending 100 ms after it starts. Its item code "777"
// is the id in the page's second link, the one the view is expected to mark.
RankCheck CheckOf(const std::string &keyword, std::int64_t startedMs)
{
    RankCheck c;
    c.market = "paipai";
    c.keyword = keyword;
    c.itemAddress = "http://127.0.0.1/item.htm?id=777";
    c.itemCode = "777";
    c.sort = "默认";
    c.pages = 3;
    c.startedMs = startedMs;
    c.endedMs = startedMs + 100;
    c.outcome = RankOutcome::Found;
    c.page = 1;
    c.position = 2;
    c.rankText = "1页第2个";
    c.frontEnd = "window";
    return c;
}

// Samples every second pixel in both directions, a quarter of the image. It returns true for the
// first sampled pixel with red above 240, green strictly between 215 and 245 and blue below 30.
bool HasMarkedPixels(const QImage &shot)
{
    for (int y = 0; y < shot.height(); y += 2) {
        for (int x = 0; x < shot.width(); x += 2) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 240 && c.green() > 215 && c.green() < 245 && c.blue() < 30)
                return true;
        }
    }
    return false;
}

} // namespace

class KeptPageViewTest : public QObject
{
    Q_OBJECT

private slots:
    void pageCallsNothingAndRunsNoScript();
    void rowMenuAndChartOpenTheKeptPage();
};

// A page with scripts, remote images, frames, style sheets, preconnects, a refresh and a
// form is shown without a single connection reaching the server and without its script
// running; the item's link is marked.
void KeptPageViewTest::pageCallsNothingAndRunsNoScript()
{
    ConnectionCounter server;
    // Port 0 means the listener could not bind or listen, so the zero-connection check below would
    // prove nothing.
    QVERIFY(server.Port() > 0);
    StoredPage page {
        2, server.Url("/search?q=x"), PageKind::Results, HostilePage(server, "原来的标题")};
    KeptPageDialog dialog(CheckOf("外套", 0), page);
    // The spy is attached before show() so the first loadFinished cannot be missed. The 120 s wait
    // below allows for a slow first start of the web engine.
    QSignalSpy loaded(dialog.View(), &QWebEngineView::loadFinished);
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 120000);
    QVERIFY(loaded.at(0).at(0).toBool());
    // grab() renders the view as painted, so this waits until the item's link is marked on screen.
    QTRY_VERIFY_WITH_TIMEOUT(HasMarkedPixels(dialog.View()->grab().toImage()), 30000);
    // The refresh is due after a second; time for anything else the page might start.
    QTest::qWait(2500);
    // The title is still the page's own; the inline script would have set it to "script ran".
    QCOMPARE(dialog.View()->title(), QString::fromUtf8("原来的标题"));
    // The view reports the fixed kept-page address, not the stored server URL of the page.
    QCOMPARE(dialog.View()->url(), QUrl(QStringLiteral("tallyra-kept:page")));
    QCOMPARE(server.Connections(), 0);
}

// The row's menu shows the page of its latest check that kept one; the chart opens the page
// of the check chosen, and nothing for a check without one.
void KeptPageViewTest::rowMenuAndChartOpenTheKeptPage()
{
    ConnectionCounter server;
    TempDir dir;
    ScopedCurrentDir cd(dir.Path());
    MessageRecorder messages;
    // Row 0 watches item 777 under "kw"; row 1, "unchecked", gets no checks in history at all.
    WriteFileBytes(dir.Path() / "拍拍排名.txt",
        Line({"0", "kw", "http://127.0.0.1/item.htm?id=777", "", "", ""})
            + Line({"1", "unchecked", "http://127.0.0.1/item.htm?id=1", "", "", ""}));
    {
        // The block ends the database handle's lifetime before the Shell is built.
        auto db = HistoryDb::Open(HistoryFilePath());
        QVERIFY(db);
        std::vector<RankCheck> checks {
            CheckOf("kw", 1000), CheckOf("kw", 2000), CheckOf("kw", 3000)};
        std::vector<std::int64_t> ids;
        QVERIFY((*db)->AddRankChecks(checks, &ids).Ok());
        const StoredPage older {1, "a", PageKind::Results, HostilePage(server, "first")};
        const StoredPage newer {1, "b", PageKind::Blocked, HostilePage(server, "second")};
        // Only the first two checks (started at 1000 and 2000) keep a page; the newest, started at
        // 3000, keeps none.
        QVERIFY((*db)->KeepPages({{ids[0], &older}, {ids[1], &newer}}, {}).Ok());
    }
    Shell shell(DefaultConfig(), MainWindow::Options {.browserEngine = false});
    MainWindow &w = shell.Window();

    // Row 0's newest check kept nothing, so the menu falls back to the 2000 check and its page
    // titled "second".
    auto *latest = qobject_cast<KeptPageDialog *>(w.History()->OpenResultPage(0, 0));
    QVERIFY(latest);
    QTRY_COMPARE_WITH_TIMEOUT(latest->View()->title(), QStringLiteral("second"), 120000);
    latest->close();
    // Row 1 has no check with a page, so nothing opens and exactly one message is recorded.
    QVERIFY(!w.History()->OpenResultPage(0, 1));
    QCOMPARE(messages.Messages().size(), size_t {1});

    auto *chart = qobject_cast<RankChartDialog *>(w.History()->OpenRankChart(0, 0));
    QVERIFY(chart);
    chart->Table()->selectRow(0); // the newest check, which kept nothing
    QVERIFY(!chart->OpenChosenPage());
    // Row 2 of the chart is the oldest check, started at 1000, whose page is titled "first".
    chart->Table()->selectRow(2);
    auto *first = qobject_cast<KeptPageDialog *>(chart->OpenChosenPage());
    QVERIFY(first);
    QTRY_COMPARE_WITH_TIMEOUT(first->View()->title(), QStringLiteral("first"), 120000);
    chart->close();
    // Neither page reached the counter while it was shown from history.
    QCOMPARE(server.Connections(), 0);
}

int main(int argc, char **argv)
{
    return RunWebPageTest<KeptPageViewTest>(argc, argv);
}

#include "kept_page_view_test.moc"
