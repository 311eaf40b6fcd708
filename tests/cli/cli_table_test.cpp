#include "cli/commands/rank_options.h"
#include "cli/output/cli_output.h"
#include "cli_process.h"
#include "market_sim.h"
#include "store/watch_list_file.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sstream>

namespace tallyra {
namespace {

using marketsim::Gbk;
using marketsim::Market;
using test::RunCli;

const std::string kLongKeyword = "春秋季新款韩版宽松显瘦中长款针织开衫毛衣外套女装加厚";
const std::string kLongAddress
    = "http://item.taobao.com/item.htm?spm=a230r.1.14.23.6d2c4b9e&ns=1&abbucket=17&from=list"
      "&id=612345678901";

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The display column where `cell` starts on `line`.
int ColumnOf(const std::string &line, const std::string &cell)
{
    const size_t at = line.find(cell);
    return at == std::string::npos ? -1 : cli::DisplayWidth(line.substr(0, at));
}

cli::RankReport Report(std::vector<std::vector<std::string>> rows)
{
    cli::RankReport report {"taobao", "2026-01-02 07:30:00", "10", "销量", {}, {}};
    for (const auto &row : rows) {
        WatchRow cells;
        for (const std::string &cell : row)
            cells.push_back(Gbk(cell));
        report.rows.push_back(cells);
    }
    return report;
}

struct WidthCase
{
    const char *name;
    std::vector<std::string> row; // its rank cell stays whole
};

class RankTableWidth : public testing::TestWithParam<WidthCase>
{ };

// Each row sits above a short one; every line fits 80 columns and the rank columns
// start at the same column on every line, whatever the width of the Chinese text.
TEST_P(RankTableWidth, FitsEightyColumnsWithAlignedRanks)
{
    const std::vector<std::string> &row = GetParam().row;
    const cli::RankReport report
        = Report({row, {"1", "裙", "http://item.taobao.com/item.htm?id=1", "不在10页内", "", ""}});

    const std::vector<std::string> lines = Lines(cli::FormatRankTable(report));

    ASSERT_EQ(lines.size(), 3u);
    for (const std::string &line : lines)
        EXPECT_LE(cli::DisplayWidth(line), cli::kTableColumns) << line;
    const int rankColumn = ColumnOf(lines[0], "排名");
    EXPECT_EQ(ColumnOf(lines[1], row[ColumnRank]), rankColumn) << lines[1];
    EXPECT_EQ(ColumnOf(lines[2], "不在10页内"), rankColumn) << lines[2];
}

INSTANTIATE_TEST_SUITE_P(Cli, RankTableWidth,
    testing::Values(
        WidthCase {"long_keyword_and_address",
            {"1234", kLongKeyword, kLongAddress, "10页第44个", "不在10页内", "检测失败"}},
        // Cells typed into the list by hand give way too once nothing else can.
        WidthCase {"long_ranks_too",
            {"123456", kLongKeyword, kLongAddress, "不在10000页内",
                "手写的一段很长很长很长的备注文字", "检测失败检测失败检测失败"}},
        WidthCase {
            "long_address_only", {"7", "abc", kLongAddress + kLongAddress, "1页第2个", "", ""}}),
    [](const auto &info) { return std::string(info.param.name); });

// A typical row loses only the scheme and the middle of its address: the keyword and the
// ranks stay whole, the address keeps its host and its item id.
TEST(RankTable, TypicalRowKeepsKeywordRanksAndItemId)
{
    const std::string keyword = "韩版宽松显瘦针织开衫";
    const cli::RankReport report
        = Report({{"1234", keyword, kLongAddress, "10页第44个", "不在10页内", "检测失败"}});

    const std::vector<std::string> lines = Lines(cli::FormatRankTable(report));

    ASSERT_EQ(lines.size(), 2u);
    const std::string &line = lines[1];
    EXPECT_LE(cli::DisplayWidth(line), cli::kTableColumns) << line;
    for (const std::string &whole :
        {keyword, std::string("10页第44个"), std::string("不在10页内"), std::string("检测失败")})
        EXPECT_NE(line.find(whole), std::string::npos) << whole << " in " << line;
    const size_t cut = line.find("…");
    ASSERT_NE(cut, std::string::npos) << line;
    EXPECT_EQ(line.find("http"), std::string::npos) << line;
    EXPECT_NE(line.rfind("  ite", cut), std::string::npos) << line;
    EXPECT_EQ(line.substr(cut + std::string("…").size(), 12), "612345678901") << line;
}

// With a short keyword the cut address keeps its whole host as well as its item id.
TEST(RankTable, AddressWithRoomKeepsHostAndItemId)
{
    const cli::RankReport report
        = Report({{"1234", "裙", kLongAddress, "10页第44个", "不在10页内", "检测失败"}});

    const std::string line = Lines(cli::FormatRankTable(report))[1];

    EXPECT_LE(cli::DisplayWidth(line), cli::kTableColumns) << line;
    EXPECT_NE(line.find("  item.taobao.com…"), std::string::npos) << line;
    EXPECT_NE(line.find("…"), std::string::npos) << line;
    EXPECT_NE(line.find("612345678901  "), std::string::npos) << line;
    EXPECT_EQ(line.find("http"), std::string::npos) << line;
}

// --wide, and any table that fits, shortens nothing.
TEST(RankTable, WholeTableKeepsEveryCell)
{
    const cli::RankReport report
        = Report({{"1234", kLongKeyword, kLongAddress, "10页第44个", "不在10页内", "检测失败"}});
    const std::string wide = cli::FormatRankTable(report, cli::kWholeTable);
    EXPECT_EQ(wide.find("…"), std::string::npos);
    EXPECT_NE(wide.find(kLongKeyword), std::string::npos);
    EXPECT_NE(wide.find(kLongAddress), std::string::npos);
    EXPECT_GT(cli::DisplayWidth(Lines(wide)[1]), cli::kTableColumns);

    const cli::RankReport small = Report({{"1", "裙", "http://x/1", "1页第2个", "", ""}});
    EXPECT_EQ(cli::FormatRankTable(small), cli::FormatRankTable(small, cli::kWholeTable));
}

struct CsvCase
{
    const char *name;
    std::string rank;
    std::string placeColumns; // page,position
};

class RankCsvPlace : public testing::TestWithParam<CsvCase>
{ };

// The new columns come after the old ones; page and position only for a found item; the
// outcome and cause only for a row the run checked.
TEST_P(RankCsvPlace, AppendsSortPagesAndPlace)
{
    const cli::RankReport report = Report({{"3", "kw", "http://x/1", GetParam().rank, "", ""}});
    EXPECT_EQ(cli::FormatRankCsv(report, true),
        "time,market,id,keyword,address,rank,last_rank,rank_before,sort,pages,page,position,"
        "outcome,cause\r\n"
        "2026-01-02 07:30:00,taobao,3,kw,http://x/1,"
            + GetParam().rank + ",,,销量,10," + GetParam().placeColumns + ",,\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cli, RankCsvPlace,
    testing::Values(CsvCase {"found", "3页第12个", "3,12"},
        CsvCase {"found_far", "10000页第40个", "10000,40"},
        CsvCase {"not_found", "不在10页内", ","}, CsvCase {"failed", "检测失败", ","},
        CsvCase {"typed_text", "3页第12个吧", ","}, CsvCase {"page_zero", "0页第1个", ","},
        CsvCase {"empty", "", ","}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RankArguments, WideIsForTheTableOnly)
{
    const cli::Parsed<cli::RankOptions> wide = cli::ParseRankArguments({"taobao", "--wide"});
    ASSERT_TRUE(wide.Ok()) << wide.Why();
    EXPECT_TRUE(wide->wide);
    EXPECT_FALSE(cli::ParseRankArguments({"taobao"})->wide);
    EXPECT_FALSE(cli::ParseRankArguments({"taobao", "--wide", "--csv"}).Ok());
}

// The command itself: the table fits unless --wide, and the CSV carries the found place.
TEST(RankTableCommand, TableFitsUnlessWideAndCsvHasThePlace)
{
    marketsim::Server server;
    ASSERT_TRUE(server.Start());
    test::TempDir dir;
    test::WriteFileBytes(dir.Path() / "tallyra.conf", server.ConfigLines() + "FetchTries = 2\n");
    const std::string address = server.Origin()
        + "/item.htm?spm=a230r.1.14.23.6d2c4b9e&ns=1&abbucket=17&from=list&id=612345678901";
    server.PlaceItem(Market::Taobao, Gbk(kLongKeyword), 1, 7, "612345678901");
    test::WriteFileBytes(dir.Path() / "淘宝排名.txt",
        FormatWatchList({{"0", Gbk(kLongKeyword), Gbk(address), "", "", ""}}));

    const test::CliProcess::Result table = RunCli({"rank", "taobao", "--pages", "1"}, dir.Path());
    const test::CliProcess::Result wide
        = RunCli({"rank", "taobao", "--pages", "1", "--wide"}, dir.Path());
    const test::CliProcess::Result csv
        = RunCli({"rank", "taobao", "--pages", "1", "--csv"}, dir.Path());

    ASSERT_EQ(table.status, 0) << table.err;
    for (const std::string &line : Lines(table.out))
        EXPECT_LE(cli::DisplayWidth(line), cli::kTableColumns) << line;
    EXPECT_NE(table.out.find("1页第7个"), std::string::npos) << table.out;
    ASSERT_EQ(wide.status, 0) << wide.err;
    EXPECT_NE(wide.out.find(address), std::string::npos) << wide.out;
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_NE(csv.out.find(",1页第7个,1页第7个,1页第7个,默认,1,1,7,found,\r\n"), std::string::npos)
        << csv.out;
}

} // namespace
} // namespace tallyra
