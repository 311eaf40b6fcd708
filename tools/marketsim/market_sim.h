#pragma once

#include "support/gbk.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra {
struct Config;
}

// A stand-in for both marketplaces on 127.0.0.1, for tests, benchmarks and demos.
//
// Search result pages (all texts GBK bytes, the pages in GBK):
//   Paipai  /cgi-bin/comm_search1?KeyWord=K&...&OrderStyle=S&PageNum=P
//           the sort is the OrderStyle value, "77" when there is none.
//   Taobao  /search?q=K&s=OFFSET[&sort=X | &tab=Y]
//           page = OFFSET / 40 + 1; the sort is the value of "sort", else of "tab", else "".
//   Every page lists kResultsPerPage results in the layout the program reads, amid
//   ordinary page markup with many other links, the site's login link among them. The
//   list is ResultsOn(market, keyword, sort, page) in the keyword's current round: the
//   items PlaceItem put there, else ItemAt(..., round). SetFault gives a keyword (or one
//   of its pages) another kind of page: see Fault.
//
// Rounds: round 0 is the lists of ItemAt without a round. Each round on, every item moves
//   a little (see ItemAt), so that two runs with NextRound between them see lists that
//   change. A keyword has the common round unless it was given its own.
//
// Item pages: ItemAddress(market, id), and the result entries' links
//   (Paipai ORIGIN/item/CODE.html, Taobao ORIGIN/item.htm?id=N), answer as SetItemState
//   says, a live page by default. "/" is the site's home page, the target of the
//   redirects away from an item; LoginAddress() the login page, on another host
//   (localhost:PORT) than the search.
//
// Shop pages (friend links):
//   Paipai  ShopAddress(Paipai, "123") = ORIGIN/paipai.sim/123 (names are digits);
//           PaipaiShopHost is "127.0.0.1:PORT/paipai.sim", PaipaiDomain "paipai.sim".
//   Taobao  ShopAddress(Taobao, "alpha") = ORIGIN/tb/alpha.taobao.sim;
//           TaobaoDomain is "taobao.sim".
//   A shop added with AddShop shows its friend-link block in its marketplace's layout:
//     Paipai  <div class="pfhlkd_link"> then one line per link
//             <a href="ADDRESS" target="_blank">NAME</a> then </div>
//     Taobao  <span>友情链接</span> ... one line per link
//             <li><a href="ADDRESS"  target="_blank">NAME</a></li> ... "\n</div>\n</div>"
//   and each of its `mentions` once, verbatim, in the page text outside that block.
//   SetPage serves any path with the given bytes, taking precedence over the rest.
//   Anything else answers 404.
//
// Control, for a script or test in another process (GET or POST, parameters in the query
// or a form body, keywords in UTF-8; answers 200 with a short text, or 400 saying what is
// wrong). market=paipai|taobao picks one marketplace, both when left out. These requests
// are not in Requests().
//   /__sim/round                      the common round; next: every round one on;
//                                     set=N; with keyword=K that keyword's own round
//   /__sim/page?keyword=K&kind=KIND[&page=P]      SetFault (page 0 or none: every page)
//   /__sim/place?keyword=K&page=P&index=I&id=ID[&round=R]   MoveItem
//   /__sim/remove?keyword=K&id=ID                 RemoveItem
//   /__sim/item?id=ID&state=STATE                 SetItemState
//   /__sim/latency?ms=N[&keyword=K[&page=P]]      SetLatencyMs
//   /__sim/results?market=M&keyword=K[&page=P][&sort=S][&round=R]
//                                     the ids ResultsOn gives, one a line
//   KIND is a name of FaultNames(), STATE of ItemStateNames().
namespace tallyra::marketsim {

enum class Market {
    Paipai,
    Taobao,
};

// What a search result request gets instead of its ordinary page. Only the pages that
// list entries carry the site's login link; the others carry just the wording that makes
// them what they are.
enum class Fault {
    None,
    Drop, // the connection breaks before any byte of the body
    NotFound, // status 404 and a short error page
    NoResults, // a whole page without a single result entry, with the no-results marker
               // "没有找到相关的宝贝" a true search without results shows
    Blank, // the page without entries and without that marker
    NewLayout, // the entries in other markup than the program's result patterns read
    Captcha, // a captcha form: "请输入验证码"
    Slider, // a slider check: "亲，请拖动下方滑块完成验证", "滑动验证"
    LoginPage, // the login form at the search address itself: "亲，请登录"
    LoginRedirect, // status 302 to LoginAddress(), on another host than the search
    Forbidden, // status 403
    TooManyRequests, // status 429, without Retry-After
};

// What an item's own address answers.
enum class ItemState {
    Live, // 200, the item's title with its id or code
    NotFound, // status 404
    Gone, // status 410
    Delisted, // 200, the marketplace's "removed" wording ("此宝贝已下架", "宝贝不存在")
    RedirectOffHost, // status 302 to the home page on another host
    RedirectWithoutId, // status 302 to this host's home page, an address without the id
};

// The names the command line and the control requests give these: "normal", "drop",
// "not-found", "no-results", "blank", "new-layout", "captcha", "slider", "login-page",
// "login", "403", "429"; and "live", "404", "410", "removed", "off-host", "no-id".
std::optional<Fault> FaultNamed(std::string_view name);
std::optional<ItemState> ItemStateNamed(std::string_view name);
std::string FaultNames(); // all of them, for messages
std::string ItemStateNames();
// The item ids the flags and control requests take: letters and digits, as the
// marketplaces' are, so that a placed id never changes a page's markup.
bool IsItemId(std::string_view id);

inline constexpr int kResultsPerPage = 40;
// A placement for every round, and the round a keyword is in now.
inline constexpr int kEveryRound = -1;
inline constexpr int kCurrentRound = -1;

// The result at 1-based `index` on result page `page`: for Paipai a 32-character
// code of A-Z and 0-9, for Taobao a decimal id. A pure function of its arguments.
std::string ItemAt(
    Market market, const std::string &keyword, const std::string &sort, int page, int index);
// The same in round `round` (0 gives the above). Each round takes one item of every ten
// neighbouring places to another place among them, the others shifting by one; the
// groups of ten start elsewhere every round, so items cross page ends and drift further
// over the rounds, and the items of one round are those of round 0 in another order.
std::string ItemAt(Market market, const std::string &keyword, const std::string &sort, int page,
    int index, int round);

// What Server::ItemAddress and Server::ShopAddress give for a server at `origin`
// ("http://127.0.0.1:PORT"), for a program that talks to one running elsewhere.
std::string ItemAddressAt(const std::string &origin, Market market, const std::string &id);
std::string ShopAddressAt(const std::string &origin, Market market, const std::string &name);

class Server
{
public:
    Server();
    ~Server(); // stops
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Listens on 127.0.0.1; port 0 takes a free one. False when the port is taken.
    bool Start(int port = 0);
    void Stop();
    int Port() const;
    std::string Origin() const; // "http://127.0.0.1:PORT"

