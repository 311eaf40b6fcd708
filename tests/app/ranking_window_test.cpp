#include "app/controls/controls.h"
#include "app/lists/cell_looks.h"
#include "app/lists/list_view.h"
#include "app_fixture.h"
#include "market_sim.h"
#include "net/fetch_page.h"
#include "ranking/markets.h"
#include "store/list_lock.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

using namespace tallyra;
using namespace tallyra::test;
using marketsim::Fault;
using marketsim::Market;

Q_DECLARE_METATYPE(tallyra::marketsim::Fault)

namespace {

constexpr const char *kCode = "9723820700000000040100000C465B4E";
constexpr int kRunTimeoutMs = 120000; // the machine may be busy

// The simulated marketplaces on 127.0.0.1 and a configuration pointing at them.
struct SimulatedMarkets
{
    marketsim::Server server;
    Config config = DefaultConfig();
    bool started = server.Start();

    SimulatedMarkets()
    {
        server.PointConfigAt(config);
        config.fetchTries = 2; // a failing page gives up within milliseconds
    }

    std::string PaipaiItem() const { return server.ItemAddress(Market::Paipai, kCode); }

    // The page numbers asked for, for one keyword, in the order asked.
    std::vector<int> PagesAsked(Market market, const std::string &keyword) const
    {
        return server.PagesAsked(market, keyword);
    }
    std::vector<int> PagesAskedSorted(Market market, const std::string &keyword) const
    {
        std::vector<int> pages = PagesAsked(market, keyword);
        std::sort(pages.begin(), pages.end());
        return pages;
    }
};

std::vector<int> PagesUpTo(int last)
{
    std::vector<int> pages;
    for (int p = 1; p <= last; ++p)
        pages.push_back(p);
    return pages;
}

QPushButton *StartButton(MainWindow &w)
{
    return w.Control<QPushButton>("按钮2");
}

bool WaitForRunEnd(MainWindow &w)
{
    return QTest::qWaitFor(
        [&] { return StartButton(w)->isEnabled() && !w.RankingRunning(); }, kRunTimeoutMs);
}

// Clicks "开始检测排名" and waits until the run has ended.
bool RunToEnd(MainWindow &w)
{
    StartButton(w)->click();
    return WaitForRunEnd(w);
}

std::pair<int, int> Bar(MainWindow &w, const char *name)
{
    auto *bar = w.Control<QProgressBar>(name);
    return {bar->value(), bar->maximum()};
}

// The file holds exactly the rows the list shows.
bool FileHoldsList(const AppFixture &app, const char *file, const ListView *list)
{
    return app.Read(file) == FormatWatchList(list->AllRows());
}

} // namespace

class RankingWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { FetchGlobalInit(); }
    void foundOnPageThreeLeavesQueuedPagesUnfetched();
    void rowEndsWithoutTheItem_data();
    void rowEndsWithoutTheItem();
    void emptyListShowsMessageAndSavesNothing();
    void otherTabsDoNothing_data();
    void otherTabsDoNothing();
    void switchToTaobaoDuringPaipaiRunRunsTaobaoNext();
    void addressWithoutItemIsReportedAndFoundNowhere_data();
    void addressWithoutItemIsReportedAndFoundNowhere();
    void sortChoiceReachesTheServer_data();
    void sortChoiceReachesTheServer();
    void rowsDeletedDuringRun_data();
    void rowsDeletedDuringRun();
    void openPaipaiSearchOnEveryTab();
    void rowsNotReachedAreGreyAndBarsEmptyAfterwards_data();
    void rowsNotReachedAreGreyAndBarsEmptyAfterwards();
    void listIsWrittenOffTheUiThreadAndClosingKeepsIt();
    void resultArrivingWhileAnEditIsSavedIsKept();
    void runWithoutAPossibleLockShowsRanksAndSaysTheListIsUnsaved();
};

