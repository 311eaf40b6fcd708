#include "market_sim.h"

#include "config/config.h"
#include "sim_control.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <httplib.h>
#include <limits>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <tuple>

namespace tallyra::marketsim {

namespace {

constexpr const char *kHost = "127.0.0.1";
// Shop pages are served by path on the same server. A Taobao shop's path also carries
// kTaobaoShopSuffix, e.g. "/tb/mine.taobao.sim".
constexpr const char *kPaipaiShopPath = "/paipai.sim/";
constexpr const char *kTaobaoShopPath = "/tb/";
constexpr const char *kTaobaoShopSuffix = ".taobao.sim";
// Used when a Paipai request has no OrderStyle parameter. ItemAt keys on the sort string, so an
// absent OrderStyle and "77" give the same list.
constexpr const char *kPaipaiDefaultSort = "77";
// The login page's host: the same server under another name than the search's.
constexpr const char *kOtherHost = "localhost";
// Both LoginAddress and the GET route registered in the constructor use this path.
constexpr const char *kLoginPath = "/member/login.jhtml";
// Each round moves one item within every group of this many neighbouring places.
constexpr int kShuffleGroup = 10;

// FNV-1a followed by a SplitMix64 finaliser, so that neighbouring positions differ
// in every digit.
uint64_t Hash(const std::string &s, uint64_t h = 1469598103934665603ULL)
{
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBULL;
    return h ^ (h >> 31);
}

// Escapes the four characters byte by byte; single quotes pass through unchanged. GBK trail bytes
// are 0x40 or above, and all four characters lie below 0x40, so multibyte keywords are never
// split.
std::string HtmlEscape(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Gives `fallback` for an empty string, for trailing characters, for a negative value and for a
// value above 1000000000. A leading non-digit also fails, since `end` then points at it. Example:
// "s=abc" gives fallback 0, which /search turns into page 1.
int ToInt(const std::string &s, int fallback)
{
    if (s.empty())
        return fallback;
    char *end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || v < 0 || v > 1000000000)
        return fallback;
    return static_cast<int>(v);
}

std::string PercentEncoded(const std::string &s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // Taking the byte as unsigned char keeps isalnum defined for bytes of 0x80 and above,
        // which are always encoded.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// Small fixed page pieces, converted once.
struct Phrases
{
    std::string friendLinks = Gbk("友情链接");
    std::string paipaiSearch = Gbk("拍拍搜索");
    std::string taobaoSearch = Gbk("淘宝搜索");
    std::string item = Gbk("宝贝");
    std::string shop = Gbk("店铺");
    std::string home = Gbk("首页");
    std::string noResults = Gbk("没有找到相关的宝贝");
    std::string hotSale = Gbk("掌柜热卖");
    std::string favourites = Gbk("收藏本店");
    std::string notFound = Gbk("页面不存在");
    std::string paipaiSite = Gbk("拍拍网");
    std::string taobaoSite = Gbk("淘宝网");
    std::string paipaiWelcome = Gbk("您好，欢迎来到拍拍！");
    std::string paipaiLogin = Gbk("请登录");
    std::string taobaoLogin = Gbk("亲，请登录");
    std::string signUp = Gbk("免费注册");
    std::string loginTitle = Gbk("登录");
    std::string loginHint = Gbk("请登录后继续访问");
    std::string captchaTitle = Gbk("安全验证");
    std::string captcha = Gbk("请输入验证码");
    std::string captchaHint = Gbk("您的访问过于频繁，请输入验证码后继续");
    std::string slider = Gbk("亲，请拖动下方滑块完成验证");
    std::string sliderCheck = Gbk("滑动验证");
    std::string sliderHint = Gbk("请按住滑块，拖动到最右边");
    std::string price = Gbk("价格");
    std::string paipaiDelisted = Gbk("此宝贝已下架");
    std::string paipaiDelistedHint = Gbk("该商品已下架或已被删除，去看看其他宝贝吧");
    std::string taobaoDelisted = Gbk("很抱歉，您查看的宝贝不存在，可能已下架或者被转移。");
    std::string forbidden = Gbk("访问被拒绝");
    std::string tooMany = Gbk("请求过于频繁，请稍后再试");
};

// A function-local static is initialised once, safely across threads, on the first call. All
// handler threads then share the same converted strings.
const Phrases &Texts()
{
    static const Phrases phrases;
    return phrases;
}

// The meta tag declares gbk, matching the Content-Type every handler sends. Callers append the
// body and the closing tags.
std::string PageHead(const std::string &title)
{
    return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">\n"
           "<html>\n<head>\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />\n"
           "<title>"
        + title
        + "</title>\n"
          "<link rel=\"stylesheet\" href=\"/css/global.css\" type=\"text/css\" />\n"
          "<script type=\"text/javascript\" src=\"/js/base.js\"></script>\n"
          "</head>\n<body>\n";
}

int PortOf(const sockaddr_in &address)
{
    return ntohs(address.sin_port);
}

// The server's end of the connection a request came on: the library does not hand it
// to handlers, but the client's port names it. -1 when it cannot be found.
int ConnectionSocket(int serverPort, int clientPort)
{
    std::error_code error;
    // Walks every open descriptor of the process. Non-sockets fail getsockname and are skipped.
    // The listening socket has no peer, so getpeername fails for it. Example: with server port
    // 40123 and client port 51000, only the accepted socket has local port 40123 and peer port
    // 51000. The error_code overload means an unreadable /proc ends the loop with -1 instead of
    // throwing.
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in local {};
        sockaddr_in peer {};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) != 0
            || local.sin_family != AF_INET || PortOf(local) != serverPort)
            continue;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) == 0
            && PortOf(peer) == clientPort)
            return fd;
    }
    return -1;
}

