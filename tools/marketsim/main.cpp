// tallyra-marketsim: both marketplaces on 127.0.0.1 for demos and manual checks.
// Prints the tallyra.conf lines that point the program at it, then serves until
// interrupted. Flags set up what it plays; the /__sim/ requests (see Usage and
// market_sim.h) change it while it runs, so that a script can move items or switch a
// page's kind between two runs of the program.

#include "market_sim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using tallyra::marketsim::Fault;
using tallyra::marketsim::ItemState;
using tallyra::marketsim::Market;
using tallyra::marketsim::Server;

// Prints the whole help text to `out`; main passes std::cout for --help or -h and exits 0, and
// passes std::cerr for any unknown or malformed argument and exits 2.
void Usage(std::ostream &out = std::cerr)
{
    out << "usage: tallyra-marketsim [--port N] [--latency-ms N]\n"
           "                         [--drop KEYWORD] [--not-found KEYWORD] [--no-results "
           "KEYWORD]\n"
           "                         [--page-kind KEYWORD PAGE KIND] [--item ID STATE]\n"
           "                         [--place KEYWORD PAGE INDEX] [--place-item KEYWORD PAGE "
           "INDEX ID]\n"
           "                         [--place-in-round ROUND KEYWORD PAGE INDEX ID] [--round N]\n"
           "                         [--demo-shops] [--linked-shops N]\n"
           "  --port N            listen on 127.0.0.1:N (default: a free port)\n"
           "  --latency-ms N      wait N ms before every answer\n"
           "  --drop KEYWORD      break the connection for every result page of KEYWORD\n"
           "  --not-found KEYWORD answer 404 for every result page of KEYWORD\n"
           "  --no-results KEYWORD serve KEYWORD's result pages without results, with the\n"
           "                      marketplace's no-results wording\n"
           "  --page-kind KEYWORD PAGE KIND  serve page PAGE of KEYWORD (0: every page) as KIND:\n"
           "                      normal; drop; not-found; no-results; blank (no entries, no\n"
           "                      no-results wording); new-layout (entries in other markup);\n"
           "                      captcha; slider; login-page (login form in place); login (302\n"
           "                      to the login page on localhost:PORT); 403; 429\n"
           "  --item ID STATE     the item page of ID (a Paipai code or a Taobao id) answers as\n"
           "                      STATE: live (default); 404; 410; removed (the \"removed\"\n"
           "                      wording); off-host (302 to another host); no-id (302 to an\n"
           "                      address without the id)\n"
           "  --place KEYWORD PAGE INDEX  put the item 'DEMO' (Paipai: a fixed code) there\n"
           "  --place-item KEYWORD PAGE INDEX ID  put the item ID there in every round\n"
           "  --place-in-round ROUND KEYWORD PAGE INDEX ID  put ID there in round ROUND only\n"
           "                      (in that round it leaves its every-round place)\n"
           "  --round N           start in round N (0: the lists as without rounds); each round\n"
           "                      moves the other items a few places\n"
           "  --demo-shops        serve two small friend-link neighbourhoods\n"
           "  --linked-shops N    Paipai shop 1000 links N shops, every other one links back\n"
           "Keywords are UTF-8; the simulator works in GBK.\n"
           "\n"
           "Control while it runs (GET or POST, e.g. curl -s ORIGIN/__sim/round?next); keywords\n"
           "UTF-8 (curl -G --data-urlencode keyword=...); market=paipai|taobao, both when left\n"
           "out; the answer is 200 with a short text, or 400 saying what is wrong:\n"
           "  /__sim/round[?next | ?set=N][&keyword=K]   the round now, or move it on or set it\n"
           "                      (every keyword's; with keyword=K that keyword's own)\n"
           "  /__sim/page?keyword=K&kind=KIND[&page=P]   as --page-kind\n"
           "  /__sim/place?keyword=K&page=P&index=I&id=ID[&round=R]  move ID there (from its\n"
           "                      earlier place of every round, or of round R)\n"
           "  /__sim/remove?keyword=K&id=ID              take ID away from the keyword's list\n"
           "  /__sim/item?id=ID&state=STATE              as --item\n"
           "  /__sim/latency?ms=N[&keyword=K[&page=P]]   as --latency-ms, or for one keyword\n"
           "  /__sim/results?market=M&keyword=K[&page=P][&sort=S][&round=R]  the ids listed\n";
}

// Accepts only a whole decimal string from 0 to 1000000 and leaves `value` untouched on failure.
// Because main calls it inside its else-if conditions, a bad value such as "--port abc" makes that
// branch's condition false, and the argument ends in the final else with Usage and exit code 2.
bool ReadInt(const char *text, int &value)
{
    char *end = nullptr;
    // If `end` equals `text`, no digit was read. If `*end` is not '\0', trailing characters follow
    // the digits: "12x" stops at 'x' and is rejected. A sign is read, so "-3" parses but fails v <
    // 0.
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 1000000)
        return false;
    value = static_cast<int>(v);
    return true;
}

