// The window and two command-line processes editing and ranking one list for most of a
// minute, the command-line processes killed at random moments. Long: labelled "soak".

#include "app/controls/controls.h"
#include "app/lists/list_view.h"
#include "app_fixture.h"
#include "cli_process.h"
#include "net/fetch_page.h"
#include "shared_folder.h"

#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sqlite3.h>
#include <sstream>
#include <thread>

using namespace tallyra;
using namespace tallyra::test;
using marketsim::Market;

namespace {

constexpr const char *kCode = "9723820700000000040100000C465B4E";
constexpr const char *kList = "拍拍排名.txt";
constexpr auto kSoakTime = std::chrono::seconds(45);

// What the command-line processes said they did.
struct Reported
{
    std::mutex mutex;
    std::set<std::string> added; // keywords of rows whose `list add` said it worked
    std::set<std::string> ranked; // keywords a whole `rank` run printed with a result
    int finishedRuns = 0;
    int killed = 0;
};

std::vector<std::string> Split(const std::string &text, const std::string &by)
{
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t next; (next = text.find(by, at)) != std::string::npos; at = next + by.size())
        parts.push_back(text.substr(at, next - at));
    parts.push_back(text.substr(at));
    return parts;
}

// One process after another until the deadline, each a row added or a run, a third of them
// killed after a random moment.
void CommandLineWorker(int worker, const std::filesystem::path &dir, const std::string &item,
    std::chrono::steady_clock::time_point deadline, Reported &reported)
{
    std::mt19937 random(static_cast<unsigned>(worker) * 7919u + 17u);
    for (int n = 0; std::chrono::steady_clock::now() < deadline; ++n) {
        const bool add = random() % 5 < 3;
        const std::string keyword = "c" + std::to_string(worker) + "-" + std::to_string(n);
        CliProcess cli(add ? std::vector<std::string> {"list", "paipai", "add", keyword, item}
                           : std::vector<std::string> {"rank", "paipai", "--pages", "1", "--csv",
                               "--wait", "60"},
            dir);
        const bool kill = random() % 3 == 0;
        if (kill) {
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
            ::kill(cli.Pid(), SIGKILL); // the child is not reaped before Finish
        }
        const CliProcess::Result r = cli.Finish();
        std::lock_guard lock(reported.mutex);
        if (r.status == 128 + SIGKILL) {
            ++reported.killed;
            continue;
        }
        if (add && r.status == 0) {
            reported.added.insert(keyword);
        } else if (!add && r.status == 0) {
            ++reported.finishedRuns;
            for (const std::string &line : Split(r.out, "\r\n")) {
                const std::vector<std::string> cells = Split(line, ",");
                if (cells.size() > 5 && cells[2] != "id" && !cells[5].empty())
                    reported.ranked.insert(cells[3]);
            }
        }
    }
}

// How many rank checks the history holds in all, and how many of them share their row and
// start with another.
std::pair<int, int> HistoryChecks(const std::filesystem::path &file)
{
    sqlite3 *db = nullptr;
    std::pair<int, int> counts {-1, -1};
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        auto count = [db](const char *sql) {
            sqlite3_stmt *statement = nullptr;
            int n = -1;
            if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW)
                n = sqlite3_column_int(statement, 0);
            sqlite3_finalize(statement);
            return n;
        };
        counts = {count("SELECT COUNT(*) FROM rank_checks"),
            count("SELECT COUNT(*) FROM (SELECT 1 FROM rank_checks GROUP BY keyword, "
                  "item_address, started_ms, front_end HAVING COUNT(*) > 1)")};
    }
    sqlite3_close(db);
    return counts;
}

} // namespace

class SoakTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { FetchGlobalInit(); }
    void windowAndKilledCommandLinesLoseNothing();
};