// Page 3 answers at once and every other page slowly: the ten workers are busy with
// pages 1-10 when the item turns up, so pages 11-30 are only counted.
void RankingWindowTest::foundOnPageThreeLeavesQueuedPagesUnfetched()
{
    SimulatedMarkets sim;
    QVERIFY(sim.started);
    sim.server.PlaceItem(Market::Paipai, "abc", 3, 12, kCode);
    sim.server.SetLatencyMs(Market::Paipai, "abc", 0, 1500);
    sim.server.SetLatencyMs(Market::Paipai, "abc", 3, 0);
    AppFixture app;
    app.Write("拍拍排名.txt", Line({"0", "abc", sim.PaipaiItem().c_str(), "A", "B", "C"}));
    MainWindow &w = app.Start(sim.config);
    SetControlText(w.Control("组合框1"), "30");

    StartButton(w)->click();
    QVERIFY(!StartButton(w)->isEnabled());
    QVERIFY(WaitForRunEnd(w));

    auto *list = w.Control<ListView>("超级列表框1");
    QCOMPARE(list->AllRows(),
        (std::vector<std::vector<Text>> {
            {"0", "abc", sim.PaipaiItem(), G("3页第12个"), "A", "B"}}));
    // Only pages the ten workers had taken before the find are fetched; how many of them
    // had started depends on the machine, none beyond the tenth.
    const std::vector<int> asked = sim.PagesAskedSorted(Market::Paipai, "abc");
    QCOMPARE(std::count(asked.begin(), asked.end(), 3), 1);
    QVERIFY(asked.back() <= 10);
    QCOMPARE(Bar(w, "进度条1"), std::pair(30, 30));
    QCOMPARE(Bar(w, "进度条2"), std::pair(1, 1));
    QVERIFY(FileHoldsList(app, "拍拍排名.txt", list));
    QVERIFY(app.Messages().empty());
}

void RankingWindowTest::rowEndsWithoutTheItem_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("pageCount");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("pagesSearched");
    QTest::addColumn<int>("pagesAskedOfSecondRow");
    QTest::addColumn<QString>("rank");
    QTest::addRow("Paipai, not within 10 pages")
        << 0 << "10" << Fault::None << 10 << 10 << "不在10页内";
    QTest::addRow("Taobao, the text 07") << 1 << "07" << Fault::None << 7 << 7 << "不在07页内";
    // Three dropped pages in a row: the marketplace is not asked again in this run.
    QTest::addRow("pages that cannot be fetched")
        << 0 << "3" << Fault::Drop << 3 << 0 << "检测失败";
    QTest::addRow("Taobao pages answering 404")
        << 1 << "2" << Fault::NotFound << 2 << 2 << "检测失败";
    QTest::addRow("Taobao captcha pages") << 1 << "1" << Fault::Captcha << 1 << 1 << "访问受限";
    QTest::addRow("Paipai pages in a new layout")
        << 0 << "2" << Fault::NewLayout << 2 << 2 << "页面无法识别";
}

// Two rows, so the history shift and both bars are seen over more than one row.
void RankingWindowTest::rowEndsWithoutTheItem()
{
    QFETCH(int, page);
    QFETCH(QString, pageCount);
    QFETCH(Fault, fault);
    QFETCH(int, pagesSearched);
    QFETCH(int, pagesAskedOfSecondRow);
    QFETCH(QString, rank);
    SimulatedMarkets sim;
    QVERIFY(sim.started);
    const Market market = page == 0 ? Market::Paipai : Market::Taobao;
    const char *file = page == 0 ? "拍拍排名.txt" : "淘宝排名.txt";
    const std::string item
        = page == 0 ? sim.PaipaiItem() : sim.server.ItemAddress(Market::Taobao, "1");
    for (const char *keyword : {"k1", "k2"})
        sim.server.SetFault(market, keyword, 0, fault);
    AppFixture app;
    app.Write(file,
        Line({"0", "k1", item.c_str(), "A", "B", "C"})
            + Line({"1", "k2", item.c_str(), "", "", ""}));
    MainWindow &w = app.Start(sim.config);
    w.Control<QTabWidget>("选择夹1")->setCurrentIndex(page);
    SetControlText(w.Control("组合框1"), ToGbk(pageCount));

    QVERIFY(RunToEnd(w));

    const Text expected = ToGbk(rank);
    auto *list = w.WatchListOfPage(page);
    QCOMPARE(list->AllRows(),
        (std::vector<std::vector<Text>> {
            {"0", "k1", item, expected, "A", "B"}, {"1", "k2", item, expected, "", ""}}));
    QCOMPARE(sim.PagesAskedSorted(market, "k2"), PagesUpTo(pagesAskedOfSecondRow));
    QCOMPARE(Bar(w, "进度条1"), std::pair(pagesSearched, pagesSearched));
    QCOMPARE(Bar(w, "进度条2"), std::pair(2, 2));
    QVERIFY(FileHoldsList(app, file, list));
}

