/*
 * Checks the Pattern wrapper's search behaviour: compile success and failure, match and submatch
 * offsets, non-overlapping matches, lazy dots across line breaks, optional case folding, byte-wise
 * characters, stopping after an empty match, and keeping earlier matches when the engine gives up.
 * Offsets and Group reduce SearchAll results to plain values, so a whole result compares in one
 * EXPECT_EQ. The parameterised TailCut suite compiles each pattern twice, once plainly and once
 * with an empty group appended, and requires identical offsets from both on generated result
 * pages.
 */
#include "support/case_names.h"
#include "web/pattern.h"

#include <gtest/gtest.h>
#include <tuple>

namespace tallyra {
namespace {

using tallyra::test::PrintTo;

using Found = std::vector<std::vector<std::tuple<int, int, bool>>>;

// Flattens each match into a row of (start, length, tookPart), one per submatch with the whole
// match first, so whole results compare with one EXPECT_EQ.
Found Offsets(const std::vector<Match> &matches)
{
    Found found;
    for (const Match &m : matches) {
        auto &row = found.emplace_back();
        for (const Submatch &s : m.submatches)
            row.emplace_back(s.start, s.length, s.tookPart);
    }
    return found;
}

// Collects submatch n of every match SearchAll finds in subject, in order; n = 0 gives the whole
// matches.
std::vector<Text> Group(const Pattern &p, const Text &subject, int n)
{
    std::vector<Text> out;
    for (const Match &m : p.SearchAll(subject))
        out.push_back(SubmatchText(m, subject, n));
    return out;
}

TEST(Pattern, NeverCompiledOrEmptySubjectFindsNothing)
{
    Pattern never;
    // A Pattern that was never compiled finds nothing, and a compiled one finds nothing in an
    // empty subject.
    EXPECT_TRUE(never.SearchAll("abc").empty());
    Pattern p;
    ASSERT_TRUE(p.Compile("a"));
    EXPECT_TRUE(p.SearchAll("").empty());
}

TEST(Pattern, FailedCompileKeepsThePreviousPattern)
{
    Pattern p;
    // A failed compile on a fresh Pattern leaves nothing to search with.
    EXPECT_FALSE(p.Compile("(unclosed"));
    EXPECT_TRUE(p.SearchAll("unclosed").empty());
    ASSERT_TRUE(p.Compile("b+"));
    // After a good compile, a failed one keeps b+, so "abbcb" still yields "bb" at 1 and "b" at 4.
    EXPECT_FALSE(p.Compile("[z"));
    EXPECT_EQ(Group(p, "abbcb", 0), (std::vector<Text> {"bb", "b"}));
}

TEST(Pattern, OffsetsAndGroupsThatTookNoPart)
{
    Pattern p;
    ASSERT_TRUE(p.Compile("a(x)?"));
    const Text subject = "zaxa";
    const auto matches = p.SearchAll(subject);
    // In "zaxa" the first match is "ax" at 1, with group 1 "x" at 2; the second is "a" at 3, where
    // the optional group took no part and is reported as 0, 0, false.
    EXPECT_EQ(
        Offsets(matches), (Found {{{1, 2, true}, {2, 1, true}}, {{3, 1, true}, {0, 0, false}}}));
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(SubmatchText(matches[0], subject, 1), "x");
    // A group that took no part and an index past the last group (7) both give empty text.
    EXPECT_EQ(SubmatchText(matches[1], subject, 1), "");
    EXPECT_EQ(SubmatchText(matches[1], subject, 0), "a");
    EXPECT_EQ(SubmatchText(matches[1], subject, 7), "");
}

TEST(Pattern, MatchesNeverOverlap)
{
    Pattern p;
    ASSERT_TRUE(p.Compile("aba"));
    // After "aba" at 0 the search resumes at 3, so the next match is at 4 and the one at 2 is
    // never seen: two matches, not four.
    EXPECT_EQ(Group(p, "ababababa", 0), (std::vector<Text> {"aba", "aba"}));
}

TEST(Pattern, LazyDotCrossesLineBreaks)
{
    Pattern p;
    ASSERT_TRUE(p.Compile("href=\"(.*?)\" end"));
    // The dot matches \r and \n, and the lazy group stops at the first quote followed by " end",
    // so two links give two groups.
    EXPECT_EQ(
        Group(p, "href=\"a\r\nb\" end href=\"c\" end", 1), (std::vector<Text> {"a\r\nb", "c"}));
}

TEST(Pattern, CaseIgnoredOnlyWhenAsked)
{
    Pattern exact;
    ASSERT_TRUE(exact.Compile("<A HREF=\"(.*?)\">"));
    const Text page = "<a href=\"x\"><A HREF=\"y\">";
    // By default case counts, so only the upper-case tag matches.
    EXPECT_EQ(Group(exact, page, 1), (std::vector<Text> {"y"}));
    Pattern anyCase;
    // Passing false as the second argument ignores case, so both tags match in page order.
    ASSERT_TRUE(anyCase.Compile("<A HREF=\"(.*?)\">", false));
    EXPECT_EQ(Group(anyCase, page, 1), (std::vector<Text> {"x", "y"}));
}

TEST(Pattern, BytesAreCharacters)
{
    Pattern p;
    ASSERT_TRUE(p.Compile("\xD6(.)"));
    // The dot takes one byte: the first 0xD6 captures the byte after it, and the last 0xD6 has no
    // byte after it, so there is one match.
    EXPECT_EQ(Group(p, "a\xD6\xD0\xD6", 1), (std::vector<Text> {"\xD0"}));
}

TEST(Pattern, EmptyMatchEndsTheSearch)
{
    Pattern p;
    ASSERT_TRUE(p.Compile("x*"));
    // On "ab" the empty match at 0 is the only one; no empty matches follow at 1 or 2.
    EXPECT_EQ(Offsets(p.SearchAll("ab")), (Found {{{0, 0, true}}}));
    // On "xxab" the run at 0 is followed by one empty match at 2, where the search stops.
    EXPECT_EQ(Offsets(p.SearchAll("xxab")), (Found {{{0, 2, true}}, {{2, 0, true}}}));
}

TEST(Pattern, EngineGivingUpKeepsEarlierMatches)
{
    Pattern p;
    // Exponential backtracking on the run of x without a y; the empty group at the end keeps
    // the whole subject in the search.
    ASSERT_TRUE(p.Compile("(x+x+)+y(?:)"));
    // 67 bytes: the "xxy" at 0 matches quickly, while the 64-byte run behind it makes the engine
    // give up.
    const Text subject = "xxy" + Text(64, 'x');
    // The match found before the engine gave up is still returned.
    EXPECT_EQ(Group(p, subject, 0), (std::vector<Text> {"xxy"}));
}

// A page of result links among other links, with more other links after the last result.
Text ResultPage(const Text &resultClass)
{
    // Each of the 30 category links is followed, for i = 1, 5, 9 ... 29, by an item link carrying
    // resultClass and a photo block, giving 8 results with ids 1001 to 1029; line endings mix \r\n
    // and \n.
    Text page = "<html>\r\n";
    for (int i = 0; i < 30; ++i) {
        page += "<a href=\"http://s.example/c?cat=" + std::to_string(i) + "\">cat</a>\n";
        if (i % 4 == 1) {
            page += "<a href=\"http://item.example/item.htm?id=" + std::to_string(1000 + i)
                + "\" target=\"_blank\" class=\"" + resultClass + "\">item</a>\r\n";
            page += "<img class=\"photo\" onmouseover=\"PP.goodsListProcess.zoomImg(this,'"
                + std::to_string(i) + "ABC','u')\">\n";
        }
    }
    return page + "</html>";
}

// One TailCut case: the name the suite shows, a pattern, whether case counts, and the page
// searched.
struct TailCase
{
    const char *name;
    Text pattern;
    bool caseSensitive;
    Text page;
};

class TailCut : public testing::TestWithParam<TailCase>
{ };

// The same pattern with an empty group at the end has no literal tail, so it is searched over
// the whole page; both must give the same offsets.
TEST_P(TailCut, SameMatchesAsTheWholeSearch)
{
    const TailCase &c = GetParam();
    Pattern cut;
    Pattern whole;
    ASSERT_TRUE(cut.Compile(c.pattern, c.caseSensitive));
    // The appended (?:) matches only empty text, so it adds nothing to any match's offsets.
    ASSERT_TRUE(whole.Compile(c.pattern + "(?:)", c.caseSensitive));
    const auto expected = whole.SearchAll(c.page);
    EXPECT_EQ(Offsets(cut.SearchAll(c.page)), Offsets(expected));
}

const Text kTaobao = "href=\"(.*?)\" target=\"_blank\" class=\"EventCanSelect\"";
const Text kPaipai = "photo\" onmouseover=\"PP.goodsListProcess.zoomImg\\(this,'([A-Z0-9]+)','";

// The cases end their patterns in different ways: a plain literal tail, a page with no link of the
// searched class, a captured code before a literal, case folding, a quantified last character, an
// escaped quote, a top-level alternative, a character class, a counted repeat and two anchor
// escapes; the lambda names each test by its case name.
INSTANTIATE_TEST_SUITE_P(Pattern, TailCut,
    testing::Values(TailCase {"Taobao", kTaobao, true, ResultPage("EventCanSelect")},
        TailCase {"TaobaoNoResult", kTaobao, true, ResultPage("Other")},
        TailCase {"Paipai", kPaipai, true, ResultPage("x")},
        TailCase {"IgnoringCase", kTaobao, false, ResultPage("eventcanselect")},
        TailCase {"QuantifiedLastCharacter", "cat</a>\n?", true, ResultPage("x")},
        TailCase {"EscapedTail", "id=(\\d+)\\\"", true, ResultPage("x")},
        TailCase {"AlternativeAtTop", "item|cat", true, ResultPage("x")},
        TailCase {"ClassAtEnd", "cat</a[>]", true, ResultPage("x")},
        TailCase {"CountedRepeat", "ABC'{1,2}", true, ResultPage("x")},
        TailCase {"WordEndEscape", "cat\\>", true, ResultPage("x")},
        TailCase {"BufferEndEscape", "html>\\'", true, ResultPage("x")}),
    [](const auto &info) { return info.param.name; });

} // namespace
} // namespace tallyra