// The client has closed its end (or the connection broke).
bool ClientGone(int fd)
{
    if (fd < 0)
        return false;
    pollfd p {fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

} // namespace

// The round-0 list: one id per market, keyword, sort, page and index, identical on every run.
// Taobao ids are numbers from 10000000000 to 99999999999, all 11 digits. Paipai codes are 32
// uppercase hex digits taken from two hashes, the second seeded from the first.
std::string ItemAt(
    Market market, const std::string &keyword, const std::string &sort, int page, int index)
{
    const std::string key = (market == Market::Paipai ? "pp|" : "tb|") + keyword + "|" + sort + "|"
        + std::to_string(page) + "|" + std::to_string(index);
    const uint64_t a = Hash(key);
    if (market == Market::Taobao)
        return std::to_string(10000000000ULL + a % 90000000000ULL);
    const uint64_t b = Hash(key, a ^ 0x9E3779B97F4A7C15ULL);
    static const char digits[] = "0123456789ABCDEF";
    std::string code;
    for (uint64_t v : {a, b}) {
        // Sixteen 4-bit digits per 64-bit value, highest first.
        for (int shift = 60; shift >= 0; shift -= 4)
            code += digits[(v >> shift) & 0xF];
    }
    return code;
}

namespace {

// The place (1-based, over all pages) that the item at `place` in round `round` had in
// round 0: each round's moves undone, the last first. A round moves, in every group of
// kShuffleGroup places, the item at one place of the group to another, the items between
// shifting by one; the groups start at an offset of the round's own.
int64_t PlaceInRoundZero(const std::string &listKey, int64_t place, int round)
{
    // Each round's group offset runs from 0 to 9. Places 1 to offset form a short first group;
    // after it come groups of kShuffleGroup. Example: offset 3 and place 17 give start = 4 +
    // (17-3-1)/10*10 = 14, size 10, now 3. With from 5 and to 1, the move shifted indices 1 to 4
    // up by one, so before = 2 and the place in the previous round was 16.
    for (int r = round; r >= 1; --r) {
        const std::string roundKey = listKey + "|round " + std::to_string(r);
        const auto offset = static_cast<int64_t>(Hash(roundKey) % kShuffleGroup);
        int64_t start = 1;
        int64_t size = offset;
        if (place > offset) {
            start = offset + 1 + (place - offset - 1) / kShuffleGroup * kShuffleGroup;
            size = kShuffleGroup;
        }
        // A first group of one place, or of none, has nothing to move.
        if (size < 2)
            continue;
        // Hashing the group's start gives each group its own from and to. When they are equal, the
        // group is unchanged in that round.
        const uint64_t h = Hash(roundKey + "|" + std::to_string(start));
        const auto from = static_cast<int64_t>(h % static_cast<uint64_t>(size));
        const auto to = static_cast<int64_t>((h >> 32) % static_cast<uint64_t>(size));
        const int64_t now = place - start;
        int64_t before = now;
        if (now == to)
            before = from;
        else if (from < to && now >= from && now < to)
            before = now + 1;
        else if (from > to && now > to && now <= from)
            before = now - 1;
        place = start + before;
    }
    return place;
}

} // namespace

// Turns page and index into one 1-based place over all pages, undoes the rounds, and turns the
// result back. For example, page 2, index 3 is place kResultsPerPage + 3. Groups can straddle a
// page boundary, so an item can move onto the neighbouring page. A round of 0 or below, or an
// invalid page or index, gives the round-0 list.
std::string ItemAt(Market market, const std::string &keyword, const std::string &sort, int page,
    int index, int round)
{
    if (round <= 0 || page < 1 || index < 1)
        return ItemAt(market, keyword, sort, page, index);
    const std::string listKey = (market == Market::Paipai ? "pp|" : "tb|") + keyword + "|" + sort;
    // Computed in int64_t so that a large page number cannot overflow.
    const int64_t place = PlaceInRoundZero(
        listKey, (static_cast<int64_t>(page) - 1) * kResultsPerPage + index, round);
    return ItemAt(market, keyword, sort, static_cast<int>((place - 1) / kResultsPerPage + 1),
        static_cast<int>((place - 1) % kResultsPerPage + 1));
}

namespace {

// One name-to-value pair; the tables below are searched linearly in their written order.
template <typename Kind> struct Named
{
    const char *name;
    Kind kind;
};

// The names --page-kind and the page control accept. "normal" maps to Fault::None, so a page can
// be set back to ordinary results.
constexpr Named<Fault> kFaultNames[] = {
    {"normal", Fault::None},
    {"drop", Fault::Drop},
    {"not-found", Fault::NotFound},
    {"no-results", Fault::NoResults},
    {"blank", Fault::Blank},
    {"new-layout", Fault::NewLayout},
    {"captcha", Fault::Captcha},
    {"slider", Fault::Slider},
    {"login-page", Fault::LoginPage},
    {"login", Fault::LoginRedirect},
    {"403", Fault::Forbidden},
    {"429", Fault::TooManyRequests},
};

constexpr Named<ItemState> kItemStateNames[] = {
    {"live", ItemState::Live},
    {"404", ItemState::NotFound},
    {"410", ItemState::Gone},
    {"removed", ItemState::Delisted},
    {"off-host", ItemState::RedirectOffHost},
    {"no-id", ItemState::RedirectWithoutId},
};

// Exact, case-sensitive match; any other name gives nullopt.
template <typename Kind, size_t N>
std::optional<Kind> KindNamed(const Named<Kind> (&names)[N], std::string_view name)
{
    for (const Named<Kind> &n : names) {
        if (name == n.name)
            return n.kind;
    }
    return std::nullopt;
}

// Joins the names in table order with ", ", e.g. "live, 404, 410, …", for use in help and error
// texts.
template <typename Kind, size_t N> std::string AllNames(const Named<Kind> (&names)[N])
{
    std::string all;
    for (const Named<Kind> &n : names)
        all += (all.empty() ? "" : ", ") + std::string(n.name);
    return all;
}

} // namespace

std::optional<Fault> FaultNamed(std::string_view name)
{
    return KindNamed(kFaultNames, name);
}

std::optional<ItemState> ItemStateNamed(std::string_view name)
{
    return KindNamed(kItemStateNames, name);
}

std::string FaultNames()
{
    return AllNames(kFaultNames);
}

std::string ItemStateNames()
{
    return AllNames(kItemStateNames);
}

// Ids with '/', '?', '&' or '-' are rejected. A '-' in particular would be cut off by the /item/
// route, which drops everything from the first '-'.
bool IsItemId(std::string_view id)
{
    return !id.empty() && std::ranges::all_of(id, [](unsigned char c) { return std::isalnum(c); });
}

// Everything from `mutex` down is shared between handler threads, the public setters and the
// control routes, and is read or written only under `mutex`. The exceptions are `port`, which
// Start sets before the accept loop runs, and `answered`, a condition variable. The members above
// `mutex` are touched only by the constructor, Start and Stop.
struct Server::Impl
{
    httplib::Server http;
    std::thread thread;
    int port = 0;
    // Set by the socket-options callback and used by Start to call listen again with a larger
    // backlog.
    int listenSocket = -1;

    mutable std::mutex mutex;
    // Notified by Stop; Wait and WaitWatching sleep on it, so stopping ends every latency wait at
    // once.
    std::condition_variable wake;
    bool stopping = false;
    int latencyMs = 0;
    // Keyed by (market, keyword, page). Page 0 stands for every page of the keyword. The latencies
    // map below uses the same keys.
    std::map<std::tuple<Market, std::string, int>, Fault> faults;
    std::map<std::tuple<Market, std::string, int>, int> latencies;
    // (market, keyword, round or kEveryRound, page, index) -> id
    std::map<std::tuple<Market, std::string, int, int, int>, std::string> placed;
    int round = 0;
    // A keyword's own round, which overrides `round` for that market and keyword only.
    std::map<std::pair<Market, std::string>, int> ownRounds;
    std::map<std::pair<Market, std::string>, ItemState> itemStates;
    // Matched against the exact request path in the pre-routing handler; query strings play no
    // part.
    std::map<std::string, std::string> pages; // path -> body; shops and SetPage
    // Kept in step with requestTimes: the same index always describes the same request.
    std::vector<std::string> requests;
    std::vector<std::chrono::steady_clock::time_point> requestTimes;
    // Result pages whose client closed its connection during the latency wait, in the order they
    // were noticed.
    std::vector<std::tuple<Market, std::string, int>> cutOff;
    int waiting = 0; // result pages not answered yet
    // Notified after every decrement of `waiting`; WaitAllAnswered sleeps on it.
    mutable std::condition_variable answered;

    std::string Origin() const
    {
        return std::string("http://") + kHost + ":" + std::to_string(port);
    }

    // False when the server is stopping.
    bool Wait(int ms)
    {
        std::unique_lock lock(mutex);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        return !wake.wait_until(lock, until, [this] { return stopping; });
    }

    enum class WaitEnd {
        Due,
        Stopping,
        ClientGone,
    };

    // Waits `ms` before an answer, looking at the client's connection now and then.
    WaitEnd WaitWatching(int ms, int connection)
    {
        constexpr auto kLook = std::chrono::milliseconds(5);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::unique_lock lock(mutex);
        for (;;) {
            if (stopping)
                return WaitEnd::Stopping;
            if (ClientGone(connection))
                return WaitEnd::ClientGone;
            const auto now = std::chrono::steady_clock::now();
            if (now >= until)
                return WaitEnd::Due;
            wake.wait_until(lock, std::min(until, now + kLook));
        }
    }

    // A page's own entry comes first, then the keyword-wide entry for page 0, then the global
    // latency. Example: with only (Taobao, "k", 0) set to 500, page 3 of "k" waits 500 ms.
    int LatencyFor(Market market, const std::string &keyword, int page) const
    {
        std::lock_guard lock(mutex);
        auto it = latencies.find({market, keyword, page});
        if (it == latencies.end())
            it = latencies.find({market, keyword, 0});
        return it == latencies.end() ? latencyMs : it->second;
    }

    int Latency() const
    {
        std::lock_guard lock(mutex);
        return latencyMs;
    }

    // Looks a fault up in the same order as LatencyFor; with no entry at all, the page is served
    // normally.
    Fault FaultFor(Market market, const std::string &keyword, int page) const
    {
        std::lock_guard lock(mutex);
        auto it = faults.find({market, keyword, page});
        if (it == faults.end())
            it = faults.find({market, keyword, 0});
        return it == faults.end() ? Fault::None : it->second;
    }

    // Takes no lock, so the caller must already hold `mutex`; both callers do.
    int RoundOf(Market market, const std::string &keyword) const
    {
        const auto it = ownRounds.find({market, keyword});
        return it == ownRounds.end() ? round : it->second;
    }

    // Returns exactly kResultsPerPage ids. At each index, an item placed for this round wins. An
    // every-round placement comes next, unless that item also has a place in this round anywhere,
    // since it then leaves its every-round place. Otherwise the index gets the generated id for
    // the round.
    std::vector<std::string> ResultsOn(Market market, const std::string &keyword,
        const std::string &sort, int page, int inRound) const
    {
        std::map<int, std::string> ofRound; // index -> id
        std::map<int, std::string> ofEvery;
        std::set<std::string> placedInRound;
        {
            std::lock_guard lock(mutex);
            // kCurrentRound is resolved under the lock to the keyword's own round, or else to the
            // shared round.
            if (inRound == kCurrentRound)
                inRound = RoundOf(market, keyword);
            constexpr int kLeast = std::numeric_limits<int>::min();
            // Map order keeps every entry of one (market, keyword) together, and lower_bound with
            // the least ints finds the first of them. The loop stops at the first entry of any
            // other pair.
            for (auto it = placed.lower_bound({market, keyword, kLeast, kLeast, kLeast});
                 it != placed.end() && std::get<0>(it->first) == market
                 && std::get<1>(it->first) == keyword;
                 ++it) {
                const auto &[m, k, r, p, index] = it->first;
                // Collected over all pages, so an item placed on page 5 for this round also
                // disappears from its every-round place on page 1.
                if (r == inRound)
                    placedInRound.insert(it->second);
                if (p == page && r == inRound)
                    ofRound[index] = it->second;
                else if (p == page && r == kEveryRound)
                    ofEvery[index] = it->second;
            }
        }
        std::vector<std::string> ids;
        for (int i = 1; i <= kResultsPerPage; ++i) {
            if (const auto own = ofRound.find(i); own != ofRound.end())
                ids.push_back(own->second);
            else if (const auto every = ofEvery.find(i);
                     every != ofEvery.end() && !placedInRound.contains(every->second))
                ids.push_back(every->second);
            else
                ids.push_back(ItemAt(market, keyword, sort, page, i, inRound));
        }
        return ids;
    }

    // Uses "localhost" with the same port, so a redirect leads to another host name that the same
    // server still answers.
    std::string LoginAddress() const
    {
        return std::string("http://") + kOtherHost + ":" + std::to_string(port) + kLoginPath;
    }

    // The redirect parameter carries the percent-encoded home address of the origin. Paipai wraps
    // the link in its welcome text; Taobao adds a sign-up link.
    std::string LoginLink(Market market) const
    {
        const Phrases &t = Texts();
        const std::string link = "<a href=\"" + LoginAddress()
            + "?redirect=" + PercentEncoded(Origin() + "/") + "\" target=\"_top\">";
        if (market == Market::Paipai)
            return t.paipaiWelcome + link + t.paipaiLogin + "</a>";
        return link + t.taobaoLogin + "</a> <a href=\"" + Origin() + "/member/reg.jhtml\">"
            + t.signUp + "</a>";
    }

    // How a result page shows its list.
    enum class Listing {
        Entries, // in the layout the program reads
        NoResultsMarker,
        Nothing,
        OtherMarkup,
    };

    // Only the four faults that still produce a result page reach this function. Answer returns
    // earlier for every other fault, and Fault::None falls to the default.
    static Listing ListingOf(Fault fault)
    {
        switch (fault) {
        case Fault::NoResults:
            return Listing::NoResultsMarker;
        case Fault::Blank:
            return Listing::Nothing;
        case Fault::NewLayout:
            return Listing::OtherMarkup;
        default:
            return Listing::Entries;
        }
    }

    // `codes` must hold at least kResultsPerPage entries whenever the listing is Entries or
    // OtherMarkup, because entries index codes[i - 1]; ResultsOn always returns exactly that many.
    // The login link appears only in the normal layout. Each entry's shop link points to shop 1000
    // + i.
    std::string PaipaiPage(const std::string &keyword, int page,
        const std::vector<std::string> &codes, Listing listing) const
    {
        const Phrases &t = Texts();
        const std::string o = Origin();
        const std::string shown = HtmlEscape(keyword);
        std::string p = PageHead(shown + " - " + t.paipaiSearch);
        p += "<div id=\"header\"><a href=\"" + o + "/\" target=\"_blank\">" + t.home
            + "</a> | <a href=\"" + o + "/cgi-bin/comm_search1?KeyWord=&sClassid=0\">"
            + t.paipaiSearch + "</a>";
        if (listing == Listing::Entries)
            p += " | " + LoginLink(Market::Paipai);
        p += "</div>\n";
        p += "<div class=\"sort\"><a href=\"" + o + "/cgi-bin/comm_search1?KeyWord=" + shown
            + "&amp;OrderStyle=21\">21</a> <a href=\"" + o
            + "/cgi-bin/comm_search1?KeyWord=" + shown + "&amp;OrderStyle=6\">6</a></div>\n";
        p += "<ul class=\"goods_list\">\n";
        if (listing == Listing::NoResultsMarker)
            p += "<li class=\"none\">" + t.noResults + "</li>\n";
        for (int i = 1; listing == Listing::Entries && i <= kResultsPerPage; ++i) {
            const std::string &code = codes[i - 1];
            const std::string item = o + "/item/" + code + ".html";
            p += "<li class=\"item\">\n"
                 "<div class=\"photo\" onmouseover=\"PP.goodsListProcess.zoomImg(this,'"
                + code + "','http://img.paipaiimg.example/" + code + ".jpg')\"><a href=\"" + item
                + "\" target=\"_blank\"><img src=\"/img/" + code
                + "_s.jpg\" /></a></div>\n"
                  "<div class=\"title\"><a href=\""
                + item + "\" target=\"_blank\">" + shown + " " + t.item + " " + std::to_string(i)
                + "</a></div>\n<div class=\"shop\"><a href=\"" + o + kPaipaiShopPath
                + std::to_string(1000 + i) + "\" target=\"_blank\">" + t.shop
                + "</a></div>\n</li>\n";
        }
        for (int i = 1; listing == Listing::OtherMarkup && i <= kResultsPerPage; ++i) {
            const std::string &code = codes[i - 1];
            const std::string item = o + "/item/" + code + ".html";
            p += "<li class=\"goods-item\" data-code=\"" + code
                + "\">\n<a class=\"goods-pic\" href=\"" + item
                + "\" target=\"_blank\"><img data-src=\"http://img.paipaiimg.example/" + code
                + ".jpg\" /></a>\n<a class=\"goods-title\" href=\"" + item + "\" target=\"_blank\">"
                + shown + " " + t.item + " " + std::to_string(i) + "</a>\n</li>\n";
        }
        // The next-page link is always present, also on no-results and blank pages, and always
        // points to PageNum = page + 1.
        p += "</ul>\n<div class=\"pager\"><a href=\"" + o + "/cgi-bin/comm_search1?KeyWord=" + shown
            + "&amp;PageNum=" + std::to_string(page + 1) + "\">&gt;</a></div>\n</body>\n</html>\n";
        return p;
    }

    // The layout is the same as the Paipai page's, with Taobao markup. The three advertised links
    // are drawn from ItemAt with the sort string "ad", so they stay the same for a given keyword
    // and page.
    std::string TaobaoPage(const std::string &keyword, int page,
        const std::vector<std::string> &ids, Listing listing) const
    {
        const Phrases &t = Texts();
        const std::string o = Origin();
        const std::string shown = HtmlEscape(keyword);
        std::string p = PageHead(shown + " - " + t.taobaoSearch);
        p += "<div id=\"header\"><a href=\"" + o + "/\" target=\"_blank\">" + t.home
            + "</a> <a href=\"" + o + "/search?q=" + shown + "&amp;sort=sale-desc\">sale</a>";
        if (listing == Listing::Entries)
            p += " " + LoginLink(Market::Taobao);
        p += "</div>\n";
        // Advertised items: links with ids, but not result links.
        p += "<div class=\"ad\"><h4>" + t.hotSale + "</h4>\n";
        for (int i = 1; i <= 3; ++i) {
            p += "<a href=\"" + o + "/item.htm?id=" + ItemAt(Market::Taobao, keyword, "ad", page, i)
                + "\" target=\"_blank\">" + t.item + "</a>\n";
        }
        p += "</div>\n<div class=\"list-view\">\n";
        if (listing == Listing::NoResultsMarker)
            p += "<p class=\"none\">" + t.noResults + "</p>\n";
        for (int i = 1; listing == Listing::Entries && i <= kResultsPerPage; ++i) {
            const std::string &id = ids[i - 1];
            p += "<div class=\"item\">\n<div class=\"pic\"><a href=\"" + o + "/item.htm?id=" + id
                + "\" target=\"_blank\"><img src=\"/img/" + id
                + ".jpg\" /></a></div>\n<h3 class=\"summary\"><a href=\"" + o + "/item.htm?id=" + id
                + "&ref=srp\" target=\"_blank\" class=\"EventCanSelect\">" + shown + " " + t.item
                + " " + std::to_string(i) + "</a></h3>\n<div class=\"seller\"><a href=\"" + o
                + kTaobaoShopPath + "s" + std::to_string(i) + kTaobaoShopSuffix
                + "\" target=\"_blank\">" + t.shop + "</a></div>\n</div>\n";
        }
        for (int i = 1; listing == Listing::OtherMarkup && i <= kResultsPerPage; ++i) {
            const std::string &id = ids[i - 1];
            p += "<div class=\"item J_MouserOnverReq\" data-nid=\"" + id
                + "\">\n<a class=\"pic-link J_ClickStat\" href=\"" + o + "/item.htm?id=" + id
                + "\" target=\"_blank\"><img data-src=\"/img/" + id
                + ".jpg\" /></a>\n<a class=\"title J_ClickStat\" href=\"" + o + "/item.htm?id=" + id
                + "&ref=srp\" target=\"_blank\" data-nid=\"" + id + "\">" + shown + " " + t.item
                + " " + std::to_string(i) + "</a>\n</div>\n";
        }
        // The offset `s` = page * kResultsPerPage, which the /search route turns back into page +
        // 1: s / kResultsPerPage + 1.
        p += "</div>\n<div class=\"page\"><a href=\"" + o + "/search?q=" + shown + "&amp;s="
            + std::to_string(page * kResultsPerPage) + "\">&gt;</a></div>\n</body>\n</html>\n";
        return p;
    }

    static std::string ShortPage(const std::string &title, const std::string &body)
    {
        return PageHead(title) + body + "\n</body>\n</html>\n";
    }

    // Served both in place of a result page (Fault::LoginPage) and by the GET route for
    // kLoginPath.
    static std::string LoginPage()
    {
        const Phrases &t = Texts();
        return ShortPage(t.loginTitle,
            "<div class=\"login-box\">\n<h2>" + t.taobaoLogin + "</h2>\n<p>" + t.loginHint
                + "</p>\n<form action=\"" + kLoginPath
                + "\" method=\"post\">\n<input name=\"TPL_username\" />\n"
                  "<input name=\"TPL_password\" type=\"password\" />\n<button type=\"submit\">"
                + t.loginTitle + "</button>\n</form>\n</div>");
    }

    static std::string CaptchaPage()
    {
        const Phrases &t = Texts();
        return ShortPage(t.captchaTitle,
            "<div class=\"checkcode\">\n<p>" + t.captchaHint
                + "</p>\n<form method=\"post\">\n<label>" + t.captcha
                + "</label>\n<img src=\"/checkcode.jpg\" />\n<input name=\"checkcode\" />\n"
                  "</form>\n</div>");
    }

    static std::string SliderPage()
    {
        const Phrases &t = Texts();
        return ShortPage(t.captchaTitle,
            "<div id=\"nocaptcha\">\n<h3>" + t.sliderCheck + "</h3>\n<p>" + t.slider
                + "</p>\n<div class=\"nc_scale\"><span>" + t.sliderHint + "</span></div>\n</div>");
    }

    std::string HomePage() const
    {
        const Phrases &t = Texts();
        const std::string o = Origin();
        return ShortPage(t.home,
            "<div id=\"header\"><a href=\"" + o + "/cgi-bin/comm_search1?KeyWord=&sClassid=0\">"
                + t.paipaiSearch + "</a> <a href=\"" + o + "/search?q=\">" + t.taobaoSearch
                + "</a></div>");
    }

    // Any id with no state set answers as live.
    ItemState StateOf(Market market, const std::string &id) const
    {
        std::lock_guard lock(mutex);
        const auto it = itemStates.find({market, id});
        return it == itemStates.end() ? ItemState::Live : it->second;
    }

    // Waits only the global latency, never a keyword's own, and answers 503 if stopping ends the
    // wait. An empty id (e.g. "/item.htm" without id) answers 404 without a lookup. The two
    // redirect states point at the root of "localhost" and of the origin.
    void AnswerItem(Market market, const std::string &id, httplib::Response &res)
    {
        const Phrases &t = Texts();
        if (!Wait(Latency())) {
            res.status = 503;
            return;
        }
        const std::string site = market == Market::Paipai ? t.paipaiSite : t.taobaoSite;
        const std::string head = "<div id=\"header\"><a href=\"" + Origin() + "/\">" + t.home
            + "</a> " + LoginLink(market) + "</div>\n";
        const ItemState state = id.empty() ? ItemState::NotFound : StateOf(market, id);
        switch (state) {
        case ItemState::Live:
            res.set_content(
                ShortPage(t.item + " " + id + " - " + site,
                    head + "<div class=\"detail\" data-item=\"" + id + "\">\n<h1>" + t.item + " "
                        + id + "</h1>\n<p class=\"price\">" + t.price + " 99.00</p>\n</div>"),
                "text/html; charset=gbk");
            return;
        case ItemState::NotFound:
        case ItemState::Gone:
            res.status = state == ItemState::Gone ? 410 : 404;
            res.set_content(ShortPage(std::to_string(res.status), t.notFound), "text/html");
            return;
        case ItemState::Delisted:
            res.set_content(
                ShortPage(site,
                    head
                        + (market == Market::Paipai
                                ? "<div class=\"error\">\n<h2>" + t.paipaiDelisted + "</h2>\n<p>"
                                    + t.paipaiDelistedHint + "</p>\n</div>"
                                : "<div class=\"error-notice\">\n<h2>" + t.taobaoDelisted
                                    + "</h2>\n</div>")),
                "text/html; charset=gbk");
            return;
        case ItemState::RedirectOffHost:
            res.set_redirect(
                std::string("http://") + kOtherHost + ":" + std::to_string(port) + "/");
            return;
        case ItemState::RedirectWithoutId:
            res.set_redirect(Origin() + "/");
            return;
        }
    }

    // `waiting` counts a result page only while it sits in its latency wait, and it is decreased
    // before the page is built. WaitAllAnswered therefore returns once every page has left its
    // wait. A client that leaves during the wait is recorded in cutOff; both that case and
    // stopping answer 503.
    void Answer(Market market, const std::string &keyword, const std::string &sort, int page,
        const httplib::Request &req, httplib::Response &res)
    {
        {
            std::lock_guard lock(mutex);
            ++waiting;
        }
        const WaitEnd end = WaitWatching(
            LatencyFor(market, keyword, page), ConnectionSocket(port, req.remote_port));
        {
            std::lock_guard lock(mutex);
            --waiting;
            if (end == WaitEnd::ClientGone)
                cutOff.emplace_back(market, keyword, page);
        }
        // Notified after the lock is released, so a woken WaitAllAnswered can take the mutex at
        // once.
        answered.notify_all();
        if (end != WaitEnd::Due) {
            res.status = 503;
            return;
        }
        const Phrases &t = Texts();
        const Fault fault = FaultFor(market, keyword, page);
        switch (fault) {
        // The provider fails on its first call, so the library gives up on the response and the
        // client never receives the promised 4096 bytes.
        case Fault::Drop:
            res.set_content_provider(
                4096, "text/html", [](size_t, size_t, httplib::DataSink &) { return false; });
            return;
        case Fault::NotFound:
            res.status = 404;
            res.set_content(ShortPage("404", t.notFound), "text/html");
            return;
        case Fault::Forbidden:
            res.status = 403;
            res.set_content(ShortPage("403 Forbidden", t.forbidden), "text/html; charset=gbk");
            return;
        case Fault::TooManyRequests:
            res.status = 429;
            res.set_content(
                ShortPage("429 Too Many Requests", t.tooMany), "text/html; charset=gbk");
            return;
        case Fault::LoginRedirect:
            // The redirect carries the full requested address, query included, percent-encoded as
            // one parameter.
            res.set_redirect(LoginAddress() + "?redirect=" + PercentEncoded(Origin() + req.target));
            return;
        case Fault::LoginPage:
            res.set_content(LoginPage(), "text/html; charset=gbk");
            return;
        case Fault::Captcha:
            res.set_content(CaptchaPage(), "text/html; charset=gbk");
            return;
        case Fault::Slider:
            res.set_content(SliderPage(), "text/html; charset=gbk");
            return;
        // These four fall through and build a result page, with ListingOf choosing how the list is
        // shown.
        case Fault::None:
        case Fault::NoResults:
        case Fault::Blank:
        case Fault::NewLayout:
            break;
        }
        const std::vector<std::string> ids = ResultsOn(market, keyword, sort, page, kCurrentRound);
        const std::string body = market == Market::Paipai
            ? PaipaiPage(keyword, page, ids, ListingOf(fault))
            : TaobaoPage(keyword, page, ids, ListingOf(fault));
        res.set_content(body, "text/html; charset=gbk");
    }

    // Paipai and Taobao shops use different friend-link markup. Link names and mentions go into
    // the page as given, without escaping; only the title's name is escaped.
    std::string ShopPage(Market market, const std::string &name,
        const std::vector<FriendLink> &links, const std::vector<std::string> &mentions) const
    {
        const Phrases &t = Texts();
        const std::string o = Origin();
        std::string p = PageHead(HtmlEscape(name) + " - " + t.shop);
        p += "<div id=\"shop-head\"><a href=\"" + o + "/\" target=\"_blank\">" + t.home
            + "</a> <a href=\"" + o + "/item/0.html\" target=\"_blank\">" + t.item + "</a></div>\n";
        if (market == Market::Paipai) {
            p += "<div class=\"pfhlkd_box\">\n<h3>" + t.friendLinks
                + "</h3>\n<div class=\"pfhlkd_link\">\n";
            for (const FriendLink &l : links)
                p += "<a href=\"" + l.address + "\" target=\"_blank\">" + l.name + "</a>\n";
            p += "</div>\n</div>\n";
        } else {
            p += "<div class=\"box\">\n<div class=\"hd\"><span>" + t.friendLinks
                + "</span></div>\n<div class=\"bd\">\n<ul>\n";
            for (const FriendLink &l : links)
                p += "<li><a href=\"" + l.address + "\"  target=\"_blank\">" + l.name
                    + "</a></li>\n";
            p += "</ul>\n</div>\n</div>\n";
        }
        p += "<div class=\"shop-info\">\n<p>" + t.favourites + "</p>\n";
        for (const std::string &m : mentions)
            p += "<p>" + m + "</p>\n";
        p += "</div>\n</body>\n</html>\n";
        return p;
    }
};

// Every route captures the Impl by reference. This is valid while m_impl lives, and the
// destructor's Stop joins the server thread before the Impl goes away.
Server::Server()
    : m_impl(std::make_unique<Impl>())
{
    Impl &d = *m_impl;
    // Ten page tasks fetch at once and must not queue behind each other.
    d.http.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // One request per connection: each result page arrives on a fresh connection with its own
    // client port, which ConnectionSocket matches.
    d.http.set_keep_alive_max_count(1);
    d.http.set_socket_options([&d](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        d.listenSocket = sock;
    });

    // Control paths skip both the log and the page map and go on to the routes added by
    // AddControlRoutes. Every other request is logged first, including those the routes below
    // answer. Fixed pages are then served with the global latency.
    d.http.set_pre_routing_handler([&d](const httplib::Request &req, httplib::Response &res) {
        if (req.path.starts_with(kControlPath))
            return httplib::Server::HandlerResponse::Unhandled;
        {
            std::lock_guard lock(d.mutex);
            d.requests.push_back(req.target);
            d.requestTimes.push_back(std::chrono::steady_clock::now());
        }
        std::string body;
        {
            std::lock_guard lock(d.mutex);
            const auto it = d.pages.find(req.path);
            if (it == d.pages.end())
                return httplib::Server::HandlerResponse::Unhandled;
            body = it->second;
        }
        if (!d.Wait(d.Latency()))
            res.status = 503;
        else
            res.set_content(body, "text/html; charset=gbk");
        return httplib::Server::HandlerResponse::Handled;
    });

    d.http.Get("/cgi-bin/comm_search1", [&d](const httplib::Request &req, httplib::Response &res) {
        // An OrderStyle that is present but empty gives the sort "". That is a different list from
        // an absent parameter, which gives kPaipaiDefaultSort.
        std::string sort = req.get_param_value("OrderStyle");
        if (!req.has_param("OrderStyle"))
            sort = kPaipaiDefaultSort;
        // A missing or invalid PageNum gives 1, and std::max turns 0 into 1 as well.
        const int page = std::max(1, ToInt(req.get_param_value("PageNum"), 1));
        d.Answer(Market::Paipai, req.get_param_value("KeyWord"), sort, page, req, res);
    });

    d.http.Get("/search", [&d](const httplib::Request &req, httplib::Response &res) {
        const std::string sort
            = req.has_param("sort") ? req.get_param_value("sort") : req.get_param_value("tab");
        // A missing or invalid s gives page 1; s = kResultsPerPage gives page 2. Offsets between
        // multiples round down.
        const int page = ToInt(req.get_param_value("s"), 0) / kResultsPerPage + 1;
        d.Answer(Market::Taobao, req.get_param_value("q"), sort, page, req, res);
    });

    d.http.Get(R"(/item/([^/]+)\.html)", [&d](const httplib::Request &req, httplib::Response &res) {
        // ItemAddress's form has "-8B80" after the code, the result entries' links the code only.
        const std::string name = req.matches[1];
        // Without a '-', find gives npos and substr keeps the whole name.
        d.AnswerItem(Market::Paipai, name.substr(0, name.find('-')), res);
    });

    d.http.Get("/item.htm", [&d](const httplib::Request &req, httplib::Response &res) {
        d.AnswerItem(Market::Taobao, req.get_param_value("id"), res);
    });

    d.http.Get(kLoginPath, [&d](const httplib::Request &, httplib::Response &res) {
        if (!d.Wait(d.Latency()))
            res.status = 503;
        else
            res.set_content(Impl::LoginPage(), "text/html; charset=gbk");
    });

    d.http.Get("/", [&d](const httplib::Request &, httplib::Response &res) {
        if (!d.Wait(d.Latency()))
            res.status = 503;
        else
            res.set_content(d.HomePage(), "text/html; charset=gbk");
    });

    // Registered after the fixed routes; the pre-routing handler above passes kControlPath
    // requests on to them.
    AddControlRoutes(d.http, *this);

    // Runs for error statuses and adds a page only when the handler left the body empty, such as
    // the library's 404 for an unknown path.
    d.http.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty())
            res.set_content(
                PageHead("404") + Texts().notFound + "\n</body>\n</html>\n", "text/html");
    });
}

