/*
 * Tests fetch pacing and retries against local servers: concurrent fetches to one host are spaced
 * by the configured minimum interval, a fetch waiting for its host's turn or for a Retry-After
 * wait ends promptly when stopped or abandoned, only some busy answers earn a second request, and
 * RetryAfterDelay reads seconds or HTTP dates and caps them. Every test calls FetchGlobalInit
 * before fetching. Shared fetch settings changed by a test are restored by ScopedFetchSettings,
 * except in the death test, whose child process ends anyway. The servers used are the marketplace
 * simulator, the raw loopback server, and httplib servers listening on a thread of their own.
 */
#include "config/config.h"
#include "market_sim.h"
#include "net/fetch_page.h"
#include "raw_http_server.h"
#include "scoped_fetch_settings.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <sstream>
#include <thread>

namespace tallyra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tallyra::test::PrintTo;

using tallyra::test::ScopedFetchSettings;

// Ten workers at once, with MinRequestIntervalMs from the configuration file: the
// simulated marketplace sees the requests one interval apart.
TEST(FetchPacing, WorkersTogetherKeepTheIntervalPerHost)
{
    FetchGlobalInit();
    marketsim::Server server;
    ASSERT_TRUE(server.Start());
    test::TempDir dir;
    // The interval goes through the configuration file and LoadConfig, and the empty warnings
    // below show the key was recognised rather than ignored.
    test::WriteFileBytes(dir.File("tallyra.conf"), "MinRequestIntervalMs = 200\n");
    std::ostringstream warnings;
    const Config config = LoadConfig(dir.File("tallyra.conf"), warnings);
    EXPECT_EQ(warnings.str(), "");
    ScopedFetchSettings scoped(FetchSettingsOf(config));
    // The first connection of a process is slower to arrive; it would shorten the first gap.
    ASSERT_FALSE(FetchPageOutcome({.address = server.Origin() + "/search?q=warm&s=0"}).Failed());
    // Sleeping past the 200 ms interval lets the first timed request go without waiting behind the
    // warm-up, and ClearRequests drops the warm-up from the recorded times.
    std::this_thread::sleep_for(250ms);
    server.ClearRequests();

    std::vector<std::thread> workers;
    std::atomic<int> pages {0};
    for (int page = 1; page <= 10; ++page) {
        workers.emplace_back([&, page] {
            const std::string address
                = server.Origin() + "/search?q=kw&s=" + std::to_string((page - 1) * 40);
            // One try, so a failed page is counted as missing instead of adding retried requests
            // to the server's record.
            if (!FetchPageOutcome({.address = address, .tries = 1}).Failed())
                ++pages;
        });
    }
    for (std::thread &worker : workers)
        worker.join();

    EXPECT_EQ(pages.load(), 10);
    std::vector<Clock::time_point> times = server.RequestTimes();
    ASSERT_EQ(times.size(), 10u);
    // Workers start together, so arrival order is not page order; only sorted times give the gaps
    // between neighbours.
    std::sort(times.begin(), times.end());
    // Arrival is not start: under a sanitizer on a busy machine a request can arrive tens of
    // milliseconds late, so each gap gets half an interval of slack and the whole span less.
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 100ms) << "between requests " << i << " and " << i + 1;
    // Ten requests leave nine gaps: 9 × 200 ms is 1800 ms, and the check accepts 1700 ms.
    EXPECT_GE(times.back() - times.front(), 9 * 200ms - 100ms);
}

// A fetch waiting for its turn gives up at once when stopped, and sends nothing.
TEST(FetchPacing, StopEndsTheWaitForATurn)
{
    FetchGlobalInit();
    FetchSettings settings;
    settings.minRequestInterval = 30s;
    ScopedFetchSettings scoped(settings);
    // Nothing listens on 127.0.0.2 (the server below is on 127.0.0.1): the first fetch
    // fails at once but takes the host's turn.
    test::RawHttpServer server;
    // The port comes from a live server so the address is well formed, but the host is one nothing
    // listens on, so the connection fails quickly.
    const std::string address = "http://127.0.0.2:" + std::to_string(server.Port()) + "/";
    // The outcome is ignored: the call only uses up the host's turn, so the next fetch to this
    // host must wait 30 s.
    FetchPageOutcome({.address = address, .tries = 1});

    FetchStop stop;
    std::atomic<bool> ended {false};
    FetchOutcome waiting;
    std::thread worker([&] {
        waiting = FetchPageOutcome({.address = address, .tries = 1, .stop = &stop});
        ended = true;
    });
    // 200 ms is far short of the 30 s interval, so the worker must still be waiting; ended being
    // false confirms it has not returned.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(ended.load());
    const Clock::time_point stopped = Clock::now();
    stop.Stop();
    worker.join();

    // The 10 s bound is well under the 30 s interval, so passing shows the wait was cut short
    // rather than served out.
    EXPECT_LT(Clock::now() - stopped, 10s);
    EXPECT_TRUE(waiting.body.empty());
    // Status 0 with an empty body means no response was received.
    EXPECT_EQ(waiting.status, 0);
}

