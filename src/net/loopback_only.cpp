/*
 * Reads TALLYRA_LOOPBACK_ONLY once per process to decide whether requests must stay on this
 * machine. Two checks enforce it: a host-name test for use before a request is made, and a
 * socket-opening callback that refuses any resolved address off the loopback.
 */
#include "net/loopback_only.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tallyra {

bool LoopbackOnly()
{
    // Read only on the first call, so later changes to the environment have no effect; unset,
    // empty or "0" means off.
    static const bool only = [] {
        const char *value = std::getenv("TALLYRA_LOOPBACK_ONLY");
        return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
    }();
    return only;
}

bool IsLoopbackHost(const Text &host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    in_addr v4 {};
    return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

curl_socket_t OpenLoopbackSocket(void *, curlsocktype, curl_sockaddr *address)
{
    bool loopback = false;
    if (address->family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address->addr);
        loopback = (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    } else if (address->family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address->addr);
        loopback = IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    }
    if (!loopback) {
        std::fprintf(
            stderr, "tallyra: TALLYRA_LOOPBACK_ONLY refuses a connection off this machine\n");
        // CURL_SOCKET_BAD makes the client fail the connection instead of opening it.
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype, address->protocol);
}

} // namespace tallyra