// Builds one small neighbourhood per market. The home shop links two others. The first of those
// links back, with the home shop's name as the link text, and also mentions the home address in
// its info text. The second links nowhere. The two home addresses go to stderr.
void AddDemoShops(Server &server)
{
    using Link = Server::FriendLink;
    // Computed before the shops are added because shop 101 needs it twice, as its link address and
    // as its mention.
    const std::string pp = server.ShopAddress(Market::Paipai, "100");
    server.AddShop(Market::Paipai, "100",
        {{server.ShopAddress(Market::Paipai, "101"), tallyra::marketsim::Gbk("好邻居")},
            Link {server.ShopAddress(Market::Paipai, "102"), tallyra::marketsim::Gbk("远房亲戚")}});
    server.AddShop(Market::Paipai, "101", {{pp, "100"}}, {pp});
    server.AddShop(Market::Paipai, "102", {});

    const std::string tb = server.ShopAddress(Market::Taobao, "mine");
    server.AddShop(Market::Taobao, "mine",
        {{server.ShopAddress(Market::Taobao, "alpha"), "alpha"},
            Link {server.ShopAddress(Market::Taobao, "beta"), "beta"}});
    server.AddShop(Market::Taobao, "alpha", {{tb, "mine"}}, {tb});
    server.AddShop(Market::Taobao, "beta", {});
    std::cerr << "shops: " << pp << " (Paipai), " << tb << " (Taobao)\n";
}

// Shop 1000 and its N linked shops 1001...; the odd ones link back, the even ones do not.
void AddLinkedShops(Server &server, int count)
{
    // Computed before the loop because every odd-numbered shop links back to it.
    const std::string home = server.ShopAddress(Market::Paipai, "1000");
    std::vector<Server::FriendLink> links;
    for (int i = 1; i <= count; ++i) {
        const std::string name = std::to_string(1000 + i);
        // Each link's text is the shop's number, e.g. "1003" for i = 3.
        links.push_back({server.ShopAddress(Market::Paipai, name), name});
        // With count 4, shops 1001 and 1003 link back to 1000 and mention its address; 1002 and
        // 1004 have no links.
        if (i % 2 == 1)
            server.AddShop(Market::Paipai, name, {{home, "1000"}}, {home});
        else
            server.AddShop(Market::Paipai, name, {});
    }
    // Added last, with all `count` links moved in, so its page lists them in order 1001, 1002, ….
    server.AddShop(Market::Paipai, "1000", std::move(links));
    std::cerr << "linked shops: " << home << " (Paipai)\n";
}

} // namespace

