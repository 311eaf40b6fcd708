/*
 * Tests result lists, the ordered item codes seen on each searched page, which are stored with
 * each check. A list must come back page by page, keep each code once however many checks share
 * it, leave with pruning and be refused when its packed bytes are damaged. A rival's places are
 * then read back from stored lists, and rivals are kept per row. Listed builds checks where a
 * non-zero page means Found, and Count reads table sizes over a separate connection.
 */
#include "history/history_db.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tallyra {
namespace {

using test::TempDir;

constexpr std::int64_t kDay = 86400000;

RankCheck Listed(
    std::int64_t started, std::vector<ResultPage> pages, int page = 0, int position = 0)
{
    RankCheck c;
    c.market = "taobao";
    c.keyword = "连衣裙";
    c.itemAddress = "http://127.0.0.1/item.htm?id=42";
    c.itemCode = "42";
    c.pages = 3;
    c.startedMs = started;
    c.endedMs = started + 1000;
    // Page 0 means the item was not found.
    c.outcome = page ? RankOutcome::Found : RankOutcome::NotFound;
    c.page = page;
    c.position = position;
    c.frontEnd = "cli";
    c.resultPages = std::move(pages);
    return c;
}

std::unique_ptr<HistoryDb> OpenOk(const std::string &path)
{
    Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(path, 100);
    EXPECT_TRUE(db) << db.Why();
    return db ? std::move(*db) : nullptr;
}

// Counts rows over its own connection. The table name comes only from these tests.
std::int64_t Count(const std::string &path, const char *table)
{
    sqlite3 *raw = nullptr;
    sqlite3_open(path.c_str(), &raw);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(
        raw, (std::string("SELECT count(*) FROM ") + table).c_str(), -1, &s, nullptr);
    sqlite3_step(s);
    const std::int64_t n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(raw);
    return n;
}

// Lists come back page by page in order, a skipped page stays missing, each code is kept
// once however many checks list it, and pruning takes the lists with their checks.
TEST(ResultLists, RoundTripSharedCodesAndPruning)
{
    TempDir dir;
    const std::string path = dir.File("h.db");
    auto db = OpenOk(path);
    // Distinct codes across all lists are 9, 8, 7, 6, 42 and 10, six in all. Two checks have
    // lists, and the third has none. The first check skips page 2.
    const std::vector<RankCheck> checks {
        Listed(1 * kDay, {{1, {"9", "8", "7"}}, {3, {"6", "42"}}}, 3, 2),
        Listed(2 * kDay, {{1, {"8", "9", "10"}}, {2, {"7"}}}),
        Listed(3 * kDay, {}),
    };
    ASSERT_TRUE(db->AddRankChecks(checks));
    const auto stored = db->RankChecks({});
    ASSERT_TRUE(stored && stored->size() == 3u);
    for (size_t i = 0; i < checks.size(); ++i) {
        const auto list = db->ResultList((*stored)[i].id);
        ASSERT_TRUE(list) << list.Why();
        EXPECT_EQ(*list, checks[i].resultPages) << i;
    }
    EXPECT_EQ(Count(path, "result_items"), 6);
    EXPECT_EQ(Count(path, "result_lists"), 2);

    // Another connection reads the codes the first one wrote.
    auto other = OpenOk(path);
    // The codes stored for the second check must resolve over a connection that did not write
    // them.
    EXPECT_EQ(*other->ResultList((*stored)[1].id), checks[1].resultPages);

    // Both checks with lists are pruned, so no list rows remain.
    ASSERT_TRUE(db->Prune(2 * kDay + 1));
    EXPECT_EQ(Count(path, "result_lists"), 0);
    // A pruned check's list reads back empty, not as an error.
    EXPECT_TRUE(db->ResultList((*stored)[0].id)->empty());
    // A new list reuses code 9 and adds 11 after pruning, and both must resolve.
    ASSERT_TRUE(db->AddRankChecks({Listed(4 * kDay, {{1, {"9", "11"}}})}));
    RankFilter latest;
    latest.sinceMs = 4 * kDay;
    const auto after = db->RankChecks(latest);
    EXPECT_EQ(db->ResultList(after->at(0).id)->at(0).items, (std::vector<std::string> {"9", "11"}));
}

TEST(ResultLists, DamagedBytesAreRefused)
{
    const std::vector<std::pair<int, std::vector<std::int64_t>>> pages {
        {1, {1, 300, 70000}}, {2, {}}};
    const std::string packed = PackResultPages(pages);
    EXPECT_EQ(UnpackResultPages(packed), pages);
    // Empty input, a single byte, a list cut short and an arbitrary byte run must all be refused
    // rather than half-decoded.
    for (const std::string &bad : {std::string(), std::string("\x02", 1),
             packed.substr(0, packed.size() - 3), std::string("\x01\x01\xff\xff\xff\x0f", 6)})
        EXPECT_FALSE(UnpackResultPages(bad)) << bad.size();
}

// A rival's places come from the lists stored before it was followed; a check without a
// list says nothing, one with a list that misses it says "not on the searched pages".
TEST(ResultLists, RivalPlacesFromStoredListsAndRivalsPerRow)
{
    TempDir dir;
    auto db = OpenOk(dir.File("h.db"));
    RankCheck old = Listed(0, {});
    ASSERT_TRUE(db->AddRankChecks({old, Listed(1 * kDay, {{1, {"5", "77"}}, {2, {"42"}}}, 2, 1),
        Listed(2 * kDay, {{1, {"77", "5"}}}),
        Listed(3 * kDay, {{1, {"5"}}, {2, {"6", "42"}}}, 2, 2)}));
    const RankRow row = old.Row();
    const auto places = db->PlacesOf(row, "77");
    ASSERT_TRUE(places) << places.Why();
    ASSERT_EQ(places->size(), 4u);
    struct Want
    {
        bool listed;
        int page;
        int position;
    };
    // Code 77 had no list on day 0, was second then first on page 1 on days 1 and 2, and was
    // missing from day 3's list, which gives page 0 while listed stays true.
    const Want want[] = {{false, 0, 0}, {true, 1, 2}, {true, 1, 1}, {true, 0, 0}};
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ((*places)[i].listed, want[i].listed) << i;
        EXPECT_EQ((*places)[i].page, want[i].page) << i;
        EXPECT_EQ((*places)[i].position, want[i].position) << i;
    }
    EXPECT_FALSE(db->PlacesOf(row, "never listed")->at(1).page);

