/*
 * Checks the address helpers on raw bytes: the bytes UrlEncode leaves alone, how QueryValue picks
 * a value, which occurrence each marker function takes, and what every TextBetween mode returns.
 */
#include "support/case_names.h"
#include "text/address.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using tallyra::test::PrintTo;

TEST(UrlEncode, KeepsExactlyTheSixtyEightBytes)
{
    const Text kept = "*,-.0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    ASSERT_EQ(kept.size(), 68u);
    Text all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    // With 188 bytes escaped, the result is 68 + 188 * 3 = 632 characters long.
    const Text encoded = UrlEncode(all);
    // Every other byte takes three characters.
    EXPECT_EQ(encoded.size(), 68u + (256u - 68u) * 3u);
    EXPECT_EQ(UrlEncode(kept), kept);
}

struct EncodeCase
{
    const char *name;
    Text keyword;
    Text expected;
};

class Encode : public testing::TestWithParam<EncodeCase>
{ };

TEST_P(Encode, ByteByByte)
{
    EXPECT_EQ(UrlEncode(GetParam().keyword), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(UrlEncode, Encode,
    testing::Values(EncodeCase {"SpacePlusSlash", "a b+c/d", "a%20b%2Bc%2Fd"},
        EncodeCase {"LowAndHighBytes", "\x09\xFF", "%09%FF"},
        EncodeCase {"LeadingZeroDigit", "\n", "%0A"},
        EncodeCase {"GbkCharacterBytesAlone", "\xD6\xD0", "%D6%D0"},
        EncodeCase {"Punctuation", "~!()':?=&[]^`%", "%7E%21%28%29%27%3A%3F%3D%26%5B%5D%5E%60%25"},
        EncodeCase {"Empty", "", ""}),
    [](const auto &info) { return info.param.name; });

struct QueryCase
{
    const char *name;
    Text address;
    Text key;
    Text expected;
};

class Query : public testing::TestWithParam<QueryCase>
{ };

TEST_P(Query, Value)
{
    EXPECT_EQ(QueryValue(GetParam().address, GetParam().key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(QueryValue, Query,
    testing::Values(QueryCase {"Found", "x.htm?a=1&id=42&b=2", "id", "42"},
        QueryCase {"CaseCounts", "x.htm?a=1&id=42&b=2", "ID", ""},
        QueryCase {"EmptyValueIsOnePart", "x.htm?id=", "id", ""},
        QueryCase {"ThreePartsPassedOver", "x.htm?id=1=2&id=3", "id", "3"},
        QueryCase {"AfterLastQuestionMark", "x.htm?q=1?id=7", "id", "7"},
        QueryCase {"BeforeLastQuestionMarkIgnored", "x.htm?id=7?q=1", "id", ""},
        QueryCase {"NoQuery", "x.htm", "id", ""},
        QueryCase {"NothingDecoded", "x.htm?id=%41#top", "id", "%41#top"}),
    [](const auto &info) { return info.param.name; });

TEST(Markers, AfterAndBeforeRunInOppositeSenses)
{
    // With false, TextAfterMarker takes the last marker and TextBeforeMarker the first; with true,
    // each takes the other one. A missing marker gives an empty text.
    EXPECT_EQ(TextAfterMarker("a?b?c", "?", false), "c");
    EXPECT_EQ(TextAfterMarker("a?b?c", "?", true), "b?c");
    EXPECT_EQ(TextAfterMarker("abc?", "?", false), "");
    EXPECT_EQ(TextAfterMarker("abc", "?", false), "");
    EXPECT_EQ(TextBeforeMarker("a/b/", "/", true), "a/b");
    EXPECT_EQ(TextBeforeMarker("a/b/", "/", false), "a");
    EXPECT_EQ(TextBeforeMarker("/a", "/", false), "");
    EXPECT_EQ(TextBeforeMarker("ab", "/", true), "");
    // A marker byte inside a two-byte character is not the marker.
    EXPECT_EQ(TextAfterMarker("x/\xB0/", "/", false), "\xB0/");
}

struct BetweenCase
{
    const char *name;
    Text t;
    Text open;
    Text close;
    // Held as an int so that cases can also pass -1 and 5, and both of those give an empty text.
    int mode;
    Text expected;
};

class Between : public testing::TestWithParam<BetweenCase>
{ };

TEST_P(Between, Span)
{
    const BetweenCase &c = GetParam();
    EXPECT_EQ(TextBetween(c.t, c.open, c.close, static_cast<BetweenMode>(c.mode)), c.expected);
}

const Text kTwo = "<b>x</b><b>y</b>";

INSTANTIATE_TEST_SUITE_P(TextBetween, Between,
    testing::Values(BetweenCase {"Mode0FirstOpenToLastClose", kTwo, "<b>", "</b>", 0, "x</b><b>y"},
        BetweenCase {"Mode1FirstOpenToNextClose", kTwo, "<b>", "</b>", 1, "x"},
        BetweenCase {"Mode2LastPair", kTwo, "<b>", "</b>", 2, "y"},
        BetweenCase {"Mode3LastOpenToNextClose", kTwo, "<b>", "</b>", 3, "y"},
        BetweenCase {"Mode4LastPairByCutting", kTwo, "<b>", "</b>", 4, "y"},
        BetweenCase {"Mode0CloseInsideOpen", "<ab>", "<ab>", "b>", 0, ""},
        BetweenCase {"Mode1CloseMustFollowOpen", "]x[y]", "[", "]", 1, "y"},
        BetweenCase {"Mode2OpenMustEndBeforeClose", "[a[]", "[]", "]", 2, ""},
        BetweenCase {"Mode3NoCloseAfterLastOpen", "[a][b", "[", "]", 3, ""},
        BetweenCase {"OpenMissing", kTwo, "<i>", "</b>", 1, ""},
        BetweenCase {"CloseMissing", kTwo, "<b>", "</i>", 0, ""},
        BetweenCase {"EmptyBetween", "<b></b>", "<b>", "</b>", 1, ""},
        BetweenCase {"ModeOutOfRange", kTwo, "<b>", "</b>", 5, ""},
        BetweenCase {"NegativeMode", kTwo, "<b>", "</b>", -1, ""}),
    [](const auto &info) { return info.param.name; });

} // namespace
} // namespace tallyra
