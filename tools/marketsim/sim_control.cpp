/*
 * Registers the control routes under kControlPath, through which another process changes what the
 * simulator plays: rounds, page faults, item placement and removal, item states and latency, plus
 * a listing of results. Each handler reads its parameters through a local Params, keeps going
 * after a failure, and changes the Server only when every read succeeded. A change is applied once
 * per selected marketplace and answered in plain text. Otherwise the handler answers 400 with the
 * first error. Both GET and POST reach the same handler.
 */
#include "sim_control.h"

#include "market_sim.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tallyra::marketsim {

namespace {

// Upper bounds for Number; a value above them is refused rather than clamped.
constexpr int kMostPage = 1000000;
constexpr int kMostRound = 1000000;
constexpr int kMostLatencyMs = 600000;

// A control request's parameters, read and checked; the first thing wrong is kept for the
// answer, and nothing is changed then.
class Params
{
public:
    explicit Params(const httplib::Request &req)
        : m_req(req)
    { }

    // Every reader still returns a value after a failure, so a handler can read all its parameters
    // and check Ok once at the end.
    bool Ok() const { return m_error.empty(); }
    const std::string &Error() const { return m_error; }
    bool Has(const char *name) const { return m_req.has_param(name); }

    std::string Word(const char *name)
    {
        // A missing parameter reads as an empty string here, so absent and empty both fail as
        // missing.
        const std::string value = m_req.get_param_value(name);
        if (value.empty())
            Fail(std::string(name) + " is missing");
        return value;
    }

    std::string Id()
    {
        const std::string id = Word("id");
        // An empty id has already failed in Word, so only a present id gets the format check.
        if (!id.empty() && !IsItemId(id))
            Fail("id must be letters and digits");
        return id;
    }

    // Keywords arrive in UTF-8; the simulator keeps them as the program sends them, in GBK.
    std::string Keyword() { return Gbk(Word("keyword")); }

    // The fallback applies only when the parameter is absent. A present but bad value still fails:
    // "", "5x" (strtol stops at 'x') and 0 against least 1 are all refused. Because least and most
    // are ints, the cast of an accepted value cannot overflow.
    int Number(const char *name, int least, int most, std::optional<int> fallback = std::nullopt)
    {
        if (!Has(name) && fallback)
            return *fallback;
        const std::string text = m_req.get_param_value(name);
        char *end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || value < least || value > most) {
            Fail(std::string(name) + " must be a whole number from " + std::to_string(least)
                + " to " + std::to_string(most));
            // Returning least keeps the result in range even though the handler will refuse.
            return least;
        }
        return static_cast<int>(value);
    }

    // Both marketplaces when the request names none, unless it needs exactly one.
    std::vector<Market> Markets(bool exactlyOne = false)
    {
        const std::string market = m_req.get_param_value("market");
        if (market == "paipai")
            return {Market::Paipai};
        if (market == "taobao")
            return {Market::Taobao};
        if (market.empty() && !exactlyOne)
            return {Market::Paipai, Market::Taobao};
        Fail(exactlyOne ? "market must be paipai or taobao"
                        : "market must be paipai or taobao, or left out for both");
        // A failed read still returns one market, so callers may take front() before checking Ok.
        return {Market::Paipai};
    }

    void Fail(std::string why)
    {
        // Only the first error is kept, so later checks cannot mask the cause the caller sees.
        if (m_error.empty())
            m_error = std::move(why);
    }

private:
    // Held by reference, so a Params must not outlive the request; each handler keeps it local.
    const httplib::Request &m_req;
    std::string m_error;
};

void Reply(httplib::Response &res, const std::string &text)
{
    res.set_content(text, "text/plain; charset=utf-8");
}

void Refuse(httplib::Response &res, const Params &params)
{
    res.status = 400;
    Reply(res, params.Error() + "\n");
}

void On(httplib::Server &http, const char *name, const httplib::Server::Handler &handler)
{
    // For example "round" becomes "/__sim/round".
    const std::string path = std::string(kControlPath) + name;
    http.Get(path, handler);
    http.Post(path, handler);
}

} // namespace

