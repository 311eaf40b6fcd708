#include "app/history/history_dialogs.h"
#include "app/history/items_above_panel.h"
#include "app/history/rivals_dialog.h"
#include "app/history/window_history.h"
#include "app/lists/list_view.h"
#include "app_fixture.h"
#include "cli_process.h"
#include "history/history_db.h"
#include "market_sim.h"
#include "net/fetch_page.h"
#include "shared_folder.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <sqlite3.h>

using namespace tallyra;
using namespace tallyra::test;
using marketsim::Market;

namespace {

constexpr const char *kCode = "9723820700000000040100000C465B4E";
constexpr const char *kList = "拍拍排名.txt";
constexpr const char *kHistory = "排名历史.db";
constexpr int kTimeoutMs = 60000;
constexpr std::int64_t kDay = 86400000;

struct Folder : SharedFolder
{
    Folder()
        : SharedFolder("kw", kCode)
    {
        app.Write(kList, Line({"0", "kw", item.c_str(), "", "", ""}));
    }

    std::string HistoryPath() const { return app.File(kHistory).string(); }

    std::vector<RankCheck> Checks() const
    {
        auto db = HistoryDb::Open(HistoryPath(), 1000);
        if (!db)
            return {};
        auto checks = (*db)->RankChecks({});
        return checks ? *checks : std::vector<RankCheck> {};
    }
};

bool RunWindow(MainWindow &w)
{
    return RunRanking(w, kTimeoutMs);
}

RankCheck Check(std::int64_t started, RankOutcome outcome, int page = 0, int position = 0)
{
    RankCheck c;
    c.market = "paipai";
    c.keyword = "kw";
    c.itemAddress = "http://i/1";
    c.itemCode = kCode;
    c.sort = "默认";
    c.pages = 3;
    c.startedMs = started;
    c.endedMs = started + 1000;
    c.outcome = outcome;
    c.page = page;
    c.position = position;
    c.rankText = outcome == RankOutcome::Found ? "1页" : "x";
    c.frontEnd = "window";
    return c;
}

} // namespace

class HistoryWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { FetchGlobalInit(); }
    void bothFrontEndsRecordIntoOneFile();
    void troubledHistoryLetsTheRunFinish_data();
    void troubledHistoryLetsTheRunFinish();
    void chartShowsEveryCheck();
    void linkHistoryShowsWhenTheMarkChanged();
    void rivalAndItemsAboveFromTwoRuns();
};

