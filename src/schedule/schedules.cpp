/*
 * Keeps tallyra's schedules as systemd user units, a timer and a service per job, in the directory
 * UnitDirectory names. WriteSchedule names the job, takes over a timer an earlier version wrote
 * for it, refuses a name another schedule holds, writes both files and, when a user manager
 * answers, reloads, enables and restarts the timer. AllSchedules, ScheduleOf and RemoveSchedule
 * read timers back through ReadEntry. NextRunOfTimer asks the manager, NextRunAt works the next
 * run out from the clock, and LastRunOf reads the folder's log.
 */
#include "schedule/schedules.h"

#include "schedule/crontab_line.h"
#include "schedule/systemctl.h"
#include "store/files.h"
#include "text/user_language.h"

#include <algorithm>
#include <ctime>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tallyra {

namespace {

// Whether the user's units keep running after logout.
bool Lingering()
{
    // With no password entry for the user it answers true; otherwise it checks for a file named
    // after the user in systemd's linger directory.
    const passwd *user = ::getpwuid(::getuid());
    std::error_code ec;
    return user == nullptr || fs::exists(fs::path("/var/lib/systemd/linger") / user->pw_name, ec);
}

bool WellFormedName(const std::string &name)
{
    // With no slash or dot allowed, the name cannot reach outside the unit directory once
    // RemoveSchedule joins it to a path.
    return name.starts_with("tallyra-") && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

} // namespace

Expected<WrittenSchedule> WriteSchedule(Job job)
{
    using Written = Expected<WrittenSchedule>;
    // These checks come before the directory is created or anything is written, so a refused job
    // leaves no trace.
    if (job.folder.empty() || !FitsOneLine(job.folder))
        return Written::Failure(Said("this folder's path cannot go into a schedule (it is not "
                                     "UTF-8 or holds control characters): ",
                                    "此文件夹的路径无法写入计划（不是 UTF-8 或含控制字符）：")
            + job.folder);
    // systemd refuses an executable path with quotes, backslashes or $ in it.
    if (job.program.empty() || !FitsOneLine(job.program)
        || job.program.find_first_of("'\"\\$") != std::string::npos)
        return Written::Failure(
            Said("tallyra-cli's own path cannot be started by a timer (quotes, backslashes, $ or "
                 "control characters in it); install it elsewhere: ",
                "定时器无法启动 tallyra-cli 的路径（含引号、反斜杠、$ 或控制字符），请安装到别处：")
            + (job.program.empty() ? std::string("?") : job.program));
    const std::optional<fs::path> dir = UnitDirectory();
    if (!dir)
        return Written::Failure(Said("neither XDG_CONFIG_HOME nor HOME names a folder for the "
                                     "unit files",
            "XDG_CONFIG_HOME 和 HOME 都没有给出存放单元文件的文件夹"));
    std::error_code ec;
    fs::create_directories(*dir, ec);
    // A schedule of this folder and check keeps its name, an earlier version's too; a name
    // whose timer describes another schedule is never taken over.
    job.name = UnitName(job);
    std::optional<ScheduleEntry> existing = ReadEntry(*dir / (job.name + ".timer"));
    // Example: a timer that an earlier version wrote under the 8-digit name, with none under the
    // 16-digit one, keeps its name, so the rewrite replaces it rather than adding a second timer.
    if (!existing) {
        const std::string earlier = EarlierUnitName(job);
        const std::optional<ScheduleEntry> old = ReadEntry(*dir / (earlier + ".timer"));
        if (old && SameSchedule(*old, job)) {
            job.name = earlier;
            existing = old;
        }
    }
    // A timer under the name for another folder or check is left alone, and nothing at all is
    // written.
    if (existing && !SameSchedule(*existing, job))
        return Written::Failure(Said("the schedule name ", "计划名称 ") + job.name
            + Said(" belongs to another schedule, of ", " 已属于另一个计划，其文件夹为 ")
            + existing->folder + Said(" (", "（") + existing->runs
            + Said("); nothing was written. Remove that one first: tallyra-cli schedule remove ",
                "）；什么也没有写入。请先删除那个计划：tallyra-cli schedule remove ")
            + job.name);
    WrittenSchedule written;
    written.name = job.name;
    written.service = *dir / (job.name + ".service");
    written.timer = *dir / (job.name + ".timer");
    written.replaced = existing.has_value();
    written.crontab = CrontabLine(job);
    for (const auto &[file, text] :
        {std::pair {written.service, ServiceText(job)}, {written.timer, TimerText(job)}}) {
        if (const Result done = WriteUnitFile(file, text); !done)
            return Written::Failure(
                Said("could not write ", "无法写入 ") + file.string() + ": " + done.Why());
    }
    // With no manager, the files stay on disk unenabled, and the crontab line is what remains to
    // run them.
    if (!UserManagerRuns())
        return written;
    // daemon-reload comes first so the manager sees the new files before enable and restart act on
    // them; the first failing command ends the loop.
    for (const std::vector<std::string> &words : {std::vector<std::string> {"daemon-reload"},
             std::vector<std::string> {"enable", job.name + ".timer"},
             // A replaced timer takes its new time only when started again.
             std::vector<std::string> {"restart", job.name + ".timer"}}) {
        const ProgramResult r = Systemctl(words);
        if (!r.finished || r.status != 0)
            return Written::Failure("systemctl --user " + JoinShell(words)
                + Said(" failed: ", " 失败：") + Trimmed(r.output));
    }
    written.enabled = true;
    written.lingering = Lingering();
    return written;
}

std::vector<ScheduleEntry> AllSchedules()
{
    std::vector<ScheduleEntry> entries;
    const std::optional<fs::path> dir = UnitDirectory();
    if (!dir)
        return entries;
    std::error_code ec;
    // An unreadable directory sets ec and gives an empty range, so the list is then empty, not an
    // error.
    for (const fs::directory_entry &file : fs::directory_iterator(*dir, ec)) {
        const std::string name = file.path().filename().string();
        if (!name.starts_with("tallyra-") || !name.ends_with(".timer"))
            continue;
        if (const auto entry = ReadEntry(file.path()))
            entries.push_back(*entry);
    }
    std::ranges::sort(entries, {}, &ScheduleEntry::name);
    return entries;
}

std::optional<ScheduleEntry> ScheduleOf(
    const std::string &folder, const std::vector<std::string> &check)
{
    Job job;
    job.folder = folder;
    job.check = check;
    const std::optional<fs::path> dir = UnitDirectory();
    if (!dir)
        return std::nullopt;
    // The current name is tried first, then the earlier one; a timer under either counts only when
    // SameSchedule matches its folder and check.
    for (const std::string &name : {UnitName(job), EarlierUnitName(job)}) {
        const std::optional<ScheduleEntry> entry = ReadEntry(*dir / (name + ".timer"));
        if (entry && SameSchedule(*entry, job))
            return entry;
    }
    return std::nullopt;
}

Expected<RemovedSchedule> RemoveSchedule(std::string name)
{
    using Removed = Expected<RemovedSchedule>;
    const std::string given = name;
    // Example: "tallyra-links-x.timer" becomes "tallyra-links-x".
    for (const char *suffix : {".timer", ".service"}) {
        if (name.ends_with(suffix))
            name.resize(name.size() - std::string_view(suffix).size());
    }
    const std::optional<fs::path> dir = UnitDirectory();
    std::error_code ec;
    const fs::path timer = dir ? *dir / (name + ".timer") : fs::path();
    const fs::path service = dir ? *dir / (name + ".service") : fs::path();
    if (!WellFormedName(name) || !dir || (!fs::exists(timer, ec) && !fs::exists(service, ec)))
        return Removed::Failure(Said("no schedule named ", "没有名为 ") + given
            + Said(" (see tallyra-cli schedule list)", " 的计划（见 tallyra-cli schedule list）"));
    // Read before the files go, so its crontab line can still be handed back.
    const std::optional<ScheduleEntry> entry = ReadEntry(timer);
    RemovedSchedule removed;
    removed.managerRan = UserManagerRuns();
    std::string failures;
    if (removed.managerRan) {
        // A failure here is recorded, but the files are still removed.
        const ProgramResult r = Systemctl({"disable", "--now", name + ".timer"});
        if (!r.finished || r.status != 0)
            failures += "systemctl --user disable --now " + name + ".timer"
                + Said(" failed: ", " 失败：") + Trimmed(r.output);
    }
    for (const fs::path &file : {timer, service}) {
        // A file that is already gone sets no error, so a schedule with only one of its files
        // still goes.
        fs::remove(file, ec);
        if (ec)
            failures += (failures.empty() ? "" : "\n") + Said("could not remove ", "无法删除 ")
                + file.string() + ": " + ec.message();
    }
    if (removed.managerRan)
        Systemctl({"daemon-reload"});
    if (!failures.empty())
        return Removed::Failure(failures);
    // With no manager, nothing ran the timer, so the crontab line the user may have installed by
    // hand is returned for removal.
    if (!removed.managerRan && entry)
        removed.crontab = entry->crontab;
    return removed;
}

std::optional<std::string> NextRunOfTimer(const std::string &name)
{
    const ProgramResult r = Systemctl(
        {"show", "--property=NextElapseUSecRealtime", "--value", name + ".timer"}, 5000);
    const std::string next = r.finished && r.status == 0 ? Trimmed(r.output) : std::string();
    // systemd prints "n/a" for a timer with no next elapse.
    if (next.empty() || next == "n/a")
        return std::nullopt;
    return next;
}

std::string NextRunAt(int hour, int minute, const std::vector<int> &weekdays, long long nowSeconds)
{
    const auto now = static_cast<std::time_t>(nowSeconds);
    std::tm today {};
    ::localtime_r(&now, &today);
    // The first of the next eight days (today included) whose day is one of the schedule's
    // and whose time is still to come.
    for (int ahead = 0; ahead <= 7; ++ahead) {
        // Eight days, not seven: when today is the only scheduled day and its time has passed, the
        // next run is a week on. Example: on a Monday at 08:00, a Monday 07:30 schedule skips
        // ahead 0 (past) and 1 to 6 (other days) and answers ahead 7.
        std::tm day = today;
        day.tm_mday += ahead;
        day.tm_hour = hour;
        day.tm_min = minute;
        day.tm_sec = 0;
        // mktime carries a day past the month's end into the next month and, with tm_isdst -1,
        // works out daylight saving itself.
        day.tm_isdst = -1;
        const std::time_t at = std::mktime(&day);
        std::tm shown {};
        ::localtime_r(&at, &shown);
        // tm_wday counts Sunday as 0; the schedule's days run from Monday 1 to Sunday 7.
        const int isoDay = shown.tm_wday == 0 ? 7 : shown.tm_wday;
        if (at <= now
            || (!weekdays.empty() && std::ranges::find(weekdays, isoDay) == weekdays.end()))
            continue;
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &shown);
        return text;
    }
    return "?";
}

