#pragma once

#include "app_fixture.h"
#include "config/config.h"
#include "market_sim.h"

#include <string>

namespace tallyra::test {

// A folder the window and tallyra-cli share, with the simulated marketplace found by the
// window through its configuration and by tallyra-cli through tallyra.conf in the folder.
// One Paipai item, `code`, is the second result of page 1 for `keyword`.
struct SharedFolder
{
    marketsim::Server server;
    bool started = server.Start();
    Config config = DefaultConfig();
    AppFixture app;
    std::string item;

    SharedFolder(const char *keyword, const char *code)
    {
        server.PointConfigAt(config);
        config.fetchTries = 2;
        server.PlaceItem(marketsim::Market::Paipai, keyword, 1, 2, code);
        item = server.ItemAddress(marketsim::Market::Paipai, code);
        app.Write("tallyra.conf", server.ConfigLines() + "FetchTries = 2\n");
    }
};

} // namespace tallyra::test
