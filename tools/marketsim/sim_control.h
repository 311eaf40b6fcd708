#pragma once

#include <httplib.h>
#include <string_view>

namespace tallyra::marketsim {

class Server;

// Where the control requests live; they are not marketplace traffic.
inline constexpr std::string_view kControlPath = "/__sim/";

// The requests through which a script in another process changes what `server` plays
// (listed in market_sim.h).
void AddControlRoutes(httplib::Server &http, Server &server);

} // namespace tallyra::marketsim
