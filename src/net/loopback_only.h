#pragma once

#include "text/text.h"

#include <curl/curl.h>

namespace tallyra {

// Tests, benchmarks and demos set TALLYRA_LOOPBACK_ONLY=1: a request that would leave the
// machine then fails at once, so nothing the project runs ever asks a real marketplace.
bool LoopbackOnly();

bool IsLoopbackHost(const Text &host);

// Every connection, redirects and proxies included, goes to a loopback address or nowhere:
// a CURLOPT_OPENSOCKETFUNCTION.
curl_socket_t OpenLoopbackSocket(void *, curlsocktype, curl_sockaddr *address);

} // namespace tallyra
