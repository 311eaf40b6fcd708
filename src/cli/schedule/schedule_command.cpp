#include "cli/schedule/schedule_command.h"

#include "cli/cli_args.h"
#include "cli/cli_locale.h"
#include "cli/schedule/crontab_line.h"
#include "cli/schedule/schedule_job.h"
#include "cli/schedule/scheduled_run.h"
#include "cli/schedule/systemctl.h"
#include "cli/schedule/unit_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tallyra::cli {

namespace {

constexpr const char *kUsageEn
    = "usage: tallyra-cli schedule add rank paipai|taobao --at HH:MM [--alert-drop N]\n"
      "                                [--notify]\n"
      "       tallyra-cli schedule add links SHOP_ADDRESS --at HH:MM [--alert-lost]\n"
      "                                [--notify]\n"
      "       tallyra-cli schedule list\n"
      "       tallyra-cli schedule remove NAME\n";

constexpr const char *kUsageZh
    = "用法：tallyra-cli schedule add rank paipai|taobao --at HH:MM [--alert-drop N]\n"
      "                                [--notify]\n"
      "      tallyra-cli schedule add links 店铺地址 --at HH:MM [--alert-lost]\n"
      "                                [--notify]\n"
      "      tallyra-cli schedule list\n"
      "      tallyra-cli schedule remove 名称\n";

constexpr const char *kHelpEn
    = "Runs a check of the current folder every day at a set time, without the window:\n"
      "  add          schedules `tallyra-cli rank paipai|taobao` or `tallyra-cli links\n"
      "               SHOP_ADDRESS` in this folder every day at HH:MM (local time);\n"
      "               --alert-drop, --alert-lost and --notify are passed on to it. Adding\n"
      "               the same check of the same folder again replaces its time.\n"
      "  list         every schedule (of all folders) with its folder, command and next\n"
      "               run\n"
      "  remove NAME  stops and removes the schedule NAME (as `list` shows it)\n"
      "A schedule is a systemd user timer and service, tallyra-<check>-<code>.timer and\n"
      ".service in ~/.config/systemd/user (or $XDG_CONFIG_HOME/systemd/user). When no\n"
      "systemd user manager runs, `add` writes the files anyway and prints the\n"
      "equivalent crontab line to add with `crontab -e`. A timer missed while the\n"
      "computer was off runs at the next start.\n"
      "Each run appends its output to tallyra-cli.log in the folder, between a line\n"
      "with its start time and command and a line with its end time and exit status.\n"
      "Runs of the same folder take turns, so their output never mixes.\n"
      "Exit status: 0 done, 1 the files could not be written or systemctl failed,\n"
      "2 usage error. `schedule run` (what the timer starts) exits with the status of\n"
      "the command it ran.\n";

constexpr const char *kHelpZh
    = "不开窗口，每天在设定的时间检测当前文件夹的列表：\n"
      "  add          每天 HH:MM（本地时间）在本文件夹运行 `tallyra-cli rank paipai|taobao`\n"
      "               或 `tallyra-cli links 店铺地址`；--alert-drop、--alert-lost 和\n"
      "               --notify 原样传给它。同一文件夹的同一检测再次添加时替换原来的时间。\n"
      "  list         列出所有文件夹的计划：文件夹、命令和下次运行时间\n"
      "  remove 名称  停止并删除名为“名称”的计划（名称见 list）\n"
      "计划是 systemd 用户定时器和服务：~/.config/systemd/user（或\n"
      "$XDG_CONFIG_HOME/systemd/user）下的 tallyra-<检测>-<代码>.timer 和 .service。\n"
      "没有运行 systemd 用户管理器时，add 仍写下这两个文件，并给出等效的 crontab 行，\n"
      "可用 `crontab -e` 加入。电脑关机时错过的运行会在下次开机后补上。\n"
      "每次运行的输出追加到该文件夹的 tallyra-cli.log：前有一行开始时间和命令，后有一行\n"
      "结束时间和退出状态。同一文件夹的运行依次进行，输出不会混在一起。\n"
      "退出状态：0 完成，1 文件无法写入或 systemctl 失败，2 用法错误。`schedule run`\n"
      "（定时器启动的命令）以它所运行命令的退出状态退出。\n";

std::string Usage()
{
    return Said(kUsageEn, kUsageZh);
}

int UsageError(std::ostream &err, const std::string &message)
{
    err << "tallyra-cli: " << message << "\n" << Usage();
    return kExitUsage;
}

bool IsDigits(std::string_view s)
{
    return std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::pair<int, int>> ParseTime(const std::string &text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() != colon + 3)
        return std::nullopt;
    if (!IsDigits(text.substr(0, colon)) || !IsDigits(text.substr(colon + 1)))
        return std::nullopt;
    const int hour = std::stoi(text.substr(0, colon));
    const int minute = std::stoi(text.substr(colon + 1));
    if (hour > 23 || minute > 59)
        return std::nullopt;
    return std::pair {hour, minute};
}

std::optional<std::string> ProgramPath()
{
    std::error_code ec;
    const fs::path path = fs::read_symlink("/proc/self/exe", ec);
    if (ec || ::access(path.c_str(), X_OK) != 0)
        return std::nullopt;
    return path.string();
}

// The next local HH:MM after now, for a timer no manager can tell about.
std::string NextRunAt(int hour, int minute)
{
    const std::time_t now = std::time(nullptr);
    std::tm day {};
    ::localtime_r(&now, &day);
    day.tm_hour = hour;
    day.tm_min = minute;
    day.tm_sec = 0;
    day.tm_isdst = -1;
    std::time_t next = std::mktime(&day);
    if (next <= now) {
        ::localtime_r(&now, &day);
        day.tm_mday += 1;
        day.tm_hour = hour;
        day.tm_min = minute;
        day.tm_sec = 0;
        day.tm_isdst = -1;
        next = std::mktime(&day);
    }
    std::tm shown {};
    ::localtime_r(&next, &shown);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &shown);
    return text;
}

