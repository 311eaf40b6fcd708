/*
 * Tests page fetching against two kinds of local server: an httplib server with fixed routes for
 * status, redirect, size and timing cases, and a raw server whose recorded requests show what went
 * over the wire. FetchPageOutcome reports body, status and reads. The tests pin down how reads
 * relate to tries, when a fetch counts as failed, and which addresses and redirects are refused.
 * They also cover how the request line, headers and proxy credentials are formed, and how
 * FetchStop, the size and time limits and AbandonFetches end a fetch. Process-wide settings change
 * only through ScopedFetchSettings, which scopes each change to its test.
 */
#include "net/fetch_page.h"
#include "raw_http_server.h"
#include "scoped_fetch_settings.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

namespace tallyra {
namespace {

using tallyra::test::PrintTo;

using test::RawHttpServer;
using test::ScopedFetchSettings;

// A port on 127.0.0.1 that nothing listens on.
int RefusedPort()
{
    // The probe is destroyed on return, which leaves its port without a listener.
    RawHttpServer probe;
    return probe.Port();
}

class Fetch : public testing::Test
{
protected:
    // Runs once, before the suite's fixture tests fetch anything.
    static void SetUpTestSuite() { FetchGlobalInit(); }

    void SetUp() override
    {
        m_server.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            res.set_content("gone page", "text/html");
        });
        m_server.Get("/zero", [](const httplib::Request &, httplib::Response &res) {
            // The explicit length of 5 keeps the NUL byte, and the bytes after it, in the body.
            res.set_content(std::string("ab\0cd", 5), "application/octet-stream");
        });
        m_server.Get("/target", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("arrived", "text/html");
        });
        m_server.Get("/moved",
            [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/target"); });
        m_server.Get("/away", [](const httplib::Request &, httplib::Response &res) {
            // Points away from this machine, so the loopback-only switch must refuse the redirect.
            res.set_redirect("http://192.0.2.1:9/page");
        });
        m_server.Get("/to-file", [this](const httplib::Request &, httplib::Response &res) {
            // Points to a local file, which the fetch must not read.
            res.set_redirect("file://" + m_secretFile);
        });
        m_server.Get("/huge", [](const httplib::Request &, httplib::Response &res) {
            // Sent in chunks, so the size is not known in advance.
            res.set_chunked_content_provider(
                "application/octet-stream", [](size_t offset, httplib::DataSink &sink) {
                    // 65 MiB sent in 1 MiB chunks, more than the default cap the body is expected
                    // to stop at.
                    const size_t total = size_t {65} * 1024 * 1024;
                    if (offset >= total) {
                        sink.done();
                        return true;
                    }
                    const std::string chunk(1024 * 1024, 'h');
                    return sink.write(chunk.data(), chunk.size());
                });
        });
        // A byte every 50 ms: 300 bytes in some 15 s.
        m_server.Get("/drip", [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider(
                "text/html", [](size_t offset, httplib::DataSink &sink) {
                    // Each call writes one byte, so offset equals the number of calls made so far.
                    if (offset >= 300) {
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    return sink.write("d", 1);
                });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Written after the server starts. The /to-file handler reads m_secretFile only when a
        // request arrives.
        m_secretFile = m_dir.File("secret.txt");
        test::WriteFileBytes(m_secretFile, "secret");
    }

    void TearDown() override
    {
        // Stopping first lets listen_after_bind return so the join can finish.
        m_server.stop();
        m_thread.join();
    }

    std::string Url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    test::TempDir m_dir;
    std::string m_secretFile;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

TEST_F(Fetch, ErrorPageBodyIsReturned)
{
    // A 404 body comes back whole with one read, yet the outcome counts as failed. FetchPage
    // returns that same body.
    const FetchOutcome outcome = FetchPageOutcome({.address = Url("/missing")});
    EXPECT_EQ(outcome.body, "gone page");
    EXPECT_EQ(outcome.status, 404);
    EXPECT_EQ(outcome.reads, 1);
    EXPECT_TRUE(outcome.Failed());
    EXPECT_EQ(FetchPage(Url("/missing")), "gone page");
}

TEST(FetchBrokenOff, PartOfAPageIsNoPage)
{
    test::RawHttpServer server;
    ASSERT_TRUE(server.Listening());
    server.SetResponseBody("<html>first part of");
    // Announcing more bytes than are sent cuts the transfer short. The partial body is dropped,
    // and with tries 1 reads is 2.
    server.SetAnnouncedLength(100000);
    const FetchOutcome outcome = FetchPageOutcome({.address = server.Url("/page"), .tries = 1});
    EXPECT_EQ(outcome.body, "");
    EXPECT_EQ(outcome.reads, 2);
    EXPECT_TRUE(outcome.Failed());
}

TEST_F(Fetch, ZeroByteKeptInTheBody)
{
    const FetchOutcome outcome = FetchPageOutcome({.address = Url("/zero")});
    EXPECT_EQ(outcome.body, std::string("ab\0cd", 5));
    EXPECT_FALSE(outcome.Failed());
}

TEST_F(Fetch, RedirectsFollowedOnlyToTheWeb)
{
    EXPECT_EQ(FetchPage(Url("/moved")), "arrived");
    // A refused redirect, like other failures with tries 1, reports 2 reads and no body.
    const FetchOutcome toFile = FetchPageOutcome({.address = Url("/to-file"), .tries = 1});
    EXPECT_TRUE(toFile.body.empty());
    EXPECT_EQ(toFile.reads, 2);
}

// Every test runs with the switch on (the test registration sets it), so a fixture that
// pointed anywhere but at this machine fails instead of asking the network.
TEST_F(Fetch, LoopbackOnlySwitchRefusesEveryOtherHost)
{
    ASSERT_NE(std::getenv("TALLYRA_LOOPBACK_ONLY"), nullptr);
    const auto start = std::chrono::steady_clock::now();
    // Three routes to the same host: asked directly, reached through a redirect, and used as a
    // proxy.
    for (const FetchRequest &request : {FetchRequest {.address = "http://192.0.2.1:9/page"},
             FetchRequest {.address = Url("/away")},
             FetchRequest {.address = Url("/target"), .proxyHost = "192.0.2.1", .proxyPort = 9}}) {
        const FetchOutcome outcome = FetchPageOutcome({.address = request.address,
            .proxyHost = request.proxyHost,
            .proxyPort = request.proxyPort,
            .tries = 1});
        EXPECT_TRUE(outcome.body.empty()) << request.address;
        EXPECT_TRUE(outcome.Failed()) << request.address;
    }
    // Refused at once, not after a connection time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(FetchPage("http://localhost:" + std::to_string(m_port) + "/target"), "arrived");
}

TEST_F(Fetch, OnlyAbsoluteWebAddressesRequested)
{
    // A file address and an address without a scheme both fail, and are counted like failed
    // fetches.
    for (const std::string &address :
        {"file://" + m_secretFile, "127.0.0.1:" + std::to_string(m_port) + "/target"}) {
        const FetchOutcome outcome = FetchPageOutcome({.address = address, .tries = 1});
        EXPECT_TRUE(outcome.body.empty()) << address;
        EXPECT_EQ(outcome.reads, 2) << address;
    }
    // The scheme is matched without regard to case.
    EXPECT_EQ(FetchPage("HTTP://127.0.0.1:" + std::to_string(m_port) + "/target"), "arrived");
}

// A body longer than the cap is cut there and still counts as the page.
TEST_F(Fetch, HugeBodyCutAtMaxPageBytes)
{
    const FetchOutcome byDefault = FetchPageOutcome({.address = Url("/huge")});
    EXPECT_EQ(byDefault.body.size(), kDefaultMaxPageBytes);
    EXPECT_FALSE(byDefault.Failed());

    FetchSettings small;
    small.maxPageBytes = 100000;
    ScopedFetchSettings scoped(small);
    // The cut is exact: the first 100000 bytes, and the fetch still counts as a success.
    const FetchOutcome cut = FetchPageOutcome({.address = Url("/huge")});
    EXPECT_EQ(cut.body, std::string(100000, 'h'));
    EXPECT_FALSE(cut.Failed());
}

// A byte now and then keeps the transfer above every stall rule; only the overall limit
// ends it. Without that limit the page would arrive whole after some 15 s.
TEST_F(Fetch, DripFeedingServerHitsTheTimeLimit)
{
    FetchSettings quick;
    // 400 ms overall, far below the some 15 s the drip needs.
    quick.timeout = std::chrono::milliseconds(400);
    ScopedFetchSettings scoped(quick);
    const FetchOutcome outcome = FetchPageOutcome({.address = Url("/drip"), .tries = 1});
    EXPECT_EQ(outcome.body, "");
    EXPECT_TRUE(outcome.Failed());
    EXPECT_EQ(outcome.reads, 2);
}

struct TriesCase
{
    int tries;
    int reads;
};

// Lets gtest show the tries count as the parameter's value.
void PrintTo(const TriesCase &c, std::ostream *os)
{
    *os << "tries " << c.tries;
}

class RefusedConnection : public testing::TestWithParam<TriesCase>
{ };

TEST_P(RefusedConnection, ReadsOneMoreThanTries)
{
    const FetchOutcome outcome
        = FetchPageOutcome({.address = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/",
            .tries = GetParam().tries});
    EXPECT_TRUE(outcome.body.empty());
    // Without a connection there is no HTTP status, and 0 is reported.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.reads, GetParam().reads);
    EXPECT_TRUE(outcome.Failed());
}

// Tries 1 and 3 give 2 and 4 reads. Tries -2 gives 1 read, not a negative count.
INSTANTIATE_TEST_SUITE_P(Fetch, RefusedConnection,
    testing::Values(TriesCase {1, 2}, TriesCase {3, 4}, TriesCase {-2, 1}));

struct ShapeCase
{
    const char *name;
    Text method;
    Text cookie;
    Text body;
    Text referer;
    std::string requestLine;
    std::vector<std::string> headerLines; // in the order they must arrive
    bool cookieSent;
};

class RequestShape : public testing::TestWithParam<ShapeCase>
{ };

TEST_P(RequestShape, AsTheServerSawIt)
{
    const ShapeCase &c = GetParam();
    RawHttpServer server;
    const Bytes page
        = FetchPage(server.Url("/p?q=1"), c.method, {}, 0, {}, {}, c.cookie, c.body, c.referer);
    EXPECT_EQ(page, "ok");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string &r = requests[0];
    EXPECT_EQ(r.substr(0, r.find("\r\n")), c.requestLine);
    // Each header line is matched whole between CR LFs and must come after the previous one, so
    // order is checked as well as presence. "Referer:" directly followed by CR LF means an empty
    // Referer is still sent.
    size_t previous = 0;
    for (const std::string &line : c.headerLines) {
        const size_t at = r.find("\r\n" + line + "\r\n");
        ASSERT_NE(at, std::string::npos) << line << " missing in\n" << r;
        EXPECT_GT(at, previous) << line << " out of order in\n" << r;
        previous = at;
    }
    EXPECT_EQ(r.find("\r\nCookie:") != std::string::npos, c.cookieSent) << r;
    // Everything after the blank line is the body, which must be empty in the GET cases.
    EXPECT_EQ(r.substr(r.find("\r\n\r\n") + 4), c.body);
}

// The method goes out as given, lower case included, and an empty method becomes GET. The form
// content type is sent even without a body, and Content-Length 7 is the length of "x=1&y=2".
INSTANTIATE_TEST_SUITE_P(Fetch, RequestShape,
    testing::Values(ShapeCase {"Defaults", "", "", "", "", "GET /p?q=1 HTTP/1.1",
                        {"Referer:", "Accept-Language: zh-cn",
                            "Content-Type: application/x-www-form-urlencoded"},
                        false},
        ShapeCase {"Everything", "post", "a=1; b=2", "x=1&y=2", "http://ref.example/",
            "post /p?q=1 HTTP/1.1",
            {"Referer: http://ref.example/", "Accept-Language: zh-cn",
                "Content-Type: application/x-www-form-urlencoded", "Cookie: a=1; b=2",
                "Content-Length: 7"},
            true},
        ShapeCase {"GetWithCookie", "GET", "sid=9", "", "", "GET /p?q=1 HTTP/1.1",
            {"Referer:", "Accept-Language: zh-cn",
                "Content-Type: application/x-www-form-urlencoded", "Cookie: sid=9"},
            true}),
    [](const auto &info) { return info.param.name; });

struct ProxyCase
{
    const char *name;
    bool proxyHost;
    Text user;
    Text password;
    std::string requestLine;
    std::string authorization; // "" when none may be sent
};

class Proxy : public testing::TestWithParam<ProxyCase>
{ };

TEST_P(Proxy, WhatTheProxySees)
{
    const ProxyCase &c = GetParam();
    RawHttpServer server;
    const std::string address
        = c.proxyHost ? std::string("http://127.0.0.1:9/page?x=1") : server.Url("/page?x=1");
    const Bytes page
        = FetchPage(address, {}, c.proxyHost ? "127.0.0.1" : "", server.Port(), c.user, c.password);
    EXPECT_EQ(page, "ok");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string &r = requests[0];
    EXPECT_EQ(r.substr(0, r.find("\r\n")), c.requestLine);
    if (c.authorization.empty())
        EXPECT_EQ(r.find("Proxy-Authorization"), std::string::npos) << r;
    else
        EXPECT_NE(r.find("\r\nProxy-Authorization: " + c.authorization + "\r\n"), std::string::npos)
            << r;
}

// Credentials without a proxy host send no Proxy-Authorization, and the request line then carries
// only the path.
INSTANTIATE_TEST_SUITE_P(Fetch, Proxy,
    testing::Values(ProxyCase {"WithCredentials", true, "user", "pw",
                        "GET http://127.0.0.1:9/page?x=1 HTTP/1.1", "Basic dXNlcjpwdw=="},
        ProxyCase {
            "WithoutCredentials", true, "", "", "GET http://127.0.0.1:9/page?x=1 HTTP/1.1", ""},
        ProxyCase {
            "CredentialsWithoutProxyHost", false, "user", "pw", "GET /page?x=1 HTTP/1.1", ""}),
    [](const auto &info) { return info.param.name; });

TEST(FetchProxy, PortZeroMeansPort80)
{
    RawHttpServer proxy(80);
    if (!proxy.Listening())
        GTEST_SKIP() << "port 80 on 127.0.0.1 is not available here";
    // Proxy port 0 sends the request to port 80, where this raw server sees the full address.
    EXPECT_EQ(FetchPage("http://127.0.0.1:9/a", {}, "127.0.0.1", 0), "ok");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].rfind("GET http://127.0.0.1:9/a HTTP/1.1\r\n", 0), 0u);
}

// Two fetches wait on servers that never answer; stopping one ends that one alone.
TEST(FetchStop, EndsItsOwnFetchWhileItWaits)
{
    FetchGlobalInit();
    RawHttpServer first(0, true);
    RawHttpServer second(0, true);
    FetchStop stopFirst;
    FetchStop stopSecond;
    FetchOutcome a;
    FetchOutcome b;
    std::atomic<bool> secondEnded {false};
    std::thread ta(
        [&] { a = FetchPageOutcome({.address = first.Url("/"), .tries = 1, .stop = &stopFirst}); });
    std::thread tb([&] {
        b = FetchPageOutcome({.address = second.Url("/"), .tries = 1, .stop = &stopSecond});
        secondEnded = true;
    });
    // Waits up to 2000 × 5 ms, 10 s, until both servers have recorded a request, so both fetches
    // are waiting before either is stopped.
    for (int i = 0; i < 2000 && (first.Requests().empty() || second.Requests().empty()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stopFirst.Stop();
    ta.join();
    // Checked after the first fetch has ended: the second is still waiting, so each FetchStop ends
    // only its own fetch.
    EXPECT_FALSE(secondEnded.load());
    stopSecond.Stop();
    tb.join();
    EXPECT_TRUE(a.body.empty());
    EXPECT_TRUE(b.body.empty());
    // Stopping started no further request to the first server.
    EXPECT_EQ(first.Requests().size(), 1u);
}

TEST(FetchStop, AlreadyStoppedFetchesNothing)
{
    FetchGlobalInit();
    RawHttpServer server;
    server.SetResponseBody("page");
    FetchStop stop;
    // Stopped before the call: reads stays 0 and nothing is sent. The server's one recorded
    // request comes from the later fetch without a stop.
    stop.Stop();
    const FetchOutcome outcome
        = FetchPageOutcome({.address = server.Url("/"), .tries = 1, .stop = &stop});
    EXPECT_TRUE(outcome.body.empty());
    EXPECT_EQ(outcome.reads, 0);
    EXPECT_EQ(FetchPage(server.Url("/")), "page");
    EXPECT_EQ(server.Requests().size(), 1u);
}

struct EncodingCase
{
    const char *name;
    std::string path;
    std::string requestLine;
};

class RequestLineEncoding : public testing::TestWithParam<EncodingCase>
{ };

// What cannot stand in a request line is percent-encoded; everything else goes unchanged.
TEST_P(RequestLineEncoding, AsTheServerSawIt)
{
    RawHttpServer server;
    const FetchOutcome outcome
        = FetchPageOutcome({.address = server.Url(GetParam().path), .tries = 1});
    EXPECT_EQ(outcome.body, "ok");
    EXPECT_EQ(outcome.reads, 1);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), GetParam().requestLine);
}

// Space, tab, DEL, control bytes and bytes above 0x7F become %XX in upper-case hex. An existing
// "%41" and the listed punctuation pass through unchanged, with nothing encoded twice.
INSTANTIATE_TEST_SUITE_P(Fetch, RequestLineEncoding,
    testing::Values(EncodingCase {"Space", "/search?q=a b", "GET /search?q=a%20b HTTP/1.1"},
        EncodingCase {"ControlBytes", "/s?q=a\tb\x7F\x01", "GET /s?q=a%09b%7F%01 HTTP/1.1"},
        // "连衣裙" in GBK
        EncodingCase {
            "HighBytes", "/s?q=\xC1\xAC\xD2\xC2\xC8\xB9", "GET /s?q=%C1%AC%D2%C2%C8%B9 HTTP/1.1"},
        EncodingCase {"RestUnchanged", "/a/b.htm?x=%41&y=~!$'()*+,;:@[]",
            "GET /a/b.htm?x=%41&y=~!$'()*+,;:@[] HTTP/1.1"}),
    [](const auto &info) { return info.param.name; });

// A fetch that names no proxy of its own goes through the configured one, credentials
// and all; one that names its own uses that instead.
TEST(FetchProxy, ConfiguredProxyCarriesEveryFetch)
{
    RawHttpServer proxy;
    RawHttpServer other;
    FetchSettings settings;
    settings.proxyHost = "127.0.0.1";
    settings.proxyPort = proxy.Port();
    settings.proxyUser = "user";
    settings.proxyPassword = "pw";
    ScopedFetchSettings scoped(settings);

    // The shop host is never contacted. The configured proxy receives the full address and
    // answers.
    EXPECT_EQ(FetchPage("http://shop.invalid/page?x=1"), "ok");
    // A fetch's own proxy wins, and the configured credentials are not sent to it.
    EXPECT_EQ(FetchPage("http://shop.invalid/own", {}, "127.0.0.1", other.Port()), "ok");

    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string &r = requests[0];
    EXPECT_EQ(r.substr(0, r.find("\r\n")), "GET http://shop.invalid/page?x=1 HTTP/1.1");
    EXPECT_NE(r.find("\r\nProxy-Authorization: Basic dXNlcjpwdw==\r\n"), std::string::npos) << r;
    ASSERT_EQ(other.Requests().size(), 1u);
    EXPECT_EQ(other.Requests()[0].rfind("GET http://shop.invalid/own HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(other.Requests()[0].find("Proxy-Authorization"), std::string::npos);
}

// Abandoning is for good, so it runs in a process of its own.
TEST(FetchDeathTest, AbandonEndsRunningAndLaterFetches)
{
    // The threadsafe style runs the child as a fresh copy of the test program, which suits a body
    // that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the child, one fetch waits on a silent server while another fetches a refused port with
    // default tries. 300 ms later, AbandonFetches must have ended both with empty bodies, and a
    // fetch made afterwards must read nothing and send nothing. The exit code carries the result.
    EXPECT_EXIT(
        {
            FetchGlobalInit();
            RawHttpServer silent(0, true);
            FetchOutcome waiting;
            FetchOutcome looping;
            std::thread a(
                [&] { waiting = FetchPageOutcome({.address = silent.Url("/"), .tries = 1}); });
            std::thread b([&] {
                // Default tries against a refused port; once abandoned, its reads must stay below
                // 10001.
                looping = FetchPageOutcome(
                    {.address = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/"});
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            AbandonFetches();
            a.join();
            b.join();
            const FetchOutcome later = FetchPageOutcome({.address = silent.Url("/")});
            const bool ok = waiting.body.empty() && looping.body.empty() && looping.reads < 10001
                && later.reads == 0 && silent.Requests().size() <= 1;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tallyra
