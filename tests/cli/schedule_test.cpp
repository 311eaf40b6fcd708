// `tallyra-cli schedule`: unit files written into a private config folder, never the user's;
// systemctl --user finds no manager (its runtime folder and bus point into an empty folder)
// or is a stub that records its calls.
#include "cli/schedule/scheduled_run.h"
#include "cli_process.h"
#include "market_sim.h"
#include "schedule/crontab_line.h"
#include "schedule/unit_files.h"
#include "support/case_names.h"
#include "support/gbk.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tallyra {
namespace {

namespace fs = std::filesystem;
using tallyra::ShellWord;
using test::PrintTo;
using test::ReadFileBytes;
using test::RunCli;

// A folder name with a space, both quotes, a dollar and a percent: every quoting rule at
// stake.
const std::string kShopFolder = "shop o'neil \"x\" $HOME %h";
// Path of the built tallyra-cli, set at compile time; it appears verbatim in ExecStart and in the
// crontab line.
const std::string kCli = TALLYRA_CLI_PATH;
// A shop address with what systemd and the shell would otherwise expand or unescape.
const std::string kShopAddress = "http://shop.example/x y?q=%41&v=$HOME\"\\";

// status stays -1 when popen fails or the shell did not exit normally.
struct Shell
{
    int status = -1;
    std::string out;
};

// Runs a /bin/sh command line, as cron would, its standard error joined to its output.
Shell RunShell(const std::string &command)
{
    Shell result;
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    size_t got = 0;
    // fread returns 0 at end of output, which ends the loop.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, got);
    const int status = ::pclose(pipe);
    // A shell killed by a signal reports -1, not a status.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool HaveProgram(const std::string &name)
{
    // Works both for names looked up on PATH and for absolute paths such as /usr/sbin/cron.
    return RunShell("command -v " + name + " >/dev/null").status == 0;
}

// Every path lives under one temporary root: the shop folder with awkward characters, a second
// folder, an empty runtime folder and a home. The unit folder under root/config is not created by
// SetUp, so a test can check that a refused add never made it.
class ScheduleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const fs::path &p : {Shop(), Other(), Runtime(), root.Path() / "home"})
            fs::create_directories(p);
    }

    fs::path Shop() const { return root.Path() / kShopFolder; }
    fs::path Other() const { return root.Path() / "other shop"; }
    fs::path Runtime() const { return root.Path() / "runtime"; }
    fs::path UnitDir() const { return root.Path() / "config" / "systemd" / "user"; }

    // Points the runtime folder and the session bus into the empty runtime folder, so systemctl
    // --user finds no manager unless the stub is on PATH. LC_ALL and LC_MESSAGES are emptied so
    // LANG alone picks the language. PATH is replaced only after UseStubSystemctl.
    std::map<std::string, std::string> Env(const std::string &lang = "C.UTF-8") const
    {
        std::map<std::string, std::string> env {{"XDG_CONFIG_HOME", (root.Path() / "config")},
            {"HOME", root.Path() / "home"}, {"XDG_RUNTIME_DIR", Runtime()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (Runtime() / "bus").string()},
            {"LANG", lang}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
        if (!stubPath.empty())
            env["PATH"] = stubPath;
        return env;
    }

    test::CliProcess::Result Schedule(std::vector<std::string> args, const fs::path &dir,
        const std::string &lang = "C.UTF-8") const
    {
        // Callers pass the words after "schedule"; this puts it in front.
        args.insert(args.begin(), "schedule");
        return RunCli(args, dir, Env(lang));
    }

    // The unit files' names in the config folder.
    std::vector<std::string> UnitNames() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        // With an error_code a missing unit folder yields an empty list instead of throwing.
        for (const auto &entry : fs::directory_iterator(UnitDir(), ec))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    // The schedule's name as `add` printed it.
    static std::string NameIn(const std::string &out)
    {
        std::smatch match;
        // The kind of check followed by 16 hex digits; the first match in the output is taken.
        static const std::regex name("tallyra-(rank-taobao|rank-paipai|links|report)-[0-9a-f]{16}");
        return std::regex_search(out, match, name) ? match.str() : std::string();
    }

    // The crontab line `add` printed.
    static std::string CrontabLine(const std::string &out)
    {
        std::smatch match;
        // Only a daily line matches: the fifth field must be "*", so a weekly line such as "0 8 *
        // * 1 cd ..." yields an empty string.
        static const std::regex line("\n([0-9]+ [0-9]+ \\* \\* \\* cd [^\n]*)\n");
        return std::regex_search(out, match, line) ? match[1].str() : std::string();
    }

    // The command part of that line as Debian's cron hands it to the shell: "\%" is "%",
    // "\\" one backslash.
    static std::string CrontabCommand(const std::string &out)
    {
        const std::string line = CrontabLine(out);
        const size_t cd = line.find("cd ");
        if (cd == std::string::npos)
            return {};
        std::string command;
        // Starts at "cd ", skipping the time fields. A backslash before % or another backslash is
        // dropped and the next character kept, so "\%h" becomes "%h"; any other backslash, such as
        // the one in '\'', stays.
        for (size_t i = cd; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()
                && (line[i + 1] == '%' || line[i + 1] == '\\'))
                ++i;
            command += line[i];
        }
        return command;
    }

    // A systemctl on PATH that answers as a running user manager and logs its arguments.
    void UseStubSystemctl()
    {
        const fs::path bin = root.Path() / "bin";
        fs::create_directories(bin);
        // The stub logs each call's arguments, answers a query for NextElapseUSecRealtime with a
        // fixed time and exits 0 for everything else, so show-environment succeeds and the CLI
        // acts as if a user manager were running.
        test::WriteFileBytes(bin / "systemctl",
            "#!/bin/sh\n"
            "printf '%s\\n' \"$*\" >> "
                + ShellWord((root.Path() / "systemctl.log").string())
                + "\n"
                  "case \"$*\" in *NextElapseUSecRealtime*) echo 'Mon 2026-12-14 07:30:00 "
                  "CST';; esac\n"
                  "exit 0\n");
        // Owner read, write and execute, so the shell can run it.
        fs::permissions(bin / "systemctl", fs::perms::owner_all);
        // Puts the stub's folder first; Env uses stubPath as the whole PATH from then on.
        stubPath = bin.string() + ":" + std::getenv("PATH");
    }

    // The stub's log, one line per call, in the order the CLI made them.
    std::string SystemctlCalls() const { return ReadFileBytes(root.Path() / "systemctl.log"); }

    // What systemd would run for the service: its ExecStart in its WorkingDirectory with its
    // Environment, as one /bin/sh command line.
    std::string ServiceCommand(const std::string &name) const
    {
        // Rebuilds the service as a shell line, for example "cd '<folder>' && env 'LANG=C.UTF-8'
        // '<cli>' 'schedule' 'run' 'rank' 'taobao'". Only the first quoted word of each
        // Environment line is kept, and every word is re-quoted with ShellWord.
        const std::string service = ReadFileBytes(UnitDir() / (name + ".service"));
        std::string folder;
        std::string environment;
        std::string command;
        std::istringstream lines(service);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("WorkingDirectory="))
                folder = std::regex_replace(line.substr(17), std::regex("%%"), "%");
            else if (line.starts_with("Environment="))
                environment += " " + ShellWord(SystemdWords(line.substr(12)).at(0));
            else if (line.starts_with("ExecStart="))
                for (const std::string &word : SystemdWords(line.substr(10)))
                    command += " " + ShellWord(word);
        }
        return "cd " + ShellWord(folder) + " && env" + environment + command;
    }

    // The quoted words of a unit file line, unescaped as systemd reads them.
    static std::vector<std::string> SystemdWords(const std::string &line)
    {
        // Only text inside double quotes is kept. Inside them a backslash is dropped and the next
        // character taken literally, and a doubled % or $ becomes one, so %%41 gives %41, $$HOME
        // gives $HOME and \" gives a quote.
        std::vector<std::string> words;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '"')
                continue;
            std::string word;
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\'
                    || ((line[i] == '%' || line[i] == '$') && i + 1 < line.size()
                        && line[i + 1] == line[i]))
                    ++i;
                word += line[i];
            }
            words.push_back(word);
        }
        return words;
    }

    // systemd's own check of the unit files of that name; skipped without systemd-analyze.
    static void Verify(const std::filesystem::path &unitDir, const std::string &name)
    {
        // Returns without a failure when systemd-analyze is missing; the caller goes on with its
        // other checks.
        if (!HaveProgram("systemd-analyze"))
            return;
        const Shell verify = RunShell("cd " + ShellWord(unitDir.string())
            + " && timeout 60 systemd-analyze verify ./" + name + ".timer ./" + name + ".service");
        EXPECT_EQ(verify.status, 0) << verify.out;
    }

    // The last line of a folder's log: the end of its last run.
    static std::string LastLogLine(const std::filesystem::path &folder)
    {
        // Trailing newlines are ignored. For "a\nb\n\n", end is 2, the last newline before it is
        // at 1, and the result is "b"; with a single line rfind gives npos, and npos + 1 wraps to
        // 0.
        const std::string log = ReadFileBytes(folder / cli::kScheduleLogName);
        const size_t end = log.find_last_not_of('\n');
        if (end == std::string::npos)
            return {};
        return log.substr(log.rfind('\n', end) + 1, end - log.rfind('\n', end));
    }

    test::TempDir root;
    std::string stubPath;
};