Server::~Server()
{
    // Joins the server thread while the Impl that all routes capture still exists.
    Stop();
}

bool Server::Start(int port)
{
    Impl &d = *m_impl;
    // A second call while the server runs returns true without binding again.
    if (d.thread.joinable())
        return true;
    {
        std::lock_guard lock(d.mutex);
        d.stopping = false;
    }
    if (port == 0) {
        d.port = d.http.bind_to_any_port(kHost);
        if (d.port <= 0)
            return false;
    } else {
        if (!d.http.bind_to_port(kHost, port))
            return false;
        d.port = port;
    }
    // The library listens with a backlog of 5: ten page tasks connecting at once would
    // see SYNs dropped and retried a second later. Listening again raises it.
    ::listen(d.listenSocket, SOMAXCONN);
    // Blocks in the accept loop until Stop calls http.stop().
    d.thread = std::thread([&d] { d.http.listen_after_bind(); });
    // stop() is ignored until the accept loop runs, so a quick Stop() would hang.
    while (!d.http.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// `stopping` is set and `wake` notified before http.stop(), so handlers sleeping in Wait or
// WaitWatching return at once. Otherwise join could wait out their full latencies.
void Server::Stop()
{
    Impl &d = *m_impl;
    if (!d.thread.joinable())
        return;
    {
        std::lock_guard lock(d.mutex);
        d.stopping = true;
    }
    d.wake.notify_all();
    d.http.stop();
    d.thread.join();
}

int Server::Port() const
{
    return m_impl->port;
}

std::string Server::Origin() const
{
    return m_impl->Origin();
}

std::string Server::ConfigLines() const
{
    const std::string o = Origin();
    const std::string host = std::string(kHost) + ":" + std::to_string(Port());
    return "SearchUrlPiece1 = " + o + "/cgi-bin/comm_search1?KeyWord=\n"
        + "SearchUrlPiece2 = &sClassid=0&shoptype=&searchType=0&PTAG=20084.2.2&OrderStyle=\n"
        + "SearchUrlPiece3 = &PageNum=\n" + "SearchUrlPiece4 = " + o + "/search?q=\n"
        + "SearchUrlPiece5 = &s=\n" + "PaipaiSearchBase = " + o + "\n"
        + "PaipaiDomain = paipai.sim\n" + "PaipaiShopHost = " + host + "/paipai.sim\n"
        + "TaobaoDomain = taobao.sim\n";
}

void Server::PointConfigAt(Config &config) const
{
    const std::string o = Origin();
    config.searchUrlPieces = {
        o + "/cgi-bin/comm_search1?KeyWord=",
        "&sClassid=0&shoptype=&searchType=0&PTAG=20084.2.2&OrderStyle=",
        "&PageNum=",
        o + "/search?q=",
        "&s=",
    };
    config.paipaiSearchBase = o;
    config.paipaiDomain = "paipai.sim";
    config.paipaiShopHost = std::string(kHost) + ":" + std::to_string(Port()) + "/paipai.sim";
    config.taobaoDomain = "taobao.sim";
}

// Negative values become 0. The same holds for the per-keyword variant below.
void Server::SetLatencyMs(int ms)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->latencyMs = std::max(0, ms);
}

void Server::SetLatencyMs(Market market, const std::string &keyword, int page, int ms)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->latencies[{market, keyword, page}] = std::max(0, ms);
}