// The Taobao list has a row, and the tab turns to it while the message is up: an empty
// Paipai list still ends the click there.
void RankingWindowTest::emptyListShowsMessageAndSavesNothing()
{
    SimulatedMarkets sim;
    QVERIFY(sim.started);
    AppFixture app;
    const Bytes taobao = Line({"0", "k", sim.server.ItemAddress(Market::Taobao, "1").c_str()});
    app.Write("淘宝排名.txt", taobao);
    MainWindow &w = app.Start(sim.config);
    std::vector<Message> shown;
    bool disabledMeanwhile = false;
    const MessageHandler recorder = SetMessageHandler([&](const Message &m) {
        shown.push_back(m);
        disabledMeanwhile = !StartButton(w)->isEnabled();
        w.Control<QTabWidget>("选择夹1")->setCurrentIndex(1);
    });

    StartButton(w)->click();
    QTest::qWait(200);
    SetMessageHandler(recorder);

    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].text, QString::fromUtf8("请先添加一条要检测的数据"));
    QCOMPARE(shown[0].title, QString::fromUtf8("提示"));
    QVERIFY(shown[0].informationIcon);
    QVERIFY(disabledMeanwhile);
    QVERIFY(StartButton(w)->isEnabled());
    QVERIFY(!w.RankingRunning());
    QVERIFY(!app.Exists("拍拍排名.txt"));
    QCOMPARE(app.Read("淘宝排名.txt"), taobao);
    QVERIFY(sim.server.Requests().empty());
    QCOMPARE(Bar(w, "进度条2").first, 0);
}

void RankingWindowTest::otherTabsDoNothing_data()
{
    QTest::addColumn<int>("page");
    for (int page = 2; page <= 4; ++page)
        QTest::addRow("page %d", page) << page;
}

void RankingWindowTest::otherTabsDoNothing()
{
    QFETCH(int, page);
    SimulatedMarkets sim;
    QVERIFY(sim.started);
    AppFixture app;
    const Bytes paipai = Line({"0", "k", sim.PaipaiItem().c_str(), "A", "B", "C"});
    const Bytes taobao = Line({"0", "k", sim.server.ItemAddress(Market::Taobao, "1").c_str()});
    app.Write("拍拍排名.txt", paipai);
    app.Write("淘宝排名.txt", taobao);
    MainWindow &w = app.Start(sim.config);
    w.Control<QTabWidget>("选择夹1")->setCurrentIndex(page);

    StartButton(w)->click();
    QVERIFY(StartButton(w)->isEnabled());
    QVERIFY(!w.RankingRunning());
    QTest::qWait(200);

    QVERIFY(app.Messages().empty());
    QVERIFY(sim.server.Requests().empty());
    QCOMPARE(w.WatchListOfPage(0)->CellText(0, 3), Text("A"));
    QCOMPARE(app.Read("拍拍排名.txt"), paipai);
    QCOMPARE(app.Read("淘宝排名.txt"), taobao);
}

void RankingWindowTest::switchToTaobaoDuringPaipaiRunRunsTaobaoNext()
{
    SimulatedMarkets sim;
    QVERIFY(sim.started);
    sim.server.SetLatencyMs(Market::Paipai, "pp", 0, 1000);
    sim.server.PlaceItem(Market::Taobao, "tb", 2, 5, "777");
    AppFixture app;
    const std::string taobaoItem = sim.server.ItemAddress(Market::Taobao, "777");
    app.Write("拍拍排名.txt", Line({"0", "pp", sim.PaipaiItem().c_str()}));
    app.Write("淘宝排名.txt", Line({"0", "tb", taobaoItem.c_str()}));
    MainWindow &w = app.Start(sim.config);
    SetControlText(w.Control("组合框1"), "3");

    StartButton(w)->click();
    w.Control<QTabWidget>("选择夹1")->setCurrentIndex(1);
    QVERIFY(WaitForRunEnd(w));

    QCOMPARE(w.WatchListOfPage(0)->CellText(0, 3), G("不在3页内"));
    QCOMPARE(w.WatchListOfPage(1)->CellText(0, 3), G("2页第5个"));
    QVERIFY(FileHoldsList(app, "拍拍排名.txt", w.WatchListOfPage(0)));
    QVERIFY(FileHoldsList(app, "淘宝排名.txt", w.WatchListOfPage(1)));
    // Every Paipai page was asked for before the first Taobao page.
    const std::vector<std::string> requests = sim.server.Requests();
    const auto firstTaobao = std::find_if(requests.begin(), requests.end(),
        [](const std::string &r) { return r.starts_with("/search?"); });
    QVERIFY(firstTaobao != requests.end());
    QVERIFY(std::none_of(firstTaobao, requests.end(),
        [](const std::string &r) { return r.starts_with("/cgi-bin/"); }));
    QCOMPARE(sim.PagesAskedSorted(Market::Paipai, "pp"), PagesUpTo(3));
}