TEST_F(ScheduleTest, AddWritesTimerAndServiceAndPrintsCrontabLineWithoutUserManager)
{
    // A one-digit hour is accepted; it becomes 07:30:00 in the timer and "30 7" in the crontab
    // line.
    const auto r = Schedule(
        {"add", "rank", "taobao", "--at", "7:30", "--alert-drop", "5", "--notify"}, Shop());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string name = NameIn(r.out);
    ASSERT_FALSE(name.empty()) << r.out;
    // Exactly the service and the timer, and nothing else, land in the unit folder.
    EXPECT_EQ(UnitNames(), (std::vector<std::string> {name + ".service", name + ".timer"}));

    const std::string service = ReadFileBytes(UnitDir() / (name + ".service"));
    // systemd expands % and $ and unescapes backslashes and quotes; the path is literal.
    EXPECT_NE(service.find("\nType=oneshot\n"), std::string::npos) << service;
    // Only the percent sign is doubled in WorkingDirectory; the space, the quotes and the dollar
    // are written as they are.
    EXPECT_NE(service.find(
                  "\nWorkingDirectory=" + root.Path().string() + "/shop o'neil \"x\" $HOME %%h\n"),
        std::string::npos)
        << service;
    // --at is not passed on; the check's words follow "schedule run", each in double quotes.
    EXPECT_NE(service.find("\nExecStart=\"" + kCli
                  + "\" \"schedule\" \"run\" \"rank\" \"taobao\" \"--alert-drop\" \"5\" "
                    "\"--notify\"\n"),
        std::string::npos)
        << service;
    // The language add ran under is written into the service, so the scheduled run prints in that
    // language.
    EXPECT_NE(service.find("\nEnvironment=\"LANG=C.UTF-8\"\n"), std::string::npos) << service;
    const std::string timer = ReadFileBytes(UnitDir() / (name + ".timer"));
    for (const std::string &piece :
        std::vector<std::string> {"\n[Timer]\nOnCalendar=*-*-* 07:30:00\nPersistent=true\n",
            "\nUnit=" + name + ".service\n", "\n[Install]\nWantedBy=timers.target\n"})
        EXPECT_NE(timer.find(piece), std::string::npos) << piece << "\n" << timer;

    // Without a manager the CLI says so and prints a crontab line instead.
    EXPECT_NE(r.out.find("No systemd user manager answered"), std::string::npos) << r.out;
    // In the crontab line the folder is single-quoted for the shell, with ' written as '\'', and %
    // is escaped as \% for cron; $HOME stays literal inside the single quotes.
    EXPECT_NE(r.out.find("\n30 7 * * * cd '" + root.Path().string()
                  + "/shop o'\\''neil \"x\" $HOME \\%h' && LANG=C.UTF-8 " + kCli
                  + " schedule run rank taobao --alert-drop 5 --notify\n"),
        std::string::npos)
        << r.out;

    // Unlike Verify, a missing systemd-analyze here marks the test skipped.
    if (!HaveProgram("systemd-analyze"))
        GTEST_SKIP() << "systemd-analyze is not installed; the unit files were not verified";
    const Shell verify = RunShell("cd " + ShellWord(UnitDir().string())
        + " && timeout 60 systemd-analyze verify ./" + name + ".timer ./" + name + ".service");
    EXPECT_EQ(verify.status, 0) << verify.out;
}

