#include "market_sim.h"
#include "net/fetch_page.h"
#include "ranking/markets.h"
#include "ranking/rank_texts.h"
#include "ranking/ranking_run.h"
#include "support/case_names.h"
#include "test_front_end.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <numeric>
#include <ostream>
#include <set>
#include <thread>
#include <utility>

namespace tallyra {
namespace {

using marketsim::Fault;
using marketsim::Gbk;
using marketsim::Market;
using test::TestFrontEnd;
using Started = RankingRun::BeginResult;

constexpr const char *kCode = "9723820700000000040100000C465B4E";

class RankingRunTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FetchGlobalInit(); }

    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        server.PointConfigAt(config);
        config.fetchTries = 2; // a failed page gives up within milliseconds
    }

    // Page numbers of the result pages the server was asked for, for one keyword.
    std::vector<int> PagesFetched(Market market, const std::string &keyword) const
    {
        std::vector<int> pages = server.PagesAsked(market, keyword);
        std::sort(pages.begin(), pages.end());
        return pages;
    }

    bool Requested(const std::string &target) const
    {
        const std::vector<std::string> all = server.Requests();
        return std::find(all.begin(), all.end(), target) != all.end();
    }

    marketsim::Server server;
    Config config = DefaultConfig();
    SharedText paipaiSort {"77"};
    SharedText taobaoSort {""};
};

// Page 3 answers at once, every other page slowly: the ten workers are busy with
// pages 1-10 when the item turns up, so pages 11-30 are only counted.
TEST_F(RankingRunTest, FoundOnPageThreeLeavesTheQueuedPagesUnfetched)
{
    server.PlaceItem(Market::Paipai, "abc", 3, 12, kCode);
    server.SetLatencyMs(Market::Paipai, "abc", 0, 1500);
    server.SetLatencyMs(Market::Paipai, "abc", 3, 0);
    paipaiSort.Set("6");
    PaipaiMarket market(config, paipaiSort);
    RankingRun run(config.fetchTries);
    TestFrontEnd view;
    view.pageCount = "30";
    view.AddRow("abc", server.ItemAddress(Market::Paipai, kCode), "A", "B", "C");

    ASSERT_EQ(view.Run(run, market), Started::Started);

    const TestFrontEnd::Row &row = view.rows[0];
    EXPECT_EQ(row.cells[3], Gbk("3页第12个"));
    EXPECT_EQ(row.cells[4], "A");
    EXPECT_EQ(row.cells[5], "B");
    EXPECT_EQ(view.pageProgress, std::make_pair(30, 30));
    EXPECT_EQ(view.rowProgress, std::make_pair(1, 1));
    EXPECT_EQ(view.finishedCalls, 1);
    const std::vector<int> pages = PagesFetched(Market::Paipai, "abc");
    EXPECT_TRUE(std::ranges::count(pages, 3) == 1);
    EXPECT_LE(pages.back(), 10);
    EXPECT_TRUE(
        Requested("/cgi-bin/comm_search1?KeyWord=abc"
                  "&sClassid=0&shoptype=&searchType=0&PTAG=20084.2.2&OrderStyle=6&PageNum=3"));
}

// The later pages' answers are half a minute away: the row can only end this soon because
// their fetches were abandoned, which the marketplace sees as requests cut off.
TEST_F(RankingRunTest, FoundRowAbandonsTheLaterPagesInFlight)
{
    server.PlaceItem(Market::Paipai, "abc", 3, 12, kCode);
    server.SetLatencyMs(Market::Paipai, "abc", 0, 30000);
    server.SetLatencyMs(Market::Paipai, "abc", 1, 0);
    server.SetLatencyMs(Market::Paipai, "abc", 2, 0);
    server.SetLatencyMs(Market::Paipai, "abc", 3, 200);
    PaipaiMarket market(config, paipaiSort);
    RankingRun run(config.fetchTries);
    TestFrontEnd view;
    view.pageCount = "30";
    view.AddRow("abc", server.ItemAddress(Market::Paipai, kCode));
    view.AddRow("next", server.ItemAddress(Market::Paipai, kCode));

    ASSERT_EQ(view.Run(run, market), Started::Started);

    EXPECT_EQ(view.rows[0].cells[3], Gbk("3页第12个"));
    EXPECT_EQ(view.rows[1].cells[3], Gbk("不在30页内"));
    EXPECT_EQ(view.pageProgress, std::make_pair(30, 30));
    ASSERT_TRUE(server.WaitAllAnswered(10000));
    std::vector<int> later;
    for (int page : PagesFetched(Market::Paipai, "abc")) {
        if (page > 3)
            later.push_back(page);
    }
    std::vector<int> cutOff = server.PagesCutOff(Market::Paipai, "abc");
    std::sort(cutOff.begin(), cutOff.end());
    EXPECT_FALSE(later.empty());
    EXPECT_EQ(cutOff, later); // every later page asked for was cut off, the rest never asked
    EXPECT_EQ(std::ranges::count(PagesFetched(Market::Paipai, "abc"), 3), 1);
}

