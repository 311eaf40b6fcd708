// Every sentence tallyra-cli prints follows the locale: English under C, Chinese under zh_*;
// the lists' own cell texts and marks stay as they are in both.
#include "cli_process.h"
#include "market_sim.h"
#include "support/case_names.h"
#include "support/gbk.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace tallyra {
namespace {

using marketsim::Market;
using test::PrintTo;
using test::RunCli;

// Which state SetUp leaves in the temporary folder before the case's command runs; None leaves
// only the config file, and UnknownItem gets only the common one-row Taobao list written at the
// end of SetUp.
enum class Given {
    None,
    UnknownItem,
    ItemCodeNotTaken,
    OneRankRun,
    TaobaoImport,
    BadPageCount,
    CaptchaEverywhere,
    OneForbiddenRun,
};
enum class Stream { Out, Err };

// One row of the table: the command, its precondition, the stream to search and one fragment per
// locale; name becomes the test's suffix through the lambda at the end of the instantiation.
struct LocaleCase
{
    std::string name;
    // An element that is exactly "SHOP" is swapped by Run for the address of a Taobao shop the
    // simulator knows as "gone".
    std::vector<std::string> args;
    Given given;
    Stream stream;
    // Expected under LANG=C; the test also requires it to be absent from the Chinese output, so it
    // must contain something only the English sentence has.
    std::string english;
    // Expected under zh_CN.UTF-8 and required to be absent from the English output; cell texts
    // such as 不在1页内 may appear in both fragments as long as the whole fragment differs.
    std::string chinese;
};

class CliLocale : public ::testing::TestWithParam<LocaleCase>
{
protected:
    // Starts the simulated market and writes a config that points at it, then prepares files per
    // Given. TaobaoImport, CaptchaEverywhere and ItemCodeNotTaken return early; BadPageCount and
    // OneForbiddenRun fall through, so they also get the common Taobao list, and OneForbiddenRun
    // also gets a recorded run.
    void SetUp() override
    {
        // A fatal assertion in SetUp stops the test before its body runs, so no case runs against
        // a server that did not start.
        ASSERT_TRUE(server.Start());
        test::WriteFileBytes(
            dir.Path() / "tallyra.conf", server.ConfigLines() + "FetchTries = 2\n");
        const Given given = GetParam().given;
        if (given == Given::None)
            return;
        if (given == Given::TaobaoImport) {
            // A Taobao item address fed to a Paipai import, so the import finds no item code of
            // the Paipai kind.
            test::WriteFileBytes(
                dir.Path() / "in.csv", "kw," + server.ItemAddress(Market::Taobao, "7") + "\n");
            return;
        }
        // The combo box value abc is what the BadPageCount message quotes. No return follows: the
        // one-row Taobao list below is written too, so rank taobao has a row and gets as far as
        // reading the page count.
        if (given == Given::BadPageCount)
            test::WriteFileBytes(dir.Path() / "排名.txt", test::Gbk("[组合框]\r\n组合框1=abc\r\n"));
        // Three rows whose pages are all captchas: the run gives the host up.
        if (given == Given::CaptchaEverywhere) {
            std::vector<std::vector<std::string>> rows;
            // Each literal is copied into a string so it can be passed as a keyword; rows.size()
            // before each push gives the ids 0, 1 and 2.
            for (const std::string kw : {"a", "b", "c"}) {
                server.SetFault(Market::Taobao, kw, 0, marketsim::Fault::Captcha);
                // A list row: id, keyword, item address and three empty cells, the same shape as
                // the rows written below.
                rows.push_back({std::to_string(rows.size()), kw,
                    server.ItemAddress(Market::Taobao, "777"), "", "", ""});
            }
            test::WriteFileBytes(dir.Path() / "淘宝排名.txt", test::GbkListBytes(rows));
            return;
        }
        // No return here: the fault is set first, then the common list is written and the rank run
        // below must end with status 3, leaving history a check whose cause is the 403.
        if (given == Given::OneForbiddenRun)
            server.SetFault(Market::Taobao, "kw", 0, marketsim::Fault::Forbidden);
        // A Paipai address without an item code in capitals gives none.
        if (given == Given::ItemCodeNotTaken) {
            test::WriteFileBytes(dir.Path() / "拍拍排名.txt",
                test::GbkListBytes(
                    {{"0", "kw", server.ItemAddress(Market::Paipai, "lowercase"), "", "", ""}}));
            return;
        }
        // Reached by UnknownItem, BadPageCount, OneRankRun and OneForbiddenRun.
        test::WriteFileBytes(dir.Path() / "淘宝排名.txt",
            test::GbkListBytes(
                {{"0", "kw", server.ItemAddress(Market::Taobao, "777"), "", "", ""}}));
        if (given == Given::OneRankRun) {
            // Leaves one stored check, which the history cases (HistoryTable, NoKeptPage,
            // ItemsAbove) read.
            ASSERT_EQ(RunCli({"rank", "taobao", "--pages", "1"}, dir.Path()).status, 0);
        }
        if (given == Given::OneForbiddenRun) {
            ASSERT_EQ(RunCli({"rank", "taobao", "--pages", "1"}, dir.Path()).status, 3);
        }
    }

