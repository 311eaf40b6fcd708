#include "history/history_db.h"
#include "history/history_export.h"
#include "history/history_recorder.h"
#include "support/temp_dir.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

namespace tallyra {
namespace {

using test::ReadFileBytes;
using test::TempDir;

constexpr std::int64_t kDay = 86400000;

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

std::unique_ptr<HistoryDb> OpenOk(const std::string &path)
{
    Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(path, 100);
    EXPECT_TRUE(db) << db.Why();
    return db ? std::move(*db) : nullptr;
}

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
    filter.keyword = "x' OR '1'='1";
    const auto odd = db->RankChecks(filter);
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->size(), 1u);

    filter = {};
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
    EXPECT_EQ(AbsolutePosition(c), 47);

    // The previous check that did not fail, and pruning.
    const auto previous = db->PreviousRankCheck(
        RankRow::OfUtf8("taobao", "连衣裙", "http://item.taobao.com/item.htm?id=42"), 3 * kDay);
    ASSERT_TRUE(previous && *previous);
    EXPECT_EQ((*previous)->startedMs, kDay);
    EXPECT_EQ(*db->Prune(3 * kDay), 2);
    EXPECT_EQ(db->RankChecks({})->size(), 2u);
}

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
    ASSERT_EQ(rows->size(), 2u);
    ASSERT_EQ((*rows)[0].linked.size(), 2u);
    EXPECT_EQ((*rows)[0].linked[1].name, "乙");
    EXPECT_EQ((*rows)[0].linked[1].mark, "无链接");
    EXPECT_TRUE((*rows)[1].linked.empty());
    EXPECT_EQ(*db->Prune(6 * kDay), 1);
    EXPECT_EQ(db->LinkChecks({})->size(), 1u);
}

TEST(HistoryDb, RefusesNewerAndDamagedFilesAndLeavesThemAlone)
{
    TempDir dir;
    const std::string newer = dir.File("newer.db");
    {
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(newer.c_str(), &raw), SQLITE_OK);
        sqlite3_exec(raw, "CREATE TABLE t(x); PRAGMA user_version=9;", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    const std::string damaged = dir.File("damaged.db");
    std::ofstream(damaged, std::ios::binary) << std::string(8192, 'Z');

    for (const std::string &path : {newer, damaged}) {
        const std::string before = ReadFileBytes(path);
        const auto db = HistoryDb::Open(path, 100);
        EXPECT_FALSE(db) << path;
        EXPECT_NE(db.Why().find(path), std::string::npos) << db.Why();
        EXPECT_EQ(ReadFileBytes(path), before) << path;
        EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << path;
    }
    const auto db = HistoryDb::Open(newer, 100);
    EXPECT_NE(db.Why().find("newer"), std::string::npos) << db.Why();
}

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
    EXPECT_EQ(ParseDate("1970-01-02"), kDay);
    EXPECT_EQ(IsoTime(*ParseDate("2026-12-13") + 3723000), "2026-12-13T01:02:03Z");
    for (const char *bad : {"2026-02-30", "2026-13-01", "2026-1-01", "20261201", "2026-12-01x", ""})
        EXPECT_FALSE(ParseDate(bad)) << bad;
}

TEST(HistoryExport, CsvBytes)
{
    RankCheck c = Check(ParseDate("2026-01-02").value(), RankOutcome::Found, 3, 5, "a,\"b\"");
    c.market = "paipai";
    const std::vector<RankCheck> checks {c, Check(0, RankOutcome::NotFound)};
    const std::string header
        = "started,ended,market,keyword,item_address,item_code,sort,pages,outcome,page,position,"
          "absolute_position,rank_text,front_end\r\n";
    const std::string expected = header
        + "2026-01-02T00:00:00Z,2026-01-02T00:00:01Z,paipai,\"a,\"\"b\"\"\","
          "http://item.taobao.com/item.htm?id=42,42,人气1,10,found,3,5,,第3页,cli\r\n"
          "1970-01-01T00:00:00Z,1970-01-01T00:00:01Z,taobao,连衣裙,"
          "http://item.taobao.com/item.htm?id=42,42,人气1,10,not found,,,,检测失败,cli\r\n";
    EXPECT_EQ(RankChecksCsv(checks, false), expected);
    EXPECT_EQ(RankChecksCsv(checks, true), "\xEF\xBB\xBF" + expected);
}

TEST(HistoryRecorder, WritesFromAnyThreadAndReportsAFailureOnce)
{
    TempDir dir;
    const std::string path = dir.File("h.db");
    std::atomic<int> recorded = 0;
    {
        HistoryRecorder recorder(
            path, {{}, [&](const RankCheck &, RankTrend, const auto &) { ++recorded; }, {}, {}});
        for (int i = 0; i < 20; ++i)
            recorder.Record(Check(i * kDay, RankOutcome::Found, 1, i + 1));
    }
    EXPECT_EQ(recorded, 20);
    EXPECT_EQ(OpenOk(path)->RankChecks({})->size(), 20u);

    // A folder where nothing can be created.
    std::filesystem::create_directory(dir.Path() / "ro");
    std::filesystem::permissions(
        dir.Path() / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::atomic<int> failures = 0;
    HistoryRecorder recorder((dir.Path() / "ro" / "h.db").string(),
        {[&](const std::string &) { ++failures; }, {}, {}, {}});
    for (int i = 0; i < 3; ++i)
        recorder.Record(Check(i, RankOutcome::NotFound));
    recorder.Flush();
    EXPECT_EQ(failures, ::geteuid() == 0 ? 0 : 1);
}

// Two writers on one file at once (the window and a command-line run): nothing is lost.
TEST(HistoryRecorder, TwoWritersAtOnceLoseNothing)
{
    TempDir dir;
    const std::string path = dir.File("h.db");
    {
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
