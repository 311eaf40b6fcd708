/*
 * Checks Pattern's compile and search against boost::regex's own search loop over the whole
 * subject. Offsets flattens each match into (start, length, took part) for every group, the form
 * in which PlainSearch reports the engine's matches, so results from both sides compare directly.
 * Fixed cases cover failed compiles, groups that took no part, overlap, case, bytes as characters
 * and an engine that gives up. TailCut compares whole result pages, and PatternMaker supplies
 * thousands of random patterns and subjects for the same comparison.
 */
#include "support/case_names.h"
#include "text/pattern.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>
#include <locale>
#include <optional>
#include <random>
#include <tuple>

namespace tallyra {
namespace {

using tallyra::test::PrintTo;

using Found = std::vector<std::vector<std::tuple<int, int, bool>>>;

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

// Text of group n in every match; an n beyond the groups gives an empty text.
std::vector<Text> Group(const Pattern &p, const Text &subject, int n)
{
    std::vector<Text> out;
    for (const Match &m : p.SearchAll(subject))
        out.push_back(SubmatchText(m, subject, n));
    return out;
}

// The engine's own search loop over the whole subject: what SearchAll must always agree with.
// Nothing when the engine gives up on the pattern.
std::optional<Found> PlainSearch(const Text &pattern, bool caseSensitive, const Text &subject)
{
    boost::regex re;
    // The classic locale keeps matching and case folding independent of the machine's settings.
    re.imbue(std::locale::classic());
    re.assign(
        pattern, caseSensitive ? boost::regex::perl : boost::regex::perl | boost::regex::icase);
    Found found;
    const char *begin = subject.data();
    const char *from = begin;
    boost::cmatch m;
    try {
        // After the first match, match_prev_avail lets word boundaries and look-behind see the
        // byte before from, as one pass over the whole subject would. An empty match stops the
        // loop, the same rule SearchAll is held to.
        while (boost::regex_search(from, begin + subject.size(), m, re,
            from == begin ? boost::match_default : boost::match_prev_avail, begin)) {
            auto &row = found.emplace_back();
            for (size_t n = 0; n < m.size(); ++n)
                row.emplace_back(m[n].matched ? static_cast<int>(m[n].first - begin) : 0,
                    m[n].matched ? static_cast<int>(m[n].length()) : 0, m[n].matched);
            if (m[0].length() == 0)
                break;
            from = m[0].second;
        }
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return found;
}

TEST(Pattern, NeverCompiledOrEmptySubjectFindsNothing)
{
    Pattern never;
    EXPECT_TRUE(never.SearchAll("abc").empty());
    Pattern p;
    ASSERT_TRUE(p.Compile("a"));
    EXPECT_TRUE(p.SearchAll("").empty());
}

TEST(Pattern, FailedCompileKeepsThePreviousPattern)
{
    Pattern p;
    EXPECT_FALSE(p.Compile("(unclosed"));
    EXPECT_TRUE(p.SearchAll("unclosed").empty());
    ASSERT_TRUE(p.Compile("b+"));
    EXPECT_FALSE(p.Compile("[z"));
    // The failed "[z" left "b+" in place, which finds "bb" and the lone "b" in "abbcb".
    EXPECT_EQ(Group(p, "abbcb", 0), (std::vector<Text> {"bb", "b"}));
}

TEST(Pattern, OffsetsAndGroupsThatTookNoPart)
{
    Pattern p;
    ASSERT_TRUE(p.Compile("a(x)?"));
    const Text subject = "zaxa";
    const auto matches = p.SearchAll(subject);
    // In "zaxa" the first match covers "ax" at 1, with its group at 2. The second is the final "a"
    // at 3, whose group took no part, so its text and that of the absent group 7 are empty.
    EXPECT_EQ(
        Offsets(matches), (Found {{{1, 2, true}, {2, 1, true}}, {{3, 1, true}, {0, 0, false}}}));
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(SubmatchText(matches[0], subject, 1), "x");
    EXPECT_EQ(SubmatchText(matches[1], subject, 1), "");
    EXPECT_EQ(SubmatchText(matches[1], subject, 0), "a");
    EXPECT_EQ(SubmatchText(matches[1], subject, 7), "");
}

TEST(Pattern, MatchesNeverOverlap)
{
    Pattern p;
    ASSERT_TRUE(p.Compile("aba"));
    // Matches come at 0 and 4: the search resumes where the last match ended, at 3, so the "aba"
    // starting at 2 is never reported.
    EXPECT_EQ(Group(p, "ababababa", 0), (std::vector<Text> {"aba", "aba"}));
}

TEST(Pattern, LazyDotCrossesLineBreaks)
{
    Pattern p;
    ASSERT_TRUE(p.Compile("href=\"(.*?)\" end"));
    EXPECT_EQ(
        Group(p, "href=\"a\r\nb\" end href=\"c\" end", 1), (std::vector<Text> {"a\r\nb", "c"}));
}

TEST(Pattern, CaseIgnoredOnlyWhenAsked)
{
    Pattern exact;
    ASSERT_TRUE(exact.Compile("<A HREF=\"(.*?)\">"));
    const Text page = "<a href=\"x\"><A HREF=\"y\">";
    EXPECT_EQ(Group(exact, page, 1), (std::vector<Text> {"y"}));
    Pattern anyCase;
    ASSERT_TRUE(anyCase.Compile("<A HREF=\"(.*?)\">", false));
    EXPECT_EQ(Group(anyCase, page, 1), (std::vector<Text> {"x", "y"}));
}

TEST(Pattern, BytesAreCharacters)
{
    Pattern p;
    ASSERT_TRUE(p.Compile("\xD6(.)"));
    // The lead byte 0xD6 is a character of its own, so (.) takes the single byte 0xD0 after it;
    // the last 0xD6 has nothing after it and gives no match.
    EXPECT_EQ(Group(p, "a\xD6\xD0\xD6", 1), (std::vector<Text> {"\xD0"}));
}

TEST(Pattern, EmptyMatchEndsTheSearch)
{
    Pattern p;
    ASSERT_TRUE(p.Compile("x*"));
    EXPECT_EQ(Offsets(p.SearchAll("ab")), (Found {{{0, 0, true}}}));
    // In "xxab" the empty match at 2 ends the search, so nothing after it is tried.
    EXPECT_EQ(Offsets(p.SearchAll("xxab")), (Found {{{0, 2, true}}, {{2, 0, true}}}));
}

TEST(Pattern, EngineGivingUpKeepsEarlierMatches)
{
    Pattern p;
    // Exponential backtracking on the run of x without a y; the empty group at the end keeps
    // the whole subject in the search.
    ASSERT_TRUE(p.Compile("(x+x+)+y(?:)"));
    const Text subject = "xxy" + Text(64, 'x');
    EXPECT_EQ(Group(p, subject, 0), (std::vector<Text> {"xxy"}));
}

// A page of result links among other links, with more other links after the last result.
Text ResultPage(const Text &resultClass)
{
    Text page = "<html>\r\n";
    // i % 4 == 1 holds for i = 1, 5, ..., 29, so the page has eight result links with ids 1001 to
    // 1029, each followed by an image line.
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

struct TailCase
{
    const char *name;
    Text pattern;
    bool caseSensitive;
    Text page;
};

class TailCut : public testing::TestWithParam<TailCase>
{ };

// Shortcuts must give the offsets of the engine's search over the whole page.
TEST_P(TailCut, SameMatchesAsTheWholeSearch)
{
    const TailCase &c = GetParam();
    Pattern cut;
    ASSERT_TRUE(cut.Compile(c.pattern, c.caseSensitive));
    const auto expected = PlainSearch(c.pattern, c.caseSensitive, c.page);
    // A case the engine itself gives up on fails here rather than passing unchecked.
    ASSERT_TRUE(expected);
    EXPECT_EQ(Offsets(cut.SearchAll(c.page)), *expected);
}

const Text kTaobao = "href=\"(.*?)\" target=\"_blank\" class=\"EventCanSelect\"";
const Text kPaipai = "photo\" onmouseover=\"PP.goodsListProcess.zoomImg\\(this,'([A-Z0-9]+)','";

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
        TailCase {"BufferEndEscape", "html>\\'", true, ResultPage("x")},
        TailCase {"FriendLinks", "(http://.*?\\.example)\"  target=\"_blank\">(.*?)</a>", false,
            "<A HREF=\"HTTP://a.example\" target=\"_blank\">a</a>\n<img src=\"http://i.png\">"
            "<a href=\"http://b.EXAMPLE\"  TARGET=\"_blank\">b\r\n<b>c</b></a>"
            "<a href=\"http://c.example\"  target=\"_blank\">c"}),
    [](const auto &info) { return info.param.name; });

TEST(Pattern, PossessiveBeforeTheTailFindsNoMatchTheWholeSearchLacks)
{
    // The optional group takes "xy" and gives nothing back, so no "x" is left for the tail.
    for (const Text pattern : {"(?:xy)?+x", "(?:xy)*+x", "(?:xy)++x", "(?:xy){0,2}+x"}) {
        Pattern p;
        ASSERT_TRUE(p.Compile(pattern));
        EXPECT_TRUE(p.SearchAll("xy").empty()) << pattern;
    }
}

// Small random patterns over a three-letter alphabet, rich in what shortcuts must respect:
// lazy runs between literals, groups, alternatives, atomic groups and every kind of quantifier.
class PatternMaker
{
public:
    explicit PatternMaker(unsigned seed)
        : m_random(seed)
    { }

