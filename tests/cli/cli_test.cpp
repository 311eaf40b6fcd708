#include "cli/output/cli_output.h"
#include "cli_process.h"
#include "history/history_db.h"
#include "market_sim.h"
#include "net/raw_http_server.h"
#include "store/watch_list_file.h"
#include "support/case_names.h"
#include "support/gbk.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

namespace tallyra {
namespace {

using marketsim::Gbk;
using marketsim::Market;
using test::CliProcess;
using test::RunCli;

constexpr const char *kCode = "9723820700000000040100000C465B4E";
const std::string kPaipaiFile = "拍拍排名.txt";
const std::string kTaobaoFile = "淘宝排名.txt";
const std::string kHistoryFile = "排名历史.db";

// Rows given in UTF-8, stored in GBK as the window stores them.
Bytes ListBytes(const std::vector<std::vector<std::string>> &rows)
{
    return test::GbkListBytes(rows);
}

class CliTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        // A failed page gives up within milliseconds.
        test::WriteFileBytes(
            dir.Path() / "tallyra.conf", server.ConfigLines() + "FetchTries = 2\n");
    }

    std::filesystem::path File(const std::string &name) const { return dir.Path() / name; }

    // Names in the directory besides the ones the test wrote: a left-over temporary file
    // would show here.
    std::vector<std::string> DirectoryNames() const
    {
        std::vector<std::string> names;
        // The history belongs beside the lists.
        for (const auto &entry : std::filesystem::directory_iterator(dir.Path()))
            if (entry.path().filename() != kHistoryFile)
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    bool Requested(const std::string &target) const
    {
        const std::vector<std::string> all = server.Requests();
        return std::find(all.begin(), all.end(), target) != all.end();
    }

    marketsim::Server server;
    test::TempDir dir;
};

// The window's run shifts each row's history, writes a rank or the not-found text quoting
// the page count, and saves the list in the same format: the file must come out the same.
TEST_F(CliTest, RankRunWritesTheListAsTheWindowWould)
{
    server.PlaceItem(Market::Paipai, Gbk("连衣裙"), 2, 12, kCode);
    const std::string item = server.ItemAddress(Market::Paipai, kCode);
    const std::string noCode = server.ItemAddress(Market::Paipai, "lowercase");
    test::WriteFileBytes(File(kPaipaiFile),
        ListBytes({{"0", "连衣裙", item, "A", "B", "C"}, {"1", "abc", item, "x", "", ""},
            {"5", "abc", noCode, "", "", ""}}));

    const CliProcess::Result r = RunCli({"rank", "paipai", "--pages", "3", "--sort", "价格"},
        dir.Path(), {{"LANG", "zh_CN.UTF-8"}});

    EXPECT_EQ(r.status, 3) << r.err; // the item code of row 5 could not be taken
    EXPECT_EQ(test::ReadFileBytes(File(kPaipaiFile)),
        ListBytes(
            {{"0", "连衣裙", item, "2页第12个", "A", "B"}, {"1", "abc", item, "不在3页内", "x", ""},
                {"5", "abc", noCode, "提取宝贝特征码失败", "", ""}}));
    EXPECT_NE(r.err.find("提取宝贝特征码失败"), std::string::npos);
    EXPECT_TRUE(
        Requested("/cgi-bin/comm_search1?KeyWord=abc"
                  "&sClassid=0&shoptype=&searchType=0&PTAG=20084.2.2&OrderStyle=6&PageNum=3"));
    EXPECT_NE(r.out.find("上上次排名"), std::string::npos);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("2页第12个 +A"))) << r.out;
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string> {"tallyra.conf", kPaipaiFile}));
}

// The page count comes from the settings file as typed there, the sort from its caption,
// and every text of the JSON reads back, quotes and backslashes included.
TEST_F(CliTest, JsonOutputReadsBack)
{
    const std::string keyword = "裙 \"长\\款\"";
    server.PlaceItem(Market::Taobao, Gbk(keyword), 5, 3, "777");
    test::WriteFileBytes(
        File("排名.txt"), Gbk("[编辑框]\r\n编辑框1=x\r\n[组合框]\r\n组合框1=07\r\n"));
    test::WriteFileBytes(File(kTaobaoFile),
        ListBytes({{"0", keyword, server.ItemAddress(Market::Taobao, "777"), "", "", ""},
            {"1", "kw", server.ItemAddress(Market::Taobao, "888"), "1页第1个", "", ""}}));

    const CliProcess::Result r = RunCli({"rank", "taobao", "--sort", "销量", "--json"}, dir.Path());

    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["market"], "taobao");
    EXPECT_EQ(j["pages"], "07");
    EXPECT_EQ(j["sort"], "销量");
    ASSERT_EQ(j["rows"].size(), 2u);
    EXPECT_EQ(j["rows"][0]["keyword"], keyword);
    EXPECT_EQ(j["rows"][0]["rank"], "5页第3个");
    EXPECT_EQ(j["rows"][1]["rank"], "不在07页内");
    EXPECT_EQ(j["rows"][1]["lastRank"], "1页第1个");
    EXPECT_EQ(j["rows"][1]["rankBefore"], "");
    EXPECT_EQ(j["rows"][0]["outcome"], "found");
    EXPECT_EQ(j["rows"][1]["outcome"], "not found");
    EXPECT_TRUE(j["rows"][1]["cause"].is_null());
    EXPECT_TRUE(Requested("/search?q=kw&s=240&sort=sale-desc"));
    EXPECT_FALSE(Requested("/search?q=kw&s=280&sort=sale-desc"));
}

using tallyra::test::PrintTo;

