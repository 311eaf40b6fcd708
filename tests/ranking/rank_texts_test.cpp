/*
 * Checks that ParseRankText accepts exactly the text RankText writes, converting each UTF-8
 * literal to GBK first, and that RankCellText gives every RankOutcome its own cell text. Each
 * accepted case must also write back to the same text, which keeps the parser and writer inverse
 * to each other.
 */
#include "ranking/rank_texts.h"
#include "support/case_names.h"

#include <climits>
#include <gtest/gtest.h>

namespace tallyra {
namespace {

using test::PrintTo;

struct ParseCase
{
    const char *name;
    const char *text; // UTF-8
    // Empty means the text must be refused.
    std::optional<std::pair<int, int>> place;
};

class ParseRankTextCases : public ::testing::TestWithParam<ParseCase>
{ };

// Only what RankText writes reads back: a positive int without sign or leading zero, the
// exact words, nothing after them.
TEST_P(ParseRankTextCases, ReadsOnlyWhatRankTextWrites)
{
    const ParseCase &c = GetParam();
    const std::optional<RankPlace> place = ParseRankText(Utf8ToGbk(c.text));
    ASSERT_EQ(place.has_value(), c.place.has_value()) << c.text;
    if (place) {
        EXPECT_EQ(place->page, c.place->first);
        EXPECT_EQ(place->position, c.place->second);
        // Writing the parsed place again must give the input back, so nothing is accepted that
        // RankText would write differently.
        EXPECT_EQ(RankText(place->page, place->position), Utf8ToGbk(c.text));
    }
}

// Traces: INT_MAX for both page and position is accepted, one more is refused rather than wrapped,
// and a leading zero, sign, zero, blank on either side or missing position all refuse the text.
INSTANTIATE_TEST_SUITE_P(RankTexts, ParseRankTextCases,
    ::testing::Values(ParseCase {"plain", "3页第12个", std::pair {3, 12}},
        ParseCase {"largest", "2147483647页第2147483647个", std::pair {INT_MAX, INT_MAX}},
        ParseCase {"leading_zero_page", "03页第12个", std::nullopt},
        ParseCase {"leading_zero_position", "3页第012个", std::nullopt},
        ParseCase {"zero", "0页第1个", std::nullopt}, ParseCase {"sign", "+3页第1个", std::nullopt},
        ParseCase {"minus", "-3页第1个", std::nullopt},
        ParseCase {"beyond_int", "2147483648页第1个", std::nullopt},
        ParseCase {"blank_before", " 3页第1个", std::nullopt},
        ParseCase {"blank_after", "3页第1个 ", std::nullopt},
        ParseCase {"no_position", "3页第个", std::nullopt},
        ParseCase {"not_found", "不在10页内", std::nullopt},
        ParseCase {"failed", "检测失败", std::nullopt}, ParseCase {"empty", "", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// Each outcome's cell; only the true not-found quotes the pages searched.
TEST(RankTexts, CellTextOfEachOutcome)
{
    // Only the not-found cell quotes this count; every other outcome ignores it.
    const Text pages = "10";
    EXPECT_EQ(RankCellText(RankOutcome::Found, {3, 12}, pages), Utf8ToGbk("3页第12个"));
    EXPECT_EQ(RankCellText(RankOutcome::NotFound, {}, pages), Utf8ToGbk("不在10页内"));
    EXPECT_EQ(RankCellText(RankOutcome::Failed, {}, pages), Utf8ToGbk("检测失败"));
    EXPECT_EQ(
        RankCellText(RankOutcome::ItemCodeNotTaken, {}, pages), Utf8ToGbk("提取宝贝特征码失败"));
    EXPECT_EQ(RankCellText(RankOutcome::Unrecognised, {}, pages), Utf8ToGbk("页面无法识别"));
    EXPECT_EQ(RankCellText(RankOutcome::Blocked, {}, pages), Utf8ToGbk("访问受限"));
    EXPECT_EQ(RankCellText(RankOutcome::Delisted, {}, pages), Utf8ToGbk("已下架"));
}

} // namespace
} // namespace tallyra
