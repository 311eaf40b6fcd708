/*
 * Tests tallyra-cli's rival following against a simulated Paipai market whose result pages the
 * test rearranges between runs. SetUp writes a config and a one-row list; the single test then
 * runs rank twice, adding a rival between the runs. It checks the overtaken alert, the rival's
 * positions in rank history (including the earlier check, before the rival was added) and the
 * per-position comparison of "history above". The order of calls matters: each rank run stores a
 * check that the history commands read later.
 */
#include "cli_process.h"
#include "market_sim.h"
#include "support/gbk.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyra {
namespace {

using marketsim::Market;
using nlohmann::json;
using test::JsonLines;
using test::RunCli;

// Item code of the list row's item; kRival is the rival's code. Both are passed to the simulator
// as they are.
constexpr const char *kCode = "9723820700000000040100000C465B4E";
constexpr const char *kRival = "5555555555555555555555555555555R";

// Two recorded runs of a one-row Paipai list: between them the row's item falls from 3rd to
// 6th, the rival jumps from 8th to 2nd past it, and another item comes in above it. The rival
// is followed only after the first run.
class RivalsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        test::WriteFileBytes(
            dir.Path() / "tallyra.conf", server.ConfigLines() + "FetchTries = 2\n");
        item = server.ItemAddress(Market::Paipai, kCode);
        rival = server.ItemAddress(Market::Paipai, kRival);
        // Row id 7 and keyword abc; the overtaken alert later reports this id.
        test::WriteFileBytes(
            dir.Path() / "拍拍排名.txt", test::GbkListBytes({{"7", "abc", item, "", "", ""}}));
    }

    // LANG=C with LC_ALL emptied so the English sentences compared below are the ones printed.
    test::CliProcess::Result Cli(std::vector<std::string> args)
    {
        return RunCli(args, dir.Path(), {{"LANG", "C"}, {"LC_ALL", ""}});
    }

    marketsim::Server server;
    test::TempDir dir;
    std::string item;
    std::string rival;
};