int Add(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    Job job;
    std::vector<std::string> positionals;
    std::optional<std::string> at;
    std::optional<std::string> alertDrop;
    bool alertLost = false;
    bool notify = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        const size_t eq = a.find('=');
        const std::string name = a.starts_with("--") ? a.substr(0, eq) : a;
        if (name == "--at" || name == "--alert-drop") {
            std::string value;
            if (eq != std::string::npos)
                value = a.substr(eq + 1);
            else if (i + 1 < args.size())
                value = args[++i];
            else
                return UsageError(err, name + Said(" needs a value", " 后面需要一个值"));
            (name == "--at" ? at : alertDrop) = value;
        } else if (a == "--alert-lost") {
            alertLost = true;
        } else if (a == "--notify") {
            notify = true;
        } else if (a.starts_with("-") && a.size() > 1) {
            return UsageError(err, Said("unknown option ", "未知选项 ") + a);
        } else {
            positionals.push_back(a);
        }
    }
    const bool rank = positionals.size() == 2 && positionals[0] == "rank"
        && (positionals[1] == "taobao" || positionals[1] == "paipai");
    const bool links = positionals.size() == 2 && positionals[0] == "links";
    if (!rank && !links)
        return UsageError(err,
            Said("schedule add takes rank paipai|taobao or links SHOP_ADDRESS",
                "schedule add 后面应为 rank paipai|taobao 或 links 店铺地址"));
    if (!at)
        return UsageError(err, Said("--at HH:MM is missing", "缺少 --at HH:MM"));
    const auto time = ParseTime(*at);
    if (!time)
        return UsageError(err,
            Said("--at takes a time of day HH:MM (00:00 to 23:59), not '",
                "--at 应为一天中的时间 HH:MM（00:00 到 23:59），而不是“")
                + *at + Said("'", "”"));
    if (alertDrop && (alertDrop->empty() || alertDrop->size() > 6 || !IsDigits(*alertDrop)))
        return UsageError(err,
            Said("--alert-drop takes a whole number of places, 0 or more, not '",
                "--alert-drop 应为名次数（0 或正整数），而不是“")
                + *alertDrop + Said("'", "”"));
    if (rank && alertLost)
        return UsageError(err, Said("--alert-lost belongs to links", "--alert-lost 只用于 links"));
    if (links && alertDrop)
        return UsageError(err, Said("--alert-drop belongs to rank", "--alert-drop 只用于 rank"));
    // The address becomes one argument of the scheduled command, never shell or unit text.
    if (links
        && (positionals[1].empty() || positionals[1].starts_with("-") || positionals[1] == ";"
            || !FitsOneLine(positionals[1])))
        return UsageError(err,
            Said("the shop address is empty or holds line breaks or control "
                 "characters",
                "店铺地址为空，或含有换行或控制字符"));

    job.command = positionals;
    if (alertDrop)
        job.command.insert(job.command.end(), {"--alert-drop", *alertDrop});
    if (alertLost)
        job.command.push_back("--alert-lost");
    if (notify)
        job.command.push_back("--notify");
    job.hour = time->first;
    job.minute = time->second;
    job.folder = CurrentFolder();
    // systemd drops a value's trailing blanks and cannot carry control characters.
    if (job.folder.empty() || !FitsOneLine(job.folder) || job.folder.back() == ' ') {
        err << "tallyra-cli: "
            << Say("this folder's path cannot go into a schedule (it is not UTF-8, holds "
                   "control characters or ends with a space): ",
                   "此文件夹的路径无法写入计划（不是 UTF-8、含控制字符或以空格结尾）：")
            << job.folder << "\n";
        return kExitFailed;
    }
    const std::optional<std::string> program = ProgramPath();
    // systemd refuses an executable path with quotes, backslashes or $ in it.
    if (!program || !FitsOneLine(*program)
        || program->find_first_of("'\"\\$") != std::string::npos) {
        err << "tallyra-cli: "
            << Say("tallyra-cli's own path cannot be started by a timer (quotes, backslashes, "
                   "$ or control characters in it); install it elsewhere: ",
                   "定时器无法启动 tallyra-cli 的路径（含引号、反斜杠、$ 或控制字符），"
                   "请安装到别处：")
            << program.value_or("?") << "\n";
        return kExitFailed;
    }
    job.program = *program;
    std::string key = positionals[0] == "rank" ? "rank-" + positionals[1] : "links";
    job.name
        = "tallyra-" + key + "-" + Hex8(links ? job.folder + '\0' + positionals[1] : job.folder);

    const std::optional<fs::path> dir = UnitDirectory();
    if (!dir) {
        err << "tallyra-cli: "
            << Say("neither XDG_CONFIG_HOME nor HOME names a folder for the unit files\n",
                   "XDG_CONFIG_HOME 和 HOME 都没有给出存放单元文件的文件夹\n");
        return kExitFailed;
    }
    std::error_code ec;
    fs::create_directories(*dir, ec);
    const fs::path service = *dir / (job.name + ".service");
    const fs::path timer = *dir / (job.name + ".timer");
    const bool replacing = fs::exists(timer, ec);
    if (!WriteTextFile(service, ServiceText(job)) || !WriteTextFile(timer, TimerText(job))) {
        err << "tallyra-cli: " << Say("could not write ", "无法写入 ") << service.string()
            << Say(" or ", " 或 ") << timer.string() << ": " << std::strerror(errno) << "\n";
        return kExitFailed;
    }

    const std::string command = "tallyra-cli " + JoinShell(job.command);
    out << (replacing ? Say("Replaced ", "已替换 ") : Say("Scheduled ", "已添加计划 ")) << job.name
        << (ChineseLocale() ? "：每天 " + job.At() + " 运行 " + command
                            : ": " + command + " every day at " + job.At())
        << "\n"
        << Say("  folder:     ", "  文件夹：    ") << job.folder << "\n"
        << Say("  log:        ", "  日志：      ")
        << (fs::path(job.folder) / kScheduleLogName).string() << "\n"
        << Say("  unit files: ", "  单元文件：  ") << service.string() << "\n"
        << "              " << timer.string() << "\n";

    if (!UserManagerRuns()) {
        out << Say("No systemd user manager answered, so the timer is not enabled. Once one "
                   "runs, enable it with:\n",
            "没有 systemd 用户管理器应答，定时器未启用。用户管理器运行后可用下面的命令"
            "启用：\n")
            << "  systemctl --user daemon-reload && systemctl --user enable --now " << job.name
            << ".timer\n"
            << Say("Or add this line to your crontab (crontab -e):\n",
                   "或者把下面一行加入 crontab（crontab -e）：\n")
            << CrontabLine(job) << "\n";
        return kExitOk;
    }
    for (const std::vector<std::string> &words : {std::vector<std::string> {"daemon-reload"},
             std::vector<std::string> {"enable", job.name + ".timer"},
             // A replaced timer takes its new time only when started again.
             std::vector<std::string> {"restart", job.name + ".timer"}}) {
        const ProgramResult r = Systemctl(words);
        if (!r.finished || r.status != 0) {
            err << "tallyra-cli: systemctl --user " << JoinShell(words)
                << Say(" failed: ", " 失败：") << Trimmed(r.output) << "\n";
            return kExitFailed;
        }
    }
    out << Say("Timer enabled.\n", "定时器已启用。\n");
    // Without lingering, the user manager and its timers stop when the user logs out.
    const passwd *user = ::getpwuid(::getuid());
    if (user != nullptr && !fs::exists(fs::path("/var/lib/systemd/linger") / user->pw_name, ec))
        out << Say("It runs only while you are logged in; to run it on a machine nobody logs "
                   "into: loginctl enable-linger\n",
            "它只在你登录时运行；要在无人登录的机器上运行：loginctl enable-linger\n");
    return kExitOk;
}

