/*
 * Tests the two HTML snippet generators: GenerateMusicCode puts an address into a looping
 * background-sound tag, and GenerateWangwangCode fills an account, hover text and style into a
 * link-and-picture template aimed at a given status host. Inputs are built as GBK with Gbk() and
 * compared byte for byte. The expected output shows that values go in raw, with no escaping of
 * quotes, ampersands or tags. An empty required input gives a message and empty code instead of
 * output.
 */
#include "codegen/codegen.h"
#include "support/gbk.h"

#include <gtest/gtest.h>

using namespace tallyra;
using test::Gbk;

namespace {

const Text kHost = "status.example";

TEST(MusicCode, FillsTheAddressAndNothingElse)
{
    // The address holds a space, a non-ASCII character, an ampersand and quotes, and each one
    // comes out unchanged.
    const GeneratedCode r = GenerateMusicCode(Gbk("http://m.example/歌 1.mp3?a=1&b=\"x\""));
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.code,
        Gbk("<bgsound balance=\"0\" src=\"http://m.example/歌 1.mp3?a=1&b=\"x\"\" volume=\"0\" "
            "loop=\"infinite\"></bgsound>"));
}

TEST(MusicCode, EmptyAddressGivesTheMessage)
{
    // Failure is reported through message, with empty code, rather than by throwing.
    const GeneratedCode r = GenerateMusicCode("");
    EXPECT_EQ(r.message, Gbk("音乐地址不能为空"));
    EXPECT_TRUE(r.code.empty());
}

// One row per style: the enum value and the text expected after s= in the picture address.
struct StyleCase
{
    const char *name;
    WangwangStyle style;
    const char *styleText; // what stands for s= in the picture's address
};

class WangwangStyles : public testing::TestWithParam<StyleCase>
{ };

TEST_P(WangwangStyles, FillsEveryPlaceholderRaw)
{
    const StyleCase c = GetParam();
    // The account and hover text carry quotes, ampersands and tags, which land raw in href, src
    // and alt.
    const GeneratedCode r
        = GenerateWangwangCode(Gbk("店主\"&1"), Gbk("有事<b>找我</b>"), c.style, kHost);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.code,
        Gbk(std::string("<a target=\"_blank\" href=\"http://status.example/msg.aw?v=2&uid=店主\"&1"
                        "&site=cntaobao&s=1&charset=utf-8\" ><img border=\"0\" "
                        "src=\"http://status.example/online.aw?v=2&uid=店主\"&1&site=cntaobao&s=")
            + c.styleText + "&charset=utf-8\" alt=\"有事<b>找我</b>\" /></a>"));
}

// With None the style placeholder is not replaced and stays in the output; the name generator
// gives each case a readable test name.
INSTANTIATE_TEST_SUITE_P(Styles, WangwangStyles,
    testing::Values(StyleCase {"First", WangwangStyle::First, "1"},
        StyleCase {"Second", WangwangStyle::Second, "2"},
        StyleCase {"NoneKeepsPlaceholder", WangwangStyle::None, "{风格}"}),
    [](const testing::TestParamInfo<StyleCase> &info) { return std::string(info.param.name); });

TEST(WangwangCode, EachStepWorksOnTheWholeTextSoFar)
{
    // The account's "{提示}" and "{风格}" are filled by the later steps; the hover text's
    // "{ww}" comes in after the account step and stays.
    const GeneratedCode r
        = GenerateWangwangCode(Gbk("a{提示}{风格}"), Gbk("h{ww}"), WangwangStyle::Second, kHost);
    ASSERT_TRUE(r.Ok());
    // The account goes in first, so its placeholders are filled by the hover and style steps:
    // "a{提示}{风格}" becomes "a" + "h{ww}" + "2", that is "ah{ww}2".
    EXPECT_EQ(r.code,
        Gbk("<a target=\"_blank\" href=\"http://status.example/msg.aw?v=2&uid=ah{ww}2"
            "&site=cntaobao&s=1&charset=utf-8\" ><img border=\"0\" "
            "src=\"http://status.example/online.aw?v=2&uid=ah{ww}2&site=cntaobao&s=2"
            "&charset=utf-8\" alt=\"h{ww}\" /></a>"));
}

struct MissingCase
{
    const char *name;
    const char *account;
    const char *hover;
    const char *message;
};

class WangwangMissing : public testing::TestWithParam<MissingCase>
{ };

TEST_P(WangwangMissing, ShowsTheFirstMissingInput)
{
    const MissingCase c = GetParam();
    const GeneratedCode r
        = GenerateWangwangCode(Gbk(c.account), Gbk(c.hover), WangwangStyle::First, kHost);
    EXPECT_EQ(r.message, Gbk(c.message));
    // Code is empty exactly when Ok() is false, so the blanks case, with an empty message, must
    // produce code.
    EXPECT_EQ(r.code.empty(), !r.Ok());
}

// The account is checked before the hover text, so with both empty only the account message shows;
// inputs of only blanks count as given.
INSTANTIATE_TEST_SUITE_P(Messages, WangwangMissing,
    testing::Values(MissingCase {"BothEmpty", "", "", "旺旺地址不能为空"},
        MissingCase {"AccountEmpty", "", "提示", "旺旺地址不能为空"},
        MissingCase {"HoverEmpty", "号", "", "旺旺提示不能为空"},
        MissingCase {"BlanksAreNotEmpty", " ", " ", ""}),
    [](const testing::TestParamInfo<MissingCase> &info) { return std::string(info.param.name); });

} // namespace
