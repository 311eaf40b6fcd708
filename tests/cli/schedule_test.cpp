// `tallyra-cli schedule`: unit files written into a private config folder, never the user's;
// systemctl --user finds no manager (its runtime folder and bus point into an empty folder)
// or is a stub that records its calls.
#include "cli/schedule/crontab_line.h"
#include "cli/schedule/scheduled_run.h"
#include "cli_process.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>

namespace tallyra {
namespace {

namespace fs = std::filesystem;
using cli::ShellWord;
using test::PrintTo;
using test::ReadFileBytes;
using test::RunCli;

// A folder name with a space, both quotes, a dollar and a percent: every quoting rule at
// stake.
const std::string kShopFolder = "shop o'neil \"x\" $HOME %h";
const std::string kCli = TALLYRA_CLI_PATH;
// A shop address with what systemd and the shell would otherwise expand or unescape.
const std::string kShopAddress = "http://shop.example/x y?q=%41&v=$HOME\"\\";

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
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, got);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool HaveProgram(const std::string &name)
{
    return RunShell("command -v " + name + " >/dev/null").status == 0;
}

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
        args.insert(args.begin(), "schedule");
        return RunCli(args, dir, Env(lang));
    }

    // The unit files' names in the config folder.
    std::vector<std::string> UnitNames() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(UnitDir(), ec))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    // The schedule's name as `add` printed it.
    static std::string NameIn(const std::string &out)
    {
        std::smatch match;
        static const std::regex name("tallyra-(rank-taobao|rank-paipai|links)-[0-9a-f]{8}");
        return std::regex_search(out, match, name) ? match.str() : std::string();
    }

    // The command part of the crontab line `add` printed, with cron's \% undone.
    static std::string CrontabCommand(const std::string &out)
    {
        std::smatch match;
        static const std::regex line("\n([0-9]+ [0-9]+ \\* \\* \\* )(cd [^\n]*)\n");
        if (!std::regex_search(out, match, line))
            return {};
        return std::regex_replace(match[2].str(), std::regex("\\\\%"), "%");
    }

    // A systemctl on PATH that answers as a running user manager and logs its arguments.
    void UseStubSystemctl()
    {
        const fs::path bin = root.Path() / "bin";
        fs::create_directories(bin);
        test::WriteFileBytes(bin / "systemctl",
            "#!/bin/sh\n"
            "printf '%s\\n' \"$*\" >> "
                + ShellWord((root.Path() / "systemctl.log").string())
                + "\n"
                  "case \"$*\" in *NextElapseUSecRealtime*) echo 'Mon 2026-12-14 07:30:00 "
                  "CST';; esac\n"
                  "exit 0\n");
        fs::permissions(bin / "systemctl", fs::perms::owner_all);
        stubPath = bin.string() + ":" + std::getenv("PATH");
    }

    std::string SystemctlCalls() const { return ReadFileBytes(root.Path() / "systemctl.log"); }

    test::TempDir root;
    std::string stubPath;
};

TEST_F(ScheduleTest, AddWritesTimerAndServiceAndPrintsCrontabLineWithoutUserManager)
{
    const auto r = Schedule(
        {"add", "rank", "taobao", "--at", "7:30", "--alert-drop", "5", "--notify"}, Shop());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string name = NameIn(r.out);
    ASSERT_FALSE(name.empty()) << r.out;
    EXPECT_EQ(UnitNames(), (std::vector<std::string> {name + ".service", name + ".timer"}));

    const std::string service = ReadFileBytes(UnitDir() / (name + ".service"));
    // systemd expands % and $ and unescapes backslashes and quotes; the path is literal.
    EXPECT_NE(service.find("\nType=oneshot\n"), std::string::npos) << service;
    EXPECT_NE(service.find(
                  "\nWorkingDirectory=" + root.Path().string() + "/shop o'neil \"x\" $HOME %%h\n"),
        std::string::npos)
        << service;
    EXPECT_NE(service.find("\nExecStart=\"" + kCli
                  + "\" \"schedule\" \"run\" \"rank\" \"taobao\" \"--alert-drop\" \"5\" "
                    "\"--notify\"\n"),
        std::string::npos)
        << service;
    EXPECT_NE(service.find("\nEnvironment=\"LANG=C.UTF-8\"\n"), std::string::npos) << service;
    const std::string timer = ReadFileBytes(UnitDir() / (name + ".timer"));
    for (const std::string &piece :
        std::vector<std::string> {"\n[Timer]\nOnCalendar=*-*-* 07:30:00\nPersistent=true\n",
            "\nUnit=" + name + ".service\n", "\n[Install]\nWantedBy=timers.target\n"})
        EXPECT_NE(timer.find(piece), std::string::npos) << piece << "\n" << timer;

    EXPECT_NE(r.out.find("No systemd user manager answered"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n30 7 * * * cd '" + root.Path().string()
                  + "/shop o'\\''neil \"x\" $HOME \\%h' && LANG=C.UTF-8 " + kCli
                  + " schedule run rank taobao --alert-drop 5 --notify\n"),
        std::string::npos)
        << r.out;

    if (!HaveProgram("systemd-analyze"))
        GTEST_SKIP() << "systemd-analyze is not installed; the unit files were not verified";
    const Shell verify = RunShell("cd " + ShellWord(UnitDir().string())
        + " && timeout 60 systemd-analyze verify ./" + name + ".timer ./" + name + ".service");
    EXPECT_EQ(verify.status, 0) << verify.out;
}

