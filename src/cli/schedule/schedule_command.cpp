#include "cli/schedule/schedule_command.h"

#include "cli/args/help_text.h"
#include "cli/args/scanner.h"
#include "cli/command_table.h"
#include "cli/exit_status.h"
#include "cli/schedule/scheduled_run.h"
#include "schedule/crontab_line.h"
#include "schedule/schedule_job.h"
#include "schedule/systemctl.h"
#include "schedule/unit_files.h"
#include "text/user_language.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tallyra::cli {

namespace {

constexpr OptionSpec kOptions[] = {
    {.name = "--at",
        .kind = ValueKind::TimeOfDay,
        .value = {"HH:MM", "HH:MM"},
        .help = {"add: the time of day the command runs, every day, in local time",
            "add：每天运行命令的时间，本地时间"}},
};

constexpr StatusUse kStatuses[] = {
    {kExitOk},
    {kExitFailed,
        {"the unit files could not be written, systemctl failed, or the schedule's name belongs "
         "to another folder's schedule",
            "单元文件无法写入，systemctl 失败，或计划的名称已属于另一个文件夹的计划"}},
    {kExitUsage,
        {"also a command that the scheduled run would refuse, with the run's own reason",
            "计划运行的命令会被拒绝时也是，原因与运行时相同"}},
};

constexpr CommandSpec kSchedule {
    .name = "schedule",
    .usage = {"tallyra-cli schedule add rank paipai|taobao --at HH:MM [OPTIONS]\n"
              "tallyra-cli schedule add links SHOP_ADDRESS --at HH:MM [OPTIONS]\n"
              "tallyra-cli schedule list\n"
              "tallyra-cli schedule remove NAME",
        "tallyra-cli schedule add rank paipai|taobao --at HH:MM [选项]\n"
        "tallyra-cli schedule add links 店铺地址 --at HH:MM [选项]\n"
        "tallyra-cli schedule list\n"
        "tallyra-cli schedule remove 名称"},
    .brief
    = {"tallyra-cli schedule add|list|remove ...", "tallyra-cli schedule add|list|remove ..."},
    .description = {"Runs a command in the current folder every day at a set time, without the "
                    "window:\n"
                    "  add          runs `tallyra-cli rank` or `tallyra-cli links` with the "
                    "arguments and OPTIONS given (any of the command's own, such as --pages 5 or "
                    "--alert-drop 3) in this folder every day at HH:MM, local time. What the run "
                    "would refuse, add refuses with the same reason. Adding the same check "
                    "(marketplace, or shop address) of the same folder again replaces it.\n"
                    "  list         every schedule (of all folders) with its folder, command and "
                    "next run; a schedule whose folder no longer exists is marked so\n"
                    "  remove NAME  stops and removes the schedule NAME (as `list` shows it)\n"
                    "A schedule is a systemd user timer and service, tallyra-<check>-<code>.timer "
                    "and .service in ~/.config/systemd/user (or $XDG_CONFIG_HOME/systemd/user). "
                    "When no systemd user manager runs, add writes the files anyway and prints "
                    "the equivalent crontab line to add with `crontab -e`. A timer missed while "
                    "the computer was off runs at the next start.\n"
                    "Each run appends its output to tallyra-cli.log in the folder, between a line "
                    "with its start time and command and a line with its end time and exit "
                    "status. Runs of the same folder take turns, so their output never mixes.",
        "不开窗口，每天在设定的时间在当前文件夹运行一个命令：\n"
        "  add          每天 HH:MM（本地时间）在本文件夹以给出的参数和选项（该命令自己的任何"
        "选项，如 --pages 5 或 --alert-drop 3）运行 `tallyra-cli rank` 或 `tallyra-cli links`。"
        "运行时会拒绝的，add 以同样的原因拒绝。同一文件夹的同一检测（市场或店铺地址）再次添加时"
        "替换原来的计划。\n"
        "  list         列出所有文件夹的计划：文件夹、命令和下次运行时间；文件夹已不存在的计划"
        "会标出\n"
        "  remove 名称  停止并删除名为“名称”的计划（名称见 list）\n"
        "计划是 systemd 用户定时器和服务：~/.config/systemd/user（或 "
        "$XDG_CONFIG_HOME/systemd/user）下的 tallyra-<检测>-<代码>.timer 和 .service。没有运行 "
        "systemd 用户管理器时，add 仍写下这两个文件，并给出等效的 crontab 行，可用 `crontab -e` "
        "加入。电脑关机时错过的运行会在下次开机后补上。\n"
        "每次运行的输出追加到该文件夹的 tallyra-cli.log：前有一行开始时间和命令，后有一行结束"
        "时间和退出状态。同一文件夹的运行依次进行，输出不会混在一起。"},
    .options = kOptions,
    .statuses = kStatuses,
    .statusNote = {"`schedule run` (what the timer starts) exits with the status of the command "
                   "it ran.",
        "`schedule run`（定时器启动的命令）以它所运行命令的退出状态退出。"},
};

int UsageError(std::ostream &err, const std::string &message)
{
    err << UsageErrorText(message, kSchedule);
    return kExitUsage;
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

// A schedule's command, apart from the options of `schedule add` itself.
struct Scheduled
{
    const Command *command = nullptr;
    std::vector<std::string> args; // the command's own, as given
    std::vector<std::string> positionals; // of the command
    std::optional<std::pair<int, int>> at;
};

// `schedule add`'s arguments taken apart: the command to schedule comes first (after any
// --at), and the rest is the command's and --at, read with the command's own options.
Parsed<Scheduled> ParseAdd(const std::vector<std::string> &args)
{
    using Result = Parsed<Scheduled>;
    size_t first = 0;
    while (first < args.size() && (args[first] == "--at" || args[first].starts_with("--at=")))
        first = std::min(first + (args[first] == "--at" ? 2 : 1), args.size());
    Scheduled scheduled;
    if (first < args.size())
        scheduled.command = FindCommand(args[first]);
    if (scheduled.command == nullptr || scheduled.command->refusal == nullptr)
        return Result::Refused(Said("schedule add takes rank paipai|taobao or links SHOP_ADDRESS",
            "schedule add 后面应为 rank paipai|taobao 或 links 店铺地址"));
    std::vector<std::string> rest(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(first));
    rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(first) + 1, args.end());
    const Parsed<ScannedArgs> scan = ScanArguments(rest, scheduled.command->spec.options, kOptions);
    if (!scan)
        return Result::Like(scan);
    std::vector<bool> ours(rest.size(), false);
    for (const ScannedOption &option : scan->options) {
        if (option.spec->name == "--at") {
            scheduled.at = ParseTimeOfDay(option.value);
            std::fill_n(ours.begin() + static_cast<std::ptrdiff_t>(option.firstWord),
                option.wordCount, true);
        }
    }
    for (size_t i = 0; i < rest.size(); ++i) {
        if (!ours[i])
            scheduled.args.push_back(rest[i]);
    }
    scheduled.positionals = scan->positionals;
    if (!scheduled.at)
        return Result::Refused(Said("--at HH:MM is missing", "缺少 --at HH:MM"));
    // The same parser as the run's: whatever it would refuse every day is refused now.
    if (const std::optional<std::string> why = scheduled.command->refusal(scheduled.args))
        return Result::Refused(*why);
    // Each word becomes one argument of the scheduled command, never unit or shell text.
    for (const std::string &word : scheduled.args) {
        // systemd reads a lone ";" as the end of the command, quoted or not.
        if (word == ";")
            return Result::Refused(Said(
                "a lone ; cannot be a word of a scheduled command", "计划的命令中不能有单独的 ;"));
        if (!FitsOneLine(word))
            return Result::Refused(
                Said("a word of the command holds line breaks or control characters, or is not "
                     "UTF-8: ",
                    "命令中有一项含有换行或控制字符，或不是 UTF-8：")
                + JoinShell({word}));
    }
    return scheduled;
}

int Add(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    const Parsed<Scheduled> scheduled = ParseAdd(args);
    if (!scheduled)
        return UsageError(err, scheduled.Why());

    Job job;
    job.command = {std::string(scheduled->command->spec.name)};
    job.command.insert(job.command.end(), scheduled->args.begin(), scheduled->args.end());
    job.check = {std::string(scheduled->command->spec.name)};
    job.check.insert(job.check.end(), scheduled->positionals.begin(), scheduled->positionals.end());
    job.hour = scheduled->at->first;
    job.minute = scheduled->at->second;
    job.folder = CurrentFolder();
    if (job.folder.empty() || !FitsOneLine(job.folder)) {
        err << "tallyra-cli: "
            << Say("this folder's path cannot go into a schedule (it is not UTF-8 or holds "
                   "control characters): ",
                   "此文件夹的路径无法写入计划（不是 UTF-8 或含控制字符）：")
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

    const std::optional<fs::path> dir = UnitDirectory();
    if (!dir) {
        err << "tallyra-cli: "
            << Say("neither XDG_CONFIG_HOME nor HOME names a folder for the unit files\n",
                   "XDG_CONFIG_HOME 和 HOME 都没有给出存放单元文件的文件夹\n");
        return kExitFailed;
    }
    std::error_code ec;
    fs::create_directories(*dir, ec);
    // A schedule of this folder and check keeps its name, an earlier version's too; a name
    // whose timer describes another schedule is never taken over.
    job.name = UnitName(job);
    std::optional<ScheduleEntry> existing = ReadEntry(*dir / (job.name + ".timer"));
    if (!existing) {
        const std::string earlier = EarlierUnitName(job);
        const std::optional<ScheduleEntry> old = ReadEntry(*dir / (earlier + ".timer"));
        if (old && SameSchedule(*old, job)) {
            job.name = earlier;
            existing = old;
        }
    }
    if (existing && !SameSchedule(*existing, job)) {
        err << "tallyra-cli: " << Say("the schedule name ", "计划名称 ") << job.name
            << Say(" belongs to another schedule, of ", " 已属于另一个计划，其文件夹为 ")
            << existing->folder << Say(" (", "（") << existing->runs
            << Say("); nothing was written. Remove that one first: tallyra-cli schedule remove ",
                   "）；什么也没有写入。请先删除那个计划：tallyra-cli schedule remove ")
            << job.name << "\n";
        return kExitFailed;
    }
    const fs::path service = *dir / (job.name + ".service");
    const fs::path timer = *dir / (job.name + ".timer");
    for (const auto &[file, text] :
        {std::pair {service, ServiceText(job)}, {timer, TimerText(job)}}) {
        if (const Result written = WriteUnitFile(file, text); !written) {
            err << "tallyra-cli: " << Say("could not write ", "无法写入 ") << file.string() << ": "
                << written.Why() << "\n";
            return kExitFailed;
        }
    }

    const std::string command = "tallyra-cli " + JoinShell(job.command);
    out << (existing ? Say("Replaced ", "已替换 ") : Say("Scheduled ", "已添加计划 ")) << job.name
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
            const auto time = ParseTimeOfDay(e.at);
            next = time ? NextRunAt(time->first, time->second)
                    + Said(" (no systemd user manager: only if its crontab line is "
                           "installed)",
                        "（没有 systemd 用户管理器：仅当已加入其 crontab 行）")
                        : std::string("?");
        }
        // Its runs end at once, each with a line in no log: say so where it is seen.
        const bool gone = !fs::is_directory(e.folder, ec);
        out << "\n"
            << e.name << (e.folder == here ? Say("  (this folder)", "  （本文件夹）") : "") << "\n"
            << Say("  folder:   ", "  文件夹：  ") << e.folder
            << (gone ? Say("  (no longer exists)", "  （已不存在）") : "") << "\n"
            << Say("  runs:     ", "  运行：    ") << e.runs << Say(", every day at ", "，每天 ")
            << e.at << "\n"
            << Say("  next run: ", "  下次运行：") << next << "\n";
        if (!manager)
            out << Say("  crontab:  ", "  crontab： ") << e.crontab << "\n";
        if (gone)
            out << Say("  Its folder is gone, so each run fails; remove it with: ",
                "  文件夹已不存在，每次运行都会失败；删除此计划：")
                << "tallyra-cli schedule remove " << e.name << "\n";
    }
    return kExitOk;
}

int Remove(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    const Parsed<ScannedArgs> scan = ScanArguments(args, {});
    if (!scan)
        return UsageError(err, scan.Why());
    if (scan->positionals.size() != 1)
        return UsageError(
            err, Said("schedule remove takes one NAME", "schedule remove 需要一个名称"));
    const std::string &given = scan->positionals[0];
    std::string name = given;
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
        err << "tallyra-cli: " << Say("no schedule named ", "没有名为 ") << given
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

const CommandSpec &ScheduleCommandSpec()
{
    return kSchedule;
}

int RunScheduleCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    const std::string what = args.empty() ? std::string() : args[0];
    // What follows `run` is the scheduled command's, --help included.
    const bool help
        = what == "help" || (what != "run" && std::ranges::any_of(args, [](const std::string &a) {
              return a == "--help" || a == "-h";
          }));
    if (help) {
        out << HelpText(kSchedule);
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
