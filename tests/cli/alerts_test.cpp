#include "cli_process.h"
#include "market_sim.h"
#include "store/watch_list_file.h"
#include "support/gbk.h"
#include "support/notification_stub.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace tallyra {
namespace {

using marketsim::Gbk;
using marketsim::Market;
using test::RunCli;

constexpr const char *kCode = "9723820700000000040100000C465B4E";
constexpr const char *kOtherCode = "00000000000000000000000000000000";

// Two recorded runs of a one-row Paipai list against the simulated marketplace, the item
// moved between them.
class AlertsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        test::WriteFileBytes(
            dir.Path() / "tallyra.conf", server.ConfigLines() + "FetchTries = 2\n");
        item = server.ItemAddress(Market::Paipai, kCode);
        WriteList({{"7", "abc", item, "", "", ""}});
    }

    void WriteList(const std::vector<std::vector<std::string>> &rows)
    {
        test::WriteFileBytes(dir.Path() / "拍拍排名.txt", test::GbkListBytes(rows));
    }

    // Where the item stands in the keyword's results; page 0: nowhere in the searched pages.
    void Place(int page, int index, const std::string &keyword = "abc")
    {
        std::pair<int, int> &at = placed[keyword];
        if (at.first > 0)
            server.PlaceItem(Market::Paipai, keyword, at.first, at.second, kOtherCode);
        if (page > 0)
            server.PlaceItem(Market::Paipai, keyword, page, index, kCode);
        at = {page, index};
    }

    test::CliProcess::Result Rank(std::vector<std::string> extra,
        std::map<std::string, std::string> env = {{"LANG", "C"}, {"LC_ALL", ""}})
    {
        std::vector<std::string> args {"rank", "paipai", "--pages", "3"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunCli(args, dir.Path(), std::move(env));
    }

    marketsim::Server server;
    test::TempDir dir;
    std::string item;
    std::map<std::string, std::pair<int, int>> placed;
};

struct DropCase
{
    const char *name;
    std::pair<int, int> before; // page, index
    std::pair<int, int> now;
    int drop;
    const char *kind; // "" when no alert
    int places;
    int status;
};

class AlertDrop : public AlertsTest, public ::testing::WithParamInterface<DropCase>
{ };