void RankingWindowTest::addressWithoutItemIsReportedAndFoundNowhere_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("path"); // after the server's origin
    QTest::addRow("Paipai code in lower case") << 0 << "拍拍排名.txt"
                                               << "/item/9723820700000000040100000c465b4e.html";
    // Page 1 lists a result whose link has an empty id: it must not count as the item.
    QTest::addRow("Taobao without id") << 1 << "淘宝排名.txt"
                                       << "/item.htm?spm=a1z10";
}

void RankingWindowTest::addressWithoutItemIsReportedAndFoundNowhere()
{
    QFETCH(int, page);
    QFETCH(QString, file);
    QFETCH(QString, path);
    SimulatedMarkets sim;
    QVERIFY(sim.started);
    sim.server.PlaceItem(Market::Taobao, "k", 1, 3, "");
    AppFixture app;
    const std::string address = sim.server.Origin() + path.toStdString();
    app.Write(file.toStdString().c_str(), Line({"0", "k", address.c_str()}));
    MainWindow &w = app.Start(sim.config);
    w.Control<QTabWidget>("选择夹1")->setCurrentIndex(page);
    SetControlText(w.Control("组合框1"), "2");

    QVERIFY(RunToEnd(w));

    QCOMPARE(app.Messages().size(), size_t(1));
    QCOMPARE(app.Messages()[0].text, QString::fromUtf8("提取宝贝特征码失败"));
    QCOMPARE(app.Messages()[0].title, QString::fromUtf8("信息："));
    QVERIFY(!app.Messages()[0].informationIcon);
    // An item that cannot be identified is never searched for, so never "not found".
    QCOMPARE(w.WatchListOfPage(page)->CellText(0, 3), G("提取宝贝特征码失败"));
    QVERIFY(sim.PagesAskedSorted(page == 0 ? Market::Paipai : Market::Taobao, "k").empty());
}

void RankingWindowTest::sortChoiceReachesTheServer_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("settings"); // the settings file at start
    QTest::addColumn<QString>("click");
    QTest::addColumn<QString>("requestEnd");
    const QString none;
    QTest::addRow("默认 at start") << 0 << none << none << "&OrderStyle=77&PageNum=1";
    QTest::addRow("价格") << 0 << none << "价格"
                          << "&OrderStyle=6&PageNum=1";
    QTest::addRow("人气") << 0 << none << "人气"
                          << "&OrderStyle=21&PageNum=1";
    QTest::addRow("信用 restored at start") << 0 << "[单选框]\r\n默认=0\r\n信用=1\r\n"
                                            << none << "&OrderStyle=9&PageNum=1";
    // Keys may select several buttons of a set; the last one of the sort order wins.
    QTest::addRow("价格 and 人气 restored") << 0 << "[单选框]\r\n价格=1\r\n人气=1\r\n"
                                            << none << "&OrderStyle=6&PageNum=1";
    QTest::addRow("销量 clicked after those") << 0 << "[单选框]\r\n价格=1\r\n人气=1\r\n"
                                              << "销量"
                                              << "&OrderStyle=24&PageNum=1";
    QTest::addRow("默认1 at start") << 1 << none << none << "&s=0";
    QTest::addRow("总价") << 1 << none << "总价"
                          << "&s=0&sort=total-asc";
    QTest::addRow("人气1") << 1 << none << "人气1"
                           << "&s=0&tab=coefp";
    QTest::addRow("销量1 then back to 默认1") << 1 << none << "销量1,默认1"
                                              << "&s=0";
    QTest::addRow("信用1 restored at start") << 1 << "[单选框]\r\n默认1=0\r\n信用1=1\r\n"
                                             << none << "&s=0&sort=credit-desc";
    QTest::addRow("总价 and 信用1 restored") << 1 << "[单选框]\r\n总价=1\r\n信用1=1\r\n"
                                             << none << "&s=0&sort=credit-desc";
}

