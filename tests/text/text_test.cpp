/*
 * Tests the byte-counted text helpers through gtest suites, each a table of named cases fed to one
 * TEST_P, with the case's `name` becoming the test name. The cases mix ASCII with two-byte
 * characters. They pin down that cutting counts raw bytes and can halve a character. Find,
 * replace, split and GBK trimming instead step over a lead byte together with its trail byte, and
 * a zero byte after a lead byte ends a search or split early.
 */
#include "support/case_names.h"
#include "text/text.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using tallyra::test::PrintTo;

// "中" in GBK is D6 D0; "/" is 2F. The character B0 2F has a second byte equal to "/".
const Text kSlashInside = "\xB0/";

// One cut: `op` applied to `t`, `a` and `b`. Left and Right read `a` as a byte count and ignore
// `b`. TextMid reads `a` as a 1-based start byte and `b` as a count.
struct CutCase
{
    const char *name;
    // Has TextMid's own signature, so TextLeft and TextRight need the wrappers below to fit in the
    // same table.
    Text (*op)(const Text &, int, int);
    Text t;
    int a;
    int b;
    Text expected;
};

class Cut : public testing::TestWithParam<CutCase>
{ };

TEST_P(Cut, CountsBytes)
{
    const CutCase &c = GetParam();
    // Compares whole Text values, so the test checks the exact bytes kept, including a half
    // character.
    EXPECT_EQ(c.op(c.t, c.a, c.b), c.expected);
}

// Drops the unused third argument so TextLeft fits the `op` slot; cases pass 0 for it.
Text Left(const Text &t, int n, int)
{
    return TextLeft(t, n);
}
// Same adapter for TextRight.
Text Right(const Text &t, int n, int)
{
    return TextRight(t, n);
}

// LeftHalvesACharacter shows that counts are bytes: "a" plus a two-byte character cut at 2 keeps
// "a" and the lead byte only. A negative count behaves like zero. TextMid("abcdef", 2, 3) starts
// at byte 2 and gives "bcd". Start 5 with count 9 runs off the end and keeps "ef". Position 0 is
// not a valid 1-based start and yields empty.
INSTANTIATE_TEST_SUITE_P(Text, Cut,
    testing::Values(CutCase {"LeftSome", Left, "abcdef", 2, 0, "ab"},
        CutCase {"LeftBeyond", Left, "abc", 9, 0, "abc"},
        CutCase {"LeftZero", Left, "abc", 0, 0, ""},
        CutCase {"LeftNegative", Left, "abc", -1, 0, ""},
        CutCase {"LeftHalvesACharacter", Left, "a\xD6\xD0", 2, 0, "a\xD6"},
        CutCase {"RightSome", Right, "abcdef", 2, 0, "ef"},
        CutCase {"RightBeyond", Right, "abc", 9, 0, "abc"},
        CutCase {"RightZero", Right, "abc", 0, 0, ""},
        CutCase {"MidMiddle", TextMid, "abcdef", 2, 3, "bcd"},
        CutCase {"MidRunsOffTheEnd", TextMid, "abcdef", 5, 9, "ef"},
        CutCase {"MidPositionZero", TextMid, "abc", 0, 2, ""},
        CutCase {"MidPositionPastEnd", TextMid, "abc", 4, 1, ""},
        CutCase {"MidLastByte", TextMid, "abc", 3, 1, "c"},
        CutCase {"MidNoCount", TextMid, "abc", 1, 0, ""}),
    [](const auto &info) { return info.param.name; });

// One search run both ways: forward with TextFind and backward with TextFindLast. Positions are
// 1-based, and -1 means not found.
struct FindCase
{
    const char *name;
    Text t;
    Text sub;
    std::optional<int> start; // TextFind: start byte (1 when absent)
    int first; // TextFind
    int last; // TextFindLast with the same start as its bound
};

class Find : public testing::TestWithParam<FindCase>
{ };

