#include "history/items_above.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using test::PrintTo;

// Paipai pages count as 40 results each; item "me" is the row's own.
RankCheck At(RankOutcome outcome, int page = 0, int position = 0)
{
    RankCheck c;
    c.market = "paipai";
    c.keyword = "kw";
    c.itemAddress = "http://127.0.0.1/item/me.html";
    c.itemCode = "me";
    c.pages = 3;
    c.outcome = outcome;
    c.page = page;
    c.position = position;
    return c;
}

struct MoveCase
{
    const char *name;
    std::vector<ResultPage> before; // the item on page 1 at place 4
    std::vector<ResultPage> now; // the item on page 2 at place 2
    std::vector<std::string> moves; // of each item above now, then "left:" each one gone
    const char *why;
};

class ItemMoves : public ::testing::TestWithParam<MoveCase>
{ };

TEST_P(ItemMoves, ComparedWithThePreviousList)
{
    const MoveCase &c = GetParam();
    const RankCheck before = At(RankOutcome::Found, 1, 4);
    const RankCheck now = At(RankOutcome::Found, 2, 2);
    const ItemsAbove above = ItemsAboveOf(now, c.now, &before, &c.before);
    std::vector<std::string> moves;
    for (const AboveItem &a : above.above)
        moves.push_back(a.item.code + ":" + MoveText(a, false));
    for (const AboveItem &a : above.left)
        moves.push_back("left:" + a.item.code);
    EXPECT_EQ(moves, c.moves);
    EXPECT_EQ(WhyLine(now, &before, above, true), c.why);
}

INSTANTIATE_TEST_SUITE_P(Lists, ItemMoves,
    ::testing::Values(MoveCase {"newcomers_and_passers", {{1, {"a", "b", "c", "me", "x", "y"}}},
                          {{1, {"n1", "a", "y", "b", "n2"}}, {2, {"n3", "me"}}},
                          {"n1:new", "a:down 1", "y:new", "b:down 2", "n2:new", "n3:new", "left:c"},
                          "下降 38 位：3 个新宝贝排到前面，1 个宝贝超过了你"},
        MoveCase {"risers_among_the_items_above", {{1, {"a", "b", "c", "me"}}},
            {{1, {"c", "a", "b"}}, {2, {"b", "me"}}}, {"c:up 2", "a:down 1", "b:down 1"},
            "下降 38 位"},
        // A page before the item's kept no list: its items are not claimed as above.
        MoveCase {"gap_before_the_item", {{1, {"a", "b", "c", "me"}}}, {{2, {"b", "me"}}},
            {"b:down 39", "left:a", "left:c"}, "下降 38 位"}),
    [](const auto &info) { return std::string(info.param.name); });

// When the check reached no result the item itself is the reason, whatever the lists say.
TEST(ItemsAbove, TheItemItselfIsTheReasonWhenTheCheckFailed)
{
    const RankCheck before = At(RankOutcome::Found, 1, 2);
    const std::vector<ResultPage> then {{1, {"a", "me"}}};
    const RankCheck failed = At(RankOutcome::Failed);
    const std::vector<ResultPage> partial {{2, {"n1", "n2"}}};
    const ItemsAbove above = ItemsAboveOf(failed, partial, &before, &then);
    EXPECT_TRUE(above.gaps);
    EXPECT_EQ(WhyLine(failed, &before, above, true), "没有排名：检测失败");
    EXPECT_EQ(WhyLine(failed, &before, above, false), "no rank: failed");

    const RankCheck gone = At(RankOutcome::NotFound);
    const ItemsAbove out = ItemsAboveOf(gone, partial, &before, &then);
    EXPECT_FALSE(out.gaps);
    EXPECT_EQ(
        WhyLine(gone, &before, out, false), "not on the first 3 pages: 2 new items came in above");
    // A rise or no previous check: nothing to explain.
    const RankCheck rose = At(RankOutcome::Found, 1, 1);
    EXPECT_EQ(WhyLine(rose, &before, ItemsAboveOf(rose, then, &before, &then), true), "");
    EXPECT_EQ(WhyLine(gone, nullptr, out, true), "");
}

TEST(ItemsAbove, RivalOvertakesOnlyFromBelowOrOffTheList)
{
    const RankCheck before = At(RankOutcome::Found, 1, 2);
    const std::vector<ResultPage> then {{1, {"a", "me", "r"}}};
    const RankCheck now = At(RankOutcome::Found, 1, 3);
    const std::vector<ResultPage> list {{1, {"r", "a", "me"}}};
    EXPECT_TRUE(Overtook(before, then, now, list, "r"));
    EXPECT_FALSE(Overtook(before, then, now, list, "a")); // above both times
    EXPECT_TRUE(Overtook(before, then, now, {{1, {"a", "z", "me"}}}, "z")); // new on the list
    EXPECT_FALSE(Overtook(now, list, before, then, "r")); // fell behind
    EXPECT_FALSE(Overtook(before, {}, now, list, "r")); // nothing known before
}

TEST(ItemsAbove, AnotherItemsAddressFollowsTheRowsOwn)
{
    EXPECT_EQ(ItemAddressLike("http://127.0.0.1:4242/item.htm?id=42&x=1", "42", "77"),
        "http://127.0.0.1:4242/item.htm?id=77&x=1");
    EXPECT_EQ(ItemAddressLike("http://127.0.0.1/item/AB12.html", "AB12", "CD34"),
        "http://127.0.0.1/item/CD34.html");
    EXPECT_EQ(ItemAddressLike("http://127.0.0.1/item.htm?xid=5", "6", "7"), "");
    EXPECT_EQ(ItemAddressLike("http://127.0.0.1/item.htm", "", "7"), "");
}

} // namespace
} // namespace tallyra