struct StoredChoiceCase
{
    const char *name;
    Market market;
    std::string settings; // 排名.txt, UTF-8; empty: no such file
    std::vector<std::string> options;
    std::string sort; // as the report names it
    std::string pages;
    std::string pageOne; // the request for page 1
};

class CliStoredChoices : public CliTest, public ::testing::WithParamInterface<StoredChoiceCase>
{ };

// Without options the run takes the page count and the sort button the window restores from
// 排名.txt; options override them, and a count above the cap is the cap. The item stands on
// page 1, so the other pages are only counted.
TEST_P(CliStoredChoices, RankUsesTheStoredChoicesUnlessOverridden)
{
    const StoredChoiceCase &c = GetParam();
    const std::string id = c.market == Market::Paipai ? kCode : "777";
    server.PlaceItem(c.market, "kw", 1, 2, id);
    if (!c.settings.empty())
        test::WriteFileBytes(File("排名.txt"), Gbk(c.settings));
    test::WriteFileBytes(File(c.market == Market::Paipai ? kPaipaiFile : kTaobaoFile),
        ListBytes({{"0", "kw", server.ItemAddress(c.market, id), "", "", ""}}));
    std::vector<std::string> args {"rank", c.market == Market::Paipai ? "paipai" : "taobao"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("--json");

    const CliProcess::Result r = RunCli(args, dir.Path());

    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["sort"], c.sort);
    EXPECT_EQ(j["pages"], c.pages);
    EXPECT_EQ(j["rows"][0]["rank"], "1页第2个");
    EXPECT_TRUE(Requested(c.pageOne)) << c.pageOne;
}

const std::string kPaipaiPageOne
    = "/cgi-bin/comm_search1?KeyWord=kw&sClassid=0&shoptype=&searchType=0&PTAG=20084.2.2";
const std::string kTaobaoSales = "[单选框]\r\n默认1=假\r\n销量1=真\r\n";