struct PageSetup
{
    int latencyMs;
    int position; // of the watched item; 0: not listed
    Fault fault;
};

struct BestPlaceCase
{
    const char *name;
    PageSetup page1;
    PageSetup page2;
    const char *expected; // UTF-8
    std::vector<int> cutOff;
};

class RankingRunBestPlace : public RankingRunTest,
                            public ::testing::WithParamInterface<BestPlaceCase>
{ };

// Whichever page answers first, the rank is the item's place on the lowest page that
// could be read; an earlier page still being fetched is waited for, a later one given up.
TEST_P(RankingRunBestPlace, LowestPageListingTheItemWins)
{
    const BestPlaceCase &c = GetParam();
    int page = 1;
    for (const PageSetup &p : {c.page1, c.page2}) {
        server.SetLatencyMs(Market::Paipai, "dup", page, p.latencyMs);
        server.SetFault(Market::Paipai, "dup", page, p.fault);
        if (p.position > 0)
            server.PlaceItem(Market::Paipai, "dup", page, p.position, kCode);
        ++page;
    }
    PaipaiMarket market(config, paipaiSort);
    RankingRun run(config.fetchTries);
    TestFrontEnd view;
    view.pageCount = "2";
    view.AddRow("dup", server.ItemAddress(Market::Paipai, kCode));

    ASSERT_EQ(view.Run(run, market), Started::Started);

    EXPECT_EQ(view.rows[0].cells[3], Gbk(c.expected));
    EXPECT_EQ(view.pageProgress, std::make_pair(2, 2));
    EXPECT_EQ(PagesFetched(Market::Paipai, "dup"), (std::vector<int> {1, 2}));
    ASSERT_TRUE(server.WaitAllAnswered(10000));
    EXPECT_EQ(server.PagesCutOff(Market::Paipai, "dup"), c.cutOff);
}