// Places count from the first result, 40 to a page; leaving the searched pages is an
// alert whatever the threshold; rising or a smaller fall is none.
TEST_P(AlertDrop, SecondRunComparesWithTheFirst)
{
    const DropCase &c = GetParam();
    Place(c.before.first, c.before.second);
    const auto first = Rank({"--alert-drop", std::to_string(c.drop), "--json"});
    ASSERT_EQ(first.status, 0) << first.err; // nothing recorded before: no alert
    EXPECT_EQ(nlohmann::json::parse(first.out)["alerts"], nlohmann::json::array());

    Place(c.now.first, c.now.second);
    const auto second = Rank({"--alert-drop", std::to_string(c.drop), "--json"});

    EXPECT_EQ(second.status, c.status) << second.err;
    const nlohmann::json alerts = nlohmann::json::parse(second.out)["alerts"];
    if (std::string(c.kind).empty()) {
        EXPECT_EQ(alerts, nlohmann::json::array());
        return;
    }
    ASSERT_EQ(alerts.size(), 1u) << second.out;
    EXPECT_EQ(alerts[0]["id"], "7");
    EXPECT_EQ(alerts[0]["kind"], c.kind);
    EXPECT_EQ(alerts[0]["keyword"], "abc");
    EXPECT_EQ(alerts[0]["address"], item);
    EXPECT_EQ(alerts[0]["previousRank"],
        std::to_string(c.before.first) + "页第" + std::to_string(c.before.second) + "个");
    EXPECT_EQ(alerts[0]["rank"],
        c.now.first > 0 ? std::to_string(c.now.first) + "页第" + std::to_string(c.now.second) + "个"
                        : "不在3页内");
    if (c.places > 0) {
        EXPECT_EQ(alerts[0]["places"], c.places);
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, AlertDrop,
    ::testing::Values(DropCase {"fell_by_n", {1, 3}, {1, 8}, 5, "fell", 5, 5},
        DropCase {"fell_less", {1, 3}, {1, 7}, 5, "", 0, 0},
        DropCase {"next_page", {1, 38}, {2, 3}, 5, "fell", 5, 5},
        DropCase {"rose", {2, 1}, {1, 1}, 1, "", 0, 0},
        DropCase {"out_of_pages", {1, 3}, {0, 0}, 1000, "out of pages", 0, 5}),
    [](const auto &info) { return std::string(info.param.name); });

// People read the alerts after the table, in their language; a row that failed keeps its
// status over the alert.
TEST_F(AlertsTest, TableShowsTheAlertsAndAFailedRowWins)
{
    server.SetFault(Market::Paipai, "broken", 0, marketsim::Fault::Drop);
    WriteList({{"7", "abc", item, "", "", ""}, {"8", "broken", item, "", "", ""}});
    Place(1, 3);
    ASSERT_EQ(Rank({"--alert-drop", "2"}).status, 3);
    Place(0, 0);

    const auto second = Rank({"--alert-drop", "2"}, {{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", ""}});

    EXPECT_EQ(second.status, 3) << second.err;
    const std::string section
        = "\n提醒 (1):\n7  abc: 1页第3个 -> 不在3页内（掉出搜索页）  " + item + "\n";
    ASSERT_GE(second.out.size(), section.size());
    EXPECT_EQ(second.out.substr(second.out.size() - section.size()), section) << second.out;
    // Without the option there are no alerts, and so no status 5.
    EXPECT_EQ(Rank({"--json"}).out.find("alerts"), std::string::npos);
}

// Another program holds the history past the busy time-out: the run still compares with
// the previous check, so the alert is raised, and the line on standard error says what
// SQLite said.
TEST_F(AlertsTest, BusyHistoryKeepsTheAlerts)
{
    Place(1, 3);
    ASSERT_EQ(Rank({"--alert-drop", "1"}).status, 0);
    Place(0, 0);
    const std::string history = (dir.Path() / "排名历史.db").string();
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(history.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    const auto r = Rank({"--alert-drop", "1", "--json"});

    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(r.status, 5) << r.err;
    const nlohmann::json alerts = nlohmann::json::parse(r.out)["alerts"];
    ASSERT_EQ(alerts.size(), 1u) << r.out;
    EXPECT_EQ(alerts[0]["kind"], "out of pages");
    EXPECT_EQ(r.err, "tallyra-cli: history not recorded: " + history + ": database is locked\n");
}

// A history that cannot be read leaves the alerts undecided: the run says so and does not
// end as if nothing fell.
TEST_F(AlertsTest, UnreadableHistoryIsNoSilence)
{
    Place(1, 3);
    test::WriteFileBytes(dir.Path() / "排名历史.db", std::string(5000, 'x'));

    const auto r = Rank({"--alert-drop", "1"});

    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("alerts not decided, the history cannot be read: "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("file is not a database"), std::string::npos) << r.err;
    // The list is saved as ever.
    EXPECT_NE(
        test::ReadFileBytes(dir.Path() / "拍拍排名.txt").find(Gbk("1页第3个")), std::string::npos);
}

// A linked shop that linked back at the previous check and does not now is an alert; one
// that never did is none.
TEST_F(AlertsTest, LostLinkIsAnAlert)
{
    const std::string mine = server.ShopAddress(Market::Taobao, "mine");
    const std::string alpha = server.ShopAddress(Market::Taobao, "alpha");
    const std::string beta = server.ShopAddress(Market::Taobao, "beta");
    server.AddShop(Market::Taobao, "mine", {{alpha, "alpha"}, {beta, "beta"}});
    server.AddShop(Market::Taobao, "alpha", {}, {mine});
    server.AddShop(Market::Taobao, "beta", {});
    ASSERT_EQ(RunCli({"links", mine, "--alert-lost"}, dir.Path()).status, 0);
    server.AddShop(Market::Taobao, "alpha", {});

    const auto second = RunCli({"links", mine, "--alert-lost"}, dir.Path(), {{"LANG", "C"}});

    EXPECT_EQ(second.status, 5) << second.err;
    EXPECT_EQ(second.out,
        "0\t" + alpha + "\talpha\t×\n1\t" + beta + "\tbeta\t×\n\nAlerts (1):\n0  alpha: √ -> × "
            + "(no longer links back)  " + alpha + "\n");
}

// One notification carries every alert, through a notification service on a private
// session bus; without a bus or service the run says so on one line and keeps its status.
TEST_F(AlertsTest, NotifySendsOneNotification)
{
    WriteList({{"7", "abc", item, "", "", ""}, {"8", "def", item, "", "", ""}});
    // Each time the rows are found and then fall out of the pages: two alerts.
    const auto fallAndRank = [this](std::map<std::string, std::string> env) {
        Place(1, 3);
        Place(2, 1, "def");
        EXPECT_EQ(Rank({"--alert-drop", "1"}).status, 0);
        Place(0, 0);
        Place(0, 0, "def");
        env.emplace("LANG", "C");
        env.emplace("LC_ALL", "");
        return Rank({"--alert-drop", "1", "--notify"}, std::move(env));
    };
    test::TempDir busDir;
    test::PrivateSessionBus bus(busDir.Path());
    ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";

    const auto noService = fallAndRank({{"DBUS_SESSION_BUS_ADDRESS", bus.Address()}});
    EXPECT_EQ(noService.status, 5);
    EXPECT_EQ(noService.err,
        "tallyra-cli: desktop notification skipped: no notification service on the session "
        "bus\n");
    const auto noBus = fallAndRank({{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", ""}});
    EXPECT_EQ(noBus.status, 5);
    EXPECT_EQ(noBus.err, "tallyra-cli: desktop notification skipped: no session bus\n");

    test::NotificationStub service(bus.Address());
    ASSERT_TRUE(service.Ready());
    const auto sent = fallAndRank({{"DBUS_SESSION_BUS_ADDRESS", bus.Address()}});

    EXPECT_EQ(sent.status, 5) << sent.err;
    EXPECT_EQ(sent.err, "");
    const auto received = service.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].appName, "Tallyra");
    EXPECT_EQ(received[0].summary, "Tallyra: 2 alerts");
    EXPECT_EQ(received[0].body,
        "abc: 1页第3个 -> 不在3页内 (out of the searched pages)\n"
        "def: 2页第1个 -> 不在3页内 (out of the searched pages)");
}

} // namespace
} // namespace tallyra
