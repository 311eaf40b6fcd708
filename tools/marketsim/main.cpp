// tallyra-marketsim: both marketplaces on 127.0.0.1 for demos and manual checks.
// Prints the tallyra.conf lines that point the program at it, then serves until
// interrupted.

#include "market_sim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using tallyra::marketsim::Fault;
using tallyra::marketsim::Market;
using tallyra::marketsim::Server;

void Usage()
{
    std::cerr
        << "usage: tallyra-marketsim [--port N] [--latency-ms N]\n"
           "                         [--drop KEYWORD] [--not-found KEYWORD] [--no-results "
           "KEYWORD]\n"
           "                         [--place KEYWORD PAGE INDEX] [--demo-shops]\n"
           "                         [--linked-shops N]\n"
           "  --port N            listen on 127.0.0.1:N (default: a free port)\n"
           "  --latency-ms N      wait N ms before every answer\n"
           "  --drop KEYWORD      break the connection for every result page of KEYWORD\n"
           "  --not-found KEYWORD answer 404 for every result page of KEYWORD\n"
           "  --no-results KEYWORD serve KEYWORD's result pages without results\n"
           "  --place KEYWORD PAGE INDEX  put the item 'DEMO' (Paipai: a fixed code) there\n"
           "  --demo-shops        serve two small friend-link neighbourhoods\n"
           "  --linked-shops N    Paipai shop 1000 links N shops, every other one links back\n"
           "Keywords are UTF-8; the simulator works in GBK.\n";
}

bool ReadInt(const char *text, int &value)
{
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 1000000)
        return false;
    value = static_cast<int>(v);
    return true;
}

void AddDemoShops(Server &server)
{
    using Link = Server::FriendLink;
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
    const std::string home = server.ShopAddress(Market::Paipai, "1000");
    std::vector<Server::FriendLink> links;
    for (int i = 1; i <= count; ++i) {
        const std::string name = std::to_string(1000 + i);
        links.push_back({server.ShopAddress(Market::Paipai, name), name});
        if (i % 2 == 1)
            server.AddShop(Market::Paipai, name, {{home, "1000"}}, {home});
        else
            server.AddShop(Market::Paipai, name, {});
    }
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
    struct Placement
    {
        std::string keyword;
        int page = 0;
        int index = 0;
    };
    std::vector<Placement> placements;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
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
            const std::string keyword = tallyra::marketsim::Gbk(argv[++i]);
            server.SetFault(Market::Paipai, keyword, 0, fault);
            server.SetFault(Market::Taobao, keyword, 0, fault);
        } else if (arg == "--place" && i + 3 < argc) {
            Placement p {tallyra::marketsim::Gbk(argv[i + 1])};
            if (!ReadInt(argv[i + 2], p.page) || !ReadInt(argv[i + 3], p.index) || p.page < 1
                || p.index < 1) {
                Usage();
                return 2;
            }
            placements.push_back(p);
            i += 3;
        } else if (arg == "--demo-shops") {
            demoShops = true;
        } else if (arg == "--linked-shops" && hasValue && ReadInt(argv[i + 1], linkedShops)) {
            ++i;
        } else {
            Usage();
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }

    if (!server.Start(port)) {
        std::cerr << "tallyra-marketsim: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    const std::string demoCode = "DEMO0000000000000000000000000000";
    for (const Placement &p : placements) {
        server.PlaceItem(Market::Paipai, p.keyword, p.page, p.index, demoCode);
        server.PlaceItem(Market::Taobao, p.keyword, p.page, p.index, "1");
    }
    if (!placements.empty()) {
        std::cerr << "items: " << server.ItemAddress(Market::Paipai, demoCode) << " (Paipai), "
                  << server.ItemAddress(Market::Taobao, "1") << " (Taobao)\n";
    }
    if (demoShops)
        AddDemoShops(server);
    if (linkedShops > 0)
        AddLinkedShops(server, linkedShops);

    std::cout << "# tallyra.conf\n" << server.ConfigLines() << std::flush;
    std::cerr << "serving " << server.Origin() << "; Ctrl+C ends\n";

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
    return 0;
}
