/*
 * Tests the SQLite-backed history store, its schema steps, its CSV and JSON export and the
 * threaded recorder that writes through it. Each test builds rank checks with Check, opens the
 * store through OpenOk and reads back what it wrote. Some tests also open their own raw sqlite3
 * connection to set up a file or inspect one. WriteLockHolder stands in for a second program that
 * keeps a write transaction open. While it holds the lock, writes must fail with SQLite's message
 * and reads must still succeed.
 */
#include "history/history_db.h"
#include "history/history_export.h"
#include "history/history_recorder.h"
#include "history/history_schema.h"
#include "support/temp_dir.h"

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

namespace tallyra {
namespace {

using test::ReadFileBytes;
using test::TempDir;

// Milliseconds in one day (24 × 60 × 60 × 1000); every time in these tests is in milliseconds.
constexpr std::int64_t kDay = 86400000;

// Builds a check with fixed market, item, sort and page count, so checks differ only in start,
// outcome, place and keyword. The check ends 1500 ms after it starts. The rank text follows the
// outcome: Found on page 2 gives "第2页", and any other outcome gives "检测失败".
RankCheck Check(std::int64_t started, RankOutcome outcome, int page = 0, int position = 0,
    std::string keyword = "连衣裙")
{
    RankCheck c;
    c.market = "taobao";
    c.keyword = std::move(keyword);
    c.itemAddress = "http://item.taobao.com/item.htm?id=42";
    c.itemCode = "42";
    c.sort = "人气1";
    c.pages = 10;
    c.startedMs = started;
    c.endedMs = started + 1500;
    c.outcome = outcome;
    c.page = page;
    c.position = position;
    c.rankText = outcome == RankOutcome::Found ? "第" + std::to_string(page) + "页" : "检测失败";
    c.frontEnd = "cli";
    return c;
}

// Records a non-fatal failure with the store's reason and returns null, so the caller's next
// ASSERT or dereference ends the test.
std::unique_ptr<HistoryDb> OpenOk(const std::string &path)
{
    Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(path, 100);
    EXPECT_TRUE(db) << db.Why();
    return db ? std::move(*db) : nullptr;
}

// Four checks on days 1, 2, 3 and 3, the last under a different keyword, exercise the keyword,
// since and until filters, field round trip and pruning.
TEST(HistoryDb, KeepsEveryFieldAndFiltersByRowAndTime)
{
    TempDir dir;
    const std::string path = dir.File("h.db");
    auto db = OpenOk(path);
    // A keyword that would end an SQL string literal is data like any other.
    const std::vector<RankCheck> checks {Check(1 * kDay, RankOutcome::Found, 2, 7),
        Check(2 * kDay, RankOutcome::Failed), Check(3 * kDay, RankOutcome::NotFound),
        Check(3 * kDay, RankOutcome::Found, 1, 1, "x' OR '1'='1")};
    const Result added = db->AddRankChecks(checks);
    ASSERT_TRUE(added) << added.Why();

    // The keyword and sinceMs of 2 × kDay leave the day-2 and day-3 checks under 连衣裙, so sinceMs
    // is inclusive. newestFirst puts day 3 (NotFound) before day 2 (Failed).
    RankFilter filter;
    filter.keyword = "连衣裙";
    filter.sinceMs = 2 * kDay;
    filter.newestFirst = true;
    const auto rows = db->RankChecks(filter);
    ASSERT_TRUE(rows) << rows.Why();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].outcome, RankOutcome::NotFound);
    EXPECT_EQ((*rows)[1].outcome, RankOutcome::Failed);

