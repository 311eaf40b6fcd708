/*
 * Runs whole friend-link checks against pages served on the loopback address and compares, line by
 * line, the calls each check makes on its view. LoopbackSite serves GBK bodies by path on its own
 * thread. RecordingView turns each view call into one text line and wakes any waiter. The fixture
 * points the shop host at the site, and Check sets the address, starts the runner and waits for
 * the "finished" line. Expected lines are written in UTF-8 with "{host}" and converted exactly as
 * served pages are, so the comparison is on GBK bytes.
 */
#include "links/friend_link_check.h"
#include "links/friend_links.h"
#include "net/fetch_page.h"
#include "support/gbk.h"
#include "threads/shared_text.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tallyra;
using test::Gbk;

namespace {

using namespace std::chrono_literals;

// Pages served on 127.0.0.1; unknown paths answer 404. One path can be held until released.
class LoopbackSite
{
public:
    LoopbackSite()
    {
        // One handler answers every path. It holds the lock for both the hold wait and the page
        // lookup; wait_for gives the lock up while waiting, so Serve and Release can still take
        // it.
        m_server.Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
            std::unique_lock lock(m_mutex);
            // Only the path set by Hold waits, for up to 60 s. After that the page is looked up as
            // usual, so a held page is still served once released.
            if (req.path == m_heldPath)
                m_released.wait_for(lock, 60s, [this] { return m_release; });
            const auto it = m_pages.find(req.path);
            if (it == m_pages.end()) {
                res.status = 404;
                res.set_content("missing", "text/html");
                return;
            }
            res.status = it->second.status;
            res.set_content(it->second.body, "text/html");
        });
        // Binding before listening gives the port at once. The loop below makes sure Host already
        // accepts connections when the constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(1ms);
    }
    ~LoopbackSite()
    {
        // Release comes first, so a handler still held returns and stopping and joining do not
        // wait out its 60 s limit.
        Release();
        m_server.stop();
        m_thread.join();
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }

    // Replaces any page already at path. The body is sent byte for byte, so callers pass text
    // already converted to GBK.
    void Serve(const std::string &path, const std::string &body, int status = 200)
    {
        std::lock_guard lock(m_mutex);
        m_pages[path] = {body, status};
    }
    // Only one path can be held, and a later call replaces it. m_release is never reset, so after
    // one Release no path waits again.
    void Hold(const std::string &path)
    {
        std::lock_guard lock(m_mutex);
        m_heldPath = path;
    }
    void Release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
    }

private:
    struct Page
    {
        std::string body;
        int status = 200;
    };
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_released;
    // Set by Release and read under m_mutex by the wait predicate of held requests.
    bool m_release = false;
    std::string m_heldPath;
    std::map<std::string, Page> m_pages;
};

// Records the window calls of a check, one line each.
class RecordingView : public FriendLinkView
{
public:
    // The check reads the shop address from here through Input, so Check sets it before each
    // Start.
    SharedText address;

    void ClearRows() override { Add("clear"); }
    // Fields are joined with single spaces. A name holding "<br>\n" stays inside one recorded
    // line.
    void AppendRow(int id, const Text &a, const Text &name) override
    {
        Add("row " + std::to_string(id) + " " + a + " " + name);
    }
    void SetState(int row, const Text &state) override
    {
        Add("state " + std::to_string(row) + " " + state);
    }
    void ShowShopPageFailure() override { Add("message"); }
    void Finished() override { Add("finished"); }

    // The calls so far, once `line` has been recorded (or after a long wait).
    std::vector<std::string> WaitFor(const std::string &line)
    {
        std::unique_lock lock(m_mutex);
        // If the line never comes, returns after 120 s with whatever was recorded, so the test
        // fails its comparison instead of hanging.
        m_changed.wait_for(lock, 120s,
            [&] { return std::find(m_calls.begin(), m_calls.end(), line) != m_calls.end(); });
        return m_calls;
    }

private:
    // Notifies after the lock is dropped. Calls come from the runner's worker while the test
    // thread waits in WaitFor.
    void Add(std::string line)
    {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(line));
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
};