// Abandoning is for good, so it runs in a process of its own.
TEST(FetchPacingDeathTest, AbandonEndsTheWaitForATurn)
{
    // The threadsafe style re-runs the test binary for the child instead of forking a process that
    // already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's exit code carries the result: 0 only if the waiting fetch returned within 10 s
    // of AbandonFetches and the server recorded just the first request, so the second was never
    // sent.
    EXPECT_EXIT(
        {
            FetchGlobalInit();
            FetchSettings settings;
            settings.minRequestInterval = 30s;
            SetFetchSettings(settings);
            test::RawHttpServer server;
            FetchPageOutcome({.address = server.Url("/first"), .tries = 1});
            std::thread worker([&] { FetchPageOutcome({.address = server.Url("/second")}); });
            std::this_thread::sleep_for(200ms);
            const Clock::time_point abandoned = Clock::now();
            AbandonFetches();
            worker.join();
            std::exit(Clock::now() - abandoned < 10s && server.Requests().size() == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// One row of the BusyServer table: what the server answers to the first busyAnswers requests, and
// how the fetch must end and after how many requests in all.
struct BusyCase
{
    const char *name;
    int status;
    std::string retryAfter; // empty: no header
    int busyAnswers; // how many requests get the busy answer before the page
    bool pageExpected;
    // Counts every request the handler saw, the retry included.
    size_t requestsExpected;
};

// Serves /page from an httplib server on a loopback port, answering as the current parameter says
// and recording each arrival time under m_mutex, since the handler runs on server threads while
// the test reads.
class BusyServer : public testing::TestWithParam<BusyCase>
{
protected:
    void SetUp() override
    {
        FetchGlobalInit();
        m_server.Get("/page", [this](const httplib::Request &, httplib::Response &res) {
            {
                std::lock_guard lock(m_mutex);
                m_times.push_back(Clock::now());
            }
            // m_answered counts across requests: with busyAnswers 1 the first request is busy and
            // the second gets the page; with 5 the retry is busy too.
            if (++m_answered <= GetParam().busyAnswers) {
                res.status = GetParam().status;
                if (!GetParam().retryAfter.empty())
                    res.set_header("Retry-After", GetParam().retryAfter);
                res.set_content("busy", "text/html");
                return;
            }
            res.set_content("page", "text/html");
        });
        // Binding before the thread starts makes m_port known before Url is called, and the wait
        // below keeps the test's first request from being refused.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(1ms);
    }
    void TearDown() override
    {
        // stop makes listen_after_bind return, so the join below can finish.
        m_server.stop();
        m_thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/page"; }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<int> m_answered {0};
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_times;

    // Returns a copy taken under the lock, so the test reads a consistent list while handler
    // threads may still append.
    std::vector<Clock::time_point> Times()
    {
        std::lock_guard lock(m_mutex);
        return m_times;
    }
};

// 429 and 503 with Retry-After get one more try after the wait; anything else is final.
TEST_P(BusyServer, RetriesOnceWhenToldWhen)
{
    // With one try, any second request can only be the Retry-After retry.
    const FetchOutcome outcome = FetchPageOutcome({.address = Url(), .tries = 1});

    EXPECT_EQ(outcome.Failed(), !GetParam().pageExpected) << outcome.status;
    if (GetParam().pageExpected) {
        EXPECT_EQ(outcome.body, "page");
    }
    const std::vector<Clock::time_point> times = Times();
    ASSERT_EQ(times.size(), GetParam().requestsExpected);
    // Only the one-second case has a wait worth timing; 950 ms leaves a little slack below a full
    // second.
    if (GetParam().requestsExpected == 2 && GetParam().retryAfter == "1") {
        EXPECT_GE(times[1] - times[0], 950ms);
    }
}

// Traces: unavailable_then_page gets a busy answer, waits 1 s and reads the page on the second
// request; still_busy_after_one_retry is busy five times yet stops at two requests, so there is
// only one retry; no header, an unreadable header or status 500 each end after one request.
INSTANTIATE_TEST_SUITE_P(Fetch, BusyServer,
    testing::Values(BusyCase {"unavailable_then_page", 503, "1", 1, true, 2},
        BusyCase {"too_many_with_date_gone_by", 429, "Wed, 21 Oct 2015 07:28:00 GMT", 1, true, 2},
        BusyCase {"still_busy_after_one_retry", 503, "0", 5, false, 2},
        BusyCase {"no_retry_after", 503, "", 1, false, 1},
        BusyCase {"unreadable_retry_after", 429, "soon", 1, false, 1},
        BusyCase {"other_status", 500, "0", 1, false, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// A stop during the wait a busy server asked for ends the fetch at once, with no page.
TEST(FetchRetryAfter, StopEndsTheWait)
{
    FetchGlobalInit();
    httplib::Server server;
    std::atomic<int> requests {0};
    // Every request gets 503 with a 30 s Retry-After, so the fetch enters a long wait after its
    // first answer.
    server.Get("/page", [&](const httplib::Request &, httplib::Response &res) {
        ++requests;
        res.status = 503;
        res.set_header("Retry-After", "30");
        res.set_content("busy", "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    FetchStop stop;
    FetchOutcome outcome;
    std::thread worker([&] {
        outcome = FetchPageOutcome({.address = "http://127.0.0.1:" + std::to_string(port) + "/page",
            .tries = 1,
            .stop = &stop});
    });
    // Polls for up to 2000 × 5 ms, 10 s, until the first request arrives; the extra 100 ms lets
    // the fetch get into its wait before the stop.
    for (int i = 0; i < 2000 && requests.load() == 0; ++i)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);
    const Clock::time_point stopped = Clock::now();
    stop.Stop();
    worker.join();
    server.stop();
    serving.join();

    EXPECT_LT(Clock::now() - stopped, 10s);
    EXPECT_TRUE(outcome.body.empty());
    // A single request shows the stop also prevented the retry.
    EXPECT_EQ(requests.load(), 1);
}

struct DelayCase
{
    const char *name;
    std::string value;
    // Empty means the value must be refused rather than read as some delay.
    std::optional<int> seconds;
};

class RetryAfterValue : public testing::TestWithParam<DelayCase>
{ };

TEST_P(RetryAfterValue, ReadsSecondsOrADateCapped)
{
    // A fixed current time turns each date below into a known delay.
    const std::time_t now = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT
    const std::optional<std::chrono::seconds> delay = RetryAfterDelay(GetParam().value, now);
    ASSERT_EQ(delay.has_value(), GetParam().seconds.has_value());
    if (delay) {
        EXPECT_EQ(delay->count(), *GetParam().seconds);
    }
}

// Traces: 120 and the 23-digit number both give 60, so long or overflowing values are capped
// instead of refused; the date 30 s ahead gives 30, the one a day ahead is capped at 60, the past
// date gives 0, and the older date form 10 s ahead gives 10; negative, fractional, word and empty
// values are refused.
INSTANTIATE_TEST_SUITE_P(Fetch, RetryAfterValue,
    testing::Values(DelayCase {"seconds", "1", 1}, DelayCase {"blanks_around", " 5 ", 5},
        DelayCase {"zero", "0", 0}, DelayCase {"capped", "120", 60},
        DelayCase {"huge", "99999999999999999999999", 60},
        DelayCase {"date_ahead", "Sun, 06 Nov 1994 08:50:07 GMT", 30},
        DelayCase {"date_far_ahead", "Mon, 07 Nov 1994 08:49:37 GMT", 60},
        DelayCase {"date_gone_by", "Sun, 06 Nov 1994 08:00:00 GMT", 0},
        DelayCase {"rfc850_date", "Sunday, 06-Nov-94 08:49:47 GMT", 10},
        DelayCase {"negative", "-1", std::nullopt}, DelayCase {"fraction", "1.5", std::nullopt},
        DelayCase {"word", "soon", std::nullopt}, DelayCase {"empty", "", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tallyra