    filter = {};
    // Only the row with this exact keyword comes back, so the keyword is matched as a value and
    // not spliced into the query.
    filter.keyword = "x' OR '1'='1";
    const auto odd = db->RankChecks(filter);
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->size(), 1u);

    filter = {};
    // untilMs of 2 × kDay returns only the day-1 check, so the day-2 check at exactly that time is
    // excluded.
    filter.untilMs = 2 * kDay;
    const auto first = db->RankChecks(filter);
    ASSERT_EQ(first->size(), 1u);
    const RankCheck &c = (*first)[0];
    EXPECT_EQ(c.market, "taobao");
    EXPECT_EQ(c.itemCode, "42");
    EXPECT_EQ(c.sort, "人气1");
    EXPECT_EQ(c.pages, 10);
    EXPECT_EQ(c.endedMs, kDay + 1500);
    EXPECT_EQ(c.page, 2);
    EXPECT_EQ(c.position, 7);
    EXPECT_EQ(c.rankText, "第2页");
    EXPECT_EQ(c.frontEnd, "cli");
    // The expected values here and in HugePageCountsWide fit (page − 1) × 40 + position: page 2,
    // place 7 gives 40 + 7 = 47.
    EXPECT_EQ(AbsolutePosition(c), 47);

    // The previous check that did not fail, and pruning.
    const auto previous = db->PreviousRankCheck(
        RankRow::OfUtf8("taobao", "连衣裙", "http://item.taobao.com/item.htm?id=42"), 3 * kDay);
    // Before day 3, the day-2 check failed and is skipped, so the day-1 check is the previous one.
    ASSERT_TRUE(previous && *previous);
    EXPECT_EQ((*previous)->startedMs, kDay);
    // Prune removes the checks started before day 3, which are days 1 and 2, and returns that
    // count. The two day-3 checks remain.
    EXPECT_EQ(*db->Prune(3 * kDay), 2);
    EXPECT_EQ(db->RankChecks({})->size(), 2u);
}

// The second link check has an empty list and must come back empty rather than sharing the first
// check's shops.
TEST(HistoryDb, KeepsLinkChecksWithTheirShops)
{
    TempDir dir;
    auto db = OpenOk(dir.File("h.db"));
    LinkCheck check;
    check.shopAddress = "http://shop1.taobao.com";
    check.checkedMs = 5 * kDay;
    check.frontEnd = "window";
    check.linked = {{"http://a", "甲", "有链接"}, {"http://b", "乙", "无链接"}};
    ASSERT_TRUE(db->AddLinkCheck(check));
    check.linked.clear();
    check.checkedMs = 6 * kDay;
    ASSERT_TRUE(db->AddLinkCheck(check));

    LinkFilter filter;
    filter.shopAddress = "http://shop1.taobao.com";
    const auto rows = db->LinkChecks(filter);
    ASSERT_TRUE(rows) << rows.Why();
    // Rows come back oldest first when newestFirst is not set, so the check with two shops is
    // first.
    ASSERT_EQ(rows->size(), 2u);
    ASSERT_EQ((*rows)[0].linked.size(), 2u);
    EXPECT_EQ((*rows)[0].linked[1].name, "乙");
    EXPECT_EQ((*rows)[0].linked[1].mark, "无链接");
    EXPECT_TRUE((*rows)[1].linked.empty());
    // Pruning at day 6 removes only the day-5 check together with its shops.
    EXPECT_EQ(*db->Prune(6 * kDay), 1);
    EXPECT_EQ(db->LinkChecks({})->size(), 1u);
}

