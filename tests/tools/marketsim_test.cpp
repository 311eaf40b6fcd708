/*
 * Checks the market simulator from outside, both as an in-process marketsim::Server and as a
 * spawned program, using an httplib client and the program's own result patterns. Helpers build
 * search addresses the way the program asks for them and read entry ids back through Pattern.
 * Those ids are then compared with Server::ResultsOn or marketsim::ItemAt. The fixture starts a
 * fresh Server for each test. The suites cover faults injected per keyword and page, item states,
 * rounds that reorder results, /__sim/ control requests and their refusals, and the program's
 * command-line flags. SimProgram finds the program's origin in the configuration lines it prints.
 */
#include "market_sim.h"
#include "support/case_names.h"
#include "text/pattern.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The process environment, handed to posix_spawn so the simulator program inherits the test's own
// variables.
extern char **environ;

namespace tallyra {
namespace {

using marketsim::Fault;
using marketsim::Gbk;
using marketsim::ItemState;
using marketsim::kResultsPerPage;
using marketsim::Market;
using marketsim::Server;
using test::PrintTo;

// Tests loop over both marketplaces so every case is checked on both page formats.
constexpr Market kMarkets[] = {Market::Paipai, Market::Taobao};

// The program's result patterns: an entry counts only when the program would read it.
std::vector<std::string> EntriesOn(Market market, const std::string &page)
{
    // Paipai captures the item code itself. Taobao captures the whole href, and the id is the text
    // after its last "id=".
    Pattern pattern;
    pattern.Compile(market == Market::Paipai
            ? "photo\" onmouseover=\"PP.goodsListProcess.zoomImg\\(this,'([A-Z0-9]+)','"
            : "href=\"(.*?)\" target=\"_blank\" class=\"EventCanSelect\"");
    std::vector<std::string> ids;
    for (const Match &m : pattern.SearchAll(page)) {
        const std::string group = SubmatchText(m, page, 1);
        ids.push_back(market == Market::Paipai ? group : group.substr(group.rfind("id=") + 3));
    }
    // Cuts each id at its first '&', so "x?id=12&y=1" yields "12". Paipai codes match [A-Z0-9]+
    // and are left unchanged.
    for (std::string &id : ids)
        id = id.substr(0, id.find('&'));
    return ids;
}

// Percent-encodes every byte, letters and digits included, in uppercase hex: "a" becomes "%61" and
// byte 0xB0 becomes "%B0".
std::string Encoded(const std::string &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
    return out;
}

// A result page's address as the program asks for it (keyword in GBK).
std::string SearchTarget(Market market, const std::string &keyword, int page)
{
    if (market == Market::Paipai)
        return "/cgi-bin/comm_search1?KeyWord=" + Encoded(keyword)
            + "&sClassid=0&OrderStyle=77&PageNum=" + std::to_string(page);
    // Taobao pages by result offset rather than page number: page 1 sends s=0 and page 3 sends
    // s=2*kResultsPerPage.
    return "/search?q=" + Encoded(keyword) + "&s=" + std::to_string((page - 1) * kResultsPerPage);
}

std::string SortOf(Market market)
{
    // The sort value ResultsOn needs to match SearchTarget: Paipai's OrderStyle=77, and none for
    // Taobao.
    return market == Market::Paipai ? "77" : "";
}

bool Holds(const std::string &page, const char *utf8)
{
    // Served pages are GBK, so the UTF-8 wording is converted before searching.
    return page.find(Gbk(utf8)) != std::string::npos;
}

// "http://HOST:PORT" of an absolute address.
std::string OriginOf(const std::string &address)
{
    return address.substr(0, address.find('/', address.find("//") + 2));
}

class MarketSim : public ::testing::Test
{
protected:
    // Asserting here stops every test in the fixture from running against a server that did not
    // start.
    void SetUp() override { ASSERT_TRUE(server.Start()); }

    // A new client for each request. A failed connection gives a falsy Result, which is why
    // callers assert on it before reading status or body.
    httplib::Result Get(const std::string &target)
    {
        httplib::Client client(server.Origin());
        return client.Get(target.c_str());
    }

