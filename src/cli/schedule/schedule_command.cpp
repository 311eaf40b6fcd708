/*
 * Carries out `tallyra-cli schedule`. RunScheduleCommand reads the first word and hands the rest
 * to Add, List or Remove, or, for run, to RunScheduledCommand. Add takes the words apart in
 * ParseAdd, which checks them with the scheduled command's own refusal parser. It then builds a
 * Job from the command name, its words, its positionals and the time, writes it through
 * WriteSchedule and reports the unit files, adding manual steps and a crontab line when the timer
 * could not be enabled. List prints every stored schedule with its next run, and Remove deletes
 * one by name.
 */
#include "cli/schedule/schedule_command.h"

#include "cli/args/help_text.h"
#include "cli/args/scanner.h"
#include "cli/command_table.h"
#include "cli/exit_status.h"
#include "cli/schedule/scheduled_run.h"
#include "schedule/crontab_line.h"
#include "schedule/schedule_job.h"
#include "schedule/schedules.h"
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

// Order matters: a day's index plus one is its number, mon 1 to sun 7. ParseAdd stores that number
// and WhenText reads it back through tables in the same order.
constexpr std::string_view kDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// These are add's own options. They are scanned together with the scheduled command's options and
// then taken out of its words again, and OwnOptionWords uses them to skip any that come before the
// command.
constexpr OptionRule kOptions[] = {
    {.name = "--at",
        .kind = ValueKind::TimeOfDay,
        .value = {"HH:MM", "HH:MM"},
        .help = {"add: the time of day the command runs, in local time",
            "add：运行命令的时间，本地时间"}},
    {.name = "--daily", .help = {"add: runs it every day (the default)", "add：每天运行（默认）"}},
    {.name = "--weekly",
        .kind = ValueKind::Choice,
        .value = {"DAY", "星期"},
        .choices = kDays,
        .help = {"add: runs it once a week, on DAY: mon, tue, wed, thu, fri, sat or sun",
            "add：每周在该日运行一次：mon、tue、wed、thu、fri、sat 或 sun（周一至周日）"}},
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

// --help prints this whole, and UsageError hands it to UsageErrorText with each message.
constexpr CommandInfo kSchedule {
    .name = "schedule",
    .usage = {"tallyra-cli schedule add rank paipai|taobao --at HH:MM [OPTIONS]\n"
              "tallyra-cli schedule add links SHOP_ADDRESS --at HH:MM [OPTIONS]\n"
              "tallyra-cli schedule add report [--weekly DAY|--daily] --at HH:MM ...\n"
              "tallyra-cli schedule list\n"
              "tallyra-cli schedule remove NAME",
        "tallyra-cli schedule add rank paipai|taobao --at HH:MM [选项]\n"
        "tallyra-cli schedule add links 店铺地址 --at HH:MM [选项]\n"
        "tallyra-cli schedule add report [--weekly 星期|--daily] --at HH:MM ...\n"
        "tallyra-cli schedule list\n"
        "tallyra-cli schedule remove 名称"},
    .brief
    = {"tallyra-cli schedule add|list|remove ...", "tallyra-cli schedule add|list|remove ..."},
    .description = {"Runs a command in the current folder every day (or once a week) at a set "
                    "time, without the window:\n"
                    "  add          runs `tallyra-cli rank`, `tallyra-cli links` or `tallyra-cli "
                    "report` with the arguments and OPTIONS given (any of the command's own, such "
                    "as --pages 5, --alert-drop 3 or --mail) in this folder every day at HH:MM, "
                    "local time, or with --weekly DAY on that day of the week. What the run "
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
        "不开窗口，每天（或每周一次）在设定的时间在当前文件夹运行一个命令：\n"
        "  add          每天 HH:MM（本地时间，用 --weekly 星期 则为每周该日）在本文件夹以给出的"
        "参数和选项（该命令自己的任何选项，如 --pages 5、--alert-drop 3 或 --mail）运行 "
        "`tallyra-cli rank`、`tallyra-cli links` 或 `tallyra-cli report`。"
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

// The running program's path, read from the /proc/self/exe link. It is nullopt when the link
// cannot be read or the file is not executable, and Add then passes an empty program to
// WriteSchedule.
std::optional<std::string> ProgramPath()
{
    std::error_code ec;
    const fs::path path = fs::read_symlink("/proc/self/exe", ec);
    if (ec || ::access(path.c_str(), X_OK) != 0)
        return std::nullopt;
    return path.string();
}

// "every day at 07:30", "every Monday at 07:30"; in the user's language.
std::string WhenText(const std::string &days, const std::string &at)
{
    static constexpr const char *kEnglish[]
        = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    static constexpr const char *kChinese[] = {"一", "二", "三", "四", "五", "六", "日"};
    // An empty, unreadable or empty-listed days value means every day. Example: days parsing to
    // {1, 3} with 07:30 give "every Monday, Wednesday at 07:30" or "每周一、周三 07:30". The tables are
    // indexed by day - 1.
    const std::optional<std::vector<int>> parsed = ParseDays(days);
    if (days.empty() || !parsed || parsed->empty())
        return Said("every day at ", "每天 ") + at;
    std::string english;
    std::string chinese;
    for (int day : *parsed) {
        english += (english.empty() ? "" : ", ") + std::string(kEnglish[day - 1]);
        chinese += (chinese.empty() ? "" : "、") + std::string("周") + kChinese[day - 1];
    }
    return Said("every " + english + " at ", "每" + chinese + " ") + at;
}

// A schedule's command, apart from the options of `schedule add` itself.
struct Scheduled
{
    const Command *command = nullptr;
    // add's options are removed from these words, and the command word itself is not among them.
    std::vector<std::string> args; // the command's own, as given
    std::vector<std::string> positionals; // of the command
    // Hour and minute from --at; unset means --at was missing.
    std::optional<std::pair<int, int>> at;
    std::vector<int> weekdays; // empty: every day
};

// Whether args[i] is one of `schedule add`'s own options; how many words it takes.
size_t OwnOptionWords(const std::vector<std::string> &args, size_t i)
{
    // A separate value makes two words, as in "--at 07:30". "--at=07:30" is one word, a flag is
    // one, and anything else is 0, which ends the skipping in ParseAdd.
    for (const OptionRule &option : kOptions) {
        if (args[i] == option.name)
            return option.kind == ValueKind::Flag ? 1 : 2;
        if (args[i].starts_with(std::string(option.name) + "="))
            return 1;
    }
    return 0;
}

// `schedule add`'s arguments taken apart: the command to schedule comes first (after any of
// add's own options), and the rest is the command's and add's, read with the command's own
// options.
Parsed<Scheduled> ParseAdd(const std::vector<std::string> &args)
{
    using Result = Parsed<Scheduled>;
    // Skips add's options that come before the command word. Example: ["--at", "07:30", "rank",
    // "taobao"] gives first = 2. The min keeps first at the end when a value-taking option is the
    // last word.
    size_t first = 0;
    while (first < args.size()) {
        const size_t words = OwnOptionWords(args, first);
        if (words == 0)
            break;
        first = std::min(first + words, args.size());
    }
    Scheduled scheduled;
    if (first < args.size())
        scheduled.command = FindCommand(args[first]);
    // No word left, an unknown command, or a command without a refusal parser all get the same
    // answer, so only commands that have one can be scheduled.
    if (scheduled.command == nullptr || scheduled.command->refusal == nullptr)
        return Result::Refused(
            Said("schedule add takes rank paipai|taobao, links SHOP_ADDRESS or report",
                "schedule add 后面应为 rank paipai|taobao、links 店铺地址 或 report"));
    // The command word itself is dropped, and add's leading options are kept in front, so one scan
    // reads add's options wherever they stand.
    std::vector<std::string> rest(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(first));
    rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(first) + 1, args.end());
    const Parsed<ScannedArgs> scan = ScanArguments(rest, scheduled.command->info.options, kOptions);
    if (!scan)
        return Result::Like(scan);
    std::vector<bool> ours(rest.size(), false);
    bool daily = false;
    for (const ScannedOption &option : scan->options) {
        const bool own = option.rule->name == "--at" || option.rule->name == "--daily"
            || option.rule->name == "--weekly";
        if (!own)
            continue;
        // --at, --daily and --weekly each set their own part. --weekly stores its day's place in
        // kDays plus one, and a later --weekly replaces an earlier one, so weekdays holds one day
        // at most.
        if (option.rule->name == "--at")
            scheduled.at = ParseTimeOfDay(option.value);
        else if (option.rule->name == "--daily")
            daily = true;
        else
            scheduled.weekdays = {
                static_cast<int>(std::ranges::find(kDays, option.value) - std::begin(kDays)) + 1};
        // Marks the words this option took, its value included, so they are left out of the
        // command's words.
        std::fill_n(
            ours.begin() + static_cast<std::ptrdiff_t>(option.firstWord), option.wordCount, true);
    }
    // Example: rest ["--at", "07:30", "taobao", "--pages", "5"] leaves ["taobao", "--pages", "5"].
    for (size_t i = 0; i < rest.size(); ++i) {
        if (!ours[i])
            scheduled.args.push_back(rest[i]);
    }
    // The positionals are taken as the scan found them; Add puts them into the job's check.
    scheduled.positionals = scan->positionals;
    if (!scheduled.at)
        return Result::Refused(Said("--at HH:MM is missing", "缺少 --at HH:MM"));
    // --daily only sets a flag: alone it leaves weekdays empty, which already means every day.
    if (daily && !scheduled.weekdays.empty())
        return Result::Refused(
            Said("--daily and --weekly cannot go together", "--daily 和 --weekly 不能同时使用"));
    // The same parser as the run's: whatever it would refuse every day is refused now.
    if (const std::optional<std::string> why = scheduled.command->refusal(scheduled.args))
        return Result::Refused(*why);
    // Each word becomes one argument of the scheduled command, never unit or shell text.
    for (const std::string &word : scheduled.args) {
        // systemd reads a lone ";" as the end of the command, quoted or not.
        if (word == ";")
            return Result::Refused(Said(
                "a lone ; cannot be a word of a scheduled command", "计划的命令中不能有单独的 ;"));
        // The refusal shows the offending word through JoinShell, quoted where it is not plain.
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

    // The job's command is the command name followed by its words, which is what each run
    // executes. Its check is the name with the positionals only, so options such as --pages stay
    // out of it.
    Job job;
    job.command = {std::string(scheduled->command->info.name)};
    job.command.insert(job.command.end(), scheduled->args.begin(), scheduled->args.end());
    job.check = {std::string(scheduled->command->info.name)};
    job.check.insert(job.check.end(), scheduled->positionals.begin(), scheduled->positionals.end());
    job.hour = scheduled->at->first;
    job.minute = scheduled->at->second;
    job.weekdays = scheduled->weekdays;
    // The current folder, where each run takes place and its log is written.
    job.folder = CurrentFolder();
    job.program = ProgramPath().value_or(std::string());
    const Expected<WrittenSchedule> written = WriteSchedule(job);
    // A failed write is reported as a plain failure, not as a usage error.
    if (!written) {
        err << "tallyra-cli: " << written.Why() << "\n";
        return kExitFailed;
    }

    // The command is shown as one line of shell words, quoted where needed.
    const std::string command = "tallyra-cli " + JoinShell(job.command);
    const std::string when = WhenText(job.Days(), job.At());
    // In English the time follows the command; in Chinese it comes before it.
    out << (written->replaced ? Say("Replaced ", "已替换 ") : Say("Scheduled ", "已添加计划 "))
        << written->name
        << (ChineseLocale() ? "：" + when + " 运行 " + command : ": " + command + " " + when)
        << "\n"
        << Say("  folder:     ", "  文件夹：    ") << job.folder << "\n"
        << Say("  log:        ", "  日志：      ")
        << (fs::path(job.folder) / kScheduleLogName).string() << "\n"
        << Say("  unit files: ", "  单元文件：  ") << written->service.string() << "\n"
        << "              " << written->timer.string() << "\n";

    // No user manager answered, but the files stay written. The manual steps and the crontab line
    // are printed, and the exit status is still success.
    if (!written->enabled) {
        out << Say("No systemd user manager answered, so the timer is not enabled. Once one "
                   "runs, enable it with:\n",
            "没有 systemd 用户管理器应答，定时器未启用。用户管理器运行后可用下面的命令"
            "启用：\n")
            << "  systemctl --user daemon-reload && systemctl --user enable --now " << written->name
            << ".timer\n"
            << Say("Or add this line to your crontab (crontab -e):\n",
                   "或者把下面一行加入 crontab（crontab -e）：\n")
            << written->crontab << "\n";
        return kExitOk;
    }
    out << Say("Timer enabled.\n", "定时器已启用。\n");
    // Without lingering, the user manager and its timers stop when the user logs out.
    if (!written->lingering)
        out << Say("It runs only while you are logged in; to run it on a machine nobody logs "
                   "into: loginctl enable-linger\n",
            "它只在你登录时运行；要在无人登录的机器上运行：loginctl enable-linger\n");
    return kExitOk;
}

int List(std::ostream &out)
{
    // With no schedules at all, only a hint on adding one is printed.
    const std::vector<ScheduleEntry> entries = AllSchedules();
    if (entries.empty()) {
        out << Say("No schedules. Add one with: tallyra-cli schedule add rank taobao --at 07:30\n",
            "没有计划。添加：tallyra-cli schedule add rank taobao --at 07:30\n");
        return kExitOk;
    }
    // Asked once for all entries. It decides whether next runs come from systemd or are computed
    // here.
    const bool manager = UserManagerRuns();
    const std::string here = CurrentFolder();
    out << Say("Schedules of all folders (unit files in ", "所有文件夹的计划（单元文件在 ")
        << UnitDirectory().value_or(fs::path()).string() << Say("):\n", "）：\n");
    std::error_code ec;
    for (const ScheduleEntry &e : entries) {
        std::string next;
        if (manager) {
            // When the timer reports no next run, the entry is shown as not active, with the
            // command that starts it.
            next = NextRunOfTimer(e.name).value_or(
                Said("not active; start it with: ", "未启用；启用：")
                + "systemctl --user enable --now " + e.name + ".timer");
        } else {
            // Without a manager, the next run is computed from the stored time and days and the
            // current time. A time that cannot be read shows "?".
            const auto time = ParseTimeOfDay(e.at);
            next = time ? NextRunAt(time->first, time->second,
                              ParseDays(e.days).value_or(std::vector<int> {}), std::time(nullptr))
                    + Said(" (no systemd user manager: only if its crontab line is "
                           "installed)",
                        "（没有 systemd 用户管理器：仅当已加入其 crontab 行）")
                        : std::string("?");
        }
        // Its runs end at once, each with a line in no log: say so where it is seen.
        const bool gone = !fs::is_directory(e.folder, ec);
        // A folder also counts as gone when is_directory fails, since the error lands in ec and
        // the result is false.
        out << "\n"
            << e.name << (e.folder == here ? Say("  (this folder)", "  （本文件夹）") : "") << "\n"
            << Say("  folder:   ", "  文件夹：  ") << e.folder
            << (gone ? Say("  (no longer exists)", "  （已不存在）") : "") << "\n"
            << Say("  runs:     ", "  运行：    ") << e.runs << Say(", ", "，")
            << WhenText(e.days, e.at) << "\n"
            << Say("  next run: ", "  下次运行：") << next << "\n";
        // The crontab line matters only without a manager, so it is printed only then.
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
    // Remove takes no options, and exactly one positional: the name as list shows it.
    const Parsed<ScannedArgs> scan = ScanArguments(args, {});
    if (!scan)
        return UsageError(err, scan.Why());
    if (scan->positionals.size() != 1)
        return UsageError(
            err, Said("schedule remove takes one NAME", "schedule remove 需要一个名称"));
    std::string name = scan->positionals[0];
    const Expected<RemovedSchedule> removed = RemoveSchedule(name);
    if (!removed) {
        err << "tallyra-cli: " << removed.Why() << "\n";
        return kExitFailed;
    }
    // Only the printed name loses a .timer or .service ending; RemoveSchedule got the name as
    // typed.
    for (const char *suffix : {".timer", ".service"}) {
        if (name.ends_with(suffix))
            name.resize(name.size() - std::string_view(suffix).size());
    }
    out << Say("Removed ", "已删除 ") << name << "\n";
    // A non-empty crontab line is printed so the user can take it out of the crontab too.
    if (!removed->crontab.empty())
        out << Say("If you added its crontab line, remove it too (crontab -e):\n",
            "如果加入过它的 crontab 行，也请删除（crontab -e）：\n")
            << removed->crontab << "\n";
    return kExitOk;
}

} // namespace

const CommandInfo &ScheduleCommandInfo()
{
    return kSchedule;
}

int RunScheduleCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    // A missing first word becomes empty and falls through to the usage error at the end.
    const std::string what = args.empty() ? std::string() : args[0];
    // What follows `run` is the scheduled command's, --help included.
    const bool help
        = what == "help" || (what != "run" && std::ranges::any_of(args, [](const std::string &a) {
              return a == "--help" || a == "-h";
          }));
    // Help is shown for "help" as the first word, or for -h or --help anywhere unless the first
    // word is run. So "schedule add rank --help" shows this help, while "schedule run rank --help"
    // reaches the scheduled command.
    if (help) {
        out << HelpText(kSchedule);
        return kExitOk;
    }
    const std::vector<std::string> rest = args.empty()
        ? std::vector<std::string> {}
        : std::vector<std::string>(args.begin() + 1, args.end());
    if (what == "add")
        return Add(rest, out, err);
    // list takes no more words, so "list x" ends in the usage error.
    if (what == "list" && rest.empty())
        return List(out);
    if (what == "remove")
        return Remove(rest, out, err);
    if (what == "run") {
        if (rest.empty())
            return UsageError(
                err, Said("schedule run takes a command", "schedule run 需要一个命令"));
        // Exits with the status of the command it ran, as the status note tells.
        return RunScheduledCommand(rest, err);
    }
    return UsageError(err,
        Said("schedule takes add, list, remove or --help",
            "schedule 后面应为 add、list、remove 或 --help"));
}

} // namespace tallyra::cli