void Server::SetFault(Market market, const std::string &keyword, int page, Fault fault)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->faults[{market, keyword, page}] = fault;
}

// Any round below kEveryRound counts as every round. The id replaces whatever sat at that slot,
// but places it has elsewhere are kept; MoveItem removes those first.
void Server::PlaceItem(Market market, const std::string &keyword, int page, int index,
    const std::string &id, int round)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->placed[{market, keyword, std::max(kEveryRound, round), page, index}] = id;
}

// First removes the id from every page and index of the same market, keyword and round, then
// places it. In that round it therefore holds exactly one place, while its places for other rounds
// stay.
void Server::MoveItem(Market market, const std::string &keyword, int page, int index,
    const std::string &id, int round)
{
    round = std::max(kEveryRound, round);
    std::lock_guard lock(m_impl->mutex);
    std::erase_if(m_impl->placed, [&](const auto &entry) {
        const auto &[m, k, r, p, i] = entry.first;
        return m == market && k == keyword && r == round && entry.second == id;
    });
    m_impl->placed[{market, keyword, round, page, index}] = id;
}

// Removes the id from every round, page and index of the keyword. Afterwards it shows up only if
// ItemAt happens to generate it.
void Server::RemoveItem(Market market, const std::string &keyword, const std::string &id)
{
    std::lock_guard lock(m_impl->mutex);
    std::erase_if(m_impl->placed, [&](const auto &entry) {
        const auto &[m, k, r, p, i] = entry.first;
        return m == market && k == keyword && entry.second == id;
    });
}