TEST_P(Find, FirstAndLast)
{
    const FindCase &c = GetParam();
    EXPECT_EQ(TextFind(c.t, c.sub, c.start.value_or(1)), c.first);
    // The optional is passed through unchanged, so an absent start lets TextFindLast search the
    // whole text.
    EXPECT_EQ(TextFindLast(c.t, c.sub, c.start), c.last);
}

// Matches must lie wholly before the bound. With start 4 in "a/b/c/", the "/" at 4 is skipped and
// the last match is 2. A trail byte never matches ("/" inside kSlashInside gives -1), but the lead
// byte itself does. A start that lands on a trail byte scans from there and finds 2. An empty sub
// is found at 1, yet start 9 makes the forward result -1.
INSTANTIATE_TEST_SUITE_P(Text, Find,
    testing::Values(FindCase {"Plain", "a/b/c", "/", std::nullopt, 2, 4},
        FindCase {"Missing", "abc", "x", std::nullopt, -1, -1},
        FindCase {"CaseCounts", "abc", "B", std::nullopt, -1, -1},
        FindCase {"FromStart", "a/b/c/", "/", 3, 4, 2},
        FindCase {"StartOnTheMatch", "a/b/c/", "/", 4, 4, 2},
        FindCase {"StartBeforeText", "/a", "/", -5, 1, -1},
        FindCase {"StartPastEnd", "a/", "/", 3, -1, 2},
        FindCase {"LastMustFitBeforeStart", "abab", "ab", 3, 3, 1},
        FindCase {"SecondByteOfCharacter", kSlashInside, "/", std::nullopt, -1, -1},
        FindCase {"AfterACharacter", kSlashInside + "/", "/", std::nullopt, 3, 3},
        FindCase {"LeadByteItselfFound", "a\xD6\xD0", "\xD6", std::nullopt, 2, 2},
        FindCase {"StartInsideCharacterScansFromThere", kSlashInside, "/", 2, 2, -1},
        FindCase {"ZeroAfterLeadByteEndsScan", Text("\xB0\0/", 3), "/", std::nullopt, -1, -1},
        FindCase {"EmptySub", "abc", "", std::nullopt, 1, 1},
        FindCase {"EmptySubEmptyRegion", "abc", "", 9, -1, 1},
        FindCase {"EmptyText", "", "a", std::nullopt, -1, -1}),
    [](const auto &info) { return info.param.name; });

// One replacement of every `oldText` in `t` by `newText`.
struct ReplaceCase
{
    const char *name;
    Text t;
    Text oldText;
    Text newText;
    Text expected;
};

class Replace : public testing::TestWithParam<ReplaceCase>
{ };

TEST_P(Replace, Replaces)
{
    const ReplaceCase &c = GetParam();
    EXPECT_EQ(TextReplace(c.t, c.oldText, c.newText), c.expected);
}

// Replacement goes left to right without overlap, so "aaa" with "aa" becomes "ba". Inserted text
// is not rescanned: "a" to "aa" stops at "aa". An empty old text leaves the input as it is. Only
// the standalone "/" after kSlashInside is replaced.
INSTANTIATE_TEST_SUITE_P(Text, Replace,
    testing::Values(ReplaceCase {"Every", "a-b-c", "-", "+", "a+b+c"},
        ReplaceCase {"NoOverlap", "aaa", "aa", "b", "ba"},
        ReplaceCase {"NewContainsOld", "a", "a", "aa", "aa"},
        ReplaceCase {"Remove", "a--b", "-", "", "ab"},
        ReplaceCase {"NotInsideCharacter", kSlashInside + "/", "/", "|", kSlashInside + "|"},
        ReplaceCase {"EmptyOld", "abc", "", "x", "abc"},
        ReplaceCase {"EmptyText", "", "a", "x", ""}),
    [](const auto &info) { return info.param.name; });

// One split of `t` at each `delimiter`; `expected` is the exact list of pieces.
struct SplitCase
{
    const char *name;
    Text t;
    Text delimiter;
    std::vector<Text> expected;
};

class Split : public testing::TestWithParam<SplitCase>
{ };

