#include "market_sim.h"

#include "config/config.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <httplib.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <tuple>

namespace tallyra::marketsim {

namespace {

constexpr const char *kHost = "127.0.0.1";
constexpr const char *kPaipaiShopPath = "/paipai.sim/";
constexpr const char *kTaobaoShopPath = "/tb/";
constexpr const char *kTaobaoShopSuffix = ".taobao.sim";
constexpr const char *kPaipaiDefaultSort = "77";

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
};

const Phrases &Texts()
{
    static const Phrases phrases;
    return phrases;
}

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
        for (int shift = 60; shift >= 0; shift -= 4)
            code += digits[(v >> shift) & 0xF];
    }
    return code;
}

struct Server::Impl
{
    httplib::Server http;
    std::thread thread;
    int port = 0;
    int listenSocket = -1;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    int latencyMs = 0;
    std::map<std::tuple<Market, std::string, int>, Fault> faults;
    std::map<std::tuple<Market, std::string, int>, int> latencies;
    std::map<std::tuple<Market, std::string, int, int>, std::string> placed;
    std::map<std::string, std::string> pages; // path -> body; shops and SetPage
    std::vector<std::string> requests;
    std::vector<std::chrono::steady_clock::time_point> requestTimes;
    std::vector<std::tuple<Market, std::string, int>> cutOff;
    int waiting = 0; // result pages not answered yet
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

    Fault FaultFor(Market market, const std::string &keyword, int page) const
    {
        std::lock_guard lock(mutex);
        auto it = faults.find({market, keyword, page});
        if (it == faults.end())
            it = faults.find({market, keyword, 0});
        return it == faults.end() ? Fault::None : it->second;
    }

    std::string ResultAt(Market market, const std::string &keyword, const std::string &sort,
        int page, int index) const
    {
        {
            std::lock_guard lock(mutex);
            const auto it = placed.find({market, keyword, page, index});
            if (it != placed.end())
                return it->second;
        }
        return ItemAt(market, keyword, sort, page, index);
    }