void RankingWindowTest::sortChoiceReachesTheServer()
{
    QFETCH(int, page);
    QFETCH(QString, settings);
    QFETCH(QString, click);
    QFETCH(QString, requestEnd);
    SimulatedMarkets sim;
    QVERIFY(sim.started);
    AppFixture app;
    const std::string item
        = page == 0 ? sim.PaipaiItem() : sim.server.ItemAddress(Market::Taobao, "1");
    app.Write(page == 0 ? "拍拍排名.txt" : "淘宝排名.txt", Line({"0", "k", item.c_str()}));
    if (!settings.isEmpty())
        app.Write("排名.txt", ToGbk(settings));
    MainWindow &w = app.Start(sim.config);
    w.Control<QTabWidget>("选择夹1")->setCurrentIndex(page);
    SetControlText(w.Control("组合框1"), "1");
    for (const QString &radio : click.split(QLatin1Char(','), Qt::SkipEmptyParts))
        w.Control<QRadioButton>(radio.toUtf8().constData())->click();

    QVERIFY(RunToEnd(w));

    // The search pages only: a row not found also asks its item's own page once.
    std::vector<std::string> requests = sim.server.Requests();
    std::erase_if(
        requests, [](const std::string &r) { return r.find("/item") != std::string::npos; });
    QCOMPARE(requests.size(), size_t(1));
    QVERIFY2(requests[0].ends_with(requestEnd.toStdString()), requests[0].c_str());
}

void RankingWindowTest::rowsDeletedDuringRun_data()
{
    QTest::addColumn<QString>("button"); // pressed while the first row is searched
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("ranks"); // keyword=rank of the rows left, in order
    QTest::addColumn<QString>("searched"); // keywords whose pages were asked for
    QTest::addRow("the row being searched") << "按钮3" << 0 << "k1=不在2页内,k2=不在2页内"
                                            << "k0,k1,k2";
    QTest::addRow("a later row") << "按钮3" << 2 << "k0=1页第1个,k1=不在2页内"
                                 << "k0,k1";
    QTest::addRow("every row") << "按钮6" << -1 << ""
                               << "k0";
}

// The first row's item turns up on its first page, late; meanwhile rows go. Its result
// must land in no other row, rows gone are not searched, and the file saved at the end
// is the list as shown.
void RankingWindowTest::rowsDeletedDuringRun()
{
    QFETCH(QString, button);
    QFETCH(int, selected);
    QFETCH(QString, ranks);
    QFETCH(QString, searched);
    SimulatedMarkets sim;
    QVERIFY(sim.started);
    sim.server.PlaceItem(Market::Paipai, "k0", 1, 1, kCode);
    sim.server.SetLatencyMs(Market::Paipai, "k0", 0, 1500);
    AppFixture app;
    const std::string item = sim.PaipaiItem();
    app.Write("拍拍排名.txt",
        Line({"0", "k0", item.c_str()}) + Line({"1", "k1", item.c_str()})
            + Line({"2", "k2", item.c_str()}));
    MainWindow &w = app.Start(sim.config);
    SetControlText(w.Control("组合框1"), "2");
    auto *list = w.Control<ListView>("超级列表框1");

    StartButton(w)->click();
    QCOMPARE(list->CellText(0, 3), G("计算中..."));
    list->SetCurrentSelection(selected);
    w.Control<QPushButton>(button.toUtf8().constData())->click();
    QVERIFY(WaitForRunEnd(w));

    QStringList shown;
    for (const std::vector<Text> &row : list->AllRows())
        shown << FromGbk(row[1] + "=" + row[3]);
    QCOMPARE(shown.join(QLatin1Char(',')), ranks);
    QStringList asked;
    for (const char *keyword : {"k0", "k1", "k2"}) {
        if (!sim.PagesAsked(Market::Paipai, keyword).empty())
            asked << QString::fromUtf8(keyword);
    }
    QCOMPARE(asked.join(QLatin1Char(',')), searched);
    QCOMPARE(Bar(w, "进度条2"), std::pair(3, 3));
    QVERIFY(FileHoldsList(app, "拍拍排名.txt", list));
}