INSTANTIATE_TEST_SUITE_P(RankingDuplicates, RankingRunBestPlace,
    ::testing::Values(BestPlaceCase {"later_page_answers_first", {300, 5, Fault::None},
                          {0, 7, Fault::None}, "1页第5个", {}},
        BestPlaceCase {"later_page_answers_last", {0, 5, Fault::None}, {30000, 7, Fault::None},
            "1页第5个", {2}},
        BestPlaceCase {"failed_earlier_page_answers_last", {300, 0, Fault::Drop},
            {0, 7, Fault::None}, "2页第7个", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RankingRunTest, TaobaoRankCountsWithinItsPageWithTheSortParameter)
{
    server.PlaceItem(Market::Taobao, "kw", 2, 12, "123456");
    taobaoSort.Set("&tab=coefp");
    TaobaoMarket market(config, taobaoSort);
    RankingRun run(config.fetchTries);
    TestFrontEnd view;
    view.pageCount = "3";
    view.AddRow("kw", server.ItemAddress(Market::Taobao, "123456"));

    view.Run(run, market);

    EXPECT_EQ(view.rows[0].cells[3], Gbk("2页第12个"));
    EXPECT_TRUE(Requested("/search?q=kw&s=40&tab=coefp"));
}

struct NotFoundCase
{
    const char *name;
    Text pageCount;
    int pages;
    const char *expected; // UTF-8
};

using tallyra::test::PrintTo;
class RankingRunNotFound : public RankingRunTest, public ::testing::WithParamInterface<NotFoundCase>
{ };

// Every page is fetched once and the text quotes the page count as typed.
TEST_P(RankingRunNotFound, SearchesEveryPageAndQuotesTheCount)
{
    PaipaiMarket market(config, paipaiSort);
    RankingRun run(config.fetchTries);
    TestFrontEnd view;
    view.pageCount = GetParam().pageCount;
    view.AddRow("zzz", server.ItemAddress(Market::Paipai, kCode), "A");

    ASSERT_EQ(view.Run(run, market), Started::Started);

    EXPECT_EQ(view.rows[0].cells[3], Gbk(GetParam().expected));
    EXPECT_EQ(view.rows[0].cells[4], "A");
    std::vector<int> all(static_cast<size_t>(GetParam().pages));
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(PagesFetched(Market::Paipai, "zzz"), all);
    EXPECT_EQ(view.pageProgress, std::make_pair(GetParam().pages, GetParam().pages));
    EXPECT_EQ(view.finishedCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(RankingCounts, RankingRunNotFound,
    ::testing::Values(NotFoundCase {"ten", "10", 10, "不在10页内"},
        NotFoundCase {"leading_zero", "07", 7, "不在07页内"},
        NotFoundCase {"above_the_cap", "10001", 10000, "不在10000页内"}),
    [](const auto &info) { return std::string(info.param.name); });

// A count that is no whole number from 1 up starts nothing and touches no row.
TEST_F(RankingRunTest, PageCountThatIsNoWholeNumberStartsNothing)
{
    PaipaiMarket market(config, paipaiSort);
    for (const Text count : {"0", "x", "-3", "2x", "1.5", ""}) {
        RankingRun run(config.fetchTries);
        TestFrontEnd view;
        view.pageCount = count;
        view.AddRow("zzz", server.ItemAddress(Market::Paipai, kCode), "A", "B", "C");
        EXPECT_EQ(view.Run(run, market), Started::BadPageCount) << count;
        EXPECT_EQ(view.rows[0].cells[3], "A") << count;
        EXPECT_EQ(view.rowProgress, std::make_pair(-1, -1)) << count;
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(WholePageCount(Gbk(" ３ ")), 3);
}

struct PageKindCase
{
    const char *name;
    Fault fault;
    int faultPage; // 0: every page
    bool placedOnPageOne;
    marketsim::ItemState item;
    const char *expected; // UTF-8
    const char *cause; // how the row's cause begins
    PageKind kept; // the kind of the page the check keeps
};

class RankingRunPageKinds : public RankingRunTest,
                            public ::testing::WithParamInterface<PageKindCase>
{ };

class LastCheck : public RowCheckListener
{
public:
    void RowChecked(const RowCheck &c) override { check = c; }
    RowCheck check;
};

// "Not found" only when every page searched was a result page and the item on none of
// them; every other page gives the row an outcome of its own, with its cause and the page.
TEST_P(RankingRunPageKinds, EachPageKindGivesItsOutcome)
{
    const PageKindCase &c = GetParam();
    server.SetFault(Market::Paipai, "kw", c.faultPage, c.fault);
    server.SetItemState(Market::Paipai, kCode, c.item);
    if (c.placedOnPageOne)
        server.PlaceItem(Market::Paipai, "kw", 1, 5, kCode);
    PaipaiMarket market(config, paipaiSort);
    RankingRun run(config.fetchTries);
    LastCheck last;
    run.SetRowCheckListener(&last);
    TestFrontEnd view;
    view.pageCount = "3";
    view.AddRow("kw", server.ItemAddress(Market::Paipai, kCode));

    view.Run(run, market);

    EXPECT_EQ(view.rows[0].cells[3], Gbk(c.expected));
    EXPECT_EQ(view.pageProgress, std::make_pair(3, 3));
    EXPECT_TRUE(last.check.cause.starts_with(Gbk(c.cause))) << GbkToUtf8(last.check.cause);
    EXPECT_EQ(last.check.keptPage.kind, c.kept);
    EXPECT_FALSE(last.check.keptPage.body.empty());
}

using marketsim::ItemState;
INSTANTIATE_TEST_SUITE_P(RankingFaults, RankingRunPageKinds,
    ::testing::Values(PageKindCase {"dropped_page", Fault::Drop, 2, false, ItemState::Live,
                          "检测失败", "dropped", PageKind::Results},
        PageKindCase {"status_404", Fault::NotFound, 0, false, ItemState::Live, "检测失败",
            "HTTP status 404", PageKind::Failed},
        PageKindCase {"no_results_marker", Fault::NoResults, 0, false, ItemState::Live, "不在3页内",
            "", PageKind::NoResults},
        PageKindCase {"past_the_end", Fault::Blank, 3, false, ItemState::Live, "不在3页内", "",
            PageKind::Results},
        PageKindCase {"blank_pages", Fault::Blank, 0, false, ItemState::Live, "页面无法识别",
            "unrecognised", PageKind::Unrecognised},
        PageKindCase {"blank_between_listing_pages", Fault::Blank, 2, false, ItemState::Live,
            "页面无法识别", "unrecognised", PageKind::Unrecognised},
        PageKindCase {"new_layout", Fault::NewLayout, 0, false, ItemState::Live, "页面无法识别",
            "unrecognised", PageKind::Unrecognised},
        PageKindCase {"captcha", Fault::Captcha, 0, false, ItemState::Live, "访问受限",
            "blocked: 验证码", PageKind::Blocked},
        PageKindCase {"slider", Fault::Slider, 2, false, ItemState::Live, "访问受限",
            "blocked: 滑动验证", PageKind::Blocked},
        PageKindCase {"login_page", Fault::LoginPage, 0, false, ItemState::Delisted, "访问受限",
            "blocked: 请登录后", PageKind::Blocked},
        PageKindCase {"login_redirect", Fault::LoginRedirect, 0, false, ItemState::Live, "访问受限",
            "blocked: redirect to localhost", PageKind::Blocked},
        PageKindCase {"status_403", Fault::Forbidden, 0, false, ItemState::Live, "访问受限",
            "blocked: HTTP status 403", PageKind::Blocked},
        PageKindCase {"status_429", Fault::TooManyRequests, 1, false, ItemState::Live, "访问受限",
            "blocked: HTTP status 429", PageKind::Blocked},
        PageKindCase {"item_removed", Fault::None, 0, false, ItemState::Delisted, "已下架",
            "delisted: 已下架", PageKind::Results},
        PageKindCase {"item_gone_after_no_results", Fault::NoResults, 0, false, ItemState::NotFound,
            "已下架", "delisted: HTTP status 404", PageKind::NoResults},
        PageKindCase {"item_410", Fault::None, 0, false, ItemState::Gone, "已下架",
            "delisted: HTTP status 410", PageKind::Results},
        PageKindCase {"item_off_host", Fault::None, 0, false, ItemState::RedirectOffHost, "已下架",
            "delisted: redirect", PageKind::Results},
        PageKindCase {"item_redirect_without_code", Fault::None, 0, false,
            ItemState::RedirectWithoutId, "已下架", "delisted: redirect", PageKind::Results},
        PageKindCase {"found_despite_a_dropped_page", Fault::Drop, 2, true, ItemState::Delisted,
            "1页第5个", "", PageKind::Results}),
    [](const auto &info) { return std::string(info.param.name); });

struct HostCase
{
    const char *name;
    Fault fault;
    RankingView::HostTrouble trouble;
    const char *cell; // UTF-8
    const char *cause;
};

class RankingRunHostGivenUp : public RankingRunTest, public ::testing::WithParamInterface<HostCase>
{ };

// A marketplace that blocks or cannot be reached is asked three pages' worth and no more:
// the rows left end at once with the same outcome, and the front end hears of it once.
TEST_P(RankingRunHostGivenUp, StopsAskingAfterThreePages)
{
    const HostCase &c = GetParam();
    PaipaiMarket market(config, paipaiSort);
    RankingRun run(config.fetchTries);
    LastCheck last;
    run.SetRowCheckListener(&last);
    TestFrontEnd view;
    view.pageCount = "3";
    for (const char *keyword : {"a", "b", "c"}) {
        server.SetFault(Market::Paipai, keyword, 0, c.fault);
        view.AddRow(keyword, server.ItemAddress(Market::Paipai, kCode));
    }

    view.Run(run, market);

    for (const TestFrontEnd::Row &row : view.rows)
        EXPECT_EQ(row.cells[3], Gbk(c.cell));
    EXPECT_EQ(PagesFetched(Market::Paipai, "a"), (std::vector<int> {1, 2, 3}));
    EXPECT_TRUE(PagesFetched(Market::Paipai, "b").empty());
    EXPECT_TRUE(PagesFetched(Market::Paipai, "c").empty());
    ASSERT_EQ(view.hostsGivenUp.size(), 1u);
    EXPECT_EQ(view.hostsGivenUp[0].first, c.trouble);
    EXPECT_EQ(view.hostsGivenUp[0].second, "127.0.0.1");
    EXPECT_TRUE(last.check.cause.starts_with(c.cause)) << last.check.cause;
}

INSTANTIATE_TEST_SUITE_P(RankingHosts, RankingRunHostGivenUp,
    ::testing::Values(HostCase {"blocked", Fault::Forbidden, RankingView::HostTrouble::Refusing,
                          "访问受限", "blocked: HTTP status 403"},
        HostCase {"unreachable", Fault::Drop, RankingView::HostTrouble::Unreachable, "检测失败",
            "dropped"}),
    [](const auto &info) { return std::string(info.param.name); });

// Searching for an item nobody can identify would only ever say "not found".
TEST_F(RankingRunTest, AddressWithoutCodeIsReportedAndNotSearched)
{
    PaipaiMarket market(config, paipaiSort);
    RankingRun run(config.fetchTries);
    TestFrontEnd view;
    view.pageCount = "2";
    view.AddRow("nocode", server.ItemAddress(Market::Paipai, "lowercase"));

    view.Run(run, market);

    EXPECT_EQ(view.targetFailures, 1);
    EXPECT_EQ(PagesFetched(Market::Paipai, "nocode"), (std::vector<int> {}));
    EXPECT_EQ(view.rows[0].cells[3], Gbk("提取宝贝特征码失败"));
}

// The first result of page 1 has no id; an address without one must not match it.
TEST_F(RankingRunTest, TaobaoAddressWithoutIdIsReportedAndFoundNowhere)
{
    server.PlaceItem(Market::Taobao, "noid", 1, 1, "");
    TaobaoMarket market(config, taobaoSort);
    RankingRun run(config.fetchTries);
    TestFrontEnd view;
    view.pageCount = "2";
    view.AddRow("noid", server.Origin() + "/item.htm?spm=a1z10");

    view.Run(run, market);

    EXPECT_EQ(view.targetFailures, 1);
    EXPECT_EQ(PagesFetched(Market::Taobao, "noid"), (std::vector<int> {}));
    EXPECT_EQ(view.rows[0].cells[3], Gbk("提取宝贝特征码失败"));
}

// Results go to the row that was searched, whatever was deleted meanwhile.
TEST_F(RankingRunTest, RowsDeletedDuringTheRunAreSkippedOrDropped)
{
    server.PlaceItem(Market::Paipai, "c", 1, 1, kCode);
    server.PlaceItem(Market::Paipai, "b", 1, 1, kCode);
    PaipaiMarket market(config, paipaiSort);
    RankingRun run(config.fetchTries);
    TestFrontEnd view;
    view.pageCount = "2";
    view.AddRow("a", server.ItemAddress(Market::Paipai, kCode));
    view.AddRow("b", server.ItemAddress(Market::Paipai, kCode));
    view.AddRow("c", server.ItemAddress(Market::Paipai, kCode));
    int current = -1;
    view.onBeginRow = [&](int row) {
        current = row;
        if (row == 0)
            view.DeleteRow(1); // before its turn
    };
    view.onPageProgress = [&] {
        if (current == 2)
            view.DeleteRow(2); // while it is searched
    };

    ASSERT_EQ(view.Run(run, market), Started::Started);

    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows[0].cells[3], Gbk("不在2页内"));
    EXPECT_TRUE(PagesFetched(Market::Paipai, "b").empty());
    EXPECT_FALSE(PagesFetched(Market::Paipai, "c").empty());
    EXPECT_EQ(view.rowProgress, std::make_pair(3, 3));
    EXPECT_EQ(view.finishedCalls, 1);
}

// A front end that is busy while the pages come in has at most one progress call queued,
// which shows the latest count when it runs, and the bar still reaches its end.
TEST_F(RankingRunTest, PageProgressComesAsTheLatestCount)
{
    PaipaiMarket market(config, paipaiSort);
    RankingRun run(config.fetchTries);
    TestFrontEnd view;
    view.pageCount = "30";
    view.AddRow("busy", server.ItemAddress(Market::Paipai, kCode));
    int postsWhileBusy = -1;
    view.onPageProgress = [&] {
        if (postsWhileBusy >= 0)
            return;
        const int before = view.posts.load();
        for (int i = 0; i < 500 && PagesFetched(Market::Paipai, "busy").size() < 30; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        postsWhileBusy = view.posts.load() - before;
    };

    ASSERT_EQ(view.Run(run, market), Started::Started);

    ASSERT_EQ(PagesFetched(Market::Paipai, "busy").size(), 30u);
    // At most one progress call, and the row's end once the pool stopped.
    EXPECT_LE(postsWhileBusy, 2);
    EXPECT_TRUE(std::ranges::is_sorted(view.pageProgressSteps));
    EXPECT_EQ(view.pageProgressSteps.back(), std::make_pair(30, 30));
    EXPECT_EQ(view.pageProgress, std::make_pair(30, 30));
}

TEST_F(RankingRunTest, EmptyListStartsNothing)
{
    PaipaiMarket market(config, paipaiSort);
    RankingRun run(config.fetchTries);
    TestFrontEnd view;

    EXPECT_EQ(view.Run(run, market), Started::EmptyList);
    EXPECT_EQ(view.rowProgress, std::make_pair(0, 0));
    EXPECT_EQ(view.finishedCalls, 0);
    EXPECT_TRUE(server.Requests().empty());
}

// Closing the window mid-row: nothing reaches the view any more, the next row never
// starts, and the run can be destroyed at once.
TEST_F(RankingRunTest, AbandonedRunGoesSilentAndNeverContinues)
{
    server.SetLatencyMs(Market::Paipai, "slow", 0, 300);
    PaipaiMarket market(config, paipaiSort);
    TestFrontEnd view;
    view.pageCount = "30";
    view.AddRow("slow", server.ItemAddress(Market::Paipai, kCode));
    view.AddRow("next", server.ItemAddress(Market::Paipai, kCode));
    int postsAtAbandon = -1;
    {
        RankingRun run(config.fetchTries);
        view.onPageProgress = [&] {
            if (postsAtAbandon < 0) {
                run.Abandon();
                postsAtAbandon = view.posts.load();
                view.StopServing();
            }
        };
        view.Run(run, market);
        EXPECT_FALSE(run.Active());
    }
    EXPECT_EQ(view.posts.load(), postsAtAbandon);
    EXPECT_TRUE(PagesFetched(Market::Paipai, "next").empty());
    EXPECT_EQ(view.rows[1].cells[3], "");
}

// Calls the run posted while its row ended are held until the run was abandoned, or
// destroyed: when they finally arrive, none of them acts.
class RankingRunLateCalls : public RankingRunTest, public ::testing::WithParamInterface<bool>
{ };

TEST_P(RankingRunLateCalls, ArriveToNoEffect)
{
    const bool destroyed = GetParam();
    server.PlaceItem(Market::Paipai, "k", 1, 2, kCode);
    PaipaiMarket market(config, paipaiSort);
    TestFrontEnd view;
    view.pageCount = "1";
    view.AddRow("k", server.ItemAddress(Market::Paipai, kCode));
    std::mutex mutex;
    std::condition_variable posted;
    std::vector<std::function<void()>> held;
    const auto hold = [&](std::function<void()> call) {
        std::lock_guard lock(mutex);
        held.push_back(std::move(call));
        posted.notify_all();
    };
    {
        RankingRun run(config.fetchTries);
        ASSERT_EQ(view.Begin(run, market, hold), Started::Started);
        std::unique_lock lock(mutex);
        // The rank cell, the page progress and the pool's stop.
        ASSERT_TRUE(posted.wait_for(lock, std::chrono::seconds(20), [&] {
            return held.size() == 3;
        })) << held.size();
        lock.unlock();
        run.Abandon();
        if (!destroyed) {
            for (const auto &call : held)
                call();
        }
    }
    if (destroyed) {
        for (const auto &call : held)
            call();
    }
    EXPECT_EQ(view.rows[0].cells[3], kSearchingText);
    EXPECT_EQ(view.pageProgress, std::make_pair(0, 1));
    EXPECT_EQ(view.rowProgress, std::make_pair(0, 1));
    EXPECT_EQ(view.finishedCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(RankingFaults, RankingRunLateCalls, ::testing::Bool(),
    [](const auto &info) { return info.param ? "destroyed" : "abandoned"; });

// Closing the window mid-run: transfers are abandoned and the run is destroyed while
// every page is still waiting for an answer a minute away. Run in a child process,
// since abandoning fetches is for the rest of the process.
TEST(RankingCloseDeathTest, ClosingMidRunEndsPromptly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto closeMidRun = [] {
        FetchGlobalInit();
        marketsim::Server server;
        server.Start();
        server.SetLatencyMs(60000);
        Config config = DefaultConfig();
        server.PointConfigAt(config);
        SharedText sort("77");
        PaipaiMarket market(config, sort);
        const auto start = std::chrono::steady_clock::now();
        {
            RankingRun run;
            TestFrontEnd view;
            view.pageCount = "30";
            view.AddRow("k", server.ItemAddress(Market::Paipai, kCode));
            std::thread window([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                view.PostCall([&] {
                    AbandonFetches();
                    run.Abandon();
                    view.StopServing();
                });
            });
            view.Run(run, market);
            window.join();
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // Straight out: the simulator's handlers may still be answering the hung-up requests.
        std::_Exit(elapsed < std::chrono::seconds(10) ? 0 : 1);
    };
    EXPECT_EXIT(closeMidRun(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tallyra

namespace tallyra {
namespace {

struct KeptChecks : RowCheckListener
{
    void RowChecked(const RowCheck &check) override { checks.push_back(check); }
    std::vector<RowCheck> checks;
};

// Each row keeps the lists of the pages it searched: up to the page the item was found on,
// or every page that listed items; a page that failed or listed nothing keeps none.
TEST_F(RankingRunTest, RowsKeepTheListsOfTheirSearchedPages)
{
    server.PlaceItem(Market::Paipai, "found", 2, 3, kCode);
    server.SetFault(Market::Paipai, "missing", 2, Fault::Drop);
    server.SetFault(Market::Paipai, "missing", 3, Fault::NoResults);
    PaipaiMarket market(config, paipaiSort);
    RankingRun run(config.fetchTries);
    KeptChecks kept;
    run.SetRowCheckListener(&kept);
    TestFrontEnd view;
    view.pageCount = "4";
    view.AddRow("found", server.ItemAddress(Market::Paipai, kCode));
    view.AddRow("missing", server.ItemAddress(Market::Paipai, kCode));

    view.Run(run, market);

    const auto listOf = [&](const char *keyword, int page) {
        ListedPage listed {page, {}};
        for (const std::string &id : server.ResultsOn(Market::Paipai, keyword, "77", page))
            listed.ids.push_back(Gbk(id));
        return listed;
    };
    ASSERT_EQ(kept.checks.size(), 2u);
    const std::vector<ListedPage> &found = kept.checks[0].listedPages;
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].ids, listOf("found", 1).ids);
    EXPECT_EQ(found[1].page, 2);
    EXPECT_EQ(found[1].ids, listOf("found", 2).ids);
    EXPECT_EQ(found[1].ids[2], Gbk(kCode));
    const std::vector<ListedPage> &missing = kept.checks[1].listedPages;
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].page, 1);
    EXPECT_EQ(missing[1].page, 4);
    EXPECT_EQ(missing[1].ids, listOf("missing", 4).ids);
}

} // namespace
} // namespace tallyra