    std::string PaipaiPage(
        const std::string &keyword, const std::string &sort, int page, bool empty)
    {
        const Phrases &t = Texts();
        const std::string o = Origin();
        const std::string shown = HtmlEscape(keyword);
        std::string p = PageHead(shown + " - " + t.paipaiSearch);
        p += "<div id=\"header\"><a href=\"" + o + "/\" target=\"_blank\">" + t.home
            + "</a> | <a href=\"" + o + "/cgi-bin/comm_search1?KeyWord=&sClassid=0\">"
            + t.paipaiSearch + "</a></div>\n";
        p += "<div class=\"sort\"><a href=\"" + o + "/cgi-bin/comm_search1?KeyWord=" + shown
            + "&amp;OrderStyle=21\">21</a> <a href=\"" + o
            + "/cgi-bin/comm_search1?KeyWord=" + shown + "&amp;OrderStyle=6\">6</a></div>\n";
        p += "<ul class=\"goods_list\">\n";
        if (empty)
            p += "<li class=\"none\">" + t.noResults + "</li>\n";
        for (int i = 1; !empty && i <= kResultsPerPage; ++i) {
            const std::string code = ResultAt(Market::Paipai, keyword, sort, page, i);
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
        p += "</ul>\n<div class=\"pager\"><a href=\"" + o + "/cgi-bin/comm_search1?KeyWord=" + shown
            + "&amp;PageNum=" + std::to_string(page + 1) + "\">&gt;</a></div>\n</body>\n</html>\n";
        return p;
    }

    std::string TaobaoPage(
        const std::string &keyword, const std::string &sort, int page, bool empty)
    {
        const Phrases &t = Texts();
        const std::string o = Origin();
        const std::string shown = HtmlEscape(keyword);
        std::string p = PageHead(shown + " - " + t.taobaoSearch);
        p += "<div id=\"header\"><a href=\"" + o + "/\" target=\"_blank\">" + t.home
            + "</a> <a href=\"" + o + "/search?q=" + shown
            + "&amp;sort=sale-desc\">sale</a></div>\n";
        // Advertised items: links with ids, but not result links.
        p += "<div class=\"ad\"><h4>" + t.hotSale + "</h4>\n";
        for (int i = 1; i <= 3; ++i) {
            p += "<a href=\"" + o + "/item.htm?id=" + ItemAt(Market::Taobao, keyword, "ad", page, i)
                + "\" target=\"_blank\">" + t.item + "</a>\n";
        }
        p += "</div>\n<div class=\"list-view\">\n";
        if (empty)
            p += "<p class=\"none\">" + t.noResults + "</p>\n";
        for (int i = 1; !empty && i <= kResultsPerPage; ++i) {
            const std::string id = ResultAt(Market::Taobao, keyword, sort, page, i);
            p += "<div class=\"item\">\n<div class=\"pic\"><a href=\"" + o + "/item.htm?id=" + id
                + "\" target=\"_blank\"><img src=\"/img/" + id
                + ".jpg\" /></a></div>\n<h3 class=\"summary\"><a href=\"" + o + "/item.htm?id=" + id
                + "&ref=srp\" target=\"_blank\" class=\"EventCanSelect\">" + shown + " " + t.item
                + " " + std::to_string(i) + "</a></h3>\n<div class=\"seller\"><a href=\"" + o
                + kTaobaoShopPath + "s" + std::to_string(i) + kTaobaoShopSuffix
                + "\" target=\"_blank\">" + t.shop + "</a></div>\n</div>\n";
        }
        p += "</div>\n<div class=\"page\"><a href=\"" + o + "/search?q=" + shown + "&amp;s="
            + std::to_string(page * kResultsPerPage) + "\">&gt;</a></div>\n</body>\n</html>\n";
        return p;
    }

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
        answered.notify_all();
        if (end != WaitEnd::Due) {
            res.status = 503;
            return;
        }
        switch (FaultFor(market, keyword, page)) {
        case Fault::Drop:
            res.set_content_provider(
                4096, "text/html", [](size_t, size_t, httplib::DataSink &) { return false; });
            return;
        case Fault::NotFound:
            res.status = 404;
            res.set_content(
                PageHead("404") + Texts().notFound + "\n</body>\n</html>\n", "text/html");
            return;
        case Fault::NoResults:
        case Fault::None:
            break;
        }
        const bool empty = FaultFor(market, keyword, page) == Fault::NoResults;
        const std::string body = market == Market::Paipai ? PaipaiPage(keyword, sort, page, empty)
                                                          : TaobaoPage(keyword, sort, page, empty);
        res.set_content(body, "text/html; charset=gbk");
    }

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

Server::Server()
    : m_impl(std::make_unique<Impl>())
{
    Impl &d = *m_impl;
    // Ten page tasks fetch at once and must not queue behind each other.
    d.http.new_task_queue = [] { return new httplib::ThreadPool(64); };
    d.http.set_keep_alive_max_count(1);
    d.http.set_socket_options([&d](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        d.listenSocket = sock;
    });

    d.http.set_pre_routing_handler([&d](const httplib::Request &req, httplib::Response &res) {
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
        std::string sort = req.get_param_value("OrderStyle");
        if (!req.has_param("OrderStyle"))
            sort = kPaipaiDefaultSort;
        const int page = std::max(1, ToInt(req.get_param_value("PageNum"), 1));
        d.Answer(Market::Paipai, req.get_param_value("KeyWord"), sort, page, req, res);
    });

    d.http.Get("/search", [&d](const httplib::Request &req, httplib::Response &res) {
        const std::string sort
            = req.has_param("sort") ? req.get_param_value("sort") : req.get_param_value("tab");
        const int page = ToInt(req.get_param_value("s"), 0) / kResultsPerPage + 1;
        d.Answer(Market::Taobao, req.get_param_value("q"), sort, page, req, res);
    });

    d.http.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty())
            res.set_content(
                PageHead("404") + Texts().notFound + "\n</body>\n</html>\n", "text/html");
    });
}

Server::~Server()
{
    Stop();
}

bool Server::Start(int port)
{
    Impl &d = *m_impl;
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
    d.thread = std::thread([&d] { d.http.listen_after_bind(); });
    // stop() is ignored until the accept loop runs, so a quick Stop() would hang.
    while (!d.http.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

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

void Server::PlaceItem(
    Market market, const std::string &keyword, int page, int index, const std::string &id)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->placed[{market, keyword, page, index}] = id;
}

std::string Server::ItemAddress(Market market, const std::string &id) const
{
    if (market == Market::Paipai)
        return Origin() + "/item/" + id + "-8B80.html";
    return Origin() + "/item.htm?spm=a1z10&id=" + id;
}

std::string Server::ShopAddress(Market market, const std::string &name) const
{
    if (market == Market::Paipai)
        return Origin() + kPaipaiShopPath + name;
    return Origin() + kTaobaoShopPath + name + kTaobaoShopSuffix;
}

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

bool Server::WaitAllAnswered(int timeoutMs) const
{
    std::unique_lock lock(m_impl->mutex);
    return m_impl->answered.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [this] { return m_impl->waiting == 0; });
}

void Server::ClearRequests()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->requests.clear();
    m_impl->requestTimes.clear();
    m_impl->cutOff.clear();
}

} // namespace tallyra::marketsim
