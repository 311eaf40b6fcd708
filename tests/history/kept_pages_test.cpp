/*
 * Tests raw result pages kept next to rank checks. A page must come back byte for byte and be
 * flagged on its check. It must go when its check is pruned, obey a per-row count and a total size
 * cap that drops the oldest first, and a failed page write must not cost the check. PageBody makes
 * a GBK page with bytes no text holds. Check attaches such a page only when given a number.
 * AddWithPages writes checks first and then hands KeepPages each new id paired with its page, as
 * the recorder does.
 */
#include "history/history_db.h"
#include "history/history_export.h"
#include "history/history_recorder.h"
#include "support/temp_dir.h"
#include "text/gbk.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tallyra {
namespace {

using test::TempDir;

constexpr std::int64_t kDay = 86400000;

// A result page as a marketplace sends it: GBK, with bytes no text holds.
Bytes PageBody(int n)
{
    Bytes body = Utf8ToGbk("<html><title>搜索结果 ") + std::to_string(n) + "</title>";
    // The length argument is needed because the first byte is NUL. NUL, 0x01 and 0xff would be
    // altered by any step that treats the body as text.
    body += std::string("\0\x01\xff", 3);
    // 200 links built on one pattern make the body compress well, which the size check in the
    // first test relies on.
    for (int i = 0; i < 200; ++i)
        body += "<a href=\"http://127.0.0.1/item.htm?id=" + std::to_string(n * 1000 + i) + "\">"
            + Utf8ToGbk("宝贝") + "</a>";
    return body + "</html>";
}

// With no page number the check keeps no page. Otherwise it keeps page 1 of the results with
// PageBody of that number.
RankCheck Check(std::int64_t started, const std::string &keyword, std::optional<int> page)
{
    RankCheck c;
    c.market = "taobao";
    c.keyword = keyword;
    c.itemAddress = "http://127.0.0.1/item.htm?id=42";
    c.itemCode = "42";
    c.sort = "默认";
    c.pages = 3;
    c.startedMs = started;
    c.endedMs = started + 100;
    c.outcome = RankOutcome::Found;
    c.page = 1;
    c.position = 2;
    c.rankText = "1页第2个";
    c.frontEnd = "cli";
    if (page)
        c.keptPage
            = StoredPage {1, "http://127.0.0.1/search?q=x", PageKind::Results, PageBody(*page)};
    return c;
}

std::unique_ptr<HistoryDb> OpenOk(const std::string &path)
{
    Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(path, 100);
    EXPECT_TRUE(db) << db.Why();
    return db ? std::move(*db) : nullptr;
}

// Writes the checks and their pages as the recorder does; the checks' ids.
std::vector<std::int64_t> AddWithPages(
    HistoryDb &db, const std::vector<RankCheck> &checks, const PageLimits &limits = {})
{
    std::vector<std::int64_t> ids;
    EXPECT_TRUE(db.AddRankChecks(checks, &ids));
    // Points into checks, which outlives the KeepPages call. ids[i] is assumed to line up with
    // checks[i].
    std::vector<std::pair<std::int64_t, const StoredPage *>> pages;
    for (size_t i = 0; i < checks.size(); ++i) {
        if (checks[i].keptPage)
            pages.emplace_back(ids[i], &*checks[i].keptPage);
    }
    const Result kept = db.KeepPages(pages, limits);
    EXPECT_TRUE(kept) << kept.Why();
    return ids;
}

TEST(KeptPages, ComeBackByteForByteAndAreMarkedOnTheirChecks)
{
    TempDir dir;
    auto db = OpenOk(dir.File("h.db"));
    // A failed check keeps a Blocked page from page 3, to show that kind and page number survive.
    RankCheck blocked = Check(2 * kDay, "外套", 7);
    blocked.outcome = RankOutcome::Failed;
    blocked.keptPage->kind = PageKind::Blocked;
    blocked.keptPage->page = 3;
    const auto ids
        = AddWithPages(*db, {Check(kDay, "外套", 1), blocked, Check(3 * kDay, "外套", {})});

    const auto checks = db->RankChecks({});
    ASSERT_TRUE(checks) << checks.Why();
    ASSERT_EQ(checks->size(), 3u);
    EXPECT_TRUE((*checks)[0].pageKept);
    EXPECT_TRUE((*checks)[1].pageKept);
    EXPECT_FALSE((*checks)[2].pageKept);
    EXPECT_NE(RankChecksJson(*checks).find("\"page_kept\":true"), std::string::npos);
    EXPECT_NE(RankChecksJson(*checks).find("\"id\":" + std::to_string(ids[2])), std::string::npos);

    const auto page = db->KeptPageOf(ids[1]);
    ASSERT_TRUE(page && *page) << page.Why();
    EXPECT_EQ((*page)->body, PageBody(7));
    EXPECT_EQ((*page)->page, 3);
    EXPECT_EQ((*page)->kind, PageKind::Blocked);
    EXPECT_EQ((*page)->address, "http://127.0.0.1/search?q=x");
    // A check without a page and an id that does not exist both give success with no page, not an
    // error.
    const auto none = db->KeptPageOf(ids[2]);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_FALSE(*db->KeptPageOf(999999));
    // Compressed: 200 links of one pattern take a small part of their size.
    EXPECT_LT(db->KeptPagesSize()->first, static_cast<std::int64_t>(PageBody(1).size()));

    // Pages go with their checks.
    EXPECT_EQ(*db->Prune(2 * kDay + 1), 2);
    EXPECT_EQ(db->KeptPagesSize()->second, 0);
}

// Each row keeps its newest ten pages; over the size cap the oldest go first, whatever
// their row.
TEST(KeptPages, BoundedPerRowAndInTotalOldestFirst)
{
    TempDir dir;
    auto db = OpenOk(dir.File("h.db"));
    std::vector<std::int64_t> a;
    // Twelve checks on one row, days 0 to 11, each with a page. The default per-row limit of ten
    // drops the pages of days 0 and 1.
    for (int day = 0; day < 12; ++day)
        a.push_back(AddWithPages(*db, {Check(day * kDay, "a", day)})[0]);
    // Row b's checks fall between a's oldest ones, but the per-row limit is counted within each
    // row, so both keep their pages.
    const auto b = AddWithPages(*db, {Check(kDay / 2, "b", 50), Check(kDay + 1, "b", 51)});
    EXPECT_FALSE(*db->KeptPageOf(a[0]));
    EXPECT_FALSE(*db->KeptPageOf(a[1]));
    EXPECT_TRUE(*db->KeptPageOf(a[2]));
    EXPECT_TRUE(*db->KeptPageOf(b[0]));
    EXPECT_EQ(db->KeptPagesSize()->second, 12);

    // Room for about three pages: the newest three stay, b's among the oldest go.
    const std::int64_t one = db->KeptPagesSize()->first / 12;
    const auto newest
        = AddWithPages(*db, {Check(20 * kDay, "b", 60)}, {.perRow = 10, .totalBytes = one * 3});
    const auto stats = db->KeptPagesSize();
    // Half a page of slack allows for pages compressing to different sizes.
    EXPECT_LE(stats->first, one * 3 + one / 2);
    EXPECT_GE(stats->second, 2);
    EXPECT_TRUE(*db->KeptPageOf(newest[0]));
    EXPECT_TRUE(*db->KeptPageOf(a[11]));
    EXPECT_FALSE(*db->KeptPageOf(b[0]));
    EXPECT_FALSE(*db->KeptPageOf(b[1]));
    EXPECT_FALSE(*db->KeptPageOf(a[5]));
    // 12 + 2 + 1 checks: evicting pages never removes a check.
    EXPECT_EQ(db->RankChecks({})->size(), 15u);
}

// A page that cannot be written costs only itself: the check is kept, the failure said once.
TEST(KeptPages, AFailedPageWriteKeepsTheCheck)
{
    TempDir dir;
    const std::string path = dir.File("h.db");
    // Creates the file with its tables, including kept_pages, so the trigger below has a table to
    // attach to.
    OpenOk(path);
    {
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        // What a full disk looks like to the page's INSERT.
        ASSERT_EQ(sqlite3_exec(raw,
                      "CREATE TRIGGER full BEFORE INSERT ON kept_pages "
                      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;",
                      nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(raw);
    }
    std::vector<std::string> notKept;
    std::vector<std::string> failed;
    {
        HistoryRecorder recorder(path,
            {[&](const std::string &why) { failed.push_back(why); }, {}, {}, {},
                [&](const std::string &why) { notKept.push_back(why); }});
        // The recorder takes the market and front end here. Each row supplies a GBK keyword, as
        // marketplace pages do.
        RankingRecorder rows(recorder, "taobao", "window");
        RowCheck row;
        row.keyword = Utf8ToGbk("外套");
        row.itemAddress = "http://127.0.0.1/item.htm?id=42";
        row.outcome = RankOutcome::Found;
        row.page = 1;
        row.position = 1;
        row.keptPage = {1, "http://127.0.0.1/search?q=x", PageKind::Results, PageBody(1)};
        for (int i = 0; i < 3; ++i) {
            row.startedMs = i * kDay;
            rows.RowChecked(row);
        }
    }
    // The checks themselves were written, so the general failure callback never fired.
    EXPECT_TRUE(failed.empty());
    ASSERT_EQ(notKept.size(), 1u);
    // Three failed page writes give one report, prefixed with the path and carrying the trigger's
    // message.
    EXPECT_EQ(notKept[0], path + ": database or disk is full");
    const auto checks = OpenOk(path)->RankChecks({});
    ASSERT_EQ(checks->size(), 3u);
    EXPECT_FALSE((*checks)[0].pageKept);
}

} // namespace
} // namespace tallyra