    // Each test gets its own server, so faults, placements and rounds set by one test never reach
    // another.
    Server server;
};

// Wording that the program may take for a blocked page.
constexpr const char *kBlockedWords[] = {"请输入验证码", "滑动验证", "拖动下方滑块", "请登录"};

struct PageKindCase
{
    const char *name;
    Fault fault;
    int status;
    bool entries; // the program's patterns read the page's list
    bool idsInPage; // the list is in the page, in whatever markup
    // The exact subset of kBlockedWords the page must hold; every other word in that list must be
    // absent.
    std::vector<std::string> blockedWords;
    // Whether the page carries the no-results wording checked below.
    bool noResultsMarker;
};

class MarketSimPageKinds : public MarketSim, public ::testing::WithParamInterface<PageKindCase>
{ };

// Each kind is what it claims to the program, and only that: a page the program must take
// for blocked carries blocked wording, the others none but a listing page's login link.
TEST_P(MarketSimPageKinds, ShowsTheProgramWhatItsKindIs)
{
    const PageKindCase &c = GetParam();
    const std::string keyword = Gbk("连衣裙");
    for (Market market : kMarkets) {
        SCOPED_TRACE(market == Market::Paipai ? "Paipai" : "Taobao");
        // The fault is set on page 2 only, so page 1 can be checked below as an ordinary page.
        server.SetFault(market, keyword, 2, c.fault);
        const httplib::Result page = Get(SearchTarget(market, keyword, 2));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, c.status);
        const std::vector<std::string> listed
            = server.ResultsOn(market, keyword, SortOf(market), 2);
        EXPECT_EQ(EntriesOn(market, page->body), c.entries ? listed : std::vector<std::string> {});
        // Looks for one listed id, the eighteenth, in the raw body. That id shows whether the list
        // is present in markup the patterns cannot read, as in new_layout.
        EXPECT_EQ(page->body.find(listed[17]) != std::string::npos, c.idsInPage);
        for (const char *word : kBlockedWords) {
            const bool expected = std::ranges::count(c.blockedWords, word) > 0;
            EXPECT_EQ(Holds(page->body, word), expected) << word;
        }
        EXPECT_EQ(Holds(page->body, "没有找到相关的宝贝"), c.noResultsMarker);
        // The kind is the page's own: the page before it is an ordinary one.
        EXPECT_EQ(EntriesOn(market, Get(SearchTarget(market, keyword, 1))->body).size(),
            static_cast<size_t>(kResultsPerPage));
    }
}

// "normal" still holds the login wording, and "new_layout" keeps its ids without matching the
// patterns. The redirect and error kinds are told apart by status alone.
INSTANTIATE_TEST_SUITE_P(MarketSim, MarketSimPageKinds,
    ::testing::Values(PageKindCase {"normal", Fault::None, 200, true, true, {"请登录"}, false},
        PageKindCase {"no_results", Fault::NoResults, 200, false, false, {}, true},
        PageKindCase {"blank", Fault::Blank, 200, false, false, {}, false},
        PageKindCase {"new_layout", Fault::NewLayout, 200, false, true, {}, false},
        PageKindCase {"captcha", Fault::Captcha, 200, false, false, {"请输入验证码"}, false},
        PageKindCase {
            "slider", Fault::Slider, 200, false, false, {"滑动验证", "拖动下方滑块"}, false},
        PageKindCase {"login_page", Fault::LoginPage, 200, false, false, {"请登录"}, false},
        PageKindCase {"login_redirect", Fault::LoginRedirect, 302, false, false, {}, false},
        PageKindCase {"forbidden", Fault::Forbidden, 403, false, false, {}, false},
        PageKindCase {"too_many", Fault::TooManyRequests, 429, false, false, {}, false},
        PageKindCase {"not_found", Fault::NotFound, 404, false, false, {}, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The login wall is on another host than the search, and is there when followed.
TEST_F(MarketSim, LoginRedirectLeadsToAnotherHost)
{
    const std::string keyword = Gbk("裤子");
    // Page 0 puts the fault on every page of the keyword: page 3 is requested below and is still
    // redirected.
    server.SetFault(Market::Taobao, keyword, 0, Fault::LoginRedirect);
    const std::string target = SearchTarget(Market::Taobao, keyword, 3);
    const httplib::Result redirect = Get(target);
    ASSERT_TRUE(redirect);
    // The client hands the header over decoded once: the page asked for is in it as sent.
    const std::string location = redirect->get_header_value("Location");
    ASSERT_TRUE(location.starts_with(server.LoginAddress() + "?redirect=")) << location;
    EXPECT_NE(OriginOf(location), server.Origin());
    // The redirect value ends with the full address that was asked for, origin plus the target
    // exactly as encoded.
    EXPECT_TRUE(location.ends_with("=" + server.Origin() + target)) << location;

    httplib::Client other(OriginOf(location));
    // The login path is the login address with its origin cut off. Any redirect value is answered
    // with the login page.
    const httplib::Result login
        = other.Get(server.LoginAddress().substr(OriginOf(location).size()) + "?redirect=x");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200);
    EXPECT_TRUE(Holds(login->body, "亲，请登录"));
}

struct ItemCase
{
    const char *name;
    ItemState state;
    int status;
    bool showsItem; // the item's title and its id
    bool delistedWording;
    // Where the item page's Location header must point, if it has one.
    enum class Goes { Nowhere, OtherHost, SameHostWithoutId } goes;
};

class MarketSimItemPages : public MarketSim, public ::testing::WithParamInterface<ItemCase>
{ };

// Both address forms of an item (the watched one's, a result entry's link) answer alike.
TEST_P(MarketSimItemPages, AnswerAsTheItemsStateSays)
{
    const ItemCase &c = GetParam();
    const std::string code = "9723820700000000040100000C465B4E";
    const std::string id = "612345678901";
    // The same state is set on both marketplaces so all four addresses below reach an item in that
    // state.
    server.SetItemState(Market::Paipai, code, c.state);
    server.SetItemState(Market::Taobao, id, c.state);
    struct Address
    {
        std::string address;
        std::string id;
    };
    for (const Address &a : {Address {server.ItemAddress(Market::Paipai, code), code},
             Address {server.Origin() + "/item/" + code + ".html", code},
             Address {server.ItemAddress(Market::Taobao, id), id},
             Address {server.Origin() + "/item.htm?id=" + id, id}}) {
        SCOPED_TRACE(a.address);
        // Get takes a target on the server's own origin, so the origin prefix is stripped; each
        // address is built on server.Origin().
        const httplib::Result page = Get(a.address.substr(server.Origin().size()));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, c.status);
        // An item page shows the item as the GBK text "宝贝 " directly followed by its id.
        EXPECT_EQ(page->body.find(Gbk("宝贝 ") + a.id) != std::string::npos, c.showsItem);
        EXPECT_EQ(Holds(page->body, "已下架"), c.delistedWording);
        // An absent header reads as empty, which is what Goes::Nowhere expects.
        const std::string location = page->get_header_value("Location");
        switch (c.goes) {
        case ItemCase::Goes::Nowhere:
            EXPECT_EQ(location, "");
            break;
        case ItemCase::Goes::OtherHost:
            EXPECT_NE(OriginOf(location), server.Origin()) << location;
            break;
        case ItemCase::Goes::SameHostWithoutId:
            EXPECT_EQ(OriginOf(location), server.Origin()) << location;
            // This redirect stays on the simulator's host but drops the item's id from the
            // address.
            EXPECT_EQ(location.find(a.id), std::string::npos) << location;
            break;
        }
    }
    // Another item of the same marketplace is not touched.
    EXPECT_EQ(Get("/item.htm?id=5")->status, 200);
}

// Each state maps to one status: 200, 404, 410, 200 with delisted wording, or 302 for both
// redirects.
INSTANTIATE_TEST_SUITE_P(MarketSim, MarketSimItemPages,
    ::testing::Values(ItemCase {"live", ItemState::Live, 200, true, false, ItemCase::Goes::Nowhere},
        ItemCase {"not_found", ItemState::NotFound, 404, false, false, ItemCase::Goes::Nowhere},
        ItemCase {"gone", ItemState::Gone, 410, false, false, ItemCase::Goes::Nowhere},
        ItemCase {"delisted", ItemState::Delisted, 200, false, true, ItemCase::Goes::Nowhere},
        ItemCase {
            "off_host", ItemState::RedirectOffHost, 302, false, false, ItemCase::Goes::OtherHost},
        ItemCase {"without_id", ItemState::RedirectWithoutId, 302, false, false,
            ItemCase::Goes::SameHostWithoutId}),
    [](const auto &info) { return std::string(info.param.name); });

// A round reorders the lists: no item lost or shown twice, each within reach of its place
// in round 0 (a round moves an item at most nine places), and some do move.
TEST(MarketSimRounds, MoveItemsWithoutLosingOrRepeatingAny)
{
    const std::string keyword = Gbk("连衣裙");
    constexpr int kPages = 5;
    for (Market market : kMarkets) {
        std::vector<std::string> first;
        // Records round 0 for five pages more than are checked, so an item moved up from beyond
        // page kPages is still found in `first`.
        for (int page = 1; page <= kPages + 5; ++page) {
            for (int i = 1; i <= kResultsPerPage; ++i) {
                first.push_back(marketsim::ItemAt(market, keyword, "6", page, i));
                // Leaving out the round argument gives the same item as round 0.
                EXPECT_EQ(first.back(), marketsim::ItemAt(market, keyword, "6", page, i, 0));
            }
        }
        for (int round : {1, 2, 5}) {
            SCOPED_TRACE(round);
            std::set<std::string> seen;
            int moved = 0;
            // `place` is 0-based across pages: place kResultsPerPage maps to page 2, index 1.
            for (int place = 0; place < kPages * kResultsPerPage; ++place) {
                const std::string id = marketsim::ItemAt(market, keyword, "6",
                    place / kResultsPerPage + 1, place % kResultsPerPage + 1, round);
                // insert returns false in `.second` for an id already seen on an earlier place.
                EXPECT_TRUE(seen.insert(id).second) << "twice: " << id;
                const auto before = std::ranges::find(first, id);
                ASSERT_NE(before, first.end()) << id;
                // The allowed drift grows with the round: nine places per round, so 18 in round 2
                // and 45 in round 5.
                EXPECT_LE(std::abs(static_cast<int>(before - first.begin()) - place), 9 * round);
                if (before - first.begin() != place)
                    ++moved;
            }
            // More than twice kPages items must have moved in each checked round.
            EXPECT_GT(moved, kPages * 2);
        }
    }
}

// A rival placed for one round shows there only, leaving its every-round place; moving and
// removing take an item away from where it was.
TEST(MarketSimRounds, PlacementsFollowTheRound)
{
    Server server;
    const std::string keyword = Gbk("外套");
    const Market m = Market::Taobao;
    // Placements take a page and a 1-based index. Without a round they hold in every round, so "1"
    // sits at page 2, index 7.
    server.PlaceItem(m, keyword, 2, 7, "1");
    server.PlaceItem(m, keyword, 1, 5, "900");
    // The trailing 1 limits this placement of "900" to round 1.
    server.PlaceItem(m, keyword, 1, 2, "900", 1);
    const auto page = [&](int p) { return server.ResultsOn(m, keyword, "", p); };

    // Result vectors are 0-based, so index 5 reads as [4].
    EXPECT_EQ(page(1)[4], "900");
    EXPECT_EQ(page(2)[6], "1");
    server.NextRound();
    EXPECT_EQ(server.Round(m, keyword), 1);
    EXPECT_EQ(page(1)[1], "900");
    EXPECT_EQ(std::ranges::count(page(1), "900"), 1);
    // In round 1, "900" shows once, at index 2. Its every-round place at index 5 then gets round
    // 1's own item instead.
    EXPECT_EQ(page(1)[4], marketsim::ItemAt(m, keyword, "", 1, 5, 1));
    EXPECT_EQ(page(2)[6], "1");
    // Asking for round 0 explicitly still finds the every-round placement at index 5.
    EXPECT_EQ(server.ResultsOn(m, keyword, "", 1, 0)[4], "900");

    server.MoveItem(m, keyword, 1, 1, "1");
    EXPECT_EQ(page(1)[0], "1");
    EXPECT_EQ(std::ranges::count(page(2), "1"), 0);
    server.RemoveItem(m, keyword, "900");
    EXPECT_EQ(std::ranges::count(page(1), "900"), 0);
    // Removing clears the item from every round, round 0 included.
    EXPECT_EQ(std::ranges::count(server.ResultsOn(m, keyword, "", 1, 0), "900"), 0);

    // A keyword's own round moves on with the others.
    server.SetRound(Market::Paipai, keyword, 5);
    server.NextRound();
    EXPECT_EQ(server.Round(Market::Paipai, keyword), 6);
    EXPECT_EQ(server.Round(m, keyword), 2);
}

// What a script in another process does between two runs of the program.
TEST_F(MarketSim, ControlRequestsChangeWhatIsServed)
{
    const std::string trousers = Gbk("裤子");
    const std::string dress = Gbk("连衣裙");
    // ASSERT_TRUE in this lambda returns only from the lambda, so the test goes on after a failed
    // request.
    const auto control = [&](const std::string &target, const std::string &answer) {
        const httplib::Result r = Get(target);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << target << ": " << r->body;
        EXPECT_EQ(r->body, answer) << target;
    };

    // With no page given, the captcha shows on page 4 of the keyword. Paipai's page for the same
    // keyword stays a full listing, so the fault holds only for the named market.
    control("/__sim/page?market=taobao&kind=captcha&keyword=" + Encoded("裤子"), "ok\n");
    EXPECT_TRUE(Holds(Get(SearchTarget(Market::Taobao, trousers, 4))->body, "请输入验证码"));
    EXPECT_EQ(
        EntriesOn(Market::Paipai, Get(SearchTarget(Market::Paipai, trousers, 4))->body).size(),
        static_cast<size_t>(kResultsPerPage));

    // The round request answers with the new round number.
    control("/__sim/round?next", "1\n");
    EXPECT_EQ(server.Round(Market::Paipai, dress), 1);
    EXPECT_EQ(EntriesOn(Market::Paipai, Get(SearchTarget(Market::Paipai, dress, 1))->body),
        server.ResultsOn(Market::Paipai, dress, "77", 1, 1));

    httplib::Client client(server.Origin());
    // The control keyword is UTF-8 ("连衣裙"), while searches use its GBK form `dress`. The form is
    // posted, showing that POST is accepted as well as GET.
    const httplib::Params form {
        {"keyword", "连衣裙"}, {"page", "1"}, {"index", "3"}, {"id", "777"}, {"market", "taobao"}};
    ASSERT_EQ(client.Post("/__sim/place", form)->status, 200);
    EXPECT_EQ(
        EntriesOn(Market::Taobao, Get(SearchTarget(Market::Taobao, dress, 1))->body)[2], "777");
    // Placing 777 again at index 4 moves it: it ends up at 0-based 3, and only once.
    control(
        "/__sim/place?market=taobao&page=1&index=4&id=777&keyword=" + Encoded("连衣裙"), "ok\n");
    const std::vector<std::string> listed = server.ResultsOn(Market::Taobao, dress, "", 1);
    EXPECT_EQ(std::ranges::find(listed, "777") - listed.begin(), 3);
    EXPECT_EQ(std::ranges::count(listed, "777"), 1);

    control("/__sim/item?market=taobao&id=777&state=410", "ok\n");
    EXPECT_EQ(Get("/item.htm?id=777")->status, 410);

    std::string lines;
    for (const std::string &id : listed)
        lines += id + "\n";
    // The results request lists the page's ids one per line, each ending in a newline.
    control("/__sim/results?market=taobao&keyword=" + Encoded("连衣裙"), lines);

    // Control requests are kept out of the server's request log.
    for (const std::string &target : server.Requests())
        EXPECT_FALSE(target.starts_with("/__sim/")) << target;
}

// A malformed control request and a piece of the error text it must answer with.
struct RefusalCase
{
    const char *name;
    const char *target;
    const char *says;
};

class MarketSimRefusals : public MarketSim, public ::testing::WithParamInterface<RefusalCase>
{ };

// A wrong control request says why and changes nothing.
TEST_P(MarketSimRefusals, SayWhyAndChangeNothing)
{
    const httplib::Result r = Get(GetParam().target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_NE(r->body.find(GetParam().says), std::string::npos) << r->body;
    // Nothing was changed: the round is still 0, search results equal round 0, and item 9 is live.
    EXPECT_EQ(server.Round(), 0);
    const std::vector<std::string> entries
        = EntriesOn(Market::Taobao, Get(SearchTarget(Market::Taobao, "a", 1))->body);
    EXPECT_EQ(entries, server.ResultsOn(Market::Taobao, "a", "", 1, 0));
    EXPECT_EQ(Get("/item.htm?id=9")->status, 200);
}

INSTANTIATE_TEST_SUITE_P(MarketSim, MarketSimRefusals,
    ::testing::Values(RefusalCase {"unknown_kind", "/__sim/page?keyword=a&kind=gone",
                          "kind must be one of normal, drop,"},
        RefusalCase {"kind_without_keyword", "/__sim/page?kind=captcha", "keyword is missing"},
        RefusalCase {"index_past_the_page", "/__sim/place?keyword=a&page=1&index=41&id=9",
            "index must be a whole number from 1 to 40"},
        RefusalCase {"markup_in_an_id", "/__sim/place?keyword=a&page=1&index=2&id=%22%3E%3Cb%3E",
            "id must be letters and digits"},
        RefusalCase {"next_and_set", "/__sim/round?next&set=2", "exclude"},
        RefusalCase {"unknown_market", "/__sim/item?id=9&state=404&market=tmall", "market must"},
        RefusalCase {"unknown_state", "/__sim/item?id=9&state=gone", "state must be one of live"}),
    [](const auto &info) { return std::string(info.param.name); });

// tallyra-marketsim in a process of its own, as the command-line tests and the demo run it.
class SimProgram
{
public:
    // False when it did not come up; `exitStatus` then holds how it ended.
    bool Start(std::vector<std::string> args)
    {
        // The child's stdout goes into this pipe so its printed configuration lines can be read.
        int out[2];
        if (pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The child's stderr is discarded so it does not mix into the test's output.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // The program path also becomes argv[0].
        args.insert(args.begin(), TALLYRA_MARKETSIM_PATH);
        std::vector<char *> argv;
        // argv points into `args`, which stays alive until posix_spawn returns.
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned
            = posix_spawn(&m_pid, TALLYRA_MARKETSIM_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end so read sees end of file once the child closes stdout.
        close(out[1]);
        if (spawned != 0) {
            m_pid = 0;
            close(out[0]);
            return false;
        }
        std::string line;
        char c = 0;
        pollfd wait {out[0], POLLIN, 0};
        // Reads one byte at a time, each poll waiting up to 20000 ms. Timeout, end of file or a
        // read error ends the loop.
        while (poll(&wait, 1, 20000) > 0 && read(out[0], &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line.starts_with("PaipaiSearchBase = "))
                m_origin = line.substr(19);
            // Reading stops at the TaobaoDomain line; later output is left unread.
            if (line.starts_with("TaobaoDomain"))
                break;
            line.clear();
        }
        close(out[0]);
        // Without an origin the child is reaped here. exitStatus gets its exit code, or -1 when it
        // did not exit normally.
        if (m_origin.empty()) {
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = 0;
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return !m_origin.empty();
    }

    // A running child is sent SIGTERM and reaped, so no simulator outlives its test.
    ~SimProgram()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    const std::string &Origin() const { return m_origin; }
    // -1 until Start reaps a child that never printed its origin.
    int exitStatus = -1;

private:
    pid_t m_pid = 0;
    std::string m_origin;
};

// Each flag is checked against what it set up. The placement is at page 1 index 4, the round is 2,
// and a "login" page kind on page 2 comes back as a 302 on Paipai. The "removed" item shows
// delisted wording, and the round-3 placement moves 555 to index 9.
TEST(MarketSimProgram, FlagsSetUpWhatItPlays)
{
    SimProgram sim;
    ASSERT_TRUE(sim.Start(
        {"--page-kind", "裤子", "2", "login", "--item", "555", "removed", "--place-item", "裤子",
            "1", "4", "555", "--place-in-round", "3", "裤子", "1", "9", "555", "--round", "2"}));
    httplib::Client client(sim.Origin());
    const std::string keyword = Gbk("裤子");

    const httplib::Result first = client.Get(SearchTarget(Market::Taobao, keyword, 1).c_str());
    ASSERT_TRUE(first);
    const std::vector<std::string> entries = EntriesOn(Market::Taobao, first->body);
    ASSERT_EQ(entries.size(), static_cast<size_t>(kResultsPerPage));
    EXPECT_EQ(entries[3], "555");
    // Index 5 holds round 2's own item, which shows --round took effect.
    EXPECT_EQ(entries[4], marketsim::ItemAt(Market::Taobao, keyword, "", 1, 5, 2));
    EXPECT_EQ(client.Get(SearchTarget(Market::Paipai, keyword, 2).c_str())->status, 302);
    EXPECT_TRUE(Holds(client.Get("/item.htm?id=555")->body, "已下架"));

    EXPECT_EQ(client.Get("/__sim/round?next")->body, "3\n");
    const std::string now = client.Get(SearchTarget(Market::Taobao, keyword, 1).c_str())->body;
    EXPECT_EQ(EntriesOn(Market::Taobao, now)[8], "555");
    // In round 3 the item leaves its every-round place at index 4.
    EXPECT_NE(EntriesOn(Market::Taobao, now)[3], "555");
}

TEST(MarketSimProgram, RefusesAnUnknownPageKind)
{
    SimProgram sim;
    EXPECT_FALSE(sim.Start({"--page-kind", "裤子", "0", "sometimes"}));
    // An unknown page kind makes the program exit with status 2 before printing its origin.
    EXPECT_EQ(sim.exitStatus, 2);
}

} // namespace
} // namespace tallyra