// A weekly report: its day in the timer, the crontab line and what add says.
TEST_F(ScheduleTest, WeeklyReportRunsOnItsDay)
{
    const auto r = Schedule(
        {"add", "--weekly", "mon", "report", "--days", "7", "--mail", "--at", "8:00"}, Shop());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string name = NameIn(r.out);
    ASSERT_FALSE(name.empty()) << r.out;
    EXPECT_TRUE(name.starts_with("tallyra-report-")) << name;
    // add describes the schedule with the check's words, then the day and time.
    EXPECT_NE(
        r.out.find("tallyra-cli report --days 7 --mail every Monday at 08:00"), std::string::npos)
        << r.out;
    // Day-of-week field 1 is Monday.
    EXPECT_NE(r.out.find("\n0 8 * * 1 cd "), std::string::npos) << r.out;
    const std::string timer = ReadFileBytes(UnitDir() / (name + ".timer"));
    // A weekly timer puts the day name in front of the daily calendar form.
    EXPECT_NE(timer.find("\nOnCalendar=Mon *-*-* 08:00:00\n"), std::string::npos) << timer;
    const auto list = Schedule({"list"}, Shop());
    EXPECT_NE(list.out.find("every Monday at 08:00"), std::string::npos) << list.out;
}

TEST_F(ScheduleTest, CrontabLineRunsTheCheckAndAppendsToTheFoldersLog)
{
    // The shop folder has no list, so the scheduled rank ends with status 1.
    const auto r = Schedule({"add", "rank", "taobao", "--at", "23:05"}, Shop());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string command = CrontabCommand(r.out);
    ASSERT_FALSE(command.empty()) << r.out;

    // Twice: the second run's lines follow the first's after a blank line.
    ASSERT_EQ(RunShell(command).status, 1);
    ASSERT_EQ(RunShell(command).status, 1);
    const std::string log = ReadFileBytes(Shop() / cli::kScheduleLogName);
    const std::string stamp
        = "=== [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4}";
    // Each run is framed by a started and an ended line, each with a local time and a numeric zone
    // offset; [^=]* stands for the command's own output between them.
    const std::string one = stamp + " started: tallyra-cli rank taobao ===\n"
        + "[^=]*\n" // the command's own output: an empty list says so
        + stamp + " ended, exit status 1: failed ===\n";
    // regex_match covers the whole log: exactly two runs, with a blank line between them.
    EXPECT_TRUE(std::regex_match(log, std::regex(one + "\n" + one))) << log;

    // A failing command's status is passed on and written down.
    const Shell failing
        = RunShell("cd " + ShellWord(Shop().string()) + " && " + kCli + " schedule run rank mars");
    EXPECT_EQ(failing.status, 2);
    EXPECT_NE(ReadFileBytes(Shop() / cli::kScheduleLogName).find("exit status 2: usage error ==="),
        std::string::npos);
}

