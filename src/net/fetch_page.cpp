#include "net/fetch_page.h"

#include "net/loopback_only.h"
#include "text/address.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace tallyra {

namespace {

// What the request object we stand in for does on its own: 60 s to connect, 30 s without
// data and the request is given up.
constexpr long kConnectTimeoutSeconds = 60;
constexpr long kStallSeconds = 30;
constexpr long kMaxRedirects = 10;
constexpr int kDefaultTries = 10000;
constexpr size_t kFirstBodyCapacity = 64 * 1024;

std::once_flag g_initOnce;
std::atomic<bool> g_abandoned {false};

std::mutex g_settingsMutex;
FetchSettings g_settings;

using Clock = std::chrono::steady_clock;

// Woken by AbandonFetches and every FetchStop::Stop, so that a fetch waiting for its turn
// or for a busy server gives up at once.
std::mutex g_waitMutex;
std::condition_variable g_waitWake;

// When each host may see the start of its next request.
std::mutex g_pacingMutex;
std::map<Text, Clock::time_point> g_nextStart;
constexpr size_t kPacedHostsKept = 256;

struct BodySink
{
    Bytes &body;
    size_t cap;
    std::vector<Text> *redirects;
};

// Notes each Location header; with redirects followed, every answer's headers pass here.
size_t CollectHeader(char *data, size_t size, size_t count, void *userData)
{
    auto *sink = static_cast<BodySink *>(userData);
    const size_t length = size * count;
    std::string_view line(data, length);
    constexpr std::string_view location = "location:";
    if (line.size() > location.size()
        && EqualsIgnoringAsciiCase(line.substr(0, location.size()), location)) {
        line.remove_prefix(location.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
            line.remove_suffix(1);
        if (sink->redirects->size() < 32)
            sink->redirects->emplace_back(line);
    }
    return length;
}

FetchFailure FailureOf(CURLcode result)
{
    switch (result) {
    case CURLE_OK:
        return FetchFailure::None;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return FetchFailure::Refused;
    case CURLE_OPERATION_TIMEDOUT:
        return FetchFailure::TimedOut;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
        return FetchFailure::Dropped;
    case CURLE_ABORTED_BY_CALLBACK:
        return FetchFailure::Stopped;
    default:
        return FetchFailure::Other;
    }
}

// Grows the body in powers of two up to the cap, so that a body near the cap never has
// a second copy of nearly its own size beside it while it grows.
void MakeRoom(Bytes &body, size_t needed, size_t cap)
{
    if (needed <= body.capacity())
        return;
    size_t capacity = std::max(body.capacity(), kFirstBodyCapacity);
    while (capacity < needed)
        capacity *= 2;
    body.reserve(std::min(capacity, cap));
}

size_t CollectBody(char *data, size_t size, size_t count, void *userData)
{
    auto *sink = static_cast<BodySink *>(userData);
    const size_t length = size * count;
    const size_t room = sink->cap - std::min(sink->body.size(), sink->cap);
    const size_t taken = std::min(length, room);
    MakeRoom(sink->body, sink->body.size() + taken, sink->cap);
    sink->body.append(data, taken);
    return taken; // less than offered ends the transfer; what came so far is kept
}

bool GivenUp(const FetchStop *stop)
{
    return g_abandoned.load() || (stop && stop->Stopped());
}

void WakeWaiters()
{
    {
        std::lock_guard lock(g_waitMutex); // no waiter is between its check and its wait
    }
    g_waitWake.notify_all();
}

// False when the fetch was given up before `until`.
bool WaitUntil(Clock::time_point until, const FetchStop *stop)
{
    std::unique_lock lock(g_waitMutex);
    return !g_waitWake.wait_until(lock, until, [stop] { return GivenUp(stop); });
}

// Takes the next turn at the address's host and waits for it; false when the fetch was
// given up meanwhile.
bool WaitForTurn(const Text &address, std::chrono::milliseconds interval, const FetchStop *stop)
{
    if (interval <= std::chrono::milliseconds::zero())
        return true;
    const Clock::time_point now = Clock::now();
    Clock::time_point turn;
    {
        std::lock_guard lock(g_pacingMutex);
        if (g_nextStart.size() > kPacedHostsKept)
            std::erase_if(g_nextStart, [now](const auto &entry) { return entry.second <= now; });
        Clock::time_point &next = g_nextStart[AddressHost(address)];
        turn = std::max(now, next);
        next = turn + interval;
    }
    return WaitUntil(turn, stop);
}

void SayRefused(const Text &address)
{
    std::fprintf(
        stderr, "tallyra: TALLYRA_LOOPBACK_ONLY refuses a request to %s\n", address.c_str());
}

int CheckAbandoned(void *stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return GivenUp(static_cast<const FetchStop *>(stop)) ? 1 : 0;
}

// The transfer, with the wait for the socket in our hands so that a stop can wake it:
// the client's own wait only looks at the progress callback about once a second.
CURLcode Perform(CURL *curl, FetchStop *stop)
{
    CURLM *multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, curl);
    if (stop)
        stop->AddWaiter(multi);
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    while (!GivenUp(stop)) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            const CURLMsg *message = curl_multi_info_read(multi, &left);
            result = message && message->msg == CURLMSG_DONE ? message->data.result
                                                             : CURLE_FAILED_INIT;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    if (stop)
        stop->RemoveWaiter(multi);
    // A transfer still under way is broken off here and its connection closed.
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return result;
}

struct EasyHandle
{
    CURL *handle = curl_easy_init();
    curl_slist *headers = nullptr;
    ~EasyHandle()
    {
        if (handle)
            curl_easy_cleanup(handle);
        curl_slist_free_all(headers);
    }
    void AddHeader(const Text &line) { headers = curl_slist_append(headers, line.c_str()); }
};

bool EqualsIgnoringCase(const Text &a, const char *b)
{
    return EqualsIgnoringAsciiCase(a, b);
}

// Only an absolute web address is requested; the client would otherwise guess a scheme.
bool IsWebAddress(const Text &address)
{
    const auto startsWith = [&](const char *prefix) {
        const size_t n = std::char_traits<char>::length(prefix);
        return address.size() > n && EqualsIgnoringCase(address.substr(0, n), prefix);
    };
    return startsWith("HTTP://") || startsWith("HTTPS://");
}

void SetMethodAndBody(CURL *curl, const Text &method, const Text &body)
{
    if (method == "GET" && body.empty())
        return; // the plain request needs nothing more
    if (EqualsIgnoringCase(method, "HEAD")) {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        return;
    }
    // The body goes out with every other method, as the request object sends it, empty or not.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    if (method != "POST")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
}

// Where the request goes and how the body comes back: web protocols only, the time
// limits, the user agent, the body sink and the progress callback that lets a stop in.
void SetTransfer(CURL *curl, const Text &requestAddress, const FetchSettings &settings,
    BodySink &sink, FetchStop *stop)
{
    curl_easy_setopt(curl, CURLOPT_URL, requestAddress.c_str());
    // Addresses come from the user and from fetched pages: never let one reach a local file
    // or another protocol, neither directly nor through a redirect.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    // A server that drips a byte now and then must not hold the page for ever.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CheckAbandoned);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, stop);
}

// A request that names no proxy goes through the configured one, if any.
void SetProxy(CURL *curl, const FetchRequest &request, const FetchSettings &settings)
{
    const bool ownProxy = !request.proxyHost.empty();
    const Text &host = ownProxy ? request.proxyHost : settings.proxyHost;
    const int port = ownProxy ? request.proxyPort : settings.proxyPort;
    const Text &user = ownProxy ? request.proxyUser : settings.proxyUser;
    const Text &password = ownProxy ? request.proxyPassword : settings.proxyPassword;
    const Text proxy = host.empty() ? Text {} : host + ":" + std::to_string(port == 0 ? 80 : port);
    // Without a proxy host the request goes straight out; proxy variables in the
    // environment are not consulted.
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    if (host.empty())
        return;
    curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    if (!user.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, user.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, password.c_str());
    }
}