// Any negative round means the keyword's current round.
std::vector<std::string> Server::ResultsOn(
    Market market, const std::string &keyword, const std::string &sort, int page, int round) const
{
    return m_impl->ResultsOn(market, keyword, sort, page, round < 0 ? kCurrentRound : round);
}

void Server::SetRound(int round)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->round = std::max(0, round);
}

void Server::SetRound(Market market, const std::string &keyword, int round)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->ownRounds[{market, keyword}] = std::max(0, round);
}

// Moves the shared round and every keyword's own round on by one, so keywords with their own round
// keep their distance from the shared one.
void Server::NextRound()
{
    std::lock_guard lock(m_impl->mutex);
    ++m_impl->round;
    for (auto &[key, round] : m_impl->ownRounds)
        ++round;
}

int Server::Round() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->round;
}

int Server::Round(Market market, const std::string &keyword) const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->RoundOf(market, keyword);
}

void Server::SetItemState(Market market, const std::string &id, ItemState state)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->itemStates[{market, id}] = state;
}

std::string Server::LoginAddress() const
{
    return m_impl->LoginAddress();
}

// The Paipai form adds the "-8B80" suffix, which the /item/ route drops again. The Taobao form
// places another parameter before id; the /item.htm route reads only id.
std::string ItemAddressAt(const std::string &origin, Market market, const std::string &id)
{
    if (market == Market::Paipai)
        return origin + "/item/" + id + "-8B80.html";
    return origin + "/item.htm?spm=a1z10&id=" + id;
}