TEST_F(ScheduleTest, ListShowsEveryFoldersSchedulesAndRemoveTakesOneAway)
{
    // Three schedules in two folders; a Shop run and an Other run of the same check must get
    // different names.
    const auto rank = Schedule({"add", "rank", "taobao", "--at", "07:30"}, Shop());
    const auto links
        = Schedule({"add", "links", kShopAddress, "--at", "08:00", "--alert-lost"}, Shop());
    const auto other = Schedule({"add", "rank", "taobao", "--at", "09:15"}, Other());
    ASSERT_EQ(rank.status + links.status + other.status, 0) << rank.err << links.err << other.err;
    const std::string rankName = NameIn(rank.out);
    const std::string otherName = NameIn(other.out);
    ASSERT_NE(rankName, otherName); // one check in two folders: two schedules
    // Three timers and three services.
    ASSERT_EQ(UnitNames().size(), 6U);
    // The address stays one argument, with nothing systemd would expand or unescape.
    const std::string linksService = ReadFileBytes(UnitDir() / (NameIn(links.out) + ".service"));
    EXPECT_NE(
        linksService.find(" \"run\" \"links\" \"http://shop.example/x y?q=%%41&v=$$HOME\\\"\\\\\" "
                          "\"--alert-lost\"\n"),
        std::string::npos)
        << linksService;

    const auto list = Schedule({"list"}, Shop());
    ASSERT_EQ(list.status, 0) << list.err;
    // Schedules of the folder list was run from are marked "(this folder)"; the others show their
    // folder.
    EXPECT_NE(list.out.find(rankName + "  (this folder)\n"), std::string::npos) << list.out;
    EXPECT_NE(
        list.out.find(otherName + "\n  folder:   " + Other().string() + "\n"), std::string::npos)
        << list.out;
    EXPECT_NE(
        list.out.find("  runs:     tallyra-cli links 'http://shop.example/x y?q=%41&v=$HOME\"\\' "
                      "--alert-lost, every day at 08:00\n"),
        std::string::npos)
        << list.out;
    // Without a manager the next run is worked out from the time by the CLI itself and marked as
    // such.
    EXPECT_TRUE(std::regex_search(list.out,
        std::regex("  next run: [0-9]{4}-[0-9]{2}-[0-9]{2} 09:15 \\(no systemd user manager")))
        << list.out;

    // remove accepts the name with its .timer suffix, from any folder; it reminds the user to
    // delete the crontab line and prints that line.
    const auto removed = Schedule({"remove", otherName + ".timer"}, Shop());
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_NE(removed.out.find("crontab -e"), std::string::npos) << removed.out;
    EXPECT_NE(removed.out.find("15 9 * * * cd '" + Other().string() + "'"), std::string::npos)
        << removed.out;
    EXPECT_EQ(UnitNames().size(), 4U);
    EXPECT_EQ(Schedule({"list"}, Shop()).out.find(otherName), std::string::npos);

    // Not a schedule: nothing else in the folder is touched.
    test::WriteFileBytes(UnitDir() / "mine.timer", "[Timer]\n");
    for (const std::string &bad :
        std::vector<std::string> {otherName, "mine", "../user/mine", "tallyra-../../x"}) {
        const auto r = Schedule({"remove", bad}, Shop());
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_NE(r.err.find("no schedule named"), std::string::npos) << r.err;
    }
    EXPECT_EQ(UnitNames().size(), 5U);
}

TEST_F(ScheduleTest, AddingTheSameCheckAgainReplacesItsTime)
{
    const auto first = Schedule({"add", "rank", "paipai", "--at", "06:00"}, Shop());
    // The --at=HH:MM form. The same check in the same folder gets the same name, so the second add
    // rewrites the files and begins its output with "Replaced".
    const auto second = Schedule({"add", "rank", "paipai", "--at=18:45"}, Shop());
    ASSERT_EQ(first.status + second.status, 0) << first.err << second.err;
    const std::string name = NameIn(second.out);
    EXPECT_EQ(NameIn(first.out), name);
    EXPECT_TRUE(second.out.starts_with("Replaced " + name)) << second.out;
    EXPECT_EQ(UnitNames(), (std::vector<std::string> {name + ".service", name + ".timer"}));
    EXPECT_NE(ReadFileBytes(UnitDir() / (name + ".timer")).find("OnCalendar=*-*-* 18:45:00\n"),
        std::string::npos);
}

TEST_F(ScheduleTest, WithUserManagerTheTimerIsEnabledListedAndDisabled)
{
    UseStubSystemctl();
    const auto added = Schedule({"add", "rank", "taobao", "--at", "07:30"}, Shop());
    ASSERT_EQ(added.status, 0) << added.err;
    const std::string name = NameIn(added.out);
    // With a manager answering, no crontab line is printed.
    EXPECT_EQ(added.out.find("crontab"), std::string::npos) << added.out;
    EXPECT_NE(added.out.find("Timer enabled."), std::string::npos) << added.out;
    const std::string prefix = "--user --no-pager --no-ask-password ";
    // The order of the calls: probe with show-environment, reload the unit files, enable the
    // timer, then restart it so the new time takes effect.
    EXPECT_EQ(SystemctlCalls(),
        prefix + "show-environment\n" + prefix + "daemon-reload\n" + prefix + "enable " + name
            + ".timer\n" + prefix + "restart " + name + ".timer\n");

    const auto list = Schedule({"list"}, Shop());
    // list prints the manager's answer for the next run as it came back.
    EXPECT_NE(list.out.find("  next run: Mon 2026-12-14 07:30:00 CST\n"), std::string::npos)
        << list.out;

    fs::remove(root.Path() / "systemctl.log");
    const auto removed = Schedule({"remove", name}, Shop());
    ASSERT_EQ(removed.status, 0) << removed.err;
    // On removal the timer is stopped and disabled before the reload, and both unit files are
    // deleted.
    EXPECT_EQ(SystemctlCalls(),
        prefix + "show-environment\n" + prefix + "disable --now " + name + ".timer\n" + prefix
            + "daemon-reload\n");
    EXPECT_TRUE(UnitNames().empty());
}

