/*
 * Checks how rank checks and friend-link checks are recorded in the shared history database and
 * shown in the history dialogs and list tooltips. Tests seed the database directly with RankCheck
 * rows built by Check. They run the window, and sometimes the command-line tool, against a
 * simulated market and call Flush before reading the file. Then they open a dialog and inspect its
 * table, chart counts or export. Chart layout is also tested without a window through
 * MakeRankChartModel. It takes a market, checks grouped by keyword, an empty third argument and
 * the current time, and returns bands, lines, time ticks and the page size.
 */
#include "app/history/history_dialogs.h"
#include "app/history/items_above_panel.h"
#include "app/history/rank_chart_model.h"
#include "app/history/rivals_dialog.h"
#include "app/history/window_history.h"
#include "app/lists/list_view.h"
#include "app_fixture.h"
#include "cli_process.h"
#include "history/history_db.h"
#include "market_sim.h"
#include "net/fetch_page.h"
#include "shared_folder.h"

#include <QChart>
#include <QLabel>
#include <QLegend>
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

// Item code used by the seeded checks and passed to SharedFolder for the simulated item.
constexpr const char *kCode = "9723820700000000040100000C465B4E";
constexpr const char *kList = "拍拍排名.txt";
constexpr const char *kHistory = "排名历史.db";
constexpr int kTimeoutMs = 60000;
// Milliseconds in one day: 24 × 3600 × 1000 = 86,400,000.
constexpr std::int64_t kDay = 86400000;

struct Folder : SharedFolder
{
    Folder()
        : SharedFolder("kw", kCode)
    {
        // The list file starts with one row for keyword "kw" and the folder's item address, with
        // the rank columns empty.
        app.Write(kList, Line({"0", "kw", item.c_str(), "", "", ""}));
    }

    std::string HistoryPath() const { return app.File(kHistory).string(); }

    std::vector<RankCheck> Checks() const
    {
        // Opens with 1000 as the second argument. An open failure and a failed query both yield an
        // empty list, which the callers' size checks then catch.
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
    // Each check lasts one second; Found checks get the rank text "1页" and every other outcome
    // gets "x".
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
    void chartKeepsChecksWithoutResultOffTheScale();
    void chartShowsWholePages();
    void chartTimeLabelsFollowTheSpan_data();
    void chartTimeLabelsFollowTheSpan();
    void chartDrawsTickedRowsAsMoreLines();
    void linkHistoryShowsWhenTheMarkChanged();
    void alertLogHoldsBothFrontEndsAlerts();
    void rankCellToolTipSaysWhenAndWhy();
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
        // An earlier check from a day ago puts the same item at page 1, place 1, so the new place
        // 2 counts as a fall.
        RankCheck before = Check(NowMs() - kDay, RankOutcome::Found, 1, 1);
        before.itemAddress = f.item;
        QVERIFY((*db)->AddRankChecks({before}).Ok());
    }
    MainWindow &w = f.app.Start(f.config);
    QVERIFY(RunWindow(w));
    // The command-line run uses the same directory as the window, so both write to one history
    // file.
    const CliProcess::Result r = RunCli({"rank", "paipai", "--pages", "1"}, f.app.Dir());
    QCOMPARE(r.status, 0);
    w.History()->Flush();