    // Runs the case's command in the folder with the given LANG and with HOME and XDG_CONFIG_HOME
    // inside the folder, and returns only the stream the case names.
    std::string Run(const std::string &lang)
    {
        std::vector<std::string> args = GetParam().args;
        std::ranges::replace(args, std::string("SHOP"), server.ShopAddress(Market::Taobao, "gone"));
        const auto r = RunCli(args, dir.Path(),
            {{"LANG", lang}, {"HOME", dir.Path().string()},
                {"XDG_CONFIG_HOME", (dir.Path() / "config").string()}});
        return GetParam().stream == Stream::Out ? r.out : r.err;
    }

    marketsim::Server server;
    test::TempDir dir;
};

// Both runs see the same SetUp state and run one after the other, so a command that changes the
// folder, such as ListAdd, runs a second time on the changed folder.
TEST_P(CliLocale, SentencesFollowTheLocale)
{
    const std::string english = Run("C");
    const std::string chinese = Run("zh_CN.UTF-8");

    // Each output is printed on failure to show what the command actually said.
    EXPECT_NE(english.find(GetParam().english), std::string::npos) << english;
    EXPECT_EQ(english.find(GetParam().chinese), std::string::npos) << english;
    EXPECT_NE(chinese.find(GetParam().chinese), std::string::npos) << chinese;
    EXPECT_EQ(chinese.find(GetParam().english), std::string::npos) << chinese;
}

// The lambda gives each instance its row's name, so a failure reads as, for example,
// Cli/CliLocale.SentencesFollowTheLocale/EmptyList.
INSTANTIATE_TEST_SUITE_P(Cli, CliLocale,
    ::testing::Values(LocaleCase {"EmptyList", {"rank", "taobao"}, Given::None, Stream::Err,
                          "Add a row to check first", "请先添加一条要检测的数据"},
        LocaleCase {"ItemCodeNotTaken", {"rank", "paipai", "--pages", "1"}, Given::ItemCodeNotTaken,
            Stream::Err, "The item code could not be taken from the address",
            "提取宝贝特征码失败："},
        LocaleCase {"ShopPageGone", {"links", "SHOP"}, Given::None, Stream::Err,
            "The shop page could not be opened", "无法打开店铺页面"},
        LocaleCase {"NoShopAddress", {"links", ""}, Given::None, Stream::Err,
            "Give the shop's address first", "请先添加店铺信息"},
        LocaleCase {"NoMusicAddress", {"code", "music", ""}, Given::None, Stream::Err,
            "The music address is empty", "音乐地址不能为空"},
        LocaleCase {"NoHoverText", {"code", "wangwang", "a", ""}, Given::None, Stream::Err,
            "The hover text is empty", "旺旺提示不能为空"},
        LocaleCase {"BadValue", {"rank", "taobao", "--pages=x"}, Given::None, Stream::Err,
            "--pages takes a number of at least 1, not 'x'",
            "--pages 的值应为不小于 1 的数，而不是 'x'"},
        LocaleCase {"UnknownOption", {"list", "taobao", "--fast"}, Given::None, Stream::Err,
            "unknown option --fast", "未知的选项 --fast"},
        LocaleCase {"HistoryTable", {"history", "rank"}, Given::OneRankRun, Stream::Out,
            "  not found  不在1页内  (1 pages, 默认, command line",
            "  未找到  不在1页内  （1 页，默认，命令行"},
        LocaleCase {"ListAdd", {"list", "taobao", "add", "裙", "http://127.0.0.1/item.htm?id=1"},
            Given::None, Stream::Out, "added row ", "已加入一行，id 为 "},
        LocaleCase {"ListAddWithoutItemCode", {"list", "taobao", "add", "裙", "abc"}, Given::None,
            Stream::Err, "a Taobao item address looks like", "淘宝的宝贝网址应像"},
        LocaleCase {"ImportOfAnotherMarketplace", {"list", "paipai", "import", "in.csv"},
            Given::TaobaoImport, Stream::Err, "identify no item on the paipai list",
            "列表上取不到宝贝特征码"},
        LocaleCase {"BadPageCount", {"rank", "taobao"}, Given::BadPageCount, Stream::Err,
            "the page count is no whole number from 1 up: abc", "页数不是从1起的整数：abc"},
        LocaleCase {"HostRefusing", {"rank", "taobao", "--pages", "1"}, Given::CaptchaEverywhere,
            Stream::Err, "refuses the requests", "拒绝了检测的请求"},
        LocaleCase {"HistoryCause", {"history", "rank"}, Given::OneForbiddenRun, Stream::Out,
            "(blocked: HTTP status 403)", "（访问受限: HTTP 状态 403）"},
        LocaleCase {"Probe", {"probe", "taobao", "kw"}, Given::None, Stream::Out,
            "kind:         results", "种类：        有结果"},
        LocaleCase {"NoKeptPage", {"history", "page", "999"}, Given::OneRankRun, Stream::Err,
            "no result page is kept for check 999", "没有保存检测的结果页，编号 999"},
        LocaleCase {"NoSchedules", {"schedule", "list"}, Given::None, Stream::Out, "No schedules.",
            "没有计划。"},
        LocaleCase {"ItemsAbove", {"history", "above", "taobao", "--keyword", "kw"},
            Given::OneRankRun, Stream::Out, "no earlier check with a list to compare with",
            "没有更早的带结果列表的检测可对比"},
        LocaleCase {"RivalWithoutCode",
            {"rival", "add", "taobao", "kw", "http://127.0.0.1/item.htm?id=1",
                "http://127.0.0.1/none"},
            Given::None, Stream::Err, "no item code of that marketplace in the rival address",
            "竞品地址中没有该市场的宝贝特征码"}),
    [](const auto &info) { return info.param.name; });

// The lists' own texts are data: the same in every language.
TEST(CliLocaleData, CellTextsAndMarksStayAsTheyAre)
{
    // Not a fixture: this test needs no Given, so it builds its own server, folder, config and
    // one-row list.
    marketsim::Server server;
    ASSERT_TRUE(server.Start());
    test::TempDir dir;
    test::WriteFileBytes(dir.Path() / "tallyra.conf", server.ConfigLines() + "FetchTries = 2\n");
    test::WriteFileBytes(dir.Path() / "淘宝排名.txt",
        test::GbkListBytes({{"0", "kw", server.ItemAddress(Market::Taobao, "777"), "", "", ""}}));
    const std::string mine = server.ShopAddress(Market::Taobao, "mine");
    const std::string gone = server.ShopAddress(Market::Taobao, "gone");
    // The shop "mine" lists one link, to the gone shop, with text "gone"; the links output must
    // end with that text and the unreachable mark 无法访问.
    server.AddShop(Market::Taobao, "mine", {{gone, "gone"}});

    // Only LANG changes between the two passes; every expectation in the loop is the same for
    // both.
    for (const char *lang : {"C", "zh_CN.UTF-8"}) {
        const auto rank = RunCli({"rank", "taobao", "--pages", "1"}, dir.Path(), {{"LANG", lang}});
        // Header and cell texts come from the list data, so they are Chinese under C too.
        EXPECT_NE(rank.out.find("关键字  网址"), std::string::npos) << lang << rank.out;
        EXPECT_NE(rank.out.find("  不在1页内"), std::string::npos) << lang << rank.out;
        const auto links = RunCli({"links", mine}, dir.Path(), {{"LANG", lang}});
        EXPECT_TRUE(links.out.ends_with("\tgone\t无法访问\n")) << lang << links.out;
    }
}

} // namespace
} // namespace tallyra