INSTANTIATE_TEST_SUITE_P(Cli, CliStoredChoices,
    ::testing::Values(StoredChoiceCase {"no_settings", Market::Paipai, "", {}, "默认", "10",
                          kPaipaiPageOne + "&OrderStyle=77&PageNum=1"},
        StoredChoiceCase {"paipai_stored_popularity", Market::Paipai,
            "[单选框]\r\n默认=0\r\n人气=1\r\n价格=假\r\n", {}, "人气", "10",
            kPaipaiPageOne + "&OrderStyle=21&PageNum=1"},
        // The Paipai buttons of the other tab say nothing about Taobao's.
        StoredChoiceCase {"taobao_ignores_paipai_buttons", Market::Taobao,
            "[单选框]\r\n默认=假\r\n信用=真\r\n", {}, "默认", "10", "/search?q=kw&s=0"},
        StoredChoiceCase {"taobao_stored_sales", Market::Taobao, kTaobaoSales, {}, "销量", "10",
            "/search?q=kw&s=0&sort=sale-desc"},
        StoredChoiceCase {"sort_option_overrides", Market::Taobao, kTaobaoSales, {"--sort", "价格"},
            "价格", "10", "/search?q=kw&s=0&sort=price-asc"},
        StoredChoiceCase {"stored_count_above_the_cap", Market::Taobao,
            "[组合框]\r\n组合框1=10001\r\n", {}, "默认", "10000", "/search?q=kw&s=0"},
        StoredChoiceCase {"pages_option_above_the_cap", Market::Paipai, "", {"--pages", "20000"},
            "默认", "10000", kPaipaiPageOne + "&OrderStyle=77&PageNum=1"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CliOutput, CsvQuotesOnlyWhatNeedsIt)
{
    cli::RankReport report {"taobao", "2026-01-02 07:30:00", "10", "默认",
        {{"0", Gbk("a,\"b\""), "http://x/?a=1\r\nb", "", "", ""}}, {}};
    EXPECT_EQ(cli::FormatRankCsv(report, true),
        "time,market,id,keyword,address,rank,last_rank,rank_before,sort,pages,page,position,"
        "outcome,cause\r\n"
        "2026-01-02 07:30:00,taobao,0,\"a,\"\"b\"\"\",\"http://x/?a=1\r\nb\",,,,默认,10,,,,\r\n");
    EXPECT_EQ(cli::FormatRankCsv(report, false).substr(0, 4), "2026");
}

TEST_F(CliTest, LinksPrintEachRowWithItsMark)
{
    const std::string mine = server.ShopAddress(Market::Taobao, "mine");
    const std::string alpha = server.ShopAddress(Market::Taobao, "alpha");
    const std::string beta = server.ShopAddress(Market::Taobao, "beta");
    server.AddShop(Market::Taobao, "mine", {{alpha, Gbk("阿尔\n法")}, {beta, "beta"}});
    server.AddShop(Market::Taobao, "alpha", {}, {mine});
    server.AddShop(Market::Taobao, "beta", {});

    const CliProcess::Result r = RunCli({"links", mine}, dir.Path());

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0\t" + alpha + "\t阿尔 法\t√\n1\t" + beta + "\tbeta\t×\n");
}

TEST_F(CliTest, UnreachableShopPageFails)
{
    const CliProcess::Result r = RunCli({"links", server.ShopAddress(Market::Taobao, "gone")},
        dir.Path(), {{"LANG", "zh_CN.UTF-8"}});

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "无法打开店铺页面\n");
}

struct ProbeCase
{
    const char *name;
    marketsim::Fault fault; // of page 2 of the keyword "kw"
    int status;
    std::vector<std::string> lines; // each a piece of standard output
};

class CliProbe : public CliTest, public ::testing::WithParamInterface<ProbeCase>
{ };

// What one page is, as the ranking run would read it, with the item's place on it.
TEST_P(CliProbe, SaysWhatThePageIs)
{
    const ProbeCase &c = GetParam();
    server.PlaceItem(Market::Taobao, "kw", 2, 7, "777");
    server.SetFault(Market::Taobao, "kw", 2, c.fault);

    const CliProcess::Result r
        = RunCli({"probe", "taobao", "kw", server.ItemAddress(Market::Taobao, "777"), "--page=2"},
            dir.Path());

    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(
        r.out.find("address:      " + server.Origin() + "/search?q=kw&s=40"), std::string::npos)
        << r.out;
    for (const std::string &line : c.lines)
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cli, CliProbe,
    ::testing::Values(ProbeCase {"results", marketsim::Fault::None, 0,
                          {"status:       200", "kind:         results\n", "items:        40\n",
                              "item:         777  position 7 on this page"}},
        ProbeCase {"no_results", marketsim::Fault::NoResults, 0,
            {"kind:         no results\nmarker:       没有找到相关的宝贝\n", "items:        0",
                "item:         777  not on this page"}},
        ProbeCase {"captcha", marketsim::Fault::Captcha, 3,
            {"kind:         blocked\nmarker:       验证码\ncause:        blocked: 验证码"}},
        ProbeCase {"login_redirect", marketsim::Fault::LoginRedirect, 3,
            {"redirect:     ", "kind:         blocked\n", "cause:        blocked: redirect to "}},
        ProbeCase {"new_layout", marketsim::Fault::NewLayout, 3,
            {"kind:         unrecognised", "items:        0"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CliTest, ProbeRefusesAnItemAddressWithoutItsCode)
{
    const CliProcess::Result r = RunCli({"probe", "paipai", "kw", "abc"}, dir.Path());

    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the item code cannot be taken from the address abc"), std::string::npos)
        << r.err;
    EXPECT_TRUE(server.Requests().empty());
}

struct UncheckedCase
{
    const char *name;
    std::string keyword; // of the second row; "broken" loses its page 2
    std::string code; // of the second row's item; "lowercase" is no item code
    std::string rank; // the second row's result
    int status;
};

class CliUnchecked : public CliTest, public ::testing::WithParamInterface<UncheckedCase>
{ };

// A row that was not checked fails the run, yet the list is saved with every result.
TEST_P(CliUnchecked, ExitStatusTellsWhetherEveryRowWasChecked)
{
    const UncheckedCase &c = GetParam();
    server.PlaceItem(Market::Paipai, Gbk("abc"), 1, 3, kCode);
    server.SetFault(Market::Paipai, "broken", 2, marketsim::Fault::Drop);
    const std::string item = server.ItemAddress(Market::Paipai, kCode);
    const std::string second = server.ItemAddress(Market::Paipai, c.code);
    test::WriteFileBytes(File(kPaipaiFile),
        ListBytes({{"0", "abc", item, "", "", ""}, {"1", c.keyword, second, "", "", ""}}));

    const CliProcess::Result r = RunCli({"rank", "paipai", "--pages", "3"}, dir.Path());

    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(test::ReadFileBytes(File(kPaipaiFile)),
        ListBytes(
            {{"0", "abc", item, "1页第3个", "", ""}, {"1", c.keyword, second, c.rank, "", ""}}));
}

INSTANTIATE_TEST_SUITE_P(Cli, CliUnchecked,
    ::testing::Values(UncheckedCase {"all_checked", "xyz", kCode, "不在3页内", 0},
        UncheckedCase {"failed_row", "broken", kCode, "检测失败", 3},
        UncheckedCase {"code_not_taken", "abc", "lowercase", "提取宝贝特征码失败", 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CliTest, UnreachableLinkedShopGivesThree)
{
    const std::string mine = server.ShopAddress(Market::Taobao, "mine");
    const std::string alpha = server.ShopAddress(Market::Taobao, "alpha");
    const std::string gone = server.ShopAddress(Market::Taobao, "gone");
    server.AddShop(Market::Taobao, "mine", {{alpha, "alpha"}, {gone, "gone"}});
    server.AddShop(Market::Taobao, "alpha", {}, {mine});

    const CliProcess::Result r = RunCli({"links", mine}, dir.Path());

    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "0\t" + alpha + "\talpha\t√\n1\t" + gone + "\tgone\t无法访问\n");
}

// The configured proxy carries the fetches, its credentials with them; the password
// appears in no message, a warning about its own line included.
TEST(CliProxy, LinksFetchedThroughTheConfiguredProxy)
{
    test::RawHttpServer proxy;
    ASSERT_TRUE(proxy.Listening());
    test::TempDir dir;
    test::WriteFileBytes(dir.Path() / "tallyra.conf",
        "ProxyHost = 127.0.0.1\nProxyPort = " + std::to_string(proxy.Port())
            + "\nProxyUser = shop\nProxyPassword = s3cret\nProxyPassword s3cret\n"
              "FetchTries = 1\n");

    const CliProcess::Result r = RunCli({"links", "http://shop.invalid/mine"}, dir.Path());

    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string &request = requests[0];
    EXPECT_EQ(request.rfind("GET http://shop.invalid/mine HTTP/1.1\r\n", 0), 0u) << request;
    // "shop:s3cret"
    EXPECT_NE(
        request.find("\r\nProxy-Authorization: Basic c2hvcDpzM2NyZXQ=\r\n"), std::string::npos)
        << request;
    EXPECT_NE(r.err.find(":5: no '='"), std::string::npos) << r.err;
    EXPECT_EQ((r.out + r.err).find("s3cret"), std::string::npos);
}

struct CodeCase
{
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

using tallyra::test::PrintTo;
class CliCode : public ::testing::TestWithParam<CodeCase>
{ };

// The configuration comes from TALLYRA_CONFIG, which names a file outside the directory.
TEST_P(CliCode, PrintsTheSnippetOrTheMessage)
{
    test::TempDir work;
    test::TempDir elsewhere;
    test::WriteFileBytes(elsewhere.Path() / "my.conf", "WangwangStatusHost = ww.sim\n");

    // The window's messages, in the window's language.
    const CliProcess::Result r = RunCli(GetParam().args, work.Path(),
        {{"TALLYRA_CONFIG", (elsewhere.Path() / "my.conf").string()}, {"LANG", "zh_CN.UTF-8"}});

    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_EQ(r.out, GetParam().out);
    EXPECT_EQ(r.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(Cli, CliCode,
    ::testing::Values(CodeCase {"music", {"code", "music", "http://m.sim/歌 1.mp3"}, 0,
                          "<bgsound balance=\"0\" src=\"http://m.sim/歌 1.mp3\" volume=\"0\" "
                          "loop=\"infinite\"></bgsound>\n",
                          ""},
        CodeCase {"wangwang_style_2", {"code", "wangwang", "店主", "点我&聊", "--style", "2"}, 0,
            "<a target=\"_blank\" href=\"http://ww.sim/msg.aw?v=2&uid=店主&site=cntaobao&s=1"
            "&charset=utf-8\" ><img border=\"0\" src=\"http://ww.sim/online.aw?v=2&uid=店主"
            "&site=cntaobao&s=2&charset=utf-8\" alt=\"点我&聊\" /></a>\n",
            ""},
        // A character without a GBK form becomes "?", as in the window.
        CodeCase {"music_euro", {"code", "music", "http://m.sim/€😀.mp3"}, 0,
            "<bgsound balance=\"0\" src=\"http://m.sim/??.mp3\" volume=\"0\" "
            "loop=\"infinite\"></bgsound>\n",
            ""},
        CodeCase {"music_empty", {"code", "music", ""}, 2, "", "音乐地址不能为空\n"},
        CodeCase {"both_empty", {"code", "wangwang", "", ""}, 2, "", "旺旺地址不能为空\n"},
        CodeCase {"hover_empty", {"code", "wangwang", "a", ""}, 2, "", "旺旺提示不能为空\n"},
        CodeCase {"shop_empty", {"links", ""}, 2, "", "请先添加店铺信息\n"}),
    [](const auto &info) { return std::string(info.param.name); });

struct UsageCase
{
    const char *name;
    std::vector<std::string> args;
    int status; // 0: usage on standard output; 2: on standard error
};

class CliUsage : public ::testing::TestWithParam<UsageCase>
{ };

TEST_P(CliUsage, ExitStatusAndUsageText)
{
    test::TempDir work;
    const CliProcess::Result r = RunCli(GetParam().args, work.Path());

    EXPECT_EQ(r.status, GetParam().status) << r.err;
    const std::string &usageStream = GetParam().status == 0 ? r.out : r.err;
    const std::string &other = GetParam().status == 0 ? r.err : r.out;
    EXPECT_NE(usageStream.find("usage: tallyra-cli"), std::string::npos);
    EXPECT_EQ(other, "");
    EXPECT_TRUE(std::filesystem::is_empty(work.Path()));
}

INSTANTIATE_TEST_SUITE_P(Cli, CliUsage,
    ::testing::Values(UsageCase {"help", {"--help"}, 0},
        UsageCase {"rank_help", {"rank", "--help"}, 0},
        UsageCase {"links_help", {"links", "-h"}, 0},
        UsageCase {"code_help", {"code", "wangwang", "--help"}, 0}, UsageCase {"nothing", {}, 2},
        UsageCase {"unknown_command", {"sync"}, 2}, UsageCase {"no_market", {"rank"}, 2},
        UsageCase {"unknown_market", {"rank", "ebay"}, 2},
        UsageCase {"pages_not_a_number", {"rank", "taobao", "--pages", "x"}, 2},
        UsageCase {"pages_zero", {"rank", "taobao", "--pages=0"}, 2},
        UsageCase {"pages_missing", {"rank", "taobao", "--pages"}, 2},
        UsageCase {"total_price_on_paipai", {"rank", "paipai", "--sort", "总价"}, 2},
        UsageCase {"json_and_csv", {"rank", "taobao", "--json", "--csv"}, 2},
        UsageCase {"unknown_option", {"rank", "taobao", "--fast"}, 2},
        UsageCase {"links_two_shops", {"links", "a", "b"}, 2},
        UsageCase {"style_three", {"code", "wangwang", "a", "b", "--style", "3"}, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// A scheduled check in a folder without a list fails, so that it is noticed.
TEST_F(CliTest, EmptyListSavesNothingAndFails)
{
    const CliProcess::Result r = RunCli({"rank", "taobao"}, dir.Path());
    const CliProcess::Result zh = RunCli({"rank", "taobao"}, dir.Path(), {{"LANG", "zh_CN.UTF-8"}});

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Add a row to check first\n");
    EXPECT_EQ(zh.status, 1);
    EXPECT_EQ(zh.err, "请先添加一条要检测的数据\n");
    EXPECT_EQ(DirectoryNames(), std::vector<std::string> {"tallyra.conf"});
}

// Reported, instead of reading as an empty list ("please add a row"); a FIFO is not
// opened, so the run cannot hang on it.
TEST_F(CliTest, UnreadableListFails)
{
    std::filesystem::create_directory(File(kTaobaoFile));
    ASSERT_EQ(::mkfifo(File(kPaipaiFile).c_str(), 0644), 0);

    for (const char *market : {"taobao", "paipai"}) {
        const CliProcess::Result r = RunCli({"rank", market}, dir.Path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(std::filesystem::is_directory(File(kTaobaoFile)));
    EXPECT_TRUE(std::filesystem::is_fifo(File(kPaipaiFile)));
}

class CliUnfaithfulList : public CliTest, public ::testing::WithParamInterface<const char *>
{ };

// Rows after a zero byte, or a list in another encoding, would be lost by a save: the
// readable rows are ranked and shown, the file stays byte for byte, the exit says so.
TEST_P(CliUnfaithfulList, RanksWhatItCanReadAndNeverWrites)
{
    const Bytes row
        = ListBytes({{"0", "abc", server.ItemAddress(Market::Taobao, "1"), "", "", ""}});
    const Bytes old = GetParam() == std::string("zero")
        ? row + Bytes(1, '\0') + ListBytes({{"1", "lost"}})
        : "\xEF\xBB\xBF" + row;
    test::WriteFileBytes(File(kTaobaoFile), old);

    const CliProcess::Result r = RunCli({"rank", "taobao", "--pages", "2", "--csv"}, dir.Path());

    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("never rewritten"), std::string::npos) << r.err;
    // Read as UTF-8, the GBK line is one cell: a row without an address is not searched.
    const bool zero = GetParam() == std::string("zero");
    EXPECT_NE(r.out.find(zero ? "不在2页内" : "提取宝贝特征码失败"), std::string::npos) << r.out;
    EXPECT_EQ(test::ReadFileBytes(File(kTaobaoFile)), old);
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string> {"tallyra.conf", kTaobaoFile}));
}

INSTANTIATE_TEST_SUITE_P(Cli, CliUnfaithfulList, ::testing::Values("zero", "utf8_mark"),
    [](const auto &info) { return std::string(info.param); });

// The new list is longer than the old file, which is all the limit lets the process write.
TEST_F(CliTest, ListThatCannotBeWrittenKeepsItsOldContent)
{
    const Bytes old
        = ListBytes({{"0", "abc", server.ItemAddress(Market::Taobao, "1"), "", "", ""}});
    test::WriteFileBytes(File(kTaobaoFile), old);

    const CliProcess::Result r
        = RunCli({"rank", "taobao", "--pages", "2", "--csv"}, dir.Path(), {}, old.size());

    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("不在2页内"), std::string::npos) << r.out;
    EXPECT_EQ(test::ReadFileBytes(File(kTaobaoFile)), old);
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string> {"tallyra.conf", kTaobaoFile}));
}

// A lock that cannot be had (here a folder in the lock file's place, as good as a read-only
// folder for root) still shows the ranks; the save then fails and says so.
TEST_F(CliTest, RunWithoutAPossibleLockShowsRanksAndSavesNothing)
{
    const Bytes old
        = ListBytes({{"0", "abc", server.ItemAddress(Market::Taobao, "1"), "", "", ""}});
    test::WriteFileBytes(File(kTaobaoFile), old);
    std::filesystem::create_directory(File(kTaobaoFile + ".lock"));

    const CliProcess::Result r = RunCli({"rank", "taobao", "--pages", "2", "--csv"}, dir.Path());

    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot lock"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("不在2页内"), std::string::npos) << r.out;
    EXPECT_EQ(test::ReadFileBytes(File(kTaobaoFile)), old);
}

// A run holds the list to its end: a second run gives up at once and touches nothing; one
// that waits starts from the first one's results, so the history moves two steps.
TEST_F(CliTest, OverlappingRunsTakeTurns)
{
    server.PlaceItem(Market::Paipai, "slow", 1, 2, kCode);
    server.SetLatencyMs(Market::Paipai, "slow", 0, 1500);
    const std::string item = server.ItemAddress(Market::Paipai, kCode);
    const Bytes old = ListBytes({{"0", "slow", item, "A", "B", "C"}});
    test::WriteFileBytes(File(kPaipaiFile), old);

    CliProcess first({"rank", "paipai", "--pages", "1"}, dir.Path());
    for (int i = 0; i < 3000 && server.Requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(server.Requests().empty());
    const CliProcess::Result busy = RunCli({"rank", "paipai", "--pages", "1"}, dir.Path());
    CliProcess waiting({"rank", "paipai", "--pages", "1", "--wait", "120"}, dir.Path());

    EXPECT_EQ(busy.status, 4);
    EXPECT_NE(busy.err.find("list busy"), std::string::npos) << busy.err;
    EXPECT_EQ(busy.out, "");
    EXPECT_EQ(test::ReadFileBytes(File(kPaipaiFile)), old);
    EXPECT_EQ(first.Finish().status, 0);
    EXPECT_EQ(waiting.Finish().status, 0);
    EXPECT_EQ(test::ReadFileBytes(File(kPaipaiFile)),
        ListBytes({{"0", "slow", item, "1页第2个", "1页第2个", "A"}}));
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string> {"tallyra.conf", kPaipaiFile}));
}

// GBK bytes from a Windows archive are no UTF-8 name: the run still reads and writes the
// list in that folder, and never one in a folder literally named "?".
TEST_F(CliTest, FolderNamedInGbkWorks)
{
    const std::filesystem::path gbkFolder = dir.Path() / Gbk("测试");
    const std::filesystem::path questionMarks = dir.Path() / "????";
    std::filesystem::create_directory(gbkFolder);
    std::filesystem::create_directory(questionMarks);
    server.PlaceItem(Market::Taobao, "kw", 1, 3, "777");
    const std::string item = server.ItemAddress(Market::Taobao, "777");
    test::WriteFileBytes(gbkFolder / "tallyra.conf", test::ReadFileBytes(File("tallyra.conf")));
    test::WriteFileBytes(gbkFolder / kTaobaoFile, ListBytes({{"0", "kw", item, "A", "", ""}}));
    test::WriteFileBytes(questionMarks / kTaobaoFile, "decoy");

    const CliProcess::Result r = RunCli({"rank", "taobao", "--pages", "1"}, gbkFolder);

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadFileBytes(gbkFolder / kTaobaoFile),
        ListBytes({{"0", "kw", item, "1页第3个", "A", ""}}));
    EXPECT_EQ(test::ReadFileBytes(questionMarks / kTaobaoFile), "decoy");
}

class CliSignal : public CliTest, public ::testing::WithParamInterface<int>
{ };

// Pages that would take minutes: the signal must end the run at once, without a save.
TEST_P(CliSignal, InterruptedRunLeavesTheFileUntouched)
{
    server.SetLatencyMs(Market::Paipai, "slow", 0, 120000);
    const Bytes old
        = ListBytes({{"0", "slow", server.ItemAddress(Market::Paipai, kCode), "A", "", ""}});
    test::WriteFileBytes(File(kPaipaiFile), old);

    CliProcess cli({"rank", "paipai", "--pages", "30"}, dir.Path());
    for (int i = 0; i < 3000 && server.Requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(server.Requests().empty());
    ::kill(cli.Pid(), GetParam());
    const CliProcess::Result r = cli.Finish();

    EXPECT_EQ(r.status, 128 + GetParam()) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test::ReadFileBytes(File(kPaipaiFile)), old);
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string> {"tallyra.conf", kPaipaiFile}));
}

INSTANTIATE_TEST_SUITE_P(Cli, CliSignal, ::testing::Values(SIGINT, SIGTERM),
    [](const auto &info) { return info.param == SIGINT ? std::string("sigint") : "sigterm"; });

// A shop owner's days are local: a zone chosen so that the local day is not the UTC day
// now, a check made now is in that local day for --since and --until, the table shows its
// local time, and the machine-readable times carry their offset.
TEST_F(CliTest, HistoryDaysAndTimesAreLocal)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    const bool ahead = utc.tm_hour >= 10;
    const std::map<std::string, std::string> zone {{"TZ", ahead ? "TST-14" : "TST+12"}};
    const auto day = [&](int days) {
        const std::time_t local = now + (ahead ? 14 : -12) * 3600 + days * 86400;
        std::tm parts {};
        gmtime_r(&local, &parts);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
        return std::string(text);
    };
    test::WriteFileBytes(File(kTaobaoFile),
        ListBytes({{"0", "kw", server.ItemAddress(Market::Taobao, "777"), "", "", ""}}));
    const auto ranked = RunCli({"rank", "taobao", "--pages", "1", "--json"}, dir.Path(), zone);
    ASSERT_EQ(ranked.status, 0) << ranked.err;
    EXPECT_TRUE(std::regex_match(nlohmann::json::parse(ranked.out)["time"].get<std::string>(),
        std::regex(day(0) + "T[0-9:]{8}" + (ahead ? "\\+14:00" : "-12:00"))))
        << ranked.out;

    const auto today
        = RunCli({"history", "rank", "--since", day(0), "--until=" + day(1)}, dir.Path(), zone);
    EXPECT_TRUE(today.out.starts_with(day(0) + " ")) << today.out;
    EXPECT_EQ(std::count(today.out.begin(), today.out.end(), '\n'), 1) << today.out;
    EXPECT_EQ(RunCli({"history", "rank", "--since", day(1)}, dir.Path(), zone).out, "");
    EXPECT_EQ(RunCli({"history", "rank", "--until", day(0)}, dir.Path(), zone).out, "");
}

// rank takes --excel with --csv, as history does: the byte-order mark before the header.
TEST_F(CliTest, RankCsvForSpreadsheets)
{
    test::WriteFileBytes(File(kTaobaoFile),
        ListBytes({{"0", "kw", server.ItemAddress(Market::Taobao, "777"), "", "", ""}}));

    const auto r = RunCli({"rank", "taobao", "--pages", "1", "--csv", "--excel"}, dir.Path());

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("\xEF\xBB\xBFtime,market,")) << r.out;
    EXPECT_EQ(RunCli({"rank", "taobao", "--excel"}, dir.Path()).status, 2);
}

struct SpellingCase
{
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string out; // a piece of standard output
};

class CliSpelling : public CliTest, public ::testing::WithParamInterface<SpellingCase>
{ };

// Every command reads --name=value as --name value, and "--" ends its options, so that a
// word starting with "-" can be an argument.
TEST_P(CliSpelling, EveryCommandTakesEqualsAndOptionsEnd)
{
    const CliProcess::Result r = RunCli(GetParam().args, dir.Path());
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_NE(r.out.find(GetParam().out), std::string::npos) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cli, CliSpelling,
    ::testing::Values(
        SpellingCase {"rank", {"rank", "--pages=1", "--sort=销量", "--", "taobao"}, 1, ""},
        SpellingCase {"links", {"links", "--", "-not-an-option"}, 1, ""},
        SpellingCase {"code", {"code", "wangwang", "--style=2", "--", "-a", "b"}, 0,
            "uid=-a&site=cntaobao&s=2"},
        SpellingCase {"history", {"history", "rank", "--keyword=-kw", "--since=2026-01-01"}, 0, ""},
        SpellingCase {"list",
            {"list", "taobao", "add", "--wait=3", "--", "-kw", "http://127.0.0.1:9/item.htm?id=1"},
            0, "added row 0"},
        SpellingCase {"schedule", {"schedule", "remove", "--", "-x"}, 1, ""}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
} // namespace tallyra

namespace tallyra {
namespace {

using test::JsonLines;

// Each row checked is kept with its outcome, place and sort; runs add up, the keyword
// filter and pruning work on what was kept.
TEST_F(CliTest, RankRunsAreKeptInTheHistory)
{
    server.PlaceItem(Market::Taobao, Gbk("连衣裙"), 2, 3, "777");
    const std::string item = server.ItemAddress(Market::Taobao, "777");
    test::WriteFileBytes(File(kTaobaoFile),
        ListBytes({{"0", "连衣裙", item, "", "", ""}, {"1", "abc", item, "", "", ""}}));
    for (int run = 0; run < 2; ++run) {
        const auto r = RunCli({"rank", "taobao", "--pages", "3", "--sort", "销量"}, dir.Path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("history"), std::string::npos) << r.err;
    }

    const auto all = RunCli({"history", "rank", "taobao", "--json"}, dir.Path());
    ASSERT_EQ(all.status, 0) << all.err;
    const std::vector<nlohmann::json> checks = JsonLines(all.out);
    ASSERT_EQ(checks.size(), 4u) << all.out;
    const auto found = std::find_if(
        checks.begin(), checks.end(), [](const auto &c) { return c["keyword"] == "连衣裙"; });
    ASSERT_NE(found, checks.end());
    EXPECT_EQ((*found)["outcome"], "found");
    EXPECT_EQ((*found)["page"], 2);
    EXPECT_EQ((*found)["position"], 3);
    EXPECT_EQ((*found)["absolute_position"], 43);
    EXPECT_EQ((*found)["sort"], "销量");
    EXPECT_EQ((*found)["pages"], 3);
    EXPECT_EQ((*found)["front_end"], "cli");
    EXPECT_EQ((*found)["item_code"], "777");

    const auto one
        = RunCli({"history", "rank", "--keyword", "abc", "--csv", "--excel"}, dir.Path());
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out.rfind("\xEF\xBB\xBFstarted,", 0), 0u) << one.out;
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 3) << one.out;
    EXPECT_NE(one.out.find(",not found,,,,不在3页内,cli,\r\n"), std::string::npos) << one.out;

    EXPECT_EQ(RunCli({"history", "rank", "--until", "2000-01-01"}, dir.Path()).out, "");
    const auto pruned = RunCli({"history", "prune", "--before", "2999-01-01"}, dir.Path());
    EXPECT_EQ(pruned.status, 0) << pruned.err;
    EXPECT_NE(pruned.out.find("removed 4 "), std::string::npos) << pruned.out;
    EXPECT_EQ(RunCli({"history", "rank", "--json"}, dir.Path()).out, "");
    EXPECT_EQ(RunCli({"history", "prune"}, dir.Path()).status, 2);
}

// A kept page comes out byte for byte as it was sent; the history says which checks have
// one, and a check without one (or gone with a prune) exits 1 saying so.
TEST_F(CliTest, HistoryPageWritesTheKeptPageAsSent)
{
    const Bytes body = Gbk("<html><title>搜索结果</title>") + std::string("\0\r\n\xff", 4)
        + "<a href=\"http://127.0.0.1/item.htm?id=777\">x</a></html>";
    {
        Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(File(kHistoryFile).string());
        ASSERT_TRUE(db) << db.Why();
        RankCheck c;
        c.market = "taobao";
        c.keyword = "连衣裙";
        c.itemAddress = "http://127.0.0.1/item.htm?id=777";
        c.outcome = RankOutcome::Found;
        c.page = 1;
        c.position = 1;
        c.startedMs = 1000;
        const StoredPage page {1, "http://127.0.0.1/search?q=x", PageKind::Results, body};
        std::vector<std::int64_t> ids;
        ASSERT_TRUE((*db)->AddRankChecks({c, c}, &ids));
        ASSERT_TRUE((*db)->KeepPages({{ids[0], &page}}, {}));
    }
    const auto checks = JsonLines(RunCli({"history", "rank", "--json"}, dir.Path()).out);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0]["page_kept"], true);
    EXPECT_EQ(checks[1]["page_kept"], false);
    const std::string kept = std::to_string(checks[0]["id"].get<std::int64_t>());
    const std::string none = std::to_string(checks[1]["id"].get<std::int64_t>());
    EXPECT_NE(
        RunCli({"history", "rank"}, dir.Path()).out.find("page kept: #" + kept), std::string::npos);

    const auto page = RunCli({"history", "page", kept}, dir.Path());
    EXPECT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(page.out, body);
    const auto missing = RunCli({"history", "page", none}, dir.Path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "tallyra-cli: no result page is kept for check " + none + "\n");
    for (const char *bad : {"abc", "0", "-1", "1; DROP TABLE rank_checks"})
        EXPECT_EQ(RunCli({"history", "page", bad}, dir.Path()).status, 2) << bad;
    EXPECT_EQ(RunCli({"history", "page", kept, "--json"}, dir.Path()).status, 2);

    ASSERT_EQ(RunCli({"history", "prune", "--before", "2999-01-01"}, dir.Path()).status, 0);
    EXPECT_EQ(RunCli({"history", "page", kept}, dir.Path()).status, 1);
}