    const std::vector<RankCheck> checks = f.Checks();
    // The seeded check plus one from each front end, read back oldest first.
    QCOMPARE(checks.size(), size_t(3));
    QCOMPARE(checks[1].frontEnd, std::string("window"));
    QCOMPARE(checks[2].frontEnd, std::string("cli"));
    for (size_t i = 1; i < 3; ++i) {
        QCOMPARE(checks[i].outcome, RankOutcome::Found);
        QCOMPARE(checks[i].position, 2);
    }
    auto *list = w.Control<ListView>("超级列表框1");
    const QAbstractItemModel *model = list->model();
    // Column 3 is the rank cell. QTRY retries because the colour may be set after the run returns,
    // and the keyword column gets no colour.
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
        // A file of 5000 'x' bytes is not a database the history can use.
        f.app.Write(kHistory, std::string(5000, 'x'));
    } else {
        auto opened = HistoryDb::Open(f.HistoryPath());
        QVERIFY(opened);
        // The kept HistoryDb and a second raw connection holding BEGIN IMMEDIATE keep the write
        // lock taken while the window runs.
        holder = std::move(*opened);
    }
    sqlite3 *raw = nullptr;
    if (holder) {
        QCOMPARE(sqlite3_open(f.HistoryPath().c_str(), &raw), SQLITE_OK);
        QCOMPARE(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    MainWindow &w = f.app.Start(f.config);
    QVERIFY(RunWindow(w));
    // The rank still reaches the list file even though the history cannot be written.
    QCOMPARE(f.app.Read(kList), Line({"0", "kw", f.item.c_str(), "1页第2个", "", ""}));
    // Exactly one message is expected. The test waits for it because the history trouble may be
    // reported after the run has ended.
    QTRY_COMPARE_WITH_TIMEOUT(f.app.Messages().size(), size_t(1), kTimeoutMs);
    QVERIFY(f.app.Messages()[0].text.contains(QString::fromUtf8("排名历史")));
    // raw is opened only in the locked case, so only that case has a transaction to roll back and
    // a connection to close.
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
    // Rewrites the list row so its address matches the seeded checks' itemAddress.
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
        // This check belongs to another keyword and must not appear on this row's chart.
        RankCheck other = Check(6 * kDay, RankOutcome::Found, 1, 1);
        other.keyword = "another";
        QVERIFY((*db)->AddRankChecks({other}).Ok());
    }
    MainWindow &w = f.app.Start(f.config);
    auto *dialog = qobject_cast<RankChartDialog *>(w.History()->OpenRankChart(0, 0));
    QVERIFY(dialog);
    // Found and NotFound checks give the three line points, and Failed and ItemCodeNotTaken give
    // the two failure markers.
    QCOMPARE(dialog->LinePointCount(), 3);
    QCOMPARE(dialog->FailureMarkerCount(), 2);
    // The table holds all five checks of the row, newest first. Row 0 is the day-5 check, and row
    // 4 is the day-1 check at page 1, place 5.
    QCOMPARE(dialog->Table()->rowCount(), 5);
    QCOMPARE(dialog->Table()->item(0, 1)->text(), QString::fromUtf8("取不到商品编号"));
    QCOMPARE(dialog->Table()->item(4, 1)->text(), QString::fromUtf8("第1页第5位"));

    const QString exported = QString::fromStdString(f.app.File("out.csv").string());
    QVERIFY(dialog->ExportTo(exported));
    const Bytes bytes = f.app.Read("out.csv");
    QVERIFY(bytes.starts_with("\xEF\xBB\xBFstarted,ended,market,keyword,"));
    // A UTF-8 byte order mark, a header line and five data lines make six newlines.
    QCOMPARE(std::count(bytes.begin(), bytes.end(), '\n'), 6);
    // 1 * kDay is exactly one day after the epoch, so the started and ended fields print in UTC
    // one second apart. The fields follow the header order and the line ends with CRLF.
    QVERIFY(bytes.find("1970-01-02T00:00:00Z,1970-01-02T00:00:01Z,paipai,kw,http://i/1,"
                + std::string(kCode) + ",默认,3,found,1,5,,1页,window,\r\n")
        != std::string::npos);
    dialog->close();
}

// A failed first check has no place: it sits on the strip below the pages, with its cause in
// the tooltip, and never on the rank scale.
void HistoryWindowTest::chartKeepsChecksWithoutResultOffTheScale()
{
    RankCheck failed = Check(10 * kDay, RankOutcome::Failed);
    failed.cause = "页面被拒绝 (403)";
    const RankChartModel m = MakeRankChartModel("paipai",
        {{QStringLiteral("kw"), {failed, Check(11 * kDay, RankOutcome::Found, 2, 3)}}}, {},
        12 * kDay);
    QCOMPARE(m.lines.size(), size_t(1));
    const ChartLine &line = m.lines[0];
    // Only the Found check is on the scale, and onScale refers to it by its index 1 in the input.
    QCOMPARE(line.onScale.size(), size_t(1));
    QCOMPARE(line.onScale[0].check, size_t(1));
    QCOMPARE(line.onStrip.size(), size_t(1));
    const ChartBand &strip = m.bands.back();
    QCOMPARE(strip.label, QString::fromUtf8("无结果"));
    QVERIFY(line.onStrip[0].y > strip.from && line.onStrip[0].y < strip.to);
    // Page bands are one unit tall, so a check on page 2 lies between y = 1 and y = 2.
    QVERIFY(line.onScale[0].y > 1 && line.onScale[0].y < 2); // on page 2's band
    QVERIFY(CheckTooltip(failed, 0).contains(QString::fromUtf8("原因：页面被拒绝 (403)")));
}