void SoakTest::windowAndKilledCommandLinesLoseNothing()
{
    SharedFolder shared("k0", kCode);
    QVERIFY(shared.started);
    shared.server.SetLatencyMs(30);
    const std::string item = shared.item;
    shared.app.Write(kList,
        Line({"0", "k0", item.c_str(), "", "", ""}) + Line({"1", "k1", item.c_str(), "", "", ""}));
    MainWindow &w = shared.app.Start(shared.config);
    SetControlText(w.Control("组合框1"), "1");
    auto *list = w.Control<ListView>("超级列表框1");
    auto *start = w.Control<QPushButton>("按钮2");

    Reported reported;
    const auto deadline = std::chrono::steady_clock::now() + kSoakTime;
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 2; ++worker)
        workers.emplace_back(
            CommandLineWorker, worker, shared.app.Dir(), item, deadline, std::ref(reported));

    // The window adds a row now and then and starts a run whenever none of its own is going
    // (one of the command line's may hold the list: a message says so).
    std::set<std::string> windowAdded;
    std::set<std::string> windowRanked;
    bool wasRunning = false;
    for (int n = 0; std::chrono::steady_clock::now() < deadline; ++n) {
        QTest::qWait(150);
        if (n % 8 == 0) {
            const std::string keyword = "w" + std::to_string(n);
            SetControlText(w.Control("编辑框1"), G(keyword.c_str()));
            SetControlText(w.Control("编辑框2"), G(item.c_str()));
            w.Control<QPushButton>("按钮1")->click();
            windowAdded.insert(keyword);
        }
        const bool running = w.RankingRunning() || !start->isEnabled();
        if (wasRunning && !running) {
            // Rows this run ranked: the file must keep a result for each.
            for (const std::vector<Text> &row : list->AllRows()) {
                if (!row[ColumnRank].empty())
                    windowRanked.insert(row[ColumnKeyword]);
            }
        }
        wasRunning = running;
        if (!running && n % 5 == 0)
            start->click();
    }
    for (std::thread &worker : workers)
        worker.join();
    QVERIFY(QTest::qWaitFor([&] { return start->isEnabled() && !w.RankingRunning(); }, 120000));
    for (const Message &message : shared.app.Messages())
        QVERIFY2(!message.text.contains(QString::fromUtf8("无法保存")), qPrintable(message.text));
    shared.app.Stop(); // the last save

    qInfo("%zu rows added by the window, %zu by the command line, %d whole runs, %d killed",
        windowAdded.size(), reported.added.size(), reported.finishedRuns, reported.killed);
    QVERIFY(reported.killed > 0);
    QVERIFY(reported.finishedRuns > 0);

    const std::vector<WatchRow> rows = ParseWatchList(ReadFileBytes(shared.app.File(kList)));
    // Every keyword was added once: a row written twice would show here. (Ids may repeat:
    // the window numbers its rows by its own count.)
    std::map<std::string, const WatchRow *> byKeyword;
    for (const WatchRow &row : rows)
        QVERIFY2(byKeyword.emplace(row[ColumnKeyword], &row).second, row[ColumnKeyword].c_str());
    std::set<std::string> added = reported.added;
    added.insert(windowAdded.begin(), windowAdded.end());
    for (const std::string &keyword : added)
        QVERIFY2(byKeyword.contains(keyword), keyword.c_str());
    std::set<std::string> ranked = reported.ranked;
    ranked.insert(windowRanked.begin(), windowRanked.end());
    for (const std::string &keyword : ranked) {
        QVERIFY2(byKeyword.contains(keyword), keyword.c_str());
        QVERIFY2(!(*byKeyword[keyword])[ColumnRank].empty(), keyword.c_str());
    }

    // A last writer clears what killed ones left (their temporaries, a redo copy, the lock).
    const CliProcess::Result last
        = RunCli({"list", "paipai", "add", "last", item}, shared.app.Dir());
    QCOMPARE(last.status, 0);
    for (const auto &entry : std::filesystem::directory_iterator(shared.app.Dir())) {
        const std::string name = entry.path().filename().string();
        QVERIFY2(name.find(".tmp") == std::string::npos && name.find(".redo") == std::string::npos
                && name.find(".lock") == std::string::npos,
            name.c_str());
    }

    const auto [checks, repeated] = HistoryChecks(shared.app.File("排名历史.db"));
    QVERIFY(checks >= static_cast<int>(ranked.size()));
    QCOMPARE(repeated, 0);
}

TALLYRA_APP_TEST_MAIN(SoakTest)
#include "soak_test.moc"