// Opening a file must fail without changing it when its schema is newer than this program knows or
// it is not a SQLite file at all. The reason must name the path.
TEST(HistoryDb, RefusesNewerAndDamagedFilesAndLeavesThemAlone)
{
    TempDir dir;
    const std::string newer = dir.File("newer.db");
    {
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(newer.c_str(), &raw), SQLITE_OK);
        // Sets user_version to 9, which this test treats as newer than the program's schema.
        sqlite3_exec(raw, "CREATE TABLE t(x); PRAGMA user_version=9;", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    const std::string damaged = dir.File("damaged.db");
    // 8192 bytes that do not start with SQLite's header, so SQLite cannot read the file as a
    // database.
    std::ofstream(damaged, std::ios::binary) << std::string(8192, 'Z');

    for (const std::string &path : {newer, damaged}) {
        const std::string before = ReadFileBytes(path);
        const auto db = HistoryDb::Open(path, 100);
        EXPECT_FALSE(db) << path;
        EXPECT_NE(db.Why().find(path), std::string::npos) << db.Why();
        // The bytes match what was there before the attempt, so the failed open wrote nothing into
        // the file.
        EXPECT_EQ(ReadFileBytes(path), before) << path;
        // No write-ahead log sits beside the file after a refused open.
        EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << path;
    }
    const auto db = HistoryDb::Open(newer, 100);
    EXPECT_NE(db.Why().find("newer"), std::string::npos) << db.Why();
}

// Another program in the middle of a write transaction, past the busy time-out.
class WriteLockHolder
{
public:
    // Opens a separate connection. BEGIN IMMEDIATE takes the write lock at once rather than at the
    // first write. Held stays false if either step fails.
    explicit WriteLockHolder(const std::string &path)
    {
        if (sqlite3_open(path.c_str(), &m_db) == SQLITE_OK)
            m_held = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLockHolder() { Release(); }
    WriteLockHolder(const WriteLockHolder &) = delete;
    WriteLockHolder &operator=(const WriteLockHolder &) = delete;

    bool Held() const { return m_held; }
    // Rolls back only a transaction that was begun, then closes. sqlite3_close accepts null, and
    // m_db is reset, so a Release followed by the destructor is harmless.
    void Release()
    {
        if (m_held)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_held = false;
        sqlite3_close(m_db);
        m_db = nullptr;
    }

private:
    sqlite3 *m_db = nullptr;
    bool m_held = false;
};

// tests/history/fixtures/history_v1.db was written by the program before schema steps
// existed (its HistoryDb, schema version 1): rank checks of every outcome, one of them
// without an item code, and a friend-link check.
TEST(HistorySchema, VersionOneFileOpensAndKeepsEveryCheck)
{
    TempDir dir;
    const std::string path = dir.File("h.db");
    // Works on a copy so the fixture under the source tree is never upgraded in place.
    std::filesystem::copy_file(
        std::filesystem::path(TALLYRA_HISTORY_FIXTURES) / "history_v1.db", path);

    auto db = OpenOk(path);
    ASSERT_TRUE(db);
    const auto checks = db->RankChecks({});
    ASSERT_TRUE(checks) << checks.Why();
    struct Kept
    {
        const char *keyword;
        RankOutcome outcome;
        int page;
        int position;
        const char *rankText;
        const char *frontEnd;
    };
    // One entry per stored check, in the order RankChecks returns them.
    const Kept kept[] = {{"连衣裙", RankOutcome::Found, 1, 3, "1页第3个", "window"},
        {"连衣裙", RankOutcome::Found, 2, 7, "2页第7个", "cli"},
        {"连衣裙", RankOutcome::Failed, 0, 0, "检测失败", "window"},
        {"连衣裙", RankOutcome::NotFound, 0, 0, "不在10页内", "cli"},
        {"外套", RankOutcome::ItemCodeNotTaken, 0, 0, "不在10页内", "window"},
        {"外套", RankOutcome::Found, 3, 12, "3页第12个", "cli"}};
    ASSERT_EQ(checks->size(), std::size(kept));
    for (size_t i = 0; i < std::size(kept); ++i) {
        const RankCheck &c = (*checks)[i];
        EXPECT_EQ(c.keyword, kept[i].keyword) << i;
        EXPECT_EQ(c.outcome, kept[i].outcome) << i;
        EXPECT_EQ(c.page, kept[i].page) << i;
        EXPECT_EQ(c.position, kept[i].position) << i;
        EXPECT_EQ(c.rankText, kept[i].rankText) << i;
        EXPECT_EQ(c.frontEnd, kept[i].frontEnd) << i;
        // The fixture's checks start one day apart from a fixed start time.
        EXPECT_EQ(c.startedMs, 1767225600000 + std::int64_t(i) * kDay) << i;
        // Version-1 rows had no cause, so it reads back as empty.
        EXPECT_EQ(c.cause, "") << i;
    }
    EXPECT_EQ((*checks)[4].itemCode, "");
    const auto links = db->LinkChecks({});
    ASSERT_TRUE(links && links->size() == 1u);
    ASSERT_EQ((*links)[0].linked.size(), 2u);
    EXPECT_EQ((*links)[0].linked[0].name, "甲店");
    EXPECT_EQ((*links)[0].linked[1].mark, "×");

    // The previous check an alert compares with still skips the failed one.
    const auto previous = db->PreviousRankCheck((*checks)[3].Row(), (*checks)[3].startedMs);
    ASSERT_TRUE(previous && *previous);
    EXPECT_EQ((*previous)->rankText, "2页第7个");

    // The file now takes what the current schema holds.
    RankCheck failed = Check(10 * kDay, RankOutcome::Failed);
    failed.cause = "timed out";
    failed.resultPages = {{1, {"7", "8"}}};
    ASSERT_TRUE(db->AddRankChecks({failed}));
    db.reset();
    db = OpenOk(path);
    RankFilter latest;
    latest.sinceMs = 10 * kDay;
    const RankCheck newest = db->RankChecks(latest)->at(0);
    EXPECT_EQ(newest.cause, "timed out");
    EXPECT_EQ(*db->ResultList(newest.id), failed.resultPages);
    // Checks stored before lists were kept have none.
    EXPECT_TRUE(db->ResultList((*checks)[0].id)->empty());
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // The file's stored version was raised to the current one.
    EXPECT_EQ(*HistorySchemaVersion(raw), kHistorySchemaVersion);
    sqlite3_close(raw);
}

// Each step is whole or not at all: a step that fails leaves the file at the last version
// reached, with nothing of the failed step in it.
TEST(HistorySchema, FailedStepLeavesTheLastVersionReached)
{
    TempDir dir;
    const std::string path = dir.File("h.db");
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // Copies the shipped steps and appends one whose first statement would succeed and whose
    // second fails.
    std::vector<HistorySchemaStep> steps(HistorySchemaSteps().begin(), HistorySchemaSteps().end());
    const int last = steps.back().version;
    steps.push_back({last + 1, "CREATE TABLE half (x); INSERT INTO missing VALUES (1);"});

    const Result stepped = ApplyHistorySchemaSteps(raw, steps);

    EXPECT_FALSE(stepped);
    EXPECT_NE(stepped.Why().find("missing"), std::string::npos) << stepped.Why();
    // The version stays at the last shipped step, so the failed step's version was never written.
    EXPECT_EQ(*HistorySchemaVersion(raw), last);
    // The table created by the failed step's first statement is gone, so the whole step rolled
    // back.
    EXPECT_NE(sqlite3_exec(raw, "SELECT * FROM half", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(
        sqlite3_exec(raw, "SELECT cause FROM rank_checks", nullptr, nullptr, nullptr), SQLITE_OK);
    // Taking the steps again changes nothing that is done.
    EXPECT_TRUE(ApplyHistorySchemaSteps(raw, HistorySchemaSteps()));
    sqlite3_close(raw);
}

// While another program holds the file past the busy time-out, each write fails with
// SQLite's own words for it, read where the call failed.
TEST(HistoryDb, FailuresSayWhatTheFailingCallSaid)
{
    TempDir dir;
    const std::string path = dir.File("h.db");
    auto db = OpenOk(path);
    // One check is written before the lock is taken, so the later read has something to find.
    ASSERT_TRUE(db->AddRankChecks({Check(kDay, RankOutcome::Found, 1, 1)}));
    WriteLockHolder holder(path);
    ASSERT_TRUE(holder.Held());

    const Result added = db->AddRankChecks({Check(2 * kDay, RankOutcome::NotFound)});
    const Result linked = db->AddLinkCheck(LinkCheck {});
    const Expected<std::int64_t> pruned = db->Prune(3 * kDay);

    // Each reason is SQLite's busy message exactly, with no prefix added by the store.
    for (const std::string &why : {added.Why(), linked.Why(), pruned.Why()})
        EXPECT_EQ(why, "database is locked");
    // Reading goes on beside the writer.
    EXPECT_EQ(db->RankChecks({})->size(), 1u);
}

// TrendBetween takes the previous check first. Page outranks place, so page 2, place 1 is a fall
// from page 1, place 3. Losing the rank is a fall and gaining one is a rise. A failed check gives
// no trend.
TEST(HistoryDb, TrendComparesWithThePreviousCheck)
{
    const RankCheck p3 = Check(0, RankOutcome::Found, 1, 3);
    EXPECT_EQ(TrendBetween(p3, Check(0, RankOutcome::Found, 1, 9)), RankTrend::Fell);
    EXPECT_EQ(TrendBetween(p3, Check(0, RankOutcome::Found, 1, 2)), RankTrend::Rose);
    EXPECT_EQ(TrendBetween(p3, Check(0, RankOutcome::Found, 2, 1)), RankTrend::Fell);
    EXPECT_EQ(TrendBetween(p3, Check(0, RankOutcome::Found, 1, 3)), RankTrend::Same);
    EXPECT_EQ(TrendBetween(p3, Check(0, RankOutcome::NotFound)), RankTrend::Fell);
    EXPECT_EQ(TrendBetween(Check(0, RankOutcome::NotFound), p3), RankTrend::Rose);
    EXPECT_EQ(TrendBetween(p3, Check(0, RankOutcome::Failed)), RankTrend::None);
}

TEST(HistoryDb, ParsesDatesAsUtcMidnight)
{
    // The day after the epoch at midnight UTC is exactly one kDay.
    EXPECT_EQ(ParseDate("1970-01-02"), kDay);
    // 3723000 ms is 1 h 2 min 3 s, so the time prints as 01:02:03 on the parsed day.
    EXPECT_EQ(IsoTime(*ParseDate("2026-12-13") + 3723000), "2026-12-13T01:02:03Z");
    // Refused: a day the month lacks, month 13, a one-digit month, no dashes, trailing text and an
    // empty string.
    for (const char *bad : {"2026-02-30", "2026-13-01", "2026-1-01", "20261201", "2026-12-01x", ""})
        EXPECT_FALSE(ParseDate(bad)) << bad;
}

// The keyword with a comma and quotes is wrapped in quotes, with inner quotes doubled. Rows end in
// CRLF. The 1500 ms end prints as 00:00:01, so parts of a second are dropped. A NotFound row
// leaves page, position and absolute position empty.
TEST(HistoryExport, CsvBytes)
{
    RankCheck c = Check(ParseDate("2026-01-02").value(), RankOutcome::Found, 3, 5, "a,\"b\"");
    c.market = "paipai";
    const std::vector<RankCheck> checks {c, Check(0, RankOutcome::NotFound)};
    const std::string header
        = "started,ended,market,keyword,item_address,item_code,sort,pages,outcome,page,position,"
          "absolute_position,rank_text,front_end,cause\r\n";
    const std::string expected = header
        + "2026-01-02T00:00:00Z,2026-01-02T00:00:01Z,paipai,\"a,\"\"b\"\"\","
          "http://item.taobao.com/item.htm?id=42,42,人气1,10,found,3,5,,第3页,cli,\r\n"
          "1970-01-01T00:00:00Z,1970-01-01T00:00:01Z,taobao,连衣裙,"
          "http://item.taobao.com/item.htm?id=42,42,人气1,10,not found,,,,检测失败,cli,\r\n";
    EXPECT_EQ(RankChecksCsv(checks, false), expected);
    // Passing true prefixes the UTF-8 byte-order mark.
    EXPECT_EQ(RankChecksCsv(checks, true), "\xEF\xBB\xBF" + expected);
}

// A stored page no program writes (a damaged or hand-made file): the place counted from the
// first result stays right instead of overflowing.
TEST(HistoryExport, HugePageCountsWide)
{
    RankCheck c = Check(0, RankOutcome::Found, INT_MAX, 40);
    // INT_MAX × 40 is 85899345880, which only fits because the product is taken in 64 bits.
    EXPECT_EQ(AbsolutePosition(c), std::int64_t {INT_MAX} * 40);
    EXPECT_NE(RankChecksCsv({c}, false).find(",2147483647,40,85899345880,"), std::string::npos);
    EXPECT_NE(RankChecksJson({c}).find("\"absolute_position\":85899345880"), std::string::npos);
}

// With the file held by another program, a check is still compared with the one before it
// (read beside the writer), the failure says why, and the check waits for the next try.
TEST(HistoryRecorder, BusyFileStillComparesAndWritesOnRetry)
{
    TempDir dir;
    const std::string path = dir.File("h.db");
    // A found check on day 1 is stored directly before the recorder starts, to give it a previous
    // check.
    ASSERT_TRUE(OpenOk(path)->AddRankChecks({Check(kDay, RankOutcome::Found, 1, 3)}));
    WriteLockHolder holder(path);
    ASSERT_TRUE(holder.Held());
    std::vector<std::string> failures;
    std::vector<std::optional<RankCheck>> previous;
    std::vector<RankTrend> trends;
    // Failures go into failures, and each check's trend and previous check go into trends and
    // previous. The fourth callback fails the test outright.
    HistoryRecorder recorder(path,
        {[&](const std::string &message) { failures.push_back(message); },
            [&](const RankCheck &, RankTrend trend, const std::optional<RankCheck> &before) {
                trends.push_back(trend);
                previous.push_back(before);
            },
            {}, [&](const std::string &why) { ADD_FAILURE() << why; }, {}},
        100);

    recorder.Record(Check(2 * kDay, RankOutcome::NotFound));
    recorder.Record(Check(3 * kDay, RankOutcome::Found, 1, 1));
    // Flush lets the assertions below see both records handled.
    recorder.Flush();

    ASSERT_EQ(failures.size(), 1u);
    // One report covers both unwritten checks, prefixed with the file's path.
    EXPECT_EQ(failures[0], path + ": database is locked");
    ASSERT_EQ(previous.size(), 2u);
    ASSERT_TRUE(previous[0] && previous[1]);
    EXPECT_EQ(previous[0]->startedMs, kDay);
    // The day-1 check at place 3 compared with the day-2 NotFound check is a fall.
    EXPECT_EQ(trends[0], RankTrend::Fell);
    // The check that could not be written is the previous one of the next.
    EXPECT_EQ(previous[1]->startedMs, 2 * kDay);
    // Place 1 on day 3 compared with the unwritten day-2 NotFound is a rise.
    EXPECT_EQ(trends[1], RankTrend::Rose);

    holder.Release();
    // With the lock gone, Retry writes the two held checks. No new failure is reported, and the
    // store ends with three rows.
    recorder.Retry();
    recorder.Flush();
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(OpenOk(path)->RankChecks({})->size(), 3u);
}

TEST(HistoryRecorder, WritesFromAnyThreadAndReportsAFailureOnce)
{
    TempDir dir;
    const std::string path = dir.File("h.db");
    // Atomic because the recorded callback may run on the recorder's own thread.
    std::atomic<int> recorded = 0;
    {
        HistoryRecorder recorder(path,
            {{}, [&](const RankCheck &, RankTrend, const auto &) { ++recorded; }, {}, {}, {}});
        for (int i = 0; i < 20; ++i)
            recorder.Record(Check(i * kDay, RankOutcome::Found, 1, i + 1));
    }
    // Leaving the scope destroyed the recorder, and all 20 checks had been reported and written by
    // then.
    EXPECT_EQ(recorded, 20);
    EXPECT_EQ(OpenOk(path)->RankChecks({})->size(), 20u);

    // A folder where nothing can be created.
    std::filesystem::create_directory(dir.Path() / "ro");
    // Read and search only, so no database file can be created inside the folder.
    std::filesystem::permissions(
        dir.Path() / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::atomic<int> failures = 0;
    HistoryRecorder recorder((dir.Path() / "ro" / "h.db").string(),
        {[&](const std::string &) { ++failures; }, {}, {}, {}, {}});
    for (int i = 0; i < 3; ++i)
        recorder.Record(Check(i, RankOutcome::NotFound));
    recorder.Flush();
    // Three failed records are reported once. Root ignores the permission bits and succeeds, hence
    // the zero for it.
    EXPECT_EQ(failures, ::geteuid() == 0 ? 0 : 1);
}

// Two writers on one file at once (the window and a command-line run): nothing is lost.
TEST(HistoryRecorder, TwoWritersAtOnceLoseNothing)
{
    TempDir dir;
    const std::string path = dir.File("h.db");
    {
        // Two recorders with separate connections interleave 200 records each. All 400 must reach
        // the file once both are destroyed.
        HistoryRecorder window(path, {});
        HistoryRecorder cli(path, {});
        for (int i = 0; i < 200; ++i) {
            window.Record(Check(i, RankOutcome::Found, 1, 1));
            cli.Record(Check(i, RankOutcome::NotFound));
        }
    }
    EXPECT_EQ(OpenOk(path)->RankChecks({})->size(), 400u);
}

} // namespace
} // namespace tallyra