// Pages are whole bands on both marketplaces: no fractional label; the place on the page is in
// the tooltip, and the absolute place where the page size is known.
void HistoryWindowTest::chartShowsWholePages()
{
    const std::vector<RankCheck> paipai {Check(1 * kDay, RankOutcome::Found, 1, 80),
        Check(2 * kDay, RankOutcome::Found, 2, 73), Check(3 * kDay, RankOutcome::NotFound)};
    const RankChartModel m
        = MakeRankChartModel("paipai", {{QStringLiteral("kw"), paipai}}, {}, 4 * kDay);
    QStringList labels;
    for (const ChartBand &band : m.bands)
        labels << band.label;
    QCOMPARE(labels, QString::fromUtf8("第1页 第2页 未找到").split(QLatin1Char(' ')));
    // With a perPage of 0 no absolute place is computed, so the tooltip has no 名 part.
    QCOMPARE(m.perPage, 0);
    QVERIFY(CheckTooltip(paipai[1], 0).contains(QString::fromUtf8("第2页第73位")));
    QVERIFY(!CheckTooltip(paipai[1], 0).contains(QString::fromUtf8("名")));

    RankCheck taobao = Check(1 * kDay, RankOutcome::Found, 2, 7);
    taobao.market = "taobao";
    const RankChartModel t
        = MakeRankChartModel("taobao", {{QStringLiteral("kw"), {taobao}}}, {}, 2 * kDay);
    QCOMPARE(t.perPage, 40);
    // The absolute place is (page − 1) × perPage + position = (2 − 1) × 40 + 7 = 47.
    QCOMPARE(AbsolutePlace(taobao, t.perPage), QString::fromUtf8("第47名"));
    QVERIFY(CheckTooltip(taobao, t.perPage).contains(QString::fromUtf8("第2页第7位（第47名）")));
}

void HistoryWindowTest::chartTimeLabelsFollowTheSpan_data()
{
    QTest::addColumn<qint64>("spanMs");
    QTest::addColumn<QString>("firstLabel");
    constexpr qint64 hour = 3600 * 1000;
    // Checks from 2026-03-02 08:00 (UTC, the tests' zone) over the span.
    QTest::newRow("one day") << qint64(9 * hour) << "08:00";
    QTest::newRow("weeks") << qint64(20 * kDay) << QString::fromUtf8("3月2日");
    QTest::newRow("a year") << qint64(360 * kDay) << QString::fromUtf8("2026年3月");
}

// Ticks at whole hours, days or months, each label once.
void HistoryWindowTest::chartTimeLabelsFollowTheSpan()
{
    QFETCH(qint64, spanMs);
    QFETCH(QString, firstLabel);
    const std::int64_t start
        = QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch();
    std::vector<RankCheck> checks;
    // Five checks fall at 0, ¼, ½, ¾ and the whole of the span, alternating between pages 1 and 2.
    for (int i = 0; i <= 4; ++i)
        checks.push_back(Check(start + spanMs * i / 4, RankOutcome::Found, 1 + i % 2, 3));
    const RankChartModel m
        = MakeRankChartModel("paipai", {{QStringLiteral("kw"), checks}}, {}, start + spanMs);
    // Whatever the span, there must be three to seven ticks, and each must lie inside the model's
    // time range.
    QVERIFY(m.timeTicks.size() >= 3);
    QVERIFY(m.timeTicks.size() <= 7);
    QCOMPARE(m.timeTicks[0].label, firstLabel);
    QSet<QString> seen;
    for (const ChartTick &tick : m.timeTicks) {
        QVERIFY2(!seen.contains(tick.label), qPrintable(tick.label));
        seen.insert(tick.label);
        QVERIFY(tick.ms >= m.timeFrom && tick.ms <= m.timeTo);
    }
}