struct UsageCase
{
    std::string name;
    std::vector<std::string> args;
    std::string message;
};

// Each usage case gets a fresh fixture, and so a fresh root and an absent unit folder.
class ScheduleUsageTest : public ScheduleTest, public ::testing::WithParamInterface<UsageCase>
{ };

TEST_P(ScheduleUsageTest, RefusedWithTheReasonAndNothingWritten)
{
    // Each case's words follow "add"; Schedule puts "schedule" in front.
    std::vector<std::string> args {"add"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const auto r = Schedule(args, Shop());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: tallyra-cli schedule add"), std::string::npos) << r.err;
    // A refused add never creates the unit folder.
    EXPECT_FALSE(fs::exists(UnitDir()));
}

// Each message is a fragment of the usage error; every case must also print the add usage text and
// end with status 2.
INSTANTIATE_TEST_SUITE_P(Cases, ScheduleUsageTest,
    ::testing::Values(UsageCase {"NoTime", {"rank", "taobao"}, "--at HH:MM is missing"},
        UsageCase {"OnlyAt", {"--at"}, "schedule add takes rank paipai|taobao, links"},
        UsageCase {"LoneSemicolon", {"links", ";", "--at", "7:30"}, "a lone ; cannot be a word"},
        UsageCase {"HourPastDay", {"rank", "taobao", "--at", "24:00"}, "not '24:00'"},
        UsageCase {"OneDigitMinute", {"rank", "taobao", "--at", "7:5"}, "not '7:5'"},
        UsageCase {"NegativeDrop", {"rank", "taobao", "--at", "7:30", "--alert-drop", "-1"},
            "--alert-drop takes a number from 1 to 1000000, not '-1'"},
        // Every run of such a schedule would end in a usage error.
        UsageCase {"ZeroDrop", {"rank", "taobao", "--at", "7:30", "--alert-drop", "0"},
            "--alert-drop takes a number from 1 to 1000000, not '0'"},
        UsageCase {"NotifyWithoutDrop", {"rank", "taobao", "--notify", "--at", "7:30"},
            "--notify sends the alerts: give --alert-drop too"},
        UsageCase {"PagesZero", {"rank", "taobao", "--at=7:30", "--pages=0"},
            "--pages takes a number of at least 1, not '0'"},
        UsageCase {"TotalPriceOnPaipai", {"--at", "7:30", "rank", "paipai", "--sort", "总价"},
            "for paipai, not '总价'"},
        UsageCase {"JsonAndCsv", {"rank", "taobao", "--json", "--csv", "--at", "7:30"},
            "--json and --csv exclude each other"},
        UsageCase {"NotifyWithoutLost", {"links", "http://a/b", "--notify", "--at", "7:30"},
            "--notify sends the alerts: give --alert-lost too"},
        UsageCase {"NotSchedulable", {"list", "taobao", "--at", "7:30"},
            "schedule add takes rank paipai|taobao, links SHOP_ADDRESS or report"},
        UsageCase {"DailyAndWeekly", {"report", "--daily", "--weekly", "mon", "--at", "8:00"},
            "--daily and --weekly cannot go together"},
        UsageCase {"NoSuchDay", {"report", "--weekly", "monday", "--at", "8:00"}, "'monday'"},
        UsageCase {"ReportRefused", {"report", "--days", "0", "--at", "8:00"}, "--days"},
        UsageCase {
            "WordDrop", {"rank", "taobao", "--at", "7:30", "--alert-drop", "five"}, "not 'five'"},
        UsageCase {"UnknownMarket", {"rank", "tmall", "--at", "7:30"}, "rank paipai|taobao"},
        UsageCase {"NoShop", {"links", "--at", "7:30"}, "links SHOP_ADDRESS"},
        UsageCase {"LostOnRank", {"rank", "taobao", "--at", "7:30", "--alert-lost"},
            "unknown option --alert-lost"},
        UsageCase {"LineBreakInShop", {"links", "http://a\n/b", "--at", "7:30"}, "line breaks"},
        UsageCase {"UnknownOption", {"rank", "taobao", "--at", "7:30", "--hourly"},
            "unknown option --hourly"}),
    [](const auto &info) { return info.param.name; });

TEST_F(ScheduleTest, HelpInTheUsersLanguage)
{
    // --help right after schedule and after add's check both print add's usage; the Chinese run
    // uses zh_CN.UTF-8.
    const auto english = Schedule({"--help"}, Shop());
    const auto chinese = Schedule({"add", "rank", "taobao", "--help"}, Shop(), "zh_CN.UTF-8");
    EXPECT_EQ(english.status, 0);
    EXPECT_EQ(chinese.status, 0);
    EXPECT_TRUE(english.out.starts_with("usage: tallyra-cli schedule add")) << english.out;
    // The help names the log file that the runs append to.
    EXPECT_NE(english.out.find("tallyra-cli.log"), std::string::npos);
    EXPECT_TRUE(chinese.out.starts_with("用法: tallyra-cli schedule add")) << chinese.out;
    EXPECT_NE(chinese.out.find("每次运行的输出追加到"), std::string::npos) << chinese.out;
}

struct EveryOptionCase
{
    std::string name;
    std::vector<std::string> args; // after the command and its first word
};

// A fixture where every scheduled command can succeed: a simulator, a config, a one-row Taobao
// list for "kw" with item 777 placed on the first page, and two shops: mine links to alpha, and
// alpha is added with an empty link list and mine in its third argument.
class ScheduleEveryOption : public ScheduleTest,
                            public ::testing::WithParamInterface<EveryOptionCase>
{
protected:
    void SetUp() override
    {
        ScheduleTest::SetUp();
        ASSERT_TRUE(server.Start());
        test::WriteFileBytes(Shop() / "tallyra.conf", server.ConfigLines() + "FetchTries = 2\n");
        server.PlaceItem(marketsim::Market::Taobao, "kw", 1, 2, "777");
        test::WriteFileBytes(Shop() / "淘宝排名.txt",
            test::GbkListBytes(
                {{"0", "kw", server.ItemAddress(marketsim::Market::Taobao, "777"), "", "", ""}}));
        const std::string mine = server.ShopAddress(marketsim::Market::Taobao, "mine");
        const std::string alpha = server.ShopAddress(marketsim::Market::Taobao, "alpha");
        server.AddShop(marketsim::Market::Taobao, "mine", {{alpha, "alpha"}});
        server.AddShop(marketsim::Market::Taobao, "alpha", {}, {mine});
    }

    marketsim::Server server;
};

// Each option of each command that can be scheduled is taken by `add`, written into the unit
// and passed on by the scheduled run, which then does the work: no run ends in a usage error.
TEST_P(ScheduleEveryOption, AddTakesItAndTheRunDoesTheWork)
{
    // The stub answers as a manager, so add enables the timer instead of printing a crontab line.
    UseStubSystemctl();
    std::vector<std::string> command = GetParam().args;
    std::ranges::replace(
        command, std::string("SHOP"), server.ShopAddress(marketsim::Market::Taobao, "mine"));
    // --at goes anywhere before a "--".
    std::vector<std::string> args {"add"};
    // When the command holds "--", --at must come before it, giving "add --at 07:30 <command>";
    // otherwise the result is "add <command> --at 07:30".
    const bool optionsEnd = std::ranges::find(command, "--") != command.end();
    args.insert(optionsEnd ? args.end() : args.begin() + 1, command.begin(), command.end());
    args.insert(optionsEnd ? args.begin() + 1 : args.end(), {"--at", "07:30"});

    const auto added = Schedule(args, Shop());

    ASSERT_EQ(added.status, 0) << added.err;
    const std::string name = NameIn(added.out);
    ASSERT_FALSE(name.empty()) << added.out;
    Verify(UnitDir(), name);
    // The service's own command line, run through /bin/sh in its working directory.
    const std::string run = ServiceCommand(name);
    const Shell ran = RunShell(run + " 2>&1");
    EXPECT_EQ(ran.status, 0) << run << "\n" << ran.out;
    const std::string log = ReadFileBytes(Shop() / cli::kScheduleLogName);
    // The log's started line repeats the command, with SHOP already replaced, joined with shell
    // quoting.
    EXPECT_NE(log.find(" started: tallyra-cli " + tallyra::JoinShell(command) + " ===\n"),
        std::string::npos)
        << log;
    // Every run here must end with status 0 and "done".
    EXPECT_TRUE(LastLogLine(Shop()).ends_with(" ended, exit status 0: done ===")) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScheduleEveryOption,
    ::testing::Values(EveryOptionCase {"RankPages", {"rank", "taobao", "--pages", "2"}},
        EveryOptionCase {"RankSort", {"rank", "taobao", "--sort", "销量"}},
        EveryOptionCase {"RankJson", {"rank", "taobao", "--json"}},
        EveryOptionCase {"RankCsvExcel", {"rank", "taobao", "--csv", "--excel"}},
        EveryOptionCase {"RankWide", {"rank", "taobao", "--wide"}},
        EveryOptionCase {"RankWait", {"rank", "taobao", "--wait=5"}},
        EveryOptionCase {"RankAlerts", {"rank", "taobao", "--alert-drop", "3", "--notify"}},
        EveryOptionCase {"RankAll",
            {"rank", "taobao", "--pages=3", "--sort", "人气", "--csv", "--wait", "0",
                "--alert-drop", "1"}},
        EveryOptionCase {"LinksAlerts", {"links", "SHOP", "--alert-lost", "--notify"}},
        EveryOptionCase {"LinksAfterOptionsEnd", {"links", "--alert-lost", "--", "SHOP"}}),
    [](const auto &info) { return info.param.name; });

// A folder whose path ends in a backslash or a blank: systemd would join the next line to
// the path or drop the blank; the unit names the same folder with a slash after it.
class ScheduleFolderEnd : public ScheduleTest, public ::testing::WithParamInterface<const char *>
{ };

// The folder is "shop" followed by a backslash, a blank, or x and two backslashes.
TEST_P(ScheduleFolderEnd, UnitNamesTheFolderAndRunsInIt)
{
    const fs::path folder = root.Path() / (std::string("shop") + GetParam());
    fs::create_directories(folder);

    const auto added = Schedule({"add", "rank", "taobao", "--at", "07:30"}, folder);

    ASSERT_EQ(added.status, 0) << added.err;
    const std::string name = NameIn(added.out);
    Verify(UnitDir(), name);
    const std::string service = ReadFileBytes(UnitDir() / (name + ".service"));
    // A slash is put after the folder, and the next line of the unit starts right after it, so
    // nothing can join it or trim it.
    EXPECT_NE(service.find("\nWorkingDirectory=" + folder.string() + "/\nEnvironment="),
        std::string::npos)
        << service;
    EXPECT_NE(service.find("\nExecStart="), std::string::npos) << service;
    // The run's status is not checked here; the folder's log must show a run that failed for lack
    // of a list.
    RunShell(ServiceCommand(name));
    EXPECT_TRUE(LastLogLine(folder).ends_with(" ended, exit status 1: failed ===")) // no list
        << ReadFileBytes(folder / cli::kScheduleLogName);
    const auto list = Schedule({"list"}, folder);
    // list shows the folder as it is, without the added slash.
    EXPECT_NE(list.out.find(name + "  (this folder)\n  folder:   " + folder.string() + "\n"),
        std::string::npos)
        << list.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleFolderEnd, ::testing::Values("\\", " ", "x\\\\"), [](const auto &info) {
        // The blank case is named first, by its value; of the two others, the first in the list is
        // the single backslash.
        return std::string(info.param) == " " ? "Blank"
            : info.index == 0                 ? "Backslash"
                                              : "Backslashes";
    });

// In a folder others may write, the log's name may lead elsewhere: the run refuses it and
// writes nowhere.
TEST_F(ScheduleTest, RunLogIsNeverALinkOrAPipe)
{
    // A symlink at the log's name points at a file in home; the run must end with status 1 and
    // leave that file unchanged.
    const fs::path victim = root.Path() / "home" / "notes.txt";
    test::WriteFileBytes(victim, "mine\n");
    fs::create_symlink(victim, Shop() / cli::kScheduleLogName);
    const auto linked = Schedule({"run", "rank", "taobao"}, Shop());
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(linked.err.find("it is a link or no regular file"), std::string::npos) << linked.err;
    EXPECT_EQ(ReadFileBytes(victim), "mine\n");

    fs::remove(Shop() / cli::kScheduleLogName);
    // A named pipe at the log's name: the run ends with status 1 and the pipe stays.
    ASSERT_EQ(::mkfifo((Shop() / cli::kScheduleLogName).c_str(), 0644), 0);
    const auto piped = Schedule({"run", "rank", "taobao"}, Shop());
    EXPECT_EQ(piped.status, 1);
    EXPECT_TRUE(fs::is_fifo(Shop() / cli::kScheduleLogName));
}

// The crontab line's escapes as Debian's cron reads them, through cron itself: started by a
// clock set a few seconds before the line's minute, in a mount namespace of its own that
// gives it this test's crontab and nothing of the machine's.
TEST_F(ScheduleTest, CrontabLineRunsUnderCron)
{
    // faketime is looked for at this path only.
    const std::string fakeTime = "/usr/bin/faketime";
    if (::geteuid() != 0 || !HaveProgram("unshare") || !HaveProgram("/usr/sbin/cron")
        || !fs::exists(fakeTime))
        GTEST_SKIP() << "needs root, unshare, cron and faketime";
    // Each backslash and percent sign of the folder's name must reach the shell as it is.
    const fs::path folder = root.Path() / "a\\%b \\\\c %d\\";
    fs::create_directories(folder);
    const auto added = Schedule({"add", "rank", "taobao", "--pages", "3", "--at", "07:30"}, folder);
    ASSERT_EQ(added.status, 0) << added.err;
    const std::string line = CrontabLine(added.out);
    ASSERT_FALSE(line.empty()) << added.out;

    const fs::path cronRoot = root.Path() / "cron";
    // A private cron tree; its files are bind-mounted over the machine's cron paths in the script
    // below.
    for (const char *dir : {"crontabs", "cron.d", "run"})
        fs::create_directories(cronRoot / dir);
    fs::permissions(cronRoot / "crontabs", fs::perms::owner_all);
    // The crontab holds just the printed line, as root's.
    test::WriteFileBytes(cronRoot / "crontabs" / "root", line + "\n");
    fs::permissions(cronRoot / "crontabs" / "root", fs::perms::owner_read | fs::perms::owner_write,
        fs::perm_options::replace);
    test::WriteFileBytes(cronRoot / "crontab", "");
    const std::string c = ShellWord(cronRoot.string());
    // Inside a private mount namespace the script bind-mounts the cron tree and an empty /run,
    // then starts cron in the foreground with its clock three seconds before 07:30 of today.
    const std::string script = "mount --bind " + c
        + "/crontabs /var/spool/cron/crontabs && mount --bind " + c
        + "/cron.d /etc/cron.d && mount --bind " + c + "/crontab /etc/crontab && mount --bind " + c
        + "/run /run && exec " + fakeTime + " \"$(date +%F) 07:29:57\" /usr/sbin/cron -f";
    // The child takes a process group of its own, so kill(-cron) reaches unshare, the shell, cron
    // and the job it started.
    const pid_t cron = ::fork();
    if (cron == 0) {
        ::setpgid(0, 0);
        ::execlp("unshare", "unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
            script.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(cron, 0);
    // Polls every 100 ms, for at most 60 seconds, until the log has an end line.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline
        && LastLogLine(folder).find(" ended") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(-cron, SIGTERM);
    ::waitpid(cron, nullptr, 0);

    const std::string log = ReadFileBytes(folder / cli::kScheduleLogName);
    // The words must arrive intact, --pages 3 included.
    EXPECT_NE(log.find(" started: tallyra-cli rank taobao --pages 3 ===\n"), std::string::npos)
        << line << "\n"
        << log;
    // Status 1: the folder has no list.
    EXPECT_TRUE(LastLogLine(folder).ends_with(" ended, exit status 1: failed ===")) << log;
}

// A signal that comes while the run is starting its child (here: at once after the fork,
// held there by a debugger) is passed on to the child, and the log still gets its end line.
TEST_F(ScheduleTest, SignalWhileTheChildStartsIsPassedOn)
{
    if (!HaveProgram("gdb"))
        GTEST_SKIP() << "needs gdb";
    // gdb follows the parent, stops it at the fork and then resumes it with SIGTERM, so the signal
    // arrives while the child is being started.
    const Shell gdb = RunShell("cd " + ShellWord(Shop().string())
        + " && timeout 120 gdb -batch -nx -ex 'set follow-fork-mode parent' -ex 'catch fork' "
          "-ex run -ex 'signal SIGTERM' --args "
        + kCli + " schedule run rank taobao");
    // Skipped when gdb could not stop at the fork.
    if (gdb.out.find("Catchpoint") == std::string::npos)
        GTEST_SKIP() << "the debugger could not stop the program: " << gdb.out;
    const std::string log = ReadFileBytes(Shop() / cli::kScheduleLogName);
    EXPECT_TRUE(
        std::regex_search(LastLogLine(Shop()), std::regex(" ended, exit status [0-9]+: .* ===$")))
        << log << "\n"
        << gdb.out;
    // The program must not die of the signal itself.
    EXPECT_EQ(gdb.out.find("terminated with signal"), std::string::npos) << gdb.out;
}

// The schedule's name stands for its folder and check; a timer of that name that describes
// another folder is never taken over. A schedule an earlier version named (8 hex digits) is
// replaced, not doubled.
TEST_F(ScheduleTest, NameOfAnotherFoldersScheduleIsNeverTakenOver)
{
    const auto first = Schedule({"add", "rank", "taobao", "--at", "07:30"}, Shop());
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string name = NameIn(first.out);
    const fs::path timer = UnitDir() / (name + ".timer");
    // The timer's "# Folder:" line is rewritten to name Other, so the name now describes another
    // folder's schedule.
    std::string text = ReadFileBytes(timer);
    const std::string folderLine = "# Folder: " + Shop().string() + "\n";
    ASSERT_NE(text.find(folderLine), std::string::npos) << text;
    text.replace(text.find(folderLine), folderLine.size(), "# Folder: " + Other().string() + "\n");
    test::WriteFileBytes(timer, text);

    const auto second = Schedule({"add", "rank", "taobao", "--at", "09:00"}, Shop());

    // The second add is refused with status 1, and the timer keeps the bytes the test wrote.
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(
        second.err.find("belongs to another schedule, of " + Other().string()), std::string::npos)
        << second.err;
    EXPECT_EQ(ReadFileBytes(timer), text);

    for (const fs::path &file : {timer, UnitDir() / (name + ".service")})
        fs::remove(file);
    // The name EarlierUnitName gives for this folder and check, with 8 hex digits; files of that
    // name with a matching "# Folder:" line are replaced by add and not kept beside the new ones.
    tallyra::Job job;
    job.folder = Shop().string();
    job.check = {"links", kShopAddress};
    const std::string earlier = tallyra::EarlierUnitName(job);
    ASSERT_TRUE(std::regex_match(earlier, std::regex("tallyra-links-[0-9a-f]{8}"))) << earlier;
    test::WriteFileBytes(UnitDir() / (earlier + ".timer"),
        "# Folder: " + Shop().string() + "\n# Runs: tallyra-cli links x\n# At: 06:00\n");
    test::WriteFileBytes(UnitDir() / (earlier + ".service"), "[Service]\n");
    const auto replaced = Schedule({"add", "links", kShopAddress, "--at", "08:00"}, Shop());
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_TRUE(replaced.out.starts_with("Replaced " + earlier + ":")) << replaced.out;
    // Only the two files of that name are in the folder after add.
    EXPECT_EQ(UnitNames(), (std::vector<std::string> {earlier + ".service", earlier + ".timer"}));
}

// A schedule whose folder was moved or deleted fails every day: list says so and how to
// remove it.
TEST_F(ScheduleTest, ListMarksAScheduleWhoseFolderIsGone)
{
    const fs::path gone = root.Path() / "old shop";
    fs::create_directories(gone);
    const auto added = Schedule({"add", "rank", "paipai", "--at", "07:30"}, gone);
    ASSERT_EQ(added.status, 0) << added.err;
    // Removes the now-empty folder, so the schedule points at a folder that no longer exists.
    fs::remove(gone);

    // Listed from another folder, in English and in Chinese.
    const auto en = Schedule({"list"}, Shop());
    const auto zh = Schedule({"list"}, Shop(), "zh_CN.UTF-8");

    const std::string name = NameIn(added.out);
    EXPECT_NE(
        en.out.find("  folder:   " + gone.string() + "  (no longer exists)\n"), std::string::npos)
        << en.out;
    EXPECT_NE(en.out.find("remove it with: tallyra-cli schedule remove " + name + "\n"),
        std::string::npos)
        << en.out;
    EXPECT_NE(zh.out.find(gone.string() + "  （已不存在）\n"), std::string::npos) << zh.out;
    EXPECT_NE(
        zh.out.find("删除此计划：tallyra-cli schedule remove " + name + "\n"), std::string::npos)
        << zh.out;
}

} // namespace
} // namespace tallyra
