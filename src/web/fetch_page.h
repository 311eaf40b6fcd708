#pragma once

#include "web/text.h"

#include <atomic>
#include <mutex>
#include <vector>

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

// Lets another thread make a fetch give up at once, wherever it is: before it starts,
// waiting for an answer, or between reads. A stopped fetch gives no body.
class FetchStop
{
public:
    FetchStop() = default;
    FetchStop(const FetchStop &) = delete;
    FetchStop &operator=(const FetchStop &) = delete;

    void Stop();
    bool Stopped() const { return m_stopped.load(); }

    // For the fetcher: a wait that Stop() must cut short, and its end.
    void AddWaiter(void *multi);
    void RemoveWaiter(void *multi);

private:
    std::atomic<bool> m_stopped {false};
    std::mutex m_mutex;
    std::vector<void *> m_waiters;
};

// stop: when given and set, from any thread, the fetch gives up (see FetchStop).
FetchOutcome FetchPageOutcome(const Text &address, const Text &method = {},
    const Text &proxyHost = {}, int proxyPort = 0, const Text &proxyUser = {},
    const Text &proxyPassword = {}, const Text &cookie = {}, const Text &body = {},
    const Text &referer = {}, int tries = 0, FetchStop *stop = nullptr);

// The response body; empty when nothing could be read.
Bytes FetchPage(const Text &address, const Text &method = {}, const Text &proxyHost = {},
    int proxyPort = 0, const Text &proxyUser = {}, const Text &proxyPassword = {},
    const Text &cookie = {}, const Text &body = {}, const Text &referer = {}, int tries = 0);

} // namespace tallyra