// Ticking another row of the list adds its line and a legend; the span buttons cut old
// checks away.
void HistoryWindowTest::chartDrawsTickedRowsAsMoreLines()
{
    Folder f;
    QVERIFY(f.started);
    f.app.Write(kList,
        Line({"0", "kw", "http://i/1", "", "", ""})
            + Line({"1", "other", "http://i/2", "", "", ""}));
    const std::int64_t now = NowMs();
    {
        auto db = HistoryDb::Open(f.HistoryPath());
        QVERIFY(db);
        // The second row has only this check, one day old.
        RankCheck other = Check(now - kDay, RankOutcome::Found, 1, 1);
        other.keyword = "other";
        other.itemAddress = "http://i/2";
        QVERIFY((*db)
                    ->AddRankChecks({Check(now - 40 * kDay, RankOutcome::Found, 1, 5),
                        Check(now - 2 * kDay, RankOutcome::Found, 1, 2), other})
                    .Ok());
    }
    MainWindow &w = f.app.Start(f.config);
    auto *dialog = qobject_cast<RankChartDialog *>(w.History()->OpenRankChart(0, 0));
    QVERIFY(dialog);
    // At first the chart shows only the current row's line, and with one line there is no legend.
    QCOMPARE(dialog->Model().lines.size(), size_t(1));
    QVERIFY(!dialog->Chart()->legend()->isVisible());
    QCOMPARE(dialog->OtherRows()->count(), 1);
    // Ticking the other row rebuilds the model at once with a second line.
    dialog->OtherRows()->item(0)->setCheckState(Qt::Checked);
    QCOMPARE(dialog->Model().lines.size(), size_t(2));
    QCOMPARE(dialog->Model().lines[1].onScale.size(), size_t(1));
    QVERIFY(dialog->Chart()->legend()->isVisible());
    QCOMPARE(dialog->LinePointCount(), 2);
    // Keeping 30 days drops the check from 40 days ago, from the point count and from the table
    // alike.
    dialog->ShowDays(30);
    QCOMPARE(dialog->LinePointCount(), 1);
    QCOMPARE(dialog->Table()->rowCount(), 1);
    QVERIFY(dialog->ProposedExportName().startsWith(QString::fromUtf8("拍拍-kw-")));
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
    // At first alpha links back to mine. The second AddShop call for alpha has no back link, so
    // the next check marks it ×.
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
    // Two rows, newest first; only the newer row shows a change, written as old mark → new mark.
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 1)->text(), QString::fromUtf8("×"));
    QCOMPARE(table->item(0, 2)->text(), QString::fromUtf8("√ → ×"));
    QCOMPARE(table->item(1, 1)->text(), QString::fromUtf8("√"));
    QVERIFY(table->item(1, 2)->text().isEmpty());
    QVERIFY(dialog->ProposedExportName().startsWith(QString::fromUtf8("链接历史-alpha-")));
    QVERIFY(dialog->ExportTo(QString::fromStdString(f.app.File("links.csv").string())));
    const Bytes csv = f.app.Read("links.csv");
    QVERIFY(csv.starts_with("\xEF\xBB\xBF"));
    // A byte order mark, a header line and two rows make three newlines.
    QCOMPARE(std::count(csv.begin(), csv.end(), '\n'), 3);
    dialog->close();
}

// The window's run raises "fell", a later command-line run "out of pages": both are in the
// alert log, newest first, with where they came from.
void HistoryWindowTest::alertLogHoldsBothFrontEndsAlerts()
{
    Folder f;
    QVERIFY(f.started);
    {
        auto db = HistoryDb::Open(f.HistoryPath());
        QVERIFY(db);
        RankCheck before = Check(NowMs() - kDay, RankOutcome::Found, 1, 1);
        before.itemAddress = f.item;
        before.rankText = "1页第1个";
        QVERIFY((*db)->AddRankChecks({before}).Ok());
    }
    // A fall of one place is enough to raise an alert.
    f.config.alertDrop = 1;
    MainWindow &w = f.app.Start(f.config);
    QVERIFY(RunWindow(w));
    w.History()->Flush();
    // Before the command-line run, an item with a different code is placed at page 1, place 2, and
    // that run's alert ends in 掉出搜索页.
    f.server.PlaceItem(Market::Paipai, "kw", 1, 2, "00000000000000000000000000000000");
    const CliProcess::Result r
        = RunCli({"rank", "paipai", "--pages", "1", "--alert-drop", "1"}, f.app.Dir());
    QVERIFY(r.status != 1 && r.status != 2);

    auto *dialog = qobject_cast<AlertLogDialog *>(w.History()->OpenAlertLog());
    QVERIFY(dialog);
    QTableWidget *table = dialog->Table();
    QCOMPARE(table->rowCount(), 2);
    // Row 0 is the newer alert from the command line, and row 1 is the window's alert.
    QCOMPARE(table->item(0, 1)->text(), QString::fromUtf8("命令行（含定时检测）"));
    QCOMPARE(table->item(0, 2)->text(), QString::fromUtf8("拍拍 kw"));
    QVERIFY(table->item(0, 3)->text().endsWith(QString::fromUtf8("（掉出搜索页）")));
    QCOMPARE(table->item(1, 1)->text(), QString::fromUtf8("窗口"));
    QCOMPARE(table->item(1, 3)->text(), QString::fromUtf8("1页第1个 → 1页第2个（下降1名）"));
    dialog->close();
}

