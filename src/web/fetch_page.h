#pragma once

#include "web/text.h"

namespace tallyra {

struct FetchOutcome
{
    Bytes body;
    long status = 0; // HTTP status, 0 when no response arrived
    int reads = 0; // how many times the body was read (tries + 1 at most)
    // Nothing usable came back: no bytes at all, or a status of 400 or above.
    bool failed() const { return body.empty() || status >= 400; }
};

// Once per process, before any thread calls FetchPage.
void FetchGlobalInit();

// The user-agent text sent with every request.
void SetFetchUserAgent(const Text &userAgent);

// Makes running and later fetches give up at once (the program is closing).
void AbandonFetches();

FetchOutcome FetchPageOutcome(const Text &address, const Text &method = {},
    const Text &proxyHost = {}, int proxyPort = 0, const Text &proxyUser = {},
    const Text &proxyPassword = {}, const Text &cookie = {}, const Text &body = {},
    const Text &referer = {}, int tries = 0);

// The response body; empty when nothing could be read.
Bytes FetchPage(const Text &address, const Text &method = {}, const Text &proxyHost = {},
    int proxyPort = 0, const Text &proxyUser = {}, const Text &proxyPassword = {},
    const Text &cookie = {}, const Text &body = {}, const Text &referer = {}, int tries = 0);

} // namespace tallyra