void SetHeaders(EasyHandle &easy, const FetchRequest &request)
{
    // "Name;" sends the header with an empty value; "Name:" would drop it.
    easy.AddHeader(request.referer.empty() ? Text("Referer;") : "Referer: " + request.referer);
    easy.AddHeader("Accept-Language: zh-cn");
    easy.AddHeader("Content-Type: application/x-www-form-urlencoded");
    if (!request.cookie.empty())
        easy.AddHeader("Cookie: " + request.cookie);
    easy.AddHeader("Expect:"); // no waiting for "100 Continue" before a larger body
    curl_easy_setopt(easy.handle, CURLOPT_HTTPHEADER, easy.headers);
}

// A deliberate pause, not a re-read: the body is final once the transfer has returned, and
// this loop never fetches again. An empty body costs up to `tries` rounds of a millisecond
// before the fetch gives up, as the program always has; a stop or AbandonFetches ends the
// pause at once. `reads` counts the rounds.
void PauseOnEmptyBody(FetchOutcome &outcome, int tries, const FetchStop *stop)
{
    const int limit = tries == 0 ? kDefaultTries : tries;
    for (int emptyReads = 0; !GivenUp(stop);) {
        ++outcome.reads;
        if (!outcome.body.empty())
            break;
        ++emptyReads;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (emptyReads > limit)
            break;
    }
}

} // namespace