    // The tallyra.conf lines that point the program here, and the same applied to a Config.
    std::string ConfigLines() const;
    void PointConfigAt(Config &config) const;

    // Waited before every answer; Stop() cuts the wait short, and so does a client that
    // closes its connection before the answer is due (the request is then cut off).
    void SetLatencyMs(int ms);
    // For one keyword's result pages instead (page 0: every page); a page's own wins.
    void SetLatencyMs(Market market, const std::string &keyword, int page, int ms);

    // page 0: every page of the keyword; a page's own fault wins over that.
    void SetFault(Market market, const std::string &keyword, int page, Fault fault);
    // Puts `id` at (page, index) of the keyword's results, whatever the sort: in every
    // round, or only in `round`. In a round where an item has a place of that round's own,
    // its places for every round are left out, and a place of the round's own wins.
    void PlaceItem(Market market, const std::string &keyword, int page, int index,
        const std::string &id, int round = kEveryRound);
    // PlaceItem after taking `id` away from the keyword's places of the same `round`.
    void MoveItem(Market market, const std::string &keyword, int page, int index,
        const std::string &id, int round = kEveryRound);
    // Takes `id` away from every place it has in the keyword's results, in every round.
    void RemoveItem(Market market, const std::string &keyword, const std::string &id);
    // The ids a result page lists, placements included (for NewLayout too, in its markup).
    std::vector<std::string> ResultsOn(Market market, const std::string &keyword,
        const std::string &sort, int page, int round = kCurrentRound) const;

    // The common round, and a keyword's own (which NextRound moves on too).
    void SetRound(int round);
    void SetRound(Market market, const std::string &keyword, int round);
    void NextRound();
    int Round() const;
    int Round(Market market, const std::string &keyword) const;

    // An item address from which the program takes `id` back as the watched item.
    std::string ItemAddress(Market market, const std::string &id) const;
    void SetItemState(Market market, const std::string &id, ItemState state);
    // "http://localhost:PORT/member/login.jhtml": the same server under another host name.
    std::string LoginAddress() const;

    struct FriendLink
    {
        std::string address;
        std::string name;
    };
    // Addresses name the port, so these come after Start().
    std::string ShopAddress(Market market, const std::string &name) const;
    void AddShop(Market market, const std::string &name, std::vector<FriendLink> links,
        std::vector<std::string> mentions = {});
    void SetPage(const std::string &path, std::string body);

    // The request targets (path and query exactly as sent), in order of arrival.
    std::vector<std::string> Requests() const;
    // When each of Requests() arrived, in the same order.
    std::vector<std::chrono::steady_clock::time_point> RequestTimes() const;
    // The result page numbers asked for one keyword (as sent, percent-encoded), in order of
    // arrival.
    std::vector<int> PagesAsked(Market market, const std::string &keyword) const;
    // The result pages of one keyword whose client closed the connection before the
    // answer was due, in the order noticed. A page asked for and not cut off was answered,
    // or is still waiting.
    std::vector<int> PagesCutOff(Market market, const std::string &keyword) const;
    // Waits until no result page is waiting for its answer; false when some still is after
    // `timeoutMs`.
    bool WaitAllAnswered(int timeoutMs) const;
    void ClearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// UTF-8 to GBK for command lines and test texts: the tests' own helper.
using test::Gbk;

} // namespace tallyra::marketsim