// A prune that cannot take the file says why in SQLite's words, and changes nothing.
TEST_F(CliTest, PruneOfABusyHistorySaysWhy)
{
    test::WriteFileBytes(File(kTaobaoFile),
        ListBytes({{"0", "abc", server.ItemAddress(Market::Taobao, "777"), "", "", ""}}));
    ASSERT_EQ(RunCli({"rank", "taobao", "--pages", "1"}, dir.Path()).status, 0);
    const std::string history = File(kHistoryFile).string();
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(history.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    const auto pruned = RunCli({"history", "prune", "--before", "2999-01-01"}, dir.Path());

    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(pruned.status, 1);
    EXPECT_EQ(pruned.err, "tallyra-cli: " + history + ": database is locked\n");
    EXPECT_EQ(JsonLines(RunCli({"history", "rank", "--json"}, dir.Path()).out).size(), 1u);
}

// Each outcome is kept as such, and a friend-link check keeps each linked shop's mark.
TEST_F(CliTest, OutcomesAndLinkMarksAreKept)
{
    const std::string item = server.ItemAddress(Market::Paipai, kCode);
    server.SetFault(Market::Paipai, "broken", 2, marketsim::Fault::Drop);
    test::WriteFileBytes(File(kPaipaiFile),
        ListBytes({{"0", "broken", item, "", "", ""},
            {"1", "abc", server.ItemAddress(Market::Paipai, "lowercase"), "", "", ""}}));
    ASSERT_EQ(RunCli({"rank", "paipai", "--pages", "3"}, dir.Path()).status, 3);
    const std::string mine = server.ShopAddress(Market::Taobao, "mine");
    const std::string alpha = server.ShopAddress(Market::Taobao, "alpha");
    server.AddShop(Market::Taobao, "mine", {{alpha, "alpha"}});
    server.AddShop(Market::Taobao, "alpha", {}, {mine});
    ASSERT_EQ(RunCli({"links", mine}, dir.Path()).status, 0);

    const auto ranks = JsonLines(RunCli({"history", "rank", "--json"}, dir.Path()).out);
    ASSERT_EQ(ranks.size(), 2u);
    EXPECT_EQ(ranks[0]["outcome"], "failed");
    EXPECT_EQ(ranks[0]["rank_text"], "检测失败");
    EXPECT_EQ(ranks[0]["page"], nullptr);
    EXPECT_EQ(ranks[1]["outcome"], "item code not taken");
    const auto links = JsonLines(RunCli({"history", "links", mine, "--json"}, dir.Path()).out);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]["shop_address"], mine);
    ASSERT_EQ(links[0]["linked"].size(), 1u);
    EXPECT_EQ(links[0]["linked"][0]["address"], alpha);
    EXPECT_EQ(links[0]["linked"][0]["mark"], "√");
    EXPECT_EQ(RunCli({"history", "links", "http://elsewhere", "--json"}, dir.Path()).out, "");
}