std::string ShopAddressAt(const std::string &origin, Market market, const std::string &name)
{
    if (market == Market::Paipai)
        return origin + kPaipaiShopPath + name;
    return origin + kTaobaoShopPath + name + kTaobaoShopSuffix;
}

std::string Server::ItemAddress(Market market, const std::string &id) const
{
    return ItemAddressAt(Origin(), market, id);
}

std::string Server::ShopAddress(Market market, const std::string &name) const
{
    return ShopAddressAt(Origin(), market, name);
}

// The page is rendered now with the current Origin(), so the server must already be bound; a later
// call for the same path replaces the page. Rendering happens outside the lock because ShopPage
// reads only the port and the fixed phrases.
void Server::AddShop(Market market, const std::string &name, std::vector<FriendLink> links,
    std::vector<std::string> mentions)
{
    const std::string path = market == Market::Paipai ? kPaipaiShopPath + name
                                                      : kTaobaoShopPath + name + kTaobaoShopSuffix;
    std::string page = m_impl->ShopPage(market, name, links, mentions);
    std::lock_guard lock(m_impl->mutex);
    m_impl->pages[path] = std::move(page);
}

void Server::SetPage(const std::string &path, std::string body)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->pages[path] = std::move(body);
}

std::vector<std::string> Server::Requests() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