    ASSERT_TRUE(db->AddRival(row, {"http://127.0.0.1/item.htm?id=77", "77", 5}));
    ASSERT_TRUE(db->AddRival(row, {"http://127.0.0.1/item.htm?id=5", "5", 6}));
    // Adding 77 again keeps one entry with its first time of 5, so the row ends with two rivals.
    ASSERT_TRUE(db->AddRival(row, {"http://127.0.0.1/item.htm?id=77", "77", 7}));
    const RankRow otherRow = RankRow::OfUtf8("paipai", row.Keyword(), row.ItemAddress());
    // The same keyword and item under another market is a different row with no rivals.
    EXPECT_TRUE(db->Rivals(otherRow)->empty());
    auto rivals = db->Rivals(row);
    ASSERT_TRUE(rivals && rivals->size() == 2u);
    EXPECT_EQ((*rivals)[0].code, "77");
    EXPECT_EQ((*rivals)[0].addedMs, 5);
    EXPECT_TRUE(*db->RemoveRival(row, "http://127.0.0.1/item.htm?id=77"));
    // A second removal finds nothing and reports false.
    EXPECT_FALSE(*db->RemoveRival(row, "http://127.0.0.1/item.htm?id=77"));
    EXPECT_EQ(db->Rivals(row)->size(), 1u);
}

} // namespace
} // namespace tallyra
