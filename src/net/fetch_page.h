#pragma once

#include "text/text.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace tallyra {

// A result page is about 250 KB. Ten pages at once from servers whose bodies never end
// then peak at about 100 MB in all, not at more than a gigabyte.
inline constexpr size_t kDefaultMaxPageBytes = size_t {8} * 1024 * 1024;

// What every fetch of the process shares; set once from the configuration.
struct FetchSettings
{
    // The configuration's (Config::userAgent); empty until the front end sets it.
    Text userAgent;
    // The whole request, redirects included; a page that takes longer is a failed page.
    // Zero sets no limit.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    // A longer body is cut there and kept as the page.
    size_t maxPageBytes = kDefaultMaxPageBytes;
    // Used by every fetch that names no proxy of its own; port 0 means 80.
    Text proxyHost;
    int proxyPort = 0;
    Text proxyUser;
    Text proxyPassword;
    // The least time between the starts of two requests to the same host, kept by every
    // fetch of the process together: a fetch waits its turn. Zero paces nothing.
    std::chrono::milliseconds minRequestInterval {0};
};

// A server that answers 429 or 503 with Retry-After is asked once more after that wait,
// but never waits longer than this.
inline constexpr std::chrono::seconds kLongestRetryAfter {60};

// The wait a Retry-After value asks for, `now` being the current time: whole seconds, or
// an HTTP date (a date gone by asks for none); capped at kLongestRetryAfter. Nothing for a
// value that is neither.
std::optional<std::chrono::seconds> RetryAfterDelay(std::string_view value, std::time_t now);

// Why no answer came back.
enum class FetchFailure {
    None, // an answer came (its status may still be an error)
    Refused, // the connection could not be made: refused, no such host, loopback-only guard
    Dropped, // the connection broke before the answer was whole
    TimedOut,
    Stopped, // given up by a FetchStop or AbandonFetches
    Other,
};

// "refused", "dropped", "time-out", "stopped", "failed"; empty for None.
const char *FetchFailureWord(FetchFailure failure);

struct FetchOutcome
{
    Bytes body;
    long status = 0; // HTTP status, 0 when no response arrived
    int reads = 0; // rounds of the empty-body pause: 1 with a body, tries + 1 at most
    FetchFailure failure = FetchFailure::None;
    // The address the answer came from after redirects; the asked one when none.
    Text finalAddress;
    // Each redirect's target in order, as its Location header gave it.
    std::vector<Text> redirects;
    // Nothing usable came back: no bytes at all, or a status of 400 or above.
    bool Failed() const { return body.empty() || status >= 400; }
};

// Once per process, before any thread calls FetchPage.
void FetchGlobalInit();

void SetFetchSettings(const FetchSettings &settings);
FetchSettings CurrentFetchSettings();

// The address as it goes into the request line: space, control bytes and bytes of 0x80
// and above percent-encoded, every other byte as it is.
Text RequestLineAddress(const Text &address);

// Makes running and later fetches give up at once (the program is closing), waiting ones
// (for their turn at a host, or for a busy server) included.
void AbandonFetches();

// Lets another thread make a fetch give up at once, wherever it is: before it starts,
// waiting for its turn or for a busy server, waiting for an answer, or between reads.
// A stopped fetch gives no body.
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

// One request; only the address is needed.
struct FetchRequest
{
    Text address {};
    Text method {}; // empty: GET
    // A proxy of this request's own; with no host the configured one (FetchSettings) is used.
    Text proxyHost {};
    int proxyPort = 0; // 0 means 80
    Text proxyUser {};
    Text proxyPassword {};
    Text cookie {};
    Text body {}; // sent with every method but HEAD
    Text referer {};
    // Rounds of the pause after an empty body (0: the default, 10000); see FetchOutcome::reads.
    int tries = 0;
    // When given and set, from any thread, the fetch gives up (see FetchStop).
    FetchStop *stop = nullptr;
};

FetchOutcome FetchPageOutcome(const FetchRequest &request);

// The response body; empty when nothing could be read. The arguments are those of
// FetchRequest.
Bytes FetchPage(const Text &address, const Text &method = {}, const Text &proxyHost = {},
    int proxyPort = 0, const Text &proxyUser = {}, const Text &proxyPassword = {},
    const Text &cookie = {}, const Text &body = {}, const Text &referer = {}, int tries = 0);

} // namespace tallyra