int List(std::ostream &out)
{
    const std::optional<fs::path> dir = UnitDirectory();
    std::vector<ScheduleEntry> entries;
    std::error_code ec;
    if (dir) {
        for (const fs::directory_entry &file : fs::directory_iterator(*dir, ec)) {
            const std::string name = file.path().filename().string();
            if (!name.starts_with("tallyra-") || !name.ends_with(".timer"))
                continue;
            if (const auto entry = ReadEntry(file.path()))
                entries.push_back(*entry);
        }
    }
    if (entries.empty()) {
        out << Say("No schedules. Add one with: tallyra-cli schedule add rank taobao --at 07:30\n",
            "没有计划。添加：tallyra-cli schedule add rank taobao --at 07:30\n");
        return kExitOk;
    }
    std::ranges::sort(entries, {}, &ScheduleEntry::name);
    const bool manager = UserManagerRuns();
    const std::string here = CurrentFolder();
    out << Say("Schedules of all folders (unit files in ", "所有文件夹的计划（单元文件在 ")
        << dir->string() << Say("):\n", "）：\n");
    for (const ScheduleEntry &e : entries) {
        std::string next;
        if (manager) {
            const ProgramResult r = Systemctl(
                {"show", "--property=NextElapseUSecRealtime", "--value", e.name + ".timer"}, 5000);
            next = r.finished && r.status == 0 ? Trimmed(r.output) : std::string();
            if (next.empty() || next == "n/a")
                next = Said("not active; start it with: ", "未启用；启用：") //
                    + "systemctl --user enable --now " + e.name + ".timer";
        } else {
            const auto time = ParseTime(e.at);
            next = time ? NextRunAt(time->first, time->second)
                    + Said(" (no systemd user manager: only if its crontab line is "
                           "installed)",
                        "（没有 systemd 用户管理器：仅当已加入其 crontab 行）")
                        : std::string("?");
        }
        out << "\n"
            << e.name << (e.folder == here ? Say("  (this folder)", "  （本文件夹）") : "") << "\n"
            << Say("  folder:   ", "  文件夹：  ") << e.folder << "\n"
            << Say("  runs:     ", "  运行：    ") << e.runs << Say(", every day at ", "，每天 ")
            << e.at << "\n"
            << Say("  next run: ", "  下次运行：") << next << "\n";
        if (!manager)
            out << Say("  crontab:  ", "  crontab： ") << e.crontab << "\n";
    }
    return kExitOk;
}

