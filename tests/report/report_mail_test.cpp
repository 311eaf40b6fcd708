// tallyra-cli report --mail through a real SMTP server on 127.0.0.1 (Debian's aiosmtpd).

#include "cli/cli_process.h"
#include "history/history_db.h"
#include "report_history.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>

namespace tallyra {
namespace {

using test::PrintTo;
using test::ReadFileBytes;
using test::RunCli;
using test::TempDir;

// Login the sink accepts. The test also checks that the password never appears in the CLI's output
// or in the raw message.
constexpr char kUser[] = "shop@example.test";
constexpr char kPassword[] = "S3cret-pw-7731";

// tests/report/smtp_sink.py in a process of its own, ended with the test.
class SmtpSink
{
public:
    // Runs the sink script with the folder, the mode and, when login is set, the credentials. It
    // then takes the first line the script prints as the port. execv takes TALLYRA_PYTHON as a
    // path, without a PATH search. If the pipe cannot be made, or no line arrives, Port() stays 0
    // and the test's ASSERT_GT stops.
    SmtpSink(const std::filesystem::path &folder, const std::string &mode, bool login)
    {
        std::filesystem::create_directories(folder);
        std::vector<std::string> args {TALLYRA_PYTHON,
            std::string(TALLYRA_REPORT_TEST_DIR) + "/smtp_sink.py", folder.string(), mode};
        if (login) {
            args.push_back(kUser);
            args.push_back(kPassword);
        }
        int out[2];
        // O_CLOEXEC keeps both ends out of the exec'd script; the dup2 copy made as standard
        // output does not carry the flag, so only that copy survives the exec.
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        // In the child, standard output becomes the pipe's write end; exit status 127 reports a
        // failed execv.
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        // Reads one byte at a time up to the newline, so nothing past the port line is taken. Each
        // wait is capped at 20 s. Because the parent closed its write end, a child that dies early
        // gives end of file instead of a hang.
        pollfd fd {out[0], POLLIN, 0};
        char c;
        while (::poll(&fd, 1, 20000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        // atoi gives 0 for an empty or non-numeric line.
        m_port = std::atoi(line.c_str());
    }
    // Only a sink that was started (positive pid) is sent SIGTERM and reaped, so no process
    // outlives the test.
    ~SmtpSink()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    SmtpSink(const SmtpSink &) = delete;
    SmtpSink &operator=(const SmtpSink &) = delete;

    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// One server setup, with the CLI exit status and the standard error fragments it should produce.
struct MailCase
{
    std::string name;
    std::string mode; // the server's, see smtp_sink.py
    std::string host; // SmtpHost; with a '%' the port goes there instead of into SmtpPort
    std::string password; // the one tallyra.conf gives
    int status;
    std::vector<std::string> said; // on standard error when it fails
};

class ReportMail : public ::testing::TestWithParam<MailCase>
{ };

TEST_P(ReportMail, SendsTheReportOrSaysWhatTheServerAnswered)
{
    const MailCase &c = GetParam();
    TempDir dir;
    {
        // Yesterday's and today's found checks give a 7-day taobao report rows to show. The inner
        // scope releases the database handle before the CLI runs.
        const auto opened = HistoryDb::Open((dir.Path() / "排名历史.db").string());
        ASSERT_TRUE(opened) << opened.Why();
        HistoryDb *const db = opened->get();
        const LocalDate today = LocalDateOf(NowMs());
        ASSERT_TRUE(db->AddRankChecks({test::ReportCheck("taobao", "连衣裙", DaysAfter(today, -1),
                                           0.5, RankOutcome::Found, 2, 7),
            test::ReportCheck("taobao", "连衣裙", today, 0.1, RankOutcome::Found, 1, 3)}));
    }
    SmtpSink sink(dir.Path() / "sink", c.mode, true);
    ASSERT_GT(sink.Port(), 0);
    // In port_after_the_host, the '%' in the host is replaced by the sink's port; in every other
    // case an SmtpPort line is added after the host.
    std::string host = c.host;
    const size_t slot = host.find('%');
    if (slot != std::string::npos)
        host.replace(slot, 1, std::to_string(sink.Port()));
    else
        host += "\nSmtpPort = " + std::to_string(sink.Port());
    test::WriteFileBytes(dir.Path() / "tallyra.conf",
        "SmtpHost = " + host + "\nSmtpUser = " + kUser + "\nSmtpPassword = " + c.password
            + "\nMailFrom = report@shop.test\nMailTo = owner@shop.test, agency@shop.test\n");

    // CURL_CA_BUNDLE points certificate checks at the ca.pem in the sink's folder, so the TLS
    // cases can verify the local server.
    const auto result = RunCli({"report", "taobao", "--days", "7", "--html", "周报.html", "--mail"},
        dir.Path(), {{"CURL_CA_BUNDLE", (dir.Path() / "sink" / "ca.pem").string()}});

    EXPECT_EQ(result.status, c.status) << result.err;
    for (const std::string &said : c.said)
        EXPECT_NE(result.err.find(said), std::string::npos) << said << "\n" << result.err;
    // Neither the password nor the second listed string may appear on standard output or standard
    // error, whatever the outcome.
    for (const std::string &secret : {std::string(kPassword), std::string("UzUwnrJ1PUW4FHu9HhQ")})
        EXPECT_EQ((result.out + result.err).find(secret), std::string::npos);
    // The file is written whether or not the mail goes.
    const std::string html = ReadFileBytes(dir.Path() / "周报.html");
    ASSERT_TRUE(html.starts_with("<!DOCTYPE html>"));
    const auto received = dir.Path() / "sink" / "message-1.json";
    // A failed send must leave no received message in the sink's folder.
    if (c.status != 0) {
        EXPECT_FALSE(std::filesystem::exists(received));
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(received));
    const nlohmann::json m = nlohmann::json::parse(ReadFileBytes(received));
    EXPECT_EQ(m["mail_from"], "report@shop.test");
    EXPECT_EQ(m["rcpt_tos"], (nlohmann::json {"owner@shop.test", "agency@shop.test"}));
    // Every mode except plain must have carried the mail over TLS.
    EXPECT_EQ(m["tls"], c.mode != "plain");
    const nlohmann::json &h = m["headers"];
    EXPECT_TRUE(h["Subject"].get<std::string>().starts_with("排名报告 淘宝 ")) << h["Subject"];
    EXPECT_EQ(h["From"], "report@shop.test");
    EXPECT_EQ(h["To"], "owner@shop.test, agency@shop.test");
    for (const char *name : {"Date", "Message-ID", "MIME-Version"})
        EXPECT_TRUE(h.contains(name)) << name;
    const nlohmann::json &parts = m["parts"];
    // Four parts, in order: the mixed container, the alternative container, then the plain text
    // and the HTML. The HTML must equal the file that was written.
    ASSERT_EQ(parts.size(), 4u) << parts.dump();
    EXPECT_EQ(parts[0]["type"], "multipart/mixed");
    EXPECT_EQ(parts[1]["type"], "multipart/alternative");
    EXPECT_EQ(parts[2]["type"], "text/plain");
    EXPECT_NE(parts[2]["text"].get<std::string>().find("可见度"), std::string::npos);
    EXPECT_EQ(parts[3]["type"], "text/html");
    EXPECT_EQ(parts[3]["charset"], "utf-8");
    EXPECT_EQ(parts[3]["text"], html);
    EXPECT_EQ(m["raw"].get<std::string>().find(kPassword), std::string::npos);
}

// The reject and wrong_password cases expect exit 1 with the server's reply codes quoted on
// standard error.
INSTANTIATE_TEST_SUITE_P(Servers, ReportMail,
    ::testing::Values(MailCase {"plain_with_login", "plain", "127.0.0.1", kPassword, 0, {}},
        MailCase {"starttls_required", "starttls", "127.0.0.1", kPassword, 0, {}},
        MailCase {"tls_from_the_start", "tls", "smtps://127.0.0.1", kPassword, 0, {}},
        MailCase {"port_after_the_host", "plain", "127.0.0.1:%", kPassword, 0, {}},
        MailCase {"recipient_refused", "reject", "127.0.0.1", kPassword, 1,
            {"550", "no such mailbox here"}},
        MailCase {
            "wrong_password", "plain", "127.0.0.1", std::string(kPassword) + "x", 1, {"535"}}),
    [](const auto &info) { return info.param.name; });

// With no SmtpHost configured, the command exits 1 and names the missing setting, yet it still
// writes the HTML and creates no history database.
TEST(ReportCommand, NoServerSetIsAFailureThatStillWritesTheFile)
{
    TempDir dir;
    const auto result = RunCli({"report", "--html", "r.html", "--mail"}, dir.Path());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("SmtpHost"), std::string::npos) << result.err;
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "r.html"));
    // Nothing recorded, and no history file made for it.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "排名历史.db"));
}

} // namespace
} // namespace tallyra