// Whatever is wrong with the history file, the run finishes, the list is saved as before
// and one line says the history was not recorded.
class CliHistoryTrouble : public CliTest, public ::testing::WithParamInterface<const char *>
{ };

TEST_P(CliHistoryTrouble, RunFinishesAndTheListIsSaved)
{
    const std::string trouble = GetParam();
    const std::string item = server.ItemAddress(Market::Taobao, "777");
    server.PlaceItem(Market::Taobao, Gbk("abc"), 1, 4, "777");
    test::WriteFileBytes(File(kTaobaoFile),
        ListBytes({{"0", "abc", item, "", "", ""}, {"1", "xyz", item, "", "", ""}}));
    const std::string history = File(kHistoryFile).string();
    sqlite3 *holder = nullptr;
    rlim_t sizeLimit = RLIM_INFINITY;
    if (trouble == "damaged") {
        test::WriteFileBytes(history, std::string(5000, 'x'));
    } else if (trouble == "newer") {
        ASSERT_EQ(sqlite3_open(history.c_str(), &holder), SQLITE_OK);
        sqlite3_exec(holder, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        holder = nullptr;
    } else if (trouble == "locked") {
        ASSERT_EQ(RunCli({"rank", "taobao", "--pages", "1"}, dir.Path()).status, 0);
        ASSERT_EQ(sqlite3_open(history.c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    } else {
        sizeLimit = 2000; // no room for the database's pages, even for root
    }
    const Bytes historyBefore = test::ReadFileBytes(history);

    const auto r = RunCli({"rank", "taobao", "--pages", "2"}, dir.Path(), {}, sizeLimit);

    EXPECT_EQ(r.status, 0) << r.err;
    const std::string lastRank = trouble == "locked" ? "1页第4个" : "";
    const std::string lastMissing = trouble == "locked" ? "不在1页内" : "";
    EXPECT_EQ(test::ReadFileBytes(File(kTaobaoFile)),
        ListBytes({{"0", "abc", item, "1页第4个", lastRank, ""},
            {"1", "xyz", item, "不在2页内", lastMissing, ""}}));
    size_t lines = 0;
    for (size_t at = r.err.find("history not recorded"); at != std::string::npos;
         at = r.err.find("history not recorded", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << r.err;
    if (trouble == "damaged" || trouble == "newer") {
        EXPECT_EQ(test::ReadFileBytes(history), historyBefore);
    }
    if (holder) {
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliHistoryTrouble,
    ::testing::Values("unwritable", "damaged", "newer", "locked"),
    [](const auto &info) { return std::string(info.param); });

} // namespace
} // namespace tallyra