void FetchGlobalInit()
{
    std::call_once(g_initOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void SetFetchSettings(const FetchSettings &settings)
{
    std::lock_guard lock(g_settingsMutex);
    g_settings = settings;
}

FetchSettings CurrentFetchSettings()
{
    std::lock_guard lock(g_settingsMutex);
    return g_settings;
}

Text RequestLineAddress(const Text &address)
{
    return PercentEncode(address, [](unsigned char byte) { return byte > 0x20 && byte < 0x7F; });
}

void AbandonFetches()
{
    g_abandoned.store(true);
    WakeWaiters();
}

void FetchStop::Stop()
{
    m_stopped.store(true);
    WakeWaiters();
    std::lock_guard lock(m_mutex);
    for (void *multi : m_waiters)
        curl_multi_wakeup(static_cast<CURLM *>(multi));
}

void FetchStop::AddWaiter(void *multi)
{
    std::lock_guard lock(m_mutex);
    m_waiters.push_back(multi);
}

void FetchStop::RemoveWaiter(void *multi)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_waiters, multi);
}

namespace {

// The wait a busy answer (429 or 503) asks for in its Retry-After header, if any.
std::optional<std::chrono::seconds> RetryAfterOf(CURL *curl, long status)
{
    if (status != 429 && status != 503)
        return std::nullopt;
    curl_header *header = nullptr;
    if (curl_easy_header(curl, "Retry-After", 0, CURLH_HEADER, -1, &header) != CURLHE_OK)
        return std::nullopt;
    return RetryAfterDelay(header->value, std::time(nullptr));
}

// One request, in its turn at the host. The wait a busy server asks for before another try.
std::optional<std::chrono::seconds> FetchOnce(const FetchRequest &request,
    const FetchSettings &settings, const Text &requestAddress, FetchOutcome &outcome)
{
    EasyHandle easy;
    if (!easy.handle)
        return std::nullopt;
    BodySink sink {outcome.body, settings.maxPageBytes, &outcome.redirects};
    outcome.finalAddress = request.address;
    SetTransfer(easy.handle, requestAddress, settings, sink, request.stop);
    SetProxy(easy.handle, request, settings);
    SetHeaders(easy, request);
    SetMethodAndBody(
        easy.handle, request.method.empty() ? Text("GET") : request.method, request.body);

    if (LoopbackOnly()) {
        // Through a proxy only the proxy is contacted.
        const Text &proxy = request.proxyHost.empty() ? settings.proxyHost : request.proxyHost;
        if (!IsLoopbackHost(AddressHost(proxy.empty() ? requestAddress : proxy))) {
            SayRefused(requestAddress);
            outcome.failure = FetchFailure::Refused;
            return std::nullopt;
        }
        curl_easy_setopt(easy.handle, CURLOPT_OPENSOCKETFUNCTION, &OpenLoopbackSocket);
    }
    // Only an address the client will request takes a turn at its host.
    if (!IsWebAddress(requestAddress)) {
        outcome.failure = FetchFailure::Other;
        return std::nullopt;
    }
    if (!WaitForTurn(requestAddress, settings.minRequestInterval, request.stop)) {
        outcome.failure = FetchFailure::Stopped;
        return std::nullopt;
    }
    const CURLcode result = Perform(easy.handle, request.stop);
    // A transfer that broke off (reset, short of its length, stalled, given up) is not
    // the page; only the size cap ends a transfer on purpose and keeps what came.
    const bool capped = result == CURLE_WRITE_ERROR && outcome.body.size() == settings.maxPageBytes;
    if (result != CURLE_OK && !capped) {
        outcome.body.clear();
        outcome.failure = GivenUp(request.stop) ? FetchFailure::Stopped : FailureOf(result);
    }
    long status = 0;
    curl_easy_getinfo(easy.handle, CURLINFO_RESPONSE_CODE, &status);
    outcome.status = status;
    if (const char *effective = nullptr;
        curl_easy_getinfo(easy.handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective
        && *effective)
        outcome.finalAddress = effective;
    return RetryAfterOf(easy.handle, status);
}

} // namespace

std::optional<std::chrono::seconds> RetryAfterDelay(std::string_view value, std::time_t now)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (value.empty())
        return std::nullopt;
    const std::chrono::seconds longest = kLongestRetryAfter;
    if (std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) {
        long long seconds = 0;
        for (const char c : value) {
            seconds = seconds * 10 + (c - '0');
            if (seconds >= longest.count())
                return longest;
        }
        return std::chrono::seconds(seconds);
    }
    // An HTTP date names its day or month; the client's date reader would take mere
    // numbers for one too.
    if (std::ranges::none_of(value, [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }))
        return std::nullopt;
    const std::time_t date = curl_getdate(std::string(value).c_str(), nullptr);
    if (date == -1)
        return std::nullopt;
    if (date <= now)
        return std::chrono::seconds::zero();
    return std::min(std::chrono::seconds(date - now), longest);
}