// A window run and a command-line run land in the same file, each with its front end; the
// rank cell turns red when the row fell since its previous check.
void HistoryWindowTest::bothFrontEndsRecordIntoOneFile()
{
    Folder f;
    QVERIFY(f.started);
    {
        auto db = HistoryDb::Open(f.HistoryPath());
        QVERIFY(db);
        RankCheck before = Check(NowMs() - kDay, RankOutcome::Found, 1, 1);
        before.itemAddress = f.item;
        QVERIFY((*db)->AddRankChecks({before}).Ok());
    }
    MainWindow &w = f.app.Start(f.config);
    QVERIFY(RunWindow(w));
    const CliProcess::Result r = RunCli({"rank", "paipai", "--pages", "1"}, f.app.Dir());
    QCOMPARE(r.status, 0);
    w.History()->Flush();

    const std::vector<RankCheck> checks = f.Checks();
    QCOMPARE(checks.size(), size_t(3));
    QCOMPARE(checks[1].frontEnd, std::string("window"));
    QCOMPARE(checks[2].frontEnd, std::string("cli"));
    for (size_t i = 1; i < 3; ++i) {
        QCOMPARE(checks[i].outcome, RankOutcome::Found);
        QCOMPARE(checks[i].position, 2);
    }
    auto *list = w.Control<ListView>("超级列表框1");
    const QAbstractItemModel *model = list->model();
    QTRY_COMPARE(
        model->data(model->index(0, 3), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    QVERIFY(!model->data(model->index(0, 1), Qt::ForegroundRole).isValid());
    QCOMPARE(f.app.Messages().size(), size_t(0));
}

void HistoryWindowTest::troubledHistoryLetsTheRunFinish_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::newRow("damaged") << "damaged";
    QTest::newRow("locked") << "locked";
}

// The run ends and saves its list; the user is told once.
void HistoryWindowTest::troubledHistoryLetsTheRunFinish()
{
    QFETCH(QString, trouble);
    Folder f;
    QVERIFY(f.started);
    std::unique_ptr<HistoryDb> holder;
    if (trouble == QStringLiteral("damaged")) {
        f.app.Write(kHistory, std::string(5000, 'x'));
    } else {
        auto opened = HistoryDb::Open(f.HistoryPath());
        QVERIFY(opened);
        holder = std::move(*opened);
    }
    sqlite3 *raw = nullptr;
    if (holder) {
        QCOMPARE(sqlite3_open(f.HistoryPath().c_str(), &raw), SQLITE_OK);
        QCOMPARE(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    MainWindow &w = f.app.Start(f.config);
    QVERIFY(RunWindow(w));
    QCOMPARE(f.app.Read(kList), Line({"0", "kw", f.item.c_str(), "1页第2个", "", ""}));
    QTRY_COMPARE_WITH_TIMEOUT(f.app.Messages().size(), size_t(1), kTimeoutMs);
    QVERIFY(f.app.Messages()[0].text.contains(QString::fromUtf8("排名历史")));
    if (raw) {
        sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
}

// One point on the line per check that says where the row stood, one marker per failed
// check, the table newest first, and the export's bytes.
void HistoryWindowTest::chartShowsEveryCheck()
{
    Folder f;
    QVERIFY(f.started);
    f.app.Write(kList, Line({"0", "kw", "http://i/1", "", "", ""}));
    {
        auto db = HistoryDb::Open(f.HistoryPath());
        QVERIFY(db);
        QVERIFY(
            (*db)
                ->AddRankChecks({Check(1 * kDay, RankOutcome::Found, 1, 5),
                    Check(2 * kDay, RankOutcome::Failed), Check(3 * kDay, RankOutcome::NotFound),
                    Check(4 * kDay, RankOutcome::Found, 2, 1),
                    Check(5 * kDay, RankOutcome::ItemCodeNotTaken)})
                .Ok());
        RankCheck other = Check(6 * kDay, RankOutcome::Found, 1, 1);
        other.keyword = "another";
        QVERIFY((*db)->AddRankChecks({other}).Ok());
    }
    MainWindow &w = f.app.Start(f.config);
    auto *dialog = qobject_cast<RankChartDialog *>(w.History()->OpenRankChart(0, 0));
    QVERIFY(dialog);
    QCOMPARE(dialog->LinePointCount(), 3);
    QCOMPARE(dialog->FailureMarkerCount(), 2);
    QCOMPARE(dialog->Table()->rowCount(), 5);
    QCOMPARE(dialog->Table()->item(0, 1)->text(), QString::fromUtf8("取不到商品编号"));
    QCOMPARE(dialog->Table()->item(4, 1)->text(), QString::fromUtf8("第1页第5位"));

    const QString exported = QString::fromStdString(f.app.File("out.csv").string());
    QVERIFY(dialog->ExportTo(exported));
    const Bytes bytes = f.app.Read("out.csv");
    QVERIFY(bytes.starts_with("\xEF\xBB\xBFstarted,ended,market,keyword,"));
    QCOMPARE(std::count(bytes.begin(), bytes.end(), '\n'), 6);
    QVERIFY(bytes.find("1970-01-02T00:00:00Z,1970-01-02T00:00:01Z,paipai,kw,http://i/1,"
                + std::string(kCode) + ",默认,3,found,1,5,,1页,window\r\n")
        != std::string::npos);
    dialog->close();
}

// Two window checks of a shop whose linked shop stops linking back: the dialog lists both,
// newest first, and says where the mark changed.
void HistoryWindowTest::linkHistoryShowsWhenTheMarkChanged()
{
    Folder f;
    QVERIFY(f.started);
    const std::string mine = f.server.ShopAddress(Market::Taobao, "mine");
    const std::string alpha = f.server.ShopAddress(Market::Taobao, "alpha");
    f.server.AddShop(Market::Taobao, "mine", {{alpha, "alpha"}});
    f.server.AddShop(Market::Taobao, "alpha", {}, {mine});
    MainWindow &w = f.app.Start(f.config);
    const auto check = FriendLinkCheck(w, mine, kTimeoutMs);
    QVERIFY(check());
    f.server.AddShop(Market::Taobao, "alpha", {});
    QVERIFY(check());
    w.History()->Flush();

    auto *dialog = qobject_cast<LinkHistoryDialog *>(w.History()->OpenLinkHistory(0));
    QVERIFY(dialog);
    QTableWidget *table = dialog->Table();
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 1)->text(), QString::fromUtf8("×"));
    QVERIFY(!table->item(0, 2)->text().isEmpty());
    QCOMPARE(table->item(1, 1)->text(), QString::fromUtf8("√"));
    QVERIFY(table->item(1, 2)->text().isEmpty());
    dialog->close();
}

// Two window runs with the item falling from 2nd to 6th: a rival followed after the first run
// has a point at both checks, and the panel beside the chart names who came in above.
void HistoryWindowTest::rivalAndItemsAboveFromTwoRuns()
{
    constexpr const char *kRival = "5555555555555555555555555555555R";
    Folder f;
    QVERIFY(f.started);
    f.server.MoveItem(Market::Paipai, "kw", 1, 5, kRival);
    MainWindow &w = f.app.Start(f.config);
    QVERIFY(RunWindow(w));
    w.History()->Flush();

    auto *rivals = qobject_cast<RivalsDialog *>(w.History()->OpenRivals(0, 0));
    QVERIFY(rivals);
    rivals->AddressEdit()->setText(QString::fromStdString(f.item));
    rivals->Add();
    QCOMPARE(rivals->List()->count(), 0);
    QCOMPARE(rivals->Message()->text(), QString::fromUtf8("这是本行自己的宝贝"));
    rivals->AddressEdit()->setText(
        QString::fromStdString(f.server.ItemAddress(Market::Paipai, kRival)));
    rivals->Add();
    QCOMPARE(rivals->List()->count(), 1);
    rivals->close();

    f.server.MoveItem(Market::Paipai, "kw", 1, 6, kCode);
    f.server.MoveItem(Market::Paipai, "kw", 1, 1, kRival);
    QVERIFY(RunWindow(w));
    w.History()->Flush();

    auto *dialog = qobject_cast<RankChartDialog *>(w.History()->OpenRankChart(0, 0));
    QVERIFY(dialog);
    QCOMPARE(dialog->RivalPointCounts(), std::vector<int> {2});
    ItemsAbovePanel *above = dialog->Above();
    QCOMPARE(above->WhyLabel()->text(),
        QString::fromUtf8("下降 4 位：2 个新宝贝排到前面，3 个宝贝超过了你"));
    QCOMPARE(above->Table()->rowCount(), 6); // five above, one that left
    QCOMPARE(above->Table()->item(0, 2)->text(), QString::fromUtf8("新"));
    QCOMPARE(above->Table()->item(5, 2)->text(), QString::fromUtf8("离开"));
    auto *link = qobject_cast<QLabel *>(above->Table()->cellWidget(0, 1));
    QVERIFY(link && link->text().contains(QString::fromUtf8(kRival)));

    dialog->Table()->setCurrentCell(1, 0); // the first run
    QCOMPARE(above->WhyLabel()->text(), QString());
    QCOMPARE(above->Table()->rowCount(), 1);
    dialog->close();
}

QTEST_MAIN(HistoryWindowTest)
#include "history_window_test.moc"