std::optional<LastRun> LastRunOf(const std::string &folder, const std::string &runs)
{
    const fs::path path = fs::path(folder) / kScheduleLogName;
    std::error_code ec;
    // Never a pipe or device: reading one could wait for ever.
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    const std::optional<Bytes> log = ReadWholeNativeFile(path.string());
    if (!log)
        return std::nullopt;
    std::optional<LastRun> last;
    bool ours = false;
    std::istringstream lines(*log);
    std::string line;
    // Every match overwrites last, so the end line of the latest run wins.
    while (std::getline(lines, line)) {
        if (!line.starts_with("=== ") || !line.ends_with(" ==="))
            continue;
        // A start line names the command; the end line after it says how it went.
        if (line.ends_with("started: " + runs + " ===")
            || line.ends_with("开始：" + runs + " ===")) {
            ours = true;
            continue;
        }
        for (const std::string_view key : {"exit status ", "退出状态 "}) {
            const size_t at = line.find(key);
            // An end line counts only after this command's start line, and ours is then cleared,
            // so another command's end line in the same log is not taken for it.
            if (ours && at != std::string::npos) {
                // The status must be 0 followed at once by a colon, ASCII or full-width: "exit
                // status 0: ..." is ok, while "exit status 10: ..." fails the 2-byte compare. The
                // full-width colon is 3 bytes in UTF-8, hence the 4.
                last = LastRun {line,
                    line.compare(at + key.size(), 2, "0:") == 0
                        || line.compare(at + key.size(), 4, "0：") == 0};
                ours = false;
            }
        }
    }
    return last;
}

} // namespace tallyra
