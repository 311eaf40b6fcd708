/*
 * Checks the GBK and GB18030 conversions: known bytes for Chinese text, one question mark for each
 * character GBK cannot write, one replacement character for each bad byte when reading, which byte
 * strings IsUtf8 accepts, and round trips over random data.
 */
#include "support/case_names.h"
#include "text/gbk.h"

#include <gtest/gtest.h>
#include <random>

namespace tallyra {
namespace {

TEST(Gbk, ChineseTextHasItsGbkBytes)
{
    EXPECT_EQ(Utf8ToGbk("连衣裙"), "\xC1\xAC\xD2\xC2\xC8\xB9");
    EXPECT_EQ(Utf8ToGbk("≤≌≥"), "\xA1\xDC\xA1\xD5\xA1\xDD");
    EXPECT_EQ(Utf8ToGbk(""), "");
    // Each text holds only characters GBK has, so the trip back gives it unchanged.
    for (const std::string text : {"编辑框1", "不在10页内", "3页第12个", "http://a.b/?q=1"})
        EXPECT_EQ(GbkToUtf8(Utf8ToGbk(text)), text);
}

struct Case
{
    const char *name;
    std::string input;
    std::string expected;
};

using tallyra::test::PrintTo;
class Utf8ToGbkCases : public testing::TestWithParam<Case>
{ };

TEST_P(Utf8ToGbkCases, UnmappableOrBrokenInputBecomesQuestionMarks)
{
    EXPECT_EQ(Utf8ToGbk(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Gbk, Utf8ToGbkCases,
    testing::Values(Case {"emoji", "a😀b", "a?b"}, Case {"hangul", "한국连", "??\xC1\xAC"},
        Case {"invalid_byte",
            "a\xFF"
            "b",
            "a?b"},
        Case {"cut_at_end", "a\xE8\xBF", "a?"}, Case {"lone_continuation", "\x80x", "?x"},
        // GBK's own converters give the euro sign the lone byte 0x80, half a character.
        Case {"euro", "1€a€", "1?a?"}),
    [](const auto &info) { return std::string(info.param.name); });

class GbkToUtf8Cases : public testing::TestWithParam<Case>
{ };

TEST_P(GbkToUtf8Cases, InvalidGbkBecomesReplacementCharacters)
{
    EXPECT_EQ(GbkToUtf8(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Gbk, GbkToUtf8Cases,
    testing::Values(Case {"byte_80", "\x80", "\uFFFD"}, Case {"lead_at_end", "a\x81", "a\uFFFD"},
        Case {"lead_before_blank", "\x81 b", "\uFFFD b"},
        Case {"byte_ff_then_char", "\xFF\xC1\xAC", "\uFFFD连"},
        Case {"four_byte_form_cut_short", "\x81\x30\x81", "\uFFFD0\uFFFD"}),
    [](const auto &info) { return std::string(info.param.name); });

struct Utf8Case
{
    const char *name;
    std::string bytes;
    bool utf8;
};

class IsUtf8Cases : public testing::TestWithParam<Utf8Case>
{ };

TEST_P(IsUtf8Cases, OnlyWellFormedUtf8)
{
    EXPECT_EQ(IsUtf8(GetParam().bytes), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Gbk, IsUtf8Cases,
    testing::Values(Utf8Case {"ascii", "key = value\r\n", true},
        Utf8Case {"chinese_and_emoji", "连衣裙 😀 €", true},
        Utf8Case {"gbk_chinese", "\xC1\xAC\xD2\xC2\xC8\xB9", false},
        Utf8Case {"overlong_slash", "\xC0\xAF", false},
        Utf8Case {"overlong_three_bytes", "\xE0\x80\xAF", false},
        Utf8Case {"surrogate", "\xED\xA0\x80", false},
        Utf8Case {"beyond_10ffff", "\xF4\x90\x80\x80", false},
        Utf8Case {"cut_at_end", "a\xE8\xBF", false},
        Utf8Case {"bad_continuation", "\xE8\xBF\x41", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Gbk, Gb18030HoldsEveryCharacterAndEqualsGbkWhereGbkCan)
{
    const std::string any = "/tmp/한국😀连衣裙";
    // GbkToUtf8 also reads GB18030's four-byte forms, so characters that GBK lacks come back.
    EXPECT_EQ(GbkToUtf8(Utf8ToGb18030(any)), any);
    EXPECT_EQ(Utf8ToGb18030("排名.txt"), Utf8ToGbk("排名.txt"));
}

TEST(Gbk, RandomBytesDecodeToValidUtf8)
{
    // A fixed seed makes the random bytes the same on every run.
    std::mt19937 random(7);
    std::string bytes(1 << 20, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random());
    const std::string utf8 = GbkToUtf8(bytes);
    // Valid UTF-8 survives a lossless trip unchanged; anything broken would not.
    EXPECT_EQ(GbkToUtf8(Utf8ToGb18030(utf8)), utf8);
    // Broken UTF-8 in gives whole GBK characters out, never a stray byte.
    EXPECT_EQ(GbkToUtf8(Utf8ToGbk(bytes)).find("\uFFFD"), std::string::npos);
}

} // namespace
} // namespace tallyra