    // Half of them end in a literal, the tail that shortcuts look for.
    Text Make()
    {
        static const char *const kTails[] = {"x", "y", "xy", "X"};
        // A sequence of one to four pieces, then, with even odds, one of the literal tails.
        return Sequence(0) + (Coin() ? kTails[Pick(std::size(kTails))] : "");
    }

    Text Subject()
    {
        // x and y each make up three of the ten bytes, so they turn up most often.
        static const char kBytes[] = "xyxyxyzX.\n";
        Text s;
        for (int n = 1 + Pick(14); n-- > 0;) // an empty subject is never searched
            s += kBytes[Pick(sizeof kBytes - 1)];
        return s;
    }

    bool Coin() { return Pick(2) == 0; }

private:
    int Pick(size_t n) { return static_cast<int>(m_random() % n); }

    Text Sequence(int depth)
    {
        Text s;
        for (int n = 1 + Pick(4); n-- > 0;)
            s += Piece(depth);
        return s;
    }

    Text Piece(int depth)
    {
        static const char *const kAtoms[] = {"x", "y", "z", "X", "xy", ".", "[xy]", "\\.", ".*?"};
        static const char *const kQuantifiers[] = {"?", "*", "+", "{1,2}", "{2}", "{0,1}"};
        Text atom;
        // Below depth 2, one piece in four is a capturing, non-capturing or atomic group, with an
        // alternative one time in three; at depth 2 pieces are always atoms.
        if (depth < 2 && Pick(4) == 0) {
            static const char *const kOpen[] = {"(", "(?:", "(?>"};
            atom = kOpen[Pick(3)] + Sequence(depth + 1);
            if (Pick(3) == 0)
                atom += "|" + Sequence(depth + 1);
            atom += ")";
        } else {
            atom = kAtoms[Pick(std::size(kAtoms))];
        }
        // Two pieces in three stay unquantified, and a lazy run never takes a quantifier; the rest
        // get one of six quantifiers in greedy, lazy or possessive form.
        if (atom == ".*?" || Pick(3) != 0)
            return atom;
        static const char *const kModes[] = {"", "?", "+"}; // greedy, lazy, possessive
        return atom + kQuantifiers[Pick(std::size(kQuantifiers))] + kModes[Pick(3)];
    }

    std::mt19937 m_random;
};

TEST(Pattern, SearchAllAgreesWithThePlainSearchOnRandomPatterns)
{
    // A fixed seed gives the same 3000 patterns and the same subjects on every run.
    PatternMaker maker(20240611);
    for (int n = 0; n < 3000; ++n) {
        const Text pattern = maker.Make();
        const bool caseSensitive = maker.Coin();
        Pattern p;
        ASSERT_TRUE(p.Compile(pattern, caseSensitive)) << pattern;
        for (int k = 0; k < 8; ++k) {
            const Text subject = maker.Subject();
            const auto expected = PlainSearch(pattern, caseSensitive, subject);
            // Subjects the engine gives up on are skipped, because there is nothing to compare
            // with.
            if (!expected)
                continue;
            ASSERT_EQ(Offsets(p.SearchAll(subject)), *expected)
                << "pattern " << pattern << (caseSensitive ? "" : " ignoring case")
                << ", subject \"" << subject << '"';
        }
    }
}

} // namespace
} // namespace tallyra