TEST_P(Split, Pieces)
{
    const SplitCase &c = GetParam();
    EXPECT_EQ(TextSplit(c.t, c.delimiter), c.expected);
}

// A leading delimiter gives an empty first piece, but a trailing one adds no empty last piece.
// Empty text gives no pieces, and an empty delimiter keeps the whole text as one piece. In
// "\xB0&&x" the first "&" is a trail byte, so only the second splits. After a zero that follows a
// lead byte, splitting stops and the rest stays one piece.
INSTANTIATE_TEST_SUITE_P(Text, Split,
    testing::Values(SplitCase {"EmptyPieceBetween", "a&&b", "&", {"a", "", "b"}},
        SplitCase {"LeadingDelimiter", "&a", "&", {"", "a"}},
        SplitCase {"TrailingDelimiter", "a&", "&", {"a"}},
        SplitCase {"LongerDelimiter", "a<>b<>c", "<>", {"a", "b", "c"}},
        SplitCase {"EmptyText", "", "&", {}}, SplitCase {"EmptyDelimiter", "a&b", "", {"a&b"}},
        SplitCase {"NotInsideCharacter", "\xB0&&x", "&", {"\xB0&", "x"}},
        SplitCase {
            "ZeroAfterLeadByteEndsSplit", Text("a&\xB0\0&x", 6), "&", {"a", Text("\xB0\0&x", 4)}}),
    [](const auto &info) { return info.param.name; });

// Bytes become Text up to but not including the first zero byte. Bytes above 0x7F pass through
// unchanged, and a leading zero gives empty text.
TEST(BytesToText, StopsAtFirstZeroByte)
{
    EXPECT_EQ(BytesToText(Bytes("ab\0cd", 5)), "ab");
    EXPECT_EQ(BytesToText(Bytes("\xD6\xD0z")), "\xD6\xD0z");
    EXPECT_EQ(BytesToText(Bytes("\0x", 2)), "");
}

} // namespace
// One trim of `text` under `rule`; `expected` is what remains after blanks are cut from both ends.
struct TrimCase
{
    const char *name;
    std::string text;
    TrimRule rule;
    std::string expected;
};

class TrimText : public testing::TestWithParam<TrimCase>
{ };

TEST_P(TrimText, CutsBlanksAtBothEnds)
{
    const TrimCase &c = GetParam();
    // Under GbkCharacters, " a\xB0 " keeps its last space as the trail byte, while a zero after
    // the lead byte ends the character so the space is cut. ByteByByte and LineBlanks cut a space
    // after a lead byte. LineBlanks cuts "\r\n" but keeps "\v" and "\f". Text made only of blanks
    // trims to empty.
    EXPECT_EQ(Trim(c.text, c.rule), c.expected);
}

// A blank after a GBK lead byte is the character's trail byte in the profile's GBK rule
// only; vertical tab and form feed are blanks everywhere but in tallyra.conf.
INSTANTIATE_TEST_SUITE_P(Text, TrimText,
    testing::Values(
        TrimCase {"GbkKeepsBlankAfterLeadByte", " a\xB0 ", TrimRule::GbkCharacters, "a\xB0 "},
        TrimCase {
            "GbkCutsBlankAfterWholeCharacter", "\xB0\xA1 \t", TrimRule::GbkCharacters, "\xB0\xA1"},
        TrimCase {"GbkCutsBlankAfterLeadAndZero", std::string("\xB0\0 ", 3),
            TrimRule::GbkCharacters, std::string("\xB0\0", 2)},
        TrimCase {"ByteByByteCutsBlankAfterLeadByte", "\xB0 \v\f", TrimRule::ByteByByte, "\xB0"},
        TrimCase {
            "LineBlanksKeepVerticalTabAndFormFeed", " \va\f\r\n", TrimRule::LineBlanks, "\va\f"},
        TrimCase {"LineBlanksCutBlankAfterLeadByte", "\t\xB0 ", TrimRule::LineBlanks, "\xB0"},
        TrimCase {"OnlyBlanks", " \t ", TrimRule::GbkCharacters, ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace tallyra