// The rank cell's tooltip: the newest check's local time, and for one without a result why;
// a run's check replaces what was read.
void HistoryWindowTest::rankCellToolTipSaysWhenAndWhy()
{
    Folder f;
    QVERIFY(f.started);
    f.app.Write(kList, Line({"0", "kw", "http://i/1", "检测失败", "", ""}));
    // The time is built in local time, so the tooltip's local time must show the same hour and
    // minute.
    const std::int64_t at
        = QDateTime(QDate(2026, 5, 4), QTime(9, 30), Qt::LocalTime).toMSecsSinceEpoch();
    {
        auto db = HistoryDb::Open(f.HistoryPath());
        QVERIFY(db);
        RankCheck failed = Check(at, RankOutcome::Failed);
        failed.cause = "页面被拒绝 (403)";
        QVERIFY((*db)->AddRankChecks({Check(at - kDay, RankOutcome::Found, 1, 1), failed}).Ok());
    }
    MainWindow &w = f.app.Start(f.config);
    const QAbstractItemModel *model = w.Control<ListView>("超级列表框1")->model();
    // Tooltip of the rank cell, column 3, in the first list row.
    const QString tip = model->data(model->index(0, 3), Qt::ToolTipRole).toString();
    QVERIFY2(
        tip.startsWith(QString::fromUtf8("上次检测：2026-05-04 09:30  检测失败")), qPrintable(tip));
    QVERIFY2(tip.contains(QString::fromUtf8("原因：页面被拒绝 (403)")), qPrintable(tip));
    // The keyword column's tooltip is the keyword itself.
    QCOMPARE(model->data(model->index(0, 1), Qt::ToolTipRole).toString(), QStringLiteral("kw"));
}

// Two window runs with the item falling from 2nd to 6th: a rival followed after the first run
// has a point at both checks, and the panel beside the chart names who came in above.
void HistoryWindowTest::rivalAndItemsAboveFromTwoRuns()
{
    constexpr const char *kRival = "5555555555555555555555555555555R";
    Folder f;
    QVERIFY(f.started);
    // Before the first run, the rival sits at page 1, place 5.
    f.server.MoveItem(Market::Paipai, "kw", 1, 5, kRival);
    MainWindow &w = f.app.Start(f.config);
    QVERIFY(RunWindow(w));
    w.History()->Flush();

    auto *rivals = qobject_cast<RivalsDialog *>(w.History()->OpenRivals(0, 0));
    QVERIFY(rivals);
    rivals->AddressEdit()->setText(QString::fromStdString(f.item));
    // Adding the row's own item is refused with a message and leaves the rival list empty.
    rivals->Add();
    QCOMPARE(rivals->List()->count(), 0);
    QCOMPARE(rivals->Message()->text(), QString::fromUtf8("这是本行自己的宝贝"));
    rivals->AddressEdit()->setText(
        QString::fromStdString(f.server.ItemAddress(Market::Paipai, kRival)));
    rivals->Add();
    QCOMPARE(rivals->List()->count(), 1);
    rivals->close();

    // Before the second run, the item drops to place 6 and the rival moves up to place 1.
    f.server.MoveItem(Market::Paipai, "kw", 1, 6, kCode);
    f.server.MoveItem(Market::Paipai, "kw", 1, 1, kRival);
    QVERIFY(RunWindow(w));
    w.History()->Flush();

    auto *dialog = qobject_cast<RankChartDialog *>(w.History()->OpenRankChart(0, 0));
    QVERIFY(dialog);
    // One followed rival, with a point at each of the two runs.
    QCOMPARE(dialog->RivalPointCounts(), std::vector<int> {2});
    ItemsAbovePanel *above = dialog->Above();
    // Going from place 2 to place 6 is a fall of 4 places.
    QCOMPARE(above->WhyLabel()->text(),
        QString::fromUtf8("下降 4 位：2 个新宝贝排到前面，3 个宝贝超过了你"));
    QCOMPARE(above->Table()->rowCount(), 6); // five above, one that left
    QCOMPARE(above->Table()->item(0, 2)->text(), QString::fromUtf8("新"));
    QCOMPARE(above->Table()->item(5, 2)->text(), QString::fromUtf8("离开"));
    auto *link = qobject_cast<QLabel *>(above->Table()->cellWidget(0, 1));
    QVERIFY(link && link->text().contains(QString::fromUtf8(kRival)));

    dialog->Table()->setCurrentCell(1, 0); // the first run
    // The first run has no earlier run to compare with, so it shows no reason and a single row.
    QCOMPARE(above->WhyLabel()->text(), QString());
    QCOMPARE(above->Table()->rowCount(), 1);
    dialog->close();
}

QTEST_MAIN(HistoryWindowTest)
#include "history_window_test.moc"