TEST_F(RivalsTest, FollowedRivalIsBackFilledAlertsAndTheFallIsExplained)
{
    // First page: the row's item at 3rd, the rival at 8th.
    server.MoveItem(Market::Paipai, "abc", 1, 3, kCode);
    server.MoveItem(Market::Paipai, "abc", 1, 8, kRival);
    // Status 0 even with --alert-overtaken, because no rival is followed yet.
    const auto first = Cli({"rank", "paipai", "--pages", "2", "--alert-overtaken", "--json"});
    ASSERT_EQ(first.status, 0) << first.err;
    // Codes on the first result page before the move; before[1] is later reported as the item that
    // left, and the CSV row checks use before[0] and before[1].
    const std::vector<std::string> before = server.ResultsOn(Market::Paipai, "abc", "77", 1);

    // Both are refused as usage errors (status 2): the rival equal to the item itself, and an
    // address with no item code.
    EXPECT_EQ(Cli({"rival", "add", "paipai", "abc", item, item}).status, 2);
    EXPECT_EQ(Cli({"rival", "add", "paipai", "abc", item, "http://127.0.0.1/none"}).status, 2);
    const auto added = Cli({"rival", "add", "paipai", "abc", item, rival});
    ASSERT_EQ(added.status, 0) << added.err;
    // One line per rival: its address, a tab, then the code taken from it.
    EXPECT_EQ(Cli({"rival", "list", "paipai", "abc", item}).out, rival + "\t" + kRival + "\n");

    server.MoveItem(Market::Paipai, "abc", 1, 6, kCode);
    server.MoveItem(Market::Paipai, "abc", 1, 2, kRival);
    const auto second = Cli({"rank", "paipai", "--pages", "2", "--alert-overtaken", "--json"});
    // Status 5 is returned when an alert fires; the single alert is the rival passing the row's
    // item.
    ASSERT_EQ(second.status, 5) << second.err;
    ASSERT_TRUE(json::parse(second.out).contains("alerts")) << second.out;
    const json alerts = json::parse(second.out)["alerts"];
    ASSERT_EQ(alerts.size(), 1u) << second.out << second.err;
    EXPECT_EQ(alerts[0]["kind"], "overtaken");
    EXPECT_EQ(alerts[0]["rival"], rival);
    EXPECT_EQ(alerts[0]["id"], "7");

    // The rival's place at the check made before it was followed, read from the stored list.
    const auto ranks = Cli({"history", "rank", "paipai", "--rivals", "--json"});
    ASSERT_EQ(ranks.status, 0) << ranks.err;
    const std::vector<json> checks = JsonLines(ranks.out);
    // One JSON line per check, oldest first.
    ASSERT_EQ(checks.size(), 2u);
    ASSERT_TRUE(checks[0].contains("rivals")) << ranks.out;
    ASSERT_EQ(checks[0]["rivals"].size(), 1u) << ranks.out;
    ASSERT_EQ(checks[1]["rivals"].size(), 1u) << ranks.out;
    // The first check had no rival followed, yet position 8 is filled in from that check's stored
    // result list.
    EXPECT_EQ(checks[0]["rivals"][0]["position"], 8);
    EXPECT_EQ(checks[1]["rivals"][0]["position"], 2);
    EXPECT_EQ(checks[1]["rivals"][0]["address"], rival);

    const auto above = Cli({"history", "above", "paipai", "--keyword", "abc", "--json"});
    ASSERT_EQ(above.status, 0) << above.err;
    const std::vector<json> lines = JsonLines(above.out);
    ASSERT_EQ(lines.size(), 7u) << above.out; // the check, five above, one that left
    EXPECT_EQ(lines[0]["check"], checks[1]["check"]);
    EXPECT_EQ(lines[0]["compared_with"], checks[0]["check"]);
    // From 3rd to 6th is 3 places; the sentence splits the newcomers above the item into the new
    // item and the items that passed it.
    EXPECT_EQ(lines[0]["why"], "fell 3 places: 1 new item came in above, 3 items passed yours");
    const std::vector<std::string> now = server.ResultsOn(Market::Paipai, "abc", "77", 1);
    // Position 1 kept its item, the rival is at 2, positions 3 to 5 count as new, and before[1]
    // left.
    const char *moves[] = {"same", "new", "new", "new", "new", "left"};
    const std::string codes[] = {now[0], kRival, now[2], now[3], now[4], before[1]};
    for (size_t i = 0; i < std::size(moves); ++i) {
        EXPECT_EQ(lines[i + 1]["move"], moves[i]) << i;
        EXPECT_EQ(lines[i + 1]["item_code"], codes[i]) << i;
    }
    EXPECT_EQ(lines[2]["item_address"], rival);

    // The first check, asked for by its number, has nothing to compare with.
    const auto earlier = Cli({"history", "above", "paipai", "--keyword", "abc", "--check",
        std::to_string(checks[0]["check"].get<int>()), "--csv"});
    ASSERT_EQ(earlier.status, 0) << earlier.err;
    // CRLF-ended CSV; move and places are empty because this check has nothing to compare with,
    // and each row gives page 1 and its position.
    EXPECT_EQ(earlier.out,
        "check,item_code,item_address,page,position,move,places\r\n" + checks[0]["check"].dump()
            + "," + before[0] + "," + server.ItemAddress(Market::Paipai, before[0]) + ",1,1,,\r\n"
            + checks[0]["check"].dump() + "," + before[1] + ","
            + server.ItemAddress(Market::Paipai, before[1]) + ",1,2,,\r\n");
    // A keyword with no checks gives status 1.
    EXPECT_EQ(Cli({"history", "above", "paipai", "--keyword", "nope"}).status, 1);

    // After removal the rival list prints nothing.
    ASSERT_EQ(Cli({"rival", "remove", "paipai", "abc", item, rival}).status, 0);
    EXPECT_EQ(Cli({"rival", "list", "paipai", "abc", item}).out, "");
}

} // namespace
} // namespace tallyra
