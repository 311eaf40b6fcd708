/*
 * Tests the ranking helpers that need no network: ParsePageCount and NotFoundText reading and
 * quoting a page count, the sort codes and parameters chosen from the sort buttons, and
 * PaipaiMarket and TaobaoMarket extracting the target from an item address, building result-page
 * addresses and listing the ids on a page. The fixture gives both markets a Config with short
 * fixed address pieces and SharedText sort snapshots, so built addresses compare exactly.
 */
#include "ranking/markets.h"
#include "ranking/rank_texts.h"
#include "ranking/ranking_run.h"
#include "support/case_names.h"

#include <climits>
#include <gtest/gtest.h>
#include <ostream>

namespace tallyra {
namespace {

// One ParsePageCount case: the input text and the number it must read.
struct PageCountCase
{
    const char *name;
    Text text;
    int expected;
};

using tallyra::test::PrintTo;
class RankingPageCount : public ::testing::TestWithParam<PageCountCase>
{ };

TEST_P(RankingPageCount, ReadsTheLeadingNumber)
{
    EXPECT_EQ(ParsePageCount(GetParam().text), GetParam().expected);
}

// Traces: blanks are skipped and digits read until the first non-digit, so " \t12abc" gives 12 and
// "1 0" gives 1; an 11-digit count saturates at INT_MAX; the full-width cases count two-byte
// blanks, signs and digits like their single-byte forms, while another two-byte character before
// the digit ends the read at 0.
INSTANTIATE_TEST_SUITE_P(RankingTexts, RankingPageCount,
    ::testing::Values(PageCountCase {"plain", "10", 10}, PageCountCase {"leading_zero", "07", 7},
        PageCountCase {"blanks_then_digits_then_rest", " \t12abc", 12},
        PageCountCase {"plus", "+5", 5}, PageCountCase {"minus", "-3", -3},
        PageCountCase {"no_number", "abc", 0}, PageCountCase {"empty", "", 0},
        PageCountCase {"inner_blank_ends_it", "1 0", 1},
        PageCountCase {"full_width_digits", "\xA3\xB1\xA3\xB0", 10},
        PageCountCase {"full_width_space_and_sign", "\xA1\xA1\xA3\xAD\xA3\xB2", -2},
        PageCountCase {"full_width_plus_ascii_digit",
            "\xA3\xAB"
            "5",
            5},
        PageCountCase {"other_gbk_character",
            "\xD2\xB3"
            "5",
            0},
        PageCountCase {"too_big", "99999999999", INT_MAX}),
    [](const auto &info) { return std::string(info.param.name); });

// The not-found text quotes the count as typed, or the cap when more pages were asked for
// than a row searches.
TEST(RankingTexts, NotFoundTextNamesThePagesSearched)
{
    // The count is quoted as typed between the same fixed prefix and suffix, so the leading zero
    // stays.
    EXPECT_EQ(NotFoundText("07"),
        "\xB2\xBB\xD4\xDA"
        "07"
        "\xD2\xB3\xC4\xDA");
    EXPECT_EQ(NotFoundText("10000"),
        "\xB2\xBB\xD4\xDA"
        "10000"
        "\xD2\xB3\xC4\xDA");
    // Each of these reads as more than 10000, with blanks and trailing words, in full-width form
    // or beyond int, so the text quotes the cap instead.
    for (const Text count : {"10001", " 20000 pages",
             "\xA3\xB1\xA3\xB0\xA3\xB0\xA3\xB0\xA3\xB0\xA3\xB1", "99999999999"})
        EXPECT_EQ(NotFoundText(count), NotFoundText("10000")) << count;
    // A count without a number is quoted unchanged rather than replaced by the cap.
    EXPECT_EQ(NotFoundText("x"),
        "\xB2\xBB\xD4\xDA"
        "x"
        "\xD2\xB3\xC4\xDA");
}

// No button, or only the default order, gives "77"; with two buttons set the later one in this
// order wins, so price beats popularity.
TEST(RankingMarkets, PaipaiSortCodeFollowsTheLastCheckedButton)
{
    EXPECT_EQ(PaipaiSortCode({}), "77");
    EXPECT_EQ(PaipaiSortCode({.defaultOrder = true}), "77");
    EXPECT_EQ(PaipaiSortCode({.popularity = true}), "21");
    EXPECT_EQ(PaipaiSortCode({.sales = true}), "24");
    EXPECT_EQ(PaipaiSortCode({.price = true}), "6");
    EXPECT_EQ(PaipaiSortCode({.credit = true}), "9");
    EXPECT_EQ(PaipaiSortCode({.popularity = true, .price = true}), "6");
}

// The default order appends nothing; with several buttons price wins over popularity and total
// price.
TEST(RankingMarkets, TaobaoSortParameterFollowsTheButtons)
{
    EXPECT_EQ(TaobaoSortParameter({}), "");
    EXPECT_EQ(TaobaoSortParameter({.defaultOrder = true}), "");
    EXPECT_EQ(TaobaoSortParameter({.popularity = true}), "&tab=coefp");
    EXPECT_EQ(TaobaoSortParameter({.totalPrice = true}), "&sort=total-asc");
    EXPECT_EQ(TaobaoSortParameter({.sales = true}), "&sort=sale-desc");
    EXPECT_EQ(TaobaoSortParameter({.price = true}), "&sort=price-asc");
    EXPECT_EQ(TaobaoSortParameter({.credit = true}), "&sort=credit-desc");
    EXPECT_EQ(TaobaoSortParameter({.popularity = true, .totalPrice = true, .price = true}),
        "&sort=price-asc");
}

class RankingMarketsTest : public ::testing::Test
{
protected:
    RankingMarketsTest()
    {
        // The first three pieces build the PaipaiMarket address (base, sort, page) and the last
        // two the TaobaoMarket one (base, offset), as the expected addresses below show.
        config.searchUrlPieces = {"P1?k=", "&o=", "&p=", "T4?q=", "&s="};
        config.paipaiSearchBase = "http://pp.example";
    }
    Config config;
    SharedText paipaiSort {"77"};
    SharedText taobaoSort {""};
};

TEST_F(RankingMarketsTest, PaipaiTakesExactlyOneUpperCaseCode)
{
    PaipaiMarket market(config, paipaiSort);
    bool extracted = false;
    // The code is the 32-character upper-case id before the dash; a lower-case one is refused, and
    // so is an address holding two codes, since only exactly one counts.
    EXPECT_EQ(
        market.TargetOf("http://x/search/0/9723820700000000040100000C465B4E-8B80.html", &extracted),
        "9723820700000000040100000C465B4E");
    EXPECT_TRUE(extracted);

    EXPECT_EQ(market.TargetOf("http://x/9723820700000000040100000c465b4e.html", &extracted), "");
    EXPECT_FALSE(extracted);
    // Set to true first to show that TargetOf clears the flag when it finds no code.
    extracted = true;
    EXPECT_EQ(market.TargetOf("http://x/9723820700000000040100000C465B4E/"
                              "9723820700000000040100000C465B4F",
                  &extracted),
        "");
    EXPECT_FALSE(extracted);
}

// An address without an id identifies no item: refused like a Paipai address without a code.
TEST_F(RankingMarketsTest, TaobaoTakesTheIdAndRefusesAnAddressWithout)
{
    TaobaoMarket market(config, taobaoSort);
    bool extracted = false;
    // The id is taken from the query's id parameter; an empty id or no query at all is refused.
    EXPECT_EQ(market.TargetOf("http://item/x.htm?a=1&id=123", &extracted), "123");
    EXPECT_TRUE(extracted);
    for (const Text address : {"http://item/x.htm?a=1", "http://item/x.htm?id=", "item"}) {
        extracted = true;
        EXPECT_EQ(market.TargetOf(address, &extracted), "") << address;
        EXPECT_FALSE(extracted) << address;
    }
}

// The sort is read from the published snapshot each time an address is built.
TEST_F(RankingMarketsTest, PageAddressesJoinPiecesKeywordSortAndPage)
{
    PaipaiMarket paipai(config, paipaiSort);
    // The keyword is percent-encoded byte by byte, so a blank becomes %20 and each high byte an
    // upper-case %XX; the sort code is read from the snapshot at call time.
    EXPECT_EQ(paipai.PageAddress("a b\xD6\xD0", 12), "P1?k=a%20b%D6%D0&o=77&p=12");
    paipaiSort.Set("6");
    EXPECT_EQ(paipai.PageAddress("", 1), "P1?k=&o=6&p=1");

    TaobaoMarket taobao(config, taobaoSort);
    // The offset is (page − 1) × 40: page 2 gives 40, page 10 gives 360, and the sort parameter
    // follows the offset.
    EXPECT_EQ(taobao.PageAddress("kw", 1), "T4?q=kw&s=0");
    taobaoSort.Set("&sort=credit-desc");
    EXPECT_EQ(taobao.PageAddress("kw", 2), "T4?q=kw&s=40&sort=credit-desc");
    EXPECT_EQ(taobao.PageAddress("", 10), "T4?q=&s=360&sort=credit-desc");
}

TEST_F(RankingMarketsTest, PaipaiSearchAddressForTheOpenButton)
{
    // An empty keyword still gives the full address, starting on page 1 with no sort piece.
    EXPECT_EQ(PaipaiSearchAddress(config, ""),
        "http://pp.example/cgi-bin/comm_search1?KeyWord="
        "&sClassid=0&shoptype=&searchType=0&PTAG=20084.2.2&PageNum=1");
}

TEST_F(RankingMarketsTest, ResultIdsInPageOrderCountingEveryLink)
{
    PaipaiMarket paipai(config, paipaiSort);
    const Text paipaiPage
        = "<div class=\"photo\" onmouseover=\"PP.goodsListProcess.zoomImg(this,'AB12','x')\">"
          "<div class=\"photo\" onmouseover=\"PP.goodsListProcess.zoomImg(this,'ab12','x')\">"
          "<div class=\"photo\" onmouseover=\"PP.goodsListProcess.zoomImg(this,'AB12','x')\">";
    // Ids are matched case-sensitively in page order: the lower-case id is skipped while the
    // repeated upper-case one is listed twice.
    EXPECT_EQ(paipai.ResultIds(paipaiPage), (std::vector<Text> {"AB12", "AB12"}));

    // A link without an id still takes its place; an earlier plain link is swallowed
    // by the lazy group but only the text after its last "?" counts.
    TaobaoMarket taobao(config, taobaoSort);
    const Text taobaoPage = "<a href=\"/nav?id=9\">n</a>"
                            "<a href=\"http://i/item.htm?id=1\" target=\"_blank\" "
                            "class=\"EventCanSelect\">a</a>\n"
                            "<a href=\"http://i/item.htm?x=2\" target=\"_blank\" "
                            "class=\"EventCanSelect\">b</a>\n"
                            "<a href=\"http://i/item.htm?id=3&r=1\" target=\"_blank\" "
                            "class=\"EventCanSelect\">c</a>";
    // Each id ends at the next ampersand, so the third link gives 3.
    EXPECT_EQ(taobao.ResultIds(taobaoPage), (std::vector<Text> {"1", "", "3"}));
}

} // namespace
} // namespace tallyra