std::vector<std::chrono::steady_clock::time_point> Server::RequestTimes() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requestTimes;
}

// Reads the logged request targets, which are raw, so `keyword` must be written exactly as the
// request wrote it. Paipai takes the number after the last "PageNum=". Taobao divides `s` by 40
// and adds one: "/search?q=k&s=80" gives 3.
std::vector<int> Server::PagesAsked(Market market, const std::string &keyword) const
{
    const std::string paipai = "/cgi-bin/comm_search1?KeyWord=" + keyword + "&";
    const std::string taobao = "/search?q=" + keyword + "&s=";
    std::vector<int> pages;
    for (const std::string &r : Requests()) {
        if (market == Market::Paipai && r.starts_with(paipai))
            pages.push_back(std::atoi(r.substr(r.rfind("PageNum=") + 8).c_str()));
        if (market == Market::Taobao && r.starts_with(taobao))
            pages.push_back(std::atoi(r.substr(taobao.size()).c_str()) / 40 + 1);
    }
    return pages;
}

// In the order the pages were cut off; a page appears once for each time it happened.
std::vector<int> Server::PagesCutOff(Market market, const std::string &keyword) const
{
    std::lock_guard lock(m_impl->mutex);
    std::vector<int> pages;
    for (const auto &[m, k, page] : m_impl->cutOff) {
        if (m == market && k == keyword)
            pages.push_back(page);
    }
    return pages;
}

// Counts only result pages inside Answer's latency wait; item, shop and fixed pages are never
// counted. Returns false if some are still waiting after timeoutMs.
bool Server::WaitAllAnswered(int timeoutMs) const
{
    std::unique_lock lock(m_impl->mutex);
    return m_impl->answered.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [this] { return m_impl->waiting == 0; });
}

// The log, its times and cutOff are cleared together, so requests and requestTimes stay
// index-aligned.
void Server::ClearRequests()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->requests.clear();
    m_impl->requestTimes.clear();
    m_impl->cutOff.clear();
}

} // namespace tallyra::marketsim