int Remove(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    if (args.size() != 1)
        return UsageError(
            err, Said("schedule remove takes one NAME", "schedule remove 需要一个名称"));
    std::string name = args[0];
    for (const char *suffix : {".timer", ".service"}) {
        if (name.ends_with(suffix))
            name.resize(name.size() - std::string_view(suffix).size());
    }
    const bool wellFormed = name.starts_with("tallyra-") && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
    const std::optional<fs::path> dir = UnitDirectory();
    std::error_code ec;
    const fs::path timer = dir ? *dir / (name + ".timer") : fs::path();
    const fs::path service = dir ? *dir / (name + ".service") : fs::path();
    if (!wellFormed || !dir || (!fs::exists(timer, ec) && !fs::exists(service, ec))) {
        err << "tallyra-cli: " << Say("no schedule named ", "没有名为 ") << args[0]
            << Say(" (see tallyra-cli schedule list)\n",
                   " 的计划（见 tallyra-cli schedule list）\n");
        return kExitFailed;
    }
    const std::optional<ScheduleEntry> entry = ReadEntry(timer);
    const bool manager = UserManagerRuns();
    int status = kExitOk;
    if (manager) {
        const ProgramResult r = Systemctl({"disable", "--now", name + ".timer"});
        if (!r.finished || r.status != 0) {
            err << "tallyra-cli: systemctl --user disable --now " << name << ".timer"
                << Say(" failed: ", " 失败：") << Trimmed(r.output) << "\n";
            status = kExitFailed;
        }
    }
    for (const fs::path &file : {timer, service}) {
        fs::remove(file, ec);
        if (ec) {
            err << "tallyra-cli: " << Say("could not remove ", "无法删除 ") << file.string() << ": "
                << ec.message() << "\n";
            status = kExitFailed;
        }
    }
    if (manager)
        Systemctl({"daemon-reload"});
    out << Say("Removed ", "已删除 ") << name << "\n";
    if (!manager && entry && !entry->crontab.empty())
        out << Say("If you added its crontab line, remove it too (crontab -e):\n",
            "如果加入过它的 crontab 行，也请删除（crontab -e）：\n")
            << entry->crontab << "\n";
    return status;
}

} // namespace

int RunScheduleCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    const std::string what = args.empty() ? std::string() : args[0];
    const bool help
        = what == "help" || (what != "run" && std::ranges::any_of(args, [](const std::string &a) {
              return a == "--help" || a == "-h";
          }));
    if (help) {
        out << Usage() << Say(kHelpEn, kHelpZh);
        return kExitOk;
    }
    const std::vector<std::string> rest = args.empty()
        ? std::vector<std::string> {}
        : std::vector<std::string>(args.begin() + 1, args.end());
    if (what == "add")
        return Add(rest, out, err);
    if (what == "list" && rest.empty())
        return List(out);
    if (what == "remove")
        return Remove(rest, out, err);
    if (what == "run") {
        if (rest.empty())
            return UsageError(
                err, Said("schedule run takes a command", "schedule run 需要一个命令"));
        return RunScheduledCommand(rest, err);
    }
    return UsageError(err,
        Said("schedule takes add, list, remove or --help",
            "schedule 后面应为 add、list、remove 或 --help"));
}

} // namespace tallyra::cli