int main(int argc, char **argv)
{
    // Blocked before the server's threads exist, so that only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Server server;
    int port = 0;
    bool demoShops = false;
    int linkedShops = 0;
    // --place options are only recorded while parsing and are applied after Start. Each one puts
    // demoCode on Paipai and id "1" on Taobao at the same page and index.
    struct Placement
    {
        std::string keyword;
        int page = 0;
        int index = 0;
    };
    std::vector<Placement> placements;
    // Command-line keywords are UTF-8, but the simulator's maps are keyed on GBK bytes, so every
    // keyword is converted before use. Item ids are used as given.
    const auto gbk = [](const char *utf8) { return tallyra::marketsim::Gbk(utf8); };
    // Runs a setter once per market; the options that act on both markets alike go through it.
    const auto both = [](const auto &set) {
        set(Market::Paipai);
        set(Market::Taobao);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only says whether argv[i + 1] exists. Options taking several values check i + N < argc
        // themselves instead.
        const bool hasValue = i + 1 < argc;
        // Scratch value for --latency-ms and --round. --port and --linked-shops read straight into
        // their own variables.
        int number = 0;
        if (arg == "--port" && hasValue && ReadInt(argv[i + 1], port)) {
            ++i;
        } else if (arg == "--latency-ms" && hasValue && ReadInt(argv[i + 1], number)) {
            server.SetLatencyMs(number);
            ++i;
        } else if ((arg == "--drop" || arg == "--not-found" || arg == "--no-results") && hasValue) {
            const Fault fault = arg == "--drop" ? Fault::Drop
                : arg == "--not-found"          ? Fault::NotFound
                                                : Fault::NoResults;
            // The pre-increment consumes the keyword, so the loop's own ++i moves past it.
            const std::string keyword = gbk(argv[++i]);
            server.SetFault(Market::Paipai, keyword, 0, fault);
            server.SetFault(Market::Taobao, keyword, 0, fault);
        } else if (arg == "--place" && i + 3 < argc) {
            Placement p {gbk(argv[i + 1])};
            // PAGE and INDEX are 1-based; 0 is rejected here, while --page-kind below accepts page
            // 0 as "every page".
            if (!ReadInt(argv[i + 2], p.page) || !ReadInt(argv[i + 3], p.index) || p.page < 1
                || p.index < 1) {
                Usage();
                return 2;
            }
            placements.push_back(p);
            i += 3;
        } else if (arg == "--page-kind" && i + 3 < argc) {
            const std::string keyword = gbk(argv[i + 1]);
            int page = 0;
            // FaultNamed gives nullopt for any name outside its table, which ends in Usage.
            const std::optional<Fault> kind = tallyra::marketsim::FaultNamed(argv[i + 3]);
            if (!ReadInt(argv[i + 2], page) || !kind) {
                Usage();
                return 2;
            }
            both([&](Market m) { server.SetFault(m, keyword, page, *kind); });
            i += 3;
        } else if (arg == "--item" && i + 2 < argc) {
            // The id is not converted to GBK. IsItemId accepts only a non-empty run of letters and
            // digits.
            const std::string id = argv[i + 1];
            const std::optional<ItemState> state = tallyra::marketsim::ItemStateNamed(argv[i + 2]);
            if (!tallyra::marketsim::IsItemId(id) || !state) {
                Usage();
                return 2;
            }
            both([&](Market m) { server.SetItemState(m, id, *state); });
            i += 2;
        } else if ((arg == "--place-item" && i + 4 < argc)
            || (arg == "--place-in-round" && i + 5 < argc)) {
            // kEveryRound marks a placement that holds in every round. For --place-in-round, the
            // ++i in the condition below consumes ROUND, so argv[i + 1] to argv[i + 4] line up as
            // in --place-item. For "--place-in-round 2 kw 1 3 X", i first moves to "2"; after i +=
            // 4 it points at "X", and the loop's ++i passes it.
            int round = tallyra::marketsim::kEveryRound;
            if (arg == "--place-in-round" && !ReadInt(argv[++i], round)) {
                Usage();
                return 2;
            }
            const std::string keyword = gbk(argv[i + 1]);
            int page = 0;
            int index = 0;
            const std::string id = argv[i + 4];
            // INDEX is capped at kResultsPerPage because ResultsOn only reads indices 1 to
            // kResultsPerPage; a larger index would never be served.
            if (!ReadInt(argv[i + 2], page) || !ReadInt(argv[i + 3], index) || page < 1 || index < 1
                || index > tallyra::marketsim::kResultsPerPage
                || !tallyra::marketsim::IsItemId(id)) {
                Usage();
                return 2;
            }
            both([&](Market m) { server.PlaceItem(m, keyword, page, index, id, round); });
            i += 4;
        } else if (arg == "--round" && hasValue && ReadInt(argv[i + 1], number)) {
            // Sets the shared round, which every keyword follows unless it has been given a round
            // of its own.
            server.SetRound(number);
            ++i;
        } else if (arg == "--demo-shops") {
            demoShops = true;
        } else if (arg == "--linked-shops" && hasValue && ReadInt(argv[i + 1], linkedShops)) {
            ++i;
        } else {
            // Reached by any unknown argument and by a known option whose values are missing or
            // malformed.
            const bool help = arg == "--help" || arg == "-h";
            Usage(help ? std::cout : std::cerr);
            return help ? 0 : 2;
        }
    }

    // port stays 0 unless --port was given, and then Start binds to any free port.
    if (!server.Start(port)) {
        std::cerr << "tallyra-marketsim: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    // The same length as the codes ItemAt generates for Paipai: two 64-bit hashes of 16 hex digits
    // each.
    const std::string demoCode = "DEMO0000000000000000000000000000";
    for (const Placement &p : placements) {
        server.PlaceItem(Market::Paipai, p.keyword, p.page, p.index, demoCode);
        server.PlaceItem(Market::Taobao, p.keyword, p.page, p.index, "1");
    }
    if (!placements.empty()) {
        std::cerr << "items: " << server.ItemAddress(Market::Paipai, demoCode) << " (Paipai), "
                  << server.ItemAddress(Market::Taobao, "1") << " (Taobao)\n";
    }
    // The shops are built after Start because AddShop renders each page at once with Origin(),
    // which carries the port known only after binding.
    if (demoShops)
        AddDemoShops(server);
    if (linkedShops > 0)
        AddLinkedShops(server, linkedShops);

    // Only the configuration lines go to stdout; every message goes to stderr, so stdout can be
    // appended to a configuration file as it is. The flush comes before blocking in sigwait.
    std::cout << "# tallyra.conf\n" << server.ConfigLines() << std::flush;
    std::cerr << "serving " << server.Origin() << "; control: " << server.Origin()
              << "/__sim/ (see --help); Ctrl+C ends\n";

    int signal = 0;
    // Returns once SIGINT or SIGTERM is pending. Every thread blocks them, so neither ends the
    // process through its default action, and Stop below still gets to run.
    sigwait(&stopSignals, &signal);
    // Wakes any handler still waiting out its latency, which then answers 503, and joins the
    // server thread.
    server.Stop();
    return 0;
}