const char *FetchFailureWord(FetchFailure failure)
{
    switch (failure) {
    case FetchFailure::None:
        return "";
    case FetchFailure::Refused:
        return "refused";
    case FetchFailure::Dropped:
        return "dropped";
    case FetchFailure::TimedOut:
        return "time-out";
    case FetchFailure::Stopped:
        return "stopped";
    case FetchFailure::Other:
        return "failed";
    }
    return "failed";
}

FetchOutcome FetchPageOutcome(const FetchRequest &request)
{
    FetchOutcome outcome;
    if (GivenUp(request.stop)) {
        outcome.failure = FetchFailure::Stopped;
        return outcome;
    }
    FetchGlobalInit();

    const FetchSettings settings = CurrentFetchSettings();
    // The client refuses an address with a space or a control byte and would send nothing.
    const Text requestAddress = RequestLineAddress(request.address);
    const std::optional<std::chrono::seconds> retryAfter
        = FetchOnce(request, settings, requestAddress, outcome);
    // A busy server that says when to come back gets one more request then.
    if (retryAfter) {
        if (WaitUntil(Clock::now() + *retryAfter, request.stop)) {
            outcome = FetchOutcome {};
            FetchOnce(request, settings, requestAddress, outcome);
        } else {
            outcome.body.clear();
            outcome.failure = FetchFailure::Stopped;
        }
    }
    PauseOnEmptyBody(outcome, request.tries, request.stop);
    return outcome;
}

Bytes FetchPage(const Text &address, const Text &method, const Text &proxyHost, int proxyPort,
    const Text &proxyUser, const Text &proxyPassword, const Text &cookie, const Text &body,
    const Text &referer, int tries)
{
    return FetchPageOutcome(FetchRequest {
                                .address = address,
                                .method = method,
                                .proxyHost = proxyHost,
                                .proxyPort = proxyPort,
                                .proxyUser = proxyUser,
                                .proxyPassword = proxyPassword,
                                .cookie = cookie,
                                .body = body,
                                .referer = referer,
                                .tries = tries,
                            })
        .body;
}

} // namespace tallyra
