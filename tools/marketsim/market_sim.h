#pragma once

#include "support/gbk.h"

#include <chrono>
#include <memory>
#include <string>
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
//   ordinary page markup with many other links. The result at (page, index) is
//   ItemAt(market, keyword, sort, page, index) unless PlaceItem put another there.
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
namespace tallyra::marketsim {

enum class Market {
    Paipai,
    Taobao,
};

// What a search result request gets instead of its page.
enum class Fault {
    None,
    Drop, // the connection breaks before any byte of the body
    NotFound, // status 404 and a short error page
    NoResults, // a whole page without a single result entry
};

inline constexpr int kResultsPerPage = 40;

// The result at 1-based `index` on result page `page`: for Paipai a 32-character
// code of A-Z and 0-9, for Taobao a decimal id. A pure function of its arguments.
std::string ItemAt(
    Market market, const std::string &keyword, const std::string &sort, int page, int index);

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
    // Puts `id` at (page, index) of the keyword's results, whatever the sort.
    void PlaceItem(
        Market market, const std::string &keyword, int page, int index, const std::string &id);
    // An item address from which the program takes `id` back as the watched item.
    std::string ItemAddress(Market market, const std::string &id) const;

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