void AddControlRoutes(httplib::Server &http, Server &server)
{
    On(http, "round", [&server](const httplib::Request &req, httplib::Response &res) {
        Params p(req);
        // Without a keyword the request acts on the global round and ignores markets. With one, it
        // acts on each selected market's round for that keyword.
        const bool own = p.Has("keyword");
        const std::string keyword = own ? p.Keyword() : std::string();
        const std::vector<Market> markets = p.Markets();
        const bool next = p.Has("next");
        std::optional<int> set;
        if (p.Has("set"))
            set = p.Number("set", 0, kMostRound);
        // Set was read only if present, so this conflict is detected only when both parameters are
        // given.
        if (next && set)
            p.Fail("next and set exclude each other");
        if (!p.Ok())
            return Refuse(res, p);
        if (!own) {
            if (set)
                server.SetRound(*set);
            else if (next)
                server.NextRound();
            // With neither next nor set, the request only reads the round.
            return Reply(res, std::to_string(server.Round()) + "\n");
        }
        for (Market m : markets) {
            if (set)
                server.SetRound(m, keyword, *set);
            else if (next)
                server.SetRound(m, keyword, server.Round(m, keyword) + 1);
        }
        // Only the first selected market's round is reported, which is Paipai when both are
        // selected.
        Reply(res, std::to_string(server.Round(markets.front(), keyword)) + "\n");
    });

    On(http, "page", [&server](const httplib::Request &req, httplib::Response &res) {
        Params p(req);
        const std::string keyword = p.Keyword();
        const int page = p.Number("page", 0, kMostPage, 0);
        // An absent kind fails first as "kind is missing", so the list of names is not shown then.
        const std::optional<Fault> kind = FaultNamed(p.Word("kind"));
        if (!kind)
            p.Fail("kind must be one of " + FaultNames());
        const std::vector<Market> markets = p.Markets();
        if (!p.Ok())
            return Refuse(res, p);
        for (Market m : markets)
            server.SetFault(m, keyword, page, *kind);
        Reply(res, "ok\n");
    });

    On(http, "place", [&server](const httplib::Request &req, httplib::Response &res) {
        Params p(req);
        const std::string keyword = p.Keyword();
        const int page = p.Number("page", 1, kMostPage);
        const int index = p.Number("index", 1, kResultsPerPage);
        const std::string id = p.Id();
        const int round = p.Number("round", 0, kMostRound, kEveryRound);
        const std::vector<Market> markets = p.Markets();
        if (!p.Ok())
            return Refuse(res, p);
        for (Market m : markets)
            server.MoveItem(m, keyword, page, index, id, round);
        Reply(res, "ok\n");
    });

    On(http, "remove", [&server](const httplib::Request &req, httplib::Response &res) {
        Params p(req);
        const std::string keyword = p.Keyword();
        const std::string id = p.Id();
        const std::vector<Market> markets = p.Markets();
        if (!p.Ok())
            return Refuse(res, p);
        for (Market m : markets)
            server.RemoveItem(m, keyword, id);
        Reply(res, "ok\n");
    });

    On(http, "item", [&server](const httplib::Request &req, httplib::Response &res) {
        Params p(req);
        const std::string id = p.Id();
        const std::optional<ItemState> state = ItemStateNamed(p.Word("state"));
        if (!state)
            p.Fail("state must be one of " + ItemStateNames());
        const std::vector<Market> markets = p.Markets();
        if (!p.Ok())
            return Refuse(res, p);
        for (Market m : markets)
            server.SetItemState(m, id, *state);
        Reply(res, "ok\n");
    });

    On(http, "latency", [&server](const httplib::Request &req, httplib::Response &res) {
        Params p(req);
        // ms has no fallback, so it is required.
        const int ms = p.Number("ms", 0, kMostLatencyMs);
        const bool own = p.Has("keyword");
        const std::string keyword = own ? p.Keyword() : std::string();
        const int page = p.Number("page", 0, kMostPage, 0);
        const std::vector<Market> markets = p.Markets();
        if (!p.Ok())
            return Refuse(res, p);
        // Without a keyword the global latency is set once, and page and market are not used.
        if (!own)
            server.SetLatencyMs(ms);
        for (Market m : markets) {
            if (own)
                server.SetLatencyMs(m, keyword, page, ms);
        }
        Reply(res, "ok\n");
    });

    On(http, "results", [&server](const httplib::Request &req, httplib::Response &res) {
        Params p(req);
        // The market must be named here, since results are listed for one marketplace only.
        const Market market = p.Markets(true).front();
        const std::string keyword = p.Keyword();
        const int page = p.Number("page", 1, kMostPage, 1);
        const int round = p.Number("round", 0, kMostRound, kCurrentRound);
        std::string sort = req.get_param_value("sort");
        // Only an absent sort gets this default for Paipai; an explicit empty sort stays empty.
        if (!p.Has("sort") && market == Market::Paipai)
            sort = "77";
        if (!p.Ok())
            return Refuse(res, p);
        std::string list;
        // One id per line; an empty result answers 200 with an empty body.
        for (const std::string &id : server.ResultsOn(market, keyword, sort, page, round))
            list += id + "\n";
        Reply(res, list);
    });

    // Registered last: the routes above match first.
    On(http, R"(.*)", [](const httplib::Request &, httplib::Response &res) {
        // The pattern is appended to kControlPath, so this catches only unknown paths under the
        // control prefix.
        res.status = 404;
        Reply(res,
            "unknown control request: round, page, place, remove, item, latency or results "
            "(tallyra-marketsim --help)\n");
    });
}

} // namespace tallyra::marketsim