void RankingWindowTest::rowsNotReachedAreGreyAndBarsEmptyAfterwards_data()
{
    QTest::addColumn<QString>("action"); // what the user does after the run
    QTest::addRow("tab changed") << "tab";
    QTest::addRow("keyword typed") << "type";
}

// While the first row is searched the later rows, with last run's results, are grey; after
// the run nothing is grey and the bars keep their end until the user moves on.
void RankingWindowTest::rowsNotReachedAreGreyAndBarsEmptyAfterwards()
{
    QFETCH(QString, action);
    SimulatedMarkets sim;
    QVERIFY(sim.started);
    sim.server.SetLatencyMs(Market::Paipai, "k0", 0, 800);
    AppFixture app;
    const std::string item = sim.PaipaiItem();
    app.Write("拍拍排名.txt",
        Line({"0", "k0", item.c_str(), "3页第1个"}) + Line({"1", "k1", item.c_str(), "3页第1个"}));
    MainWindow &w = app.Start(sim.config);
    SetControlText(w.Control("组合框1"), "1");
    auto *list = w.Control<ListView>("超级列表框1");
    const auto grey = [list](int row) {
        return list->Model().data(list->Model().index(row, 3), Qt::ForegroundRole)
            == QVariant(kMutedColour);
    };

    StartButton(w)->click();
    QCOMPARE(list->CellText(0, 3), G("计算中..."));
    QVERIFY(!grey(0));
    QVERIFY(grey(1));
    QVERIFY(WaitForRunEnd(w));
    QVERIFY(!grey(0));
    QVERIFY(!grey(1));
    QCOMPARE(Bar(w, "进度条2"), std::pair(2, 2));
    QCOMPARE(Bar(w, "进度条1"), std::pair(1, 1));

    if (action == QStringLiteral("tab"))
        w.Control<QTabWidget>("选择夹1")->setCurrentIndex(1);
    else
        QTest::keyClick(w.Control<QLineEdit>("编辑框1"), Qt::Key_A);
    QCOMPARE(Bar(w, "进度条1").first, 0);
    QCOMPARE(Bar(w, "进度条2").first, 0);
}

void RankingWindowTest::openPaipaiSearchOnEveryTab()
{
    Config config = DefaultConfig();
    config.paipaiSearchBase = "http://127.0.0.1:9";
    AppFixture app;
    MainWindow &w = app.Start(config);
    test::UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "Open");
    for (int page = 0; page < 5; ++page) {
        w.Control<QTabWidget>("选择夹1")->setCurrentIndex(page);
        w.Control<QPushButton>("按钮4")->click();
    }
    SetControlText(w.Control("编辑框1"), {});
    w.Control<QPushButton>("按钮4")->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));

    QCOMPARE(recorder.urls.size(), 6);
    const QByteArray address = "http://127.0.0.1:9/cgi-bin/comm_search1?KeyWord=%C1%AC%D2%C2%C8%B9"
                               "&sClassid=0&shoptype=&searchType=0&PTAG=20084.2.2&PageNum=1";
    for (int page = 0; page < 5; ++page)
        QCOMPARE(recorder.urls[page].toEncoded(), address);
    QCOMPARE(recorder.urls[5].toEncoded(),
        QByteArray("http://127.0.0.1:9/cgi-bin/comm_search1?KeyWord="
                   "&sClassid=0&shoptype=&searchType=0&PTAG=20084.2.2&PageNum=1"));
    QVERIFY(app.Messages().empty());
}

// Another program holds the list's save lock as the run ends: the results show at once and
// the window goes on while the save waits, the start button stays off until the list is
// written, and closing the window then still writes it.
void RankingWindowTest::listIsWrittenOffTheUiThreadAndClosingKeepsIt()
{
    SimulatedMarkets sim;
    QVERIFY(sim.started);
    sim.server.PlaceItem(Market::Paipai, "abc", 1, 2, kCode);
    AppFixture app;
    const Bytes old = Line({"0", "abc", sim.PaipaiItem().c_str(), "A", "B", ""});
    app.Write("拍拍排名.txt", old);
    MainWindow &w = app.Start(sim.config);
    SetControlText(w.Control("组合框1"), "1");
    ListLock otherSave;
    QVERIFY(HoldSaveLock(otherSave, w.WatchListFileOfPage(0)));

    StartButton(w)->click();
    QTRY_COMPARE_WITH_TIMEOUT(w.WatchListOfPage(0)->CellText(0, 3), G("1页第2个"), kRunTimeoutMs);
    QVERIFY(UiTicksDuring(300) >= 5);
    QVERIFY(w.RankingRunning());
    QVERIFY(!StartButton(w)->isEnabled());
    QCOMPARE(app.Read("拍拍排名.txt"), old);

    std::thread other([&otherSave] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        otherSave.Release();
    });
    app.Stop();
    other.join();
    QCOMPARE(app.Read("拍拍排名.txt"),
        Line({"0", "abc", sim.PaipaiItem().c_str(), "1页第2个", "A", "B"}));
    QVERIFY(app.Messages().empty());
}

