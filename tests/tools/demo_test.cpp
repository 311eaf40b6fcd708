// scripts/demo up to the window, on a cache folder of its own, with the programs of this
// build tree; then the window opened on the folder it made.

#include "app/history/history_dialogs.h"
#include "app/history/window_history.h"
#include "app/lists/list_view.h"
#include "app/shell/messages.h"
#include "app/shell/shell.h"
#include "config/config.h"
#include "demo_history.h"
#include "history/history_db.h"
#include "net/fetch_page.h"
#include "report/local_days.h"
#include "store/files.h"
#include "store/watch_list_file.h"
#include "support/temp_dir.h"
#include "text/gbk.h"
#include "text/time_text.h"

#include <QProcess>
#include <QTest>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

using namespace tallyra;
using namespace tallyra::demo;

namespace {

constexpr int kScriptTimeoutMs = 50000;

struct RowHistory
{
    std::set<int> pastDays; // days before today with a check, counted from the first
    std::vector<RankCheck> today;
    int failedPastChecks = 0;
};

} // namespace

class DemoTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void folderHoldsListsConfigurationAndHistory();
    void secondRunAddsTodaysChecksOnly();
    void windowShowsTheListsAndEightWeeks();

private:
    bool RunDemo();
    std::filesystem::path Folder() const { return m_cache.Path() / "tallyra-demo"; }
    std::map<std::string, RowHistory> RowHistories() const;

    test::TempDir m_cache;
    QString m_output;
};

void DemoTest::initTestCase()
{
    FetchGlobalInit();
    QVERIFY2(RunDemo(), qPrintable(m_output));
}

bool DemoTest::RunDemo()
{
    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(m_cache.Path().string()));
    demo.setProcessEnvironment(env);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(QStringLiteral("bash"),
        {QStringLiteral(TALLYRA_DEMO_SCRIPT), QStringLiteral("--no-window"),
            QStringLiteral("--build"), QStringLiteral(TALLYRA_BUILD_DIR)});
    const bool finished = demo.waitForFinished(kScriptTimeoutMs);
    m_output = QString::fromUtf8(demo.readAll());
    if (!finished)
        demo.kill();
    return finished && demo.exitStatus() == QProcess::NormalExit && demo.exitCode() == 0;
}

// Per row (market, keyword): its days before today and today's checks.
std::map<std::string, RowHistory> DemoTest::RowHistories() const
{
    std::map<std::string, RowHistory> rows;
    auto db = HistoryDb::Open((Folder() / kHistoryFileName).string());
    if (!db)
        return rows;
    auto checks = (*db)->RankChecks({});
    if (!checks)
        return rows;
    const LocalDate today = LocalDateOf(NowMs());
    const LocalDate first = DaysAfter(today, -kPastDays);
    for (const RankCheck &c : *checks) {
        RowHistory &row = rows[c.market + " " + c.keyword];
        const int day = DaysBetween(first, LocalDateOf(c.startedMs));
        if (day == kPastDays) {
            row.today.push_back(c);
        } else {
            row.pastDays.insert(day);
            row.failedPastChecks += c.outcome == RankOutcome::Failed;
        }
    }
    return rows;
}

// Both lists hold their rows, the configuration names the simulator on 127.0.0.1 only, and
// every row has a check on each of the eight past weeks' days (one of them failed) and
// today's real check where the simulator placed it.
void DemoTest::folderHoldsListsConfigurationAndHistory()
{
    for (const char *file : {"拍拍排名.txt", "淘宝排名.txt"}) {
        const std::vector<WatchRow> rows = ParseWatchList(test::ReadFileBytes(Folder() / file));
        QCOMPARE(rows.size(), size_t(4));
        for (const WatchRow &row : rows)
            QVERIFY(row[ColumnAddress].starts_with("http://127.0.0.1:"));
    }
    const std::string conf = test::ReadFileBytes(Folder() / "tallyra.conf");
    for (const char *key : {"SearchUrlPiece1 = http://127.0.0.1:",
             "SearchUrlPiece4 = http://127.0.0.1:", "PaipaiSearchBase = http://127.0.0.1:",
             "PaipaiShopHost = 127.0.0.1:", "PaipaiItemHost = 127.0.0.1:"})
        QVERIFY2(conf.find(key) != std::string::npos, key);
    for (size_t at = conf.find("://"); at != std::string::npos; at = conf.find("://", at + 1))
        QCOMPARE(conf.substr(at, 13), std::string("://127.0.0.1:"));

    const std::map<std::string, RowHistory> rows = RowHistories();
    QCOMPARE(rows.size(), DemoRows().size());
    for (const DemoRow &demo : DemoRows()) {
        const RowHistory &row = rows.at(std::string(demo.market) + " " + demo.keyword);
        QCOMPARE(row.pastDays.size(), size_t(kPastDays));
        QCOMPARE(*row.pastDays.begin(), 0);
        QCOMPARE(row.failedPastChecks, 1);
        QCOMPARE(row.today.size(), size_t(1));
        const RankCheck &today = row.today.front();
        QCOMPARE(today.frontEnd, std::string("cli"));
        const std::optional<int> place = PlaceOn(demo, kPastDays);
        QCOMPARE(today.outcome, place ? RankOutcome::Found : RankOutcome::NotFound);
        if (place)
            QCOMPARE((today.page - 1) * kPlacesPerPage + today.position, *place);
    }
    QVERIFY(!PlaceOn(DemoRows()[3], kPastDays)); // the item that dropped out

    auto db = HistoryDb::Open((Folder() / kHistoryFileName).string());
    QVERIFY(db);
    const auto links = (*db)->LinkChecks({});
    QVERIFY(links);
    QCOMPARE(links->size(), size_t(2 * kPastDays)); // each shop: past days but one, and today
}

void DemoTest::secondRunAddsTodaysChecksOnly()
{
    QVERIFY2(RunDemo(), qPrintable(m_output));
    for (const auto &[name, row] : RowHistories()) {
        QCOMPARE(row.pastDays.size(), size_t(kPastDays));
        QCOMPARE(row.today.size(), size_t(2));
        QCOMPARE(row.today[0].outcome, row.today[1].outcome);
        QCOMPARE(row.today[0].rankText, row.today[1].rankText);
    }
    for (const char *file : {"拍拍排名.txt", "淘宝排名.txt"})
        QCOMPARE(ParseWatchList(test::ReadFileBytes(Folder() / file)).size(), size_t(4));
}

// The window in the folder, as scripts/demo opens it: both lists filled, and a row's chart
// with a point for each day it was found and a marker for the failed day.
void DemoTest::windowShowsTheListsAndEightWeeks()
{
    test::ScopedCurrentDir cd(Folder());
    MessageRecorder messages;
    std::ostringstream warnings;
    const Config config = LoadConfig("tallyra.conf", warnings);
    QCOMPARE(warnings.str(), std::string());
    Shell shell(config, MainWindow::Options {.browserEngine = false});
    MainWindow &w = shell.Window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int page = 0; page < 2; ++page)
        QCOMPARE(w.WatchListOfPage(page)->model()->rowCount(), 4);

    auto *chart = qobject_cast<RankChartDialog *>(w.History()->OpenRankChart(0, 0));
    QVERIFY(chart);
    QCOMPARE(chart->Checks().size(), size_t(kPastDays + 2));
    QCOMPARE(chart->FailureMarkerCount(), 1);
    QCOMPARE(chart->LinePointCount(), kPastDays + 1);
    chart->close();
    QCOMPARE(messages.Messages().size(), size_t(0));
    shell.ShutDown();
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DemoTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "demo_test.moc"