std::string ReplaceAll(std::string s, const std::string &from, const std::string &to)
{
    // The next search starts just past the inserted text, so text produced by a replacement is not
    // replaced again. For example, turning "\n" into "\r\n" in "a\nb": p is 1, the result is
    // "a\r\nb", and the next search starts at 1 + 2 = 3.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

class FriendLinkCheckTest : public testing::Test
{
protected:
    FriendLinkCheckTest()
    {
        // The shop host is the loopback site, so every shop and link page a check reads comes from
        // m_site. m_site is declared first, so it is already running here.
        m_config.paipaiDomain = "paipai.test";
        m_config.paipaiShopHost = m_site.Host();
        m_config.taobaoDomain = "taobao.test";

        // Linked pages: whether they hold the shop address, and pages that cannot be read.
        ServeUtf8("/1001", "see <a href=\"http://{host}/shop.paipai.test\">us</a>");
        // Upper-case scheme followed by a path; PaipaiLayout expects × for this page.
        ServeUtf8("/1002", "only HTTP://{host}/shop.paipai.test/x in capitals");
        // Holds the address but answers 404, and is expected as unreadable rather than √.
        ServeUtf8("/1404", "http://{host}/shop.paipai.test", 404);
        // An empty body is also expected as unreadable, not as ×.
        ServeUtf8("/1003", "");
        // The address inside an HTML comment still counts as √ in TaobaoLayout.
        ServeUtf8("/a.taobao.test", "<!-- http://{host}/shop.taobao.test -->");
        // Without the scheme it does not count: × in TaobaoLayout.
        ServeUtf8("/b.taobao.test", "{host}/shop.taobao.test without the scheme");
    }

    // UTF-8 text with "{host}" standing for the site's host, as GBK bytes.
    std::string Local(const std::string &utf8) const
    {
        return Gbk(ReplaceAll(utf8, "{host}", m_site.Host()));
    }
    void ServeUtf8(const std::string &path, const std::string &utf8, int status = 200)
    {
        m_site.Serve(path, Local(utf8), status);
    }

    // The check's calls are recorded on its worker, as they are posted.
    FriendLinkCheckInput Input() const
    {
        // Calls are posted to a function that runs each one at once on the posting thread.
        return {m_view.address, m_config, 1, [](std::function<void()> call) { call(); }};
    }

    // Runs a whole check on the runner's worker and returns the calls it made.
    std::vector<std::string> Check(const std::string &shopPath)
    {
        m_view.address.Set("http://" + m_site.Host() + shopPath);
        EXPECT_TRUE(m_runner.Start(m_view, Input()));
        // "finished" is plain ASCII, so it is the same in GBK and needs no Local.
        return m_view.WaitFor("finished");
    }

    // Converted exactly as served pages are, so the check's GBK lines compare byte for byte.
    std::vector<std::string> Expected(const std::vector<std::string> &utf8Lines) const
    {
        std::vector<std::string> lines;
        for (const std::string &l : utf8Lines)
            lines.push_back(Local(l));
        return lines;
    }

    LoopbackSite m_site;
    Config m_config = DefaultConfig();
    RecordingView m_view;
    FriendLinkCheckRunner m_runner; // after the view: stopped before it goes
};

// As PaipaiLayout expects: upper-case tags and a name running over "<br>" and a line break still
// give row 0; the link with two blanks before target is not a row; an image inside the link is
// kept as the name; a repeated address is a row of its own.
const char *const kPaipaiBlock
    = "<div class=\"pfhlkd_link\">\n"
      "<A HREF=\"http://{host}/1001\" TARGET=\"_blank\">好店<br>\n"
      "第二行</A>\n"
      "<a href=\"http://{host}/1002\"  target=\"_blank\">two blanks</a>\n"
      "<a href=\"http://{host}/1002\" target=\"_blank\">"
      "<img src=\"http://{host}/logo.gif\">图</a>\n"
      "<a href=\"http://{host}/1001\" target=\"_blank\">again</a>\n"
      "<a href=\"http://{host}/1404\" target=\"_blank\">gone</a>\n"
      "<a href=\"http://{host}/1003\" target=\"_blank\">empty</a>\n"
      "</div>\n";

// In TaobaoLayout, links with two blanks before target are rows, the one-blank link is not, and
// the repeated address gives a separate row.
const char *const kTaobaoBlock
    = "<div><span>友情链接</span><ul>\n"
      "<li><a href=\"http://{host}/a.taobao.test\"  target=\"_blank\">甲店</a></li>\n"
      "<li><A HREF=\"http://{host}/b.taobao.test\"  TARGET=\"_blank\">乙<br>\n店</A></li>\n"
      "<li><a href=\"http://{host}/a.taobao.test\"  target=\"_blank\">again</a></li>\n"
      "<li><a href=\"http://{host}/b.taobao.test\" target=\"_blank\">one blank</a></li>\n"
      "</ul>\n"
      "</div>\n"
      "</div>\n";

// Links outside the blocks that the patterns would take.
const char *const kOutside
    = "<a href=\"http://{host}/1002\" target=\"_blank\">outside</a>\n"
      "<a href=\"http://{host}/b.taobao.test\"  target=\"_blank\">outside</a>\n";

TEST_F(FriendLinkCheckTest, PaipaiLayout)
{
    // Only the first pfhlkd_link block is read. The links in kOutside and the later "second block"
    // link never become rows.
    ServeUtf8("/shop.paipai.test/",
        std::string("<html>") + kOutside + kPaipaiBlock
            + "<div class=\"pfhlkd_link\"><a href=\"http://{host}/1002\" "
              "target=\"_blank\">second block</a></div></html>");
    // Fetched with its trailing slash, searched for without it.
    EXPECT_EQ(Check("/shop.paipai.test/"),
        Expected({
            "clear",
            "row 0 http://{host}/1001 好店<br>\n第二行",
            "row 1 http://{host}/1002 <img src=\"http://{host}/logo.gif\">图",
            "row 2 http://{host}/1001 again",
            "row 3 http://{host}/1404 gone",
            "row 4 http://{host}/1003 empty",
            "state 0 检测中",
            "state 0 √",
            "state 1 检测中",
            "state 1 ×",
            "state 2 检测中",
            "state 2 √",
            "state 3 检测中",
            "state 3 无法访问",
            "state 4 检测中",
            "state 4 无法访问",
            "finished",
        }));
}

TEST_F(FriendLinkCheckTest, TaobaoLayout)
{
    // kOutside comes before the block and gives no row, although its second link has the two
    // blanks the block's links use.
    ServeUtf8("/shop.taobao.test", std::string("<div>") + kOutside + kTaobaoBlock);
    EXPECT_EQ(Check("/shop.taobao.test"),
        Expected({
            "clear",
            "row 0 http://{host}/a.taobao.test 甲店",
            "row 1 http://{host}/b.taobao.test 乙<br>\n店",
            "row 2 http://{host}/a.taobao.test again",
            "state 0 检测中",
            "state 0 √",
            "state 1 检测中",
            "state 1 ×",
            "state 2 检测中",
            "state 2 √",
            "finished",
        }));
}

struct NoLinksCase
{
    const char *name;
    const char *shopPath;
    bool crLf; // the page written with CR LF line breaks
};

class FriendLinkNoLinks : public FriendLinkCheckTest,
                          public testing::WithParamInterface<NoLinksCase>
{ };

// Each of these empties the list of an earlier check and tests nothing.
TEST_P(FriendLinkNoLinks, EmptiesTheList)
{
    const NoLinksCase c = GetParam();
    std::string page = std::string(kPaipaiBlock) + kTaobaoBlock;
    // CR LF breaks alone make the TaobaoBlockWithCrLf page give no rows.
    if (c.crLf)
        page = ReplaceAll(page, "\n", "\r\n");
    ServeUtf8(c.shopPath, page);
    EXPECT_EQ(Check(c.shopPath), Expected({"clear", "finished"}));
}

// NeitherDomain: a shop address on neither configured domain gives only clear and finished.
INSTANTIATE_TEST_SUITE_P(Pages, FriendLinkNoLinks,
    testing::Values(
        // The Taobao block is looked for inside the Paipai cut, which never holds it.
        NoLinksCase {"BothDomains", "/shop.paipai.test/taobao.test", false},
        NoLinksCase {"TaobaoBlockWithCrLf", "/shop.taobao.test", true},
        NoLinksCase {"NeitherDomain", "/shop.example", false}),
    [](const testing::TestParamInfo<NoLinksCase> &info) { return std::string(info.param.name); });

struct ShopFailureCase
{
    const char *name;
    int status;
    const char *body;
};

class FriendLinkShopFailure : public FriendLinkCheckTest,
                              public testing::WithParamInterface<ShopFailureCase>
{ };

TEST_P(FriendLinkShopFailure, ShowsTheMessageAfterEmptyingTheList)
{
    const ShopFailureCase c = GetParam();
    ServeUtf8("/shop.paipai.test", c.body, c.status);
    // A 404 page, even one holding a valid block, and an empty 200 body both end in the message
    // after the clear, with no rows.
    EXPECT_EQ(Check("/shop.paipai.test"), Expected({"clear", "message", "finished"}));
}

INSTANTIATE_TEST_SUITE_P(ShopPages, FriendLinkShopFailure,
    testing::Values(
        ShopFailureCase {"NotFound", 404, kPaipaiBlock}, ShopFailureCase {"EmptyBody", 200, ""}),
    [](const testing::TestParamInfo<ShopFailureCase> &info) {
        return std::string(info.param.name);
    });

TEST_F(FriendLinkCheckTest, StopLeavesTheRowInFlightUnmarked)
{
    ServeUtf8("/shop.paipai.test",
        "<div class=\"pfhlkd_link\">"
        "<a href=\"http://{host}/7001\" target=\"_blank\">held</a>"
        "<a href=\"http://{host}/1001\" target=\"_blank\">next</a></div>");
    ServeUtf8("/7001", "http://{host}/shop.paipai.test");
    // Holding the first link's page keeps the check inside row 0's fetch until Release.
    m_site.Hold("/7001");
    m_view.address.Set("http://" + m_site.Host() + "/shop.paipai.test");
    ASSERT_TRUE(m_runner.Start(m_view, Input()));
    // Waiting for row 0's checking state makes sure the check is running before the second Start
    // and the stop.
    m_view.WaitFor(Local("state 0 检测中"));
    EXPECT_FALSE(m_runner.Start(m_view, Input())); // one check at a time

    // The stop comes before the release, so row 0 gets no result and row 1 is never checked.
    m_runner.RequestStop();
    m_site.Release();
    EXPECT_EQ(m_view.WaitFor("finished"),
        Expected({
            "clear",
            "row 0 http://{host}/7001 held",
            "row 1 http://{host}/1001 next",
            "state 0 检测中",
            "finished",
        }));
}

struct SlashCase
{
    const char *shop;
    const char *forTest;
};

class LinkBackAddressTest : public testing::TestWithParam<SlashCase>
{ };

TEST_P(LinkBackAddressTest, RemovesOneTrailingSlash)
{
    // Only one slash comes off: "//" keeps one.
    EXPECT_EQ(LinkBackAddress(GetParam().shop), GetParam().forTest);
}

INSTANTIATE_TEST_SUITE_P(Addresses, LinkBackAddressTest,
    testing::Values(SlashCase {"http://s.example/1", "http://s.example/1"},
        SlashCase {"http://s.example/1/", "http://s.example/1"},
        SlashCase {"http://s.example/1//", "http://s.example/1/"}));

} // namespace