// An edit during a run is saved on a worker that waits for another program's save; the
// row's result arrives meanwhile. Taking that save in keeps the result on screen and for
// the save at the end of the run.
void RankingWindowTest::resultArrivingWhileAnEditIsSavedIsKept()
{
    SimulatedMarkets sim;
    QVERIFY(sim.started);
    sim.server.PlaceItem(Market::Paipai, "abc", 1, 2, kCode);
    AppFixture app;
    app.Write("拍拍排名.txt", Line({"0", "abc", sim.PaipaiItem().c_str(), "A", "B", ""}));
    MainWindow &w = app.Start(sim.config);
    SetControlText(w.Control("组合框1"), "1");
    ListLock otherSave;
    QVERIFY(HoldSaveLock(otherSave, w.WatchListFileOfPage(0)));

    StartButton(w)->click();
    // Before the event loop runs again, so before any result: the edit's save takes its
    // snapshot now and waits for the lock.
    SetControlText(w.Control("编辑框1"), G("k"));
    SetControlText(w.Control("编辑框2"),
        G("http://127.0.0.1:9/item/000000000000000000000000000000K1-8B80.html"));
    w.Control<QPushButton>("按钮1")->click();
    // Let go once the one-page row has long been checked (the end of the run then waits
    // for the edit's save).
    std::thread other([&otherSave] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        otherSave.Release();
    });
    QTRY_COMPARE_WITH_TIMEOUT(w.WatchListOfPage(0)->CellText(0, 3), G("1页第2个"), kRunTimeoutMs);
    const Bytes expected = Line({"0", "abc", sim.PaipaiItem().c_str(), "1页第2个", "A", "B"})
        + Line({"1", "k", "http://127.0.0.1:9/item/000000000000000000000000000000K1-8B80.html", "",
            "", ""});
    QTRY_COMPARE_WITH_TIMEOUT(app.Read("拍拍排名.txt"), expected, kRunTimeoutMs);
    other.join();
    QTRY_VERIFY_WITH_TIMEOUT(StartButton(w)->isEnabled(), kRunTimeoutMs);
    QCOMPARE(w.WatchListOfPage(0)->CellText(0, 3), G("1页第2个"));
    QCOMPARE(app.Read("拍拍排名.txt"), expected);
    QVERIFY2(
        app.Messages().empty(), app.Messages().empty() ? "" : qPrintable(app.Messages()[0].text));
}

// A folder in the lock file's place (for root as good as a read-only folder): the run still
// shows its ranks, and the failed save says the list on screen is not saved.
void RankingWindowTest::runWithoutAPossibleLockShowsRanksAndSaysTheListIsUnsaved()
{
    SimulatedMarkets sim;
    QVERIFY(sim.started);
    sim.server.PlaceItem(Market::Paipai, "abc", 1, 2, kCode);
    AppFixture app;
    const Bytes old = Line({"0", "abc", sim.PaipaiItem().c_str(), "A", "B", ""});
    app.Write("拍拍排名.txt", old);
    std::filesystem::create_directory(app.File("拍拍排名.txt.lock"));
    MainWindow &w = app.Start(sim.config);
    SetControlText(w.Control("组合框1"), "1");

    QVERIFY(RunToEnd(w));
    QCOMPARE(w.WatchListOfPage(0)->CellText(0, 3), G("1页第2个"));
    QCOMPARE(app.Read("拍拍排名.txt"), old);
    QCOMPARE(app.Messages().size(), size_t(1));
    QVERIFY(app.Messages()[0].text.contains(QString::fromUtf8("屏幕上的列表没有保存")));
}

TALLYRA_APP_TEST_MAIN(RankingWindowTest)
#include "ranking_window_test.moc"