TEST_F(ScheduleTest, CrontabLineRunsTheCheckAndAppendsToTheFoldersLog)
{
    const auto r = Schedule({"add", "rank", "taobao", "--at", "23:05"}, Shop());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string command = CrontabCommand(r.out);
    ASSERT_FALSE(command.empty()) << r.out;

    // Twice: the second run's lines follow the first's after a blank line.
    ASSERT_EQ(RunShell(command).status, 0);
    ASSERT_EQ(RunShell(command).status, 0);
    const std::string log = ReadFileBytes(Shop() / cli::kScheduleLogName);
    const std::string stamp
        = "=== [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4}";
    const std::string one = stamp + " started: tallyra-cli rank taobao ===\n"
        + "[^=]*\n" // the command's own output: an empty list says so
        + stamp + " ended, exit status 0: done ===\n";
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
    const auto rank = Schedule({"add", "rank", "taobao", "--at", "07:30"}, Shop());
    const auto links
        = Schedule({"add", "links", kShopAddress, "--at", "08:00", "--alert-lost"}, Shop());
    const auto other = Schedule({"add", "rank", "taobao", "--at", "09:15"}, Other());
    ASSERT_EQ(rank.status + links.status + other.status, 0) << rank.err << links.err << other.err;
    const std::string rankName = NameIn(rank.out);
    const std::string otherName = NameIn(other.out);
    ASSERT_NE(rankName, otherName); // one check in two folders: two schedules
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
    EXPECT_NE(list.out.find(rankName + "  (this folder)\n"), std::string::npos) << list.out;
    EXPECT_NE(
        list.out.find(otherName + "\n  folder:   " + Other().string() + "\n"), std::string::npos)
        << list.out;
    EXPECT_NE(
        list.out.find("  runs:     tallyra-cli links 'http://shop.example/x y?q=%41&v=$HOME\"\\' "
                      "--alert-lost, every day at 08:00\n"),
        std::string::npos)
        << list.out;
    EXPECT_TRUE(std::regex_search(list.out,
        std::regex("  next run: [0-9]{4}-[0-9]{2}-[0-9]{2} 09:15 \\(no systemd user manager")))
        << list.out;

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
    EXPECT_EQ(added.out.find("crontab"), std::string::npos) << added.out;
    EXPECT_NE(added.out.find("Timer enabled."), std::string::npos) << added.out;
    const std::string prefix = "--user --no-pager --no-ask-password ";
    EXPECT_EQ(SystemctlCalls(),
        prefix + "show-environment\n" + prefix + "daemon-reload\n" + prefix + "enable " + name
            + ".timer\n" + prefix + "restart " + name + ".timer\n");

    const auto list = Schedule({"list"}, Shop());
    EXPECT_NE(list.out.find("  next run: Mon 2026-12-14 07:30:00 CST\n"), std::string::npos)
        << list.out;

    fs::remove(root.Path() / "systemctl.log");
    const auto removed = Schedule({"remove", name}, Shop());
    ASSERT_EQ(removed.status, 0) << removed.err;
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

class ScheduleUsageTest : public ScheduleTest, public ::testing::WithParamInterface<UsageCase>
{ };

TEST_P(ScheduleUsageTest, RefusedWithTheReasonAndNothingWritten)
{
    std::vector<std::string> args {"add"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const auto r = Schedule(args, Shop());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: tallyra-cli schedule add"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(UnitDir()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ScheduleUsageTest,
    ::testing::Values(UsageCase {"NoTime", {"rank", "taobao"}, "--at HH:MM is missing"},
        UsageCase {"HourPastDay", {"rank", "taobao", "--at", "24:00"}, "not '24:00'"},
        UsageCase {"OneDigitMinute", {"rank", "taobao", "--at", "7:5"}, "not '7:5'"},
        UsageCase {"NegativeDrop", {"rank", "taobao", "--at", "7:30", "--alert-drop", "-1"},
            "0 or more, not '-1'"},
        UsageCase {
            "WordDrop", {"rank", "taobao", "--at", "7:30", "--alert-drop", "five"}, "not 'five'"},
        UsageCase {"UnknownMarket", {"rank", "tmall", "--at", "7:30"}, "rank paipai|taobao"},
        UsageCase {"NoShop", {"links", "--at", "7:30"}, "links SHOP_ADDRESS"},
        UsageCase {"LostOnRank", {"rank", "taobao", "--at", "7:30", "--alert-lost"},
            "--alert-lost belongs to links"},
        UsageCase {"LineBreakInShop", {"links", "http://a\n/b", "--at", "7:30"}, "line breaks"},
        UsageCase {"UnknownOption", {"rank", "taobao", "--at", "7:30", "--hourly"},
            "unknown option --hourly"}),
    [](const auto &info) { return info.param.name; });

TEST_F(ScheduleTest, HelpInTheUsersLanguage)
{
    const auto english = Schedule({"--help"}, Shop());
    const auto chinese = Schedule({"add", "rank", "taobao", "--help"}, Shop(), "zh_CN.UTF-8");
    EXPECT_EQ(english.status, 0);
    EXPECT_EQ(chinese.status, 0);
    EXPECT_TRUE(english.out.starts_with("usage: tallyra-cli schedule add")) << english.out;
    EXPECT_NE(english.out.find("tallyra-cli.log"), std::string::npos);
    EXPECT_TRUE(chinese.out.starts_with("用法：tallyra-cli schedule add")) << chinese.out;
    EXPECT_NE(chinese.out.find("每次运行的输出追加到"), std::string::npos) << chinese.out;
}

} // namespace
} // namespace tallyra
