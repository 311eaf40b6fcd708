#pragma once

#include "schedule/schedule_job.h"
#include "schedule/unit_files.h"
#include "store/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tallyra {

// The log a scheduled run appends its output to, in its folder.
inline constexpr const char *kScheduleLogName = "tallyra-cli.log";

// A schedule written by WriteSchedule.
struct WrittenSchedule
{
    std::string name;
    std::filesystem::path service;
    std::filesystem::path timer;
    bool replaced = false; // the folder's schedule of the same check was there before
    bool enabled = false; // a user manager runs and took the timer
    std::string crontab; // the equivalent crontab line, for when none runs
    bool lingering = true; // the timer also runs while the user is logged out
};

// Names the job (job.folder, job.check, the program and the times set), writes its unit
// files, replacing the schedule of the same folder and check, and where a systemd user
// manager runs, enables and (re)starts its timer. Fails, in the user's language, when the
// folder or program cannot go into a unit file, the name belongs to another folder's
// schedule, a file cannot be written or systemctl fails. Every front end adds schedules
// through this, so they are the same files.
Expected<WrittenSchedule> WriteSchedule(Job job);

// Every schedule that WriteSchedule (or an earlier version) wrote, by name.
std::vector<ScheduleEntry> AllSchedules();

// The schedule of that folder and check, if there is one.
std::optional<ScheduleEntry> ScheduleOf(
    const std::string &folder, const std::vector<std::string> &check);

struct RemovedSchedule
{
    bool managerRan = false;
    std::string crontab; // to remove by hand when no manager ran
};

// Stops and removes the schedule of that name ("tallyra-..."; ".timer" may follow).
Expected<RemovedSchedule> RemoveSchedule(std::string name);

// The next run as the user manager tells it ("Mon 2026-12-14 07:30:00 CST"); nothing when
// no manager runs or the timer is not active.
std::optional<std::string> NextRunOfTimer(const std::string &name);

// The next local time the schedule's days and time come round, from `nowSeconds`:
// "2026-12-14 07:30".
std::string NextRunAt(int hour, int minute, const std::vector<int> &weekdays, long long nowSeconds);

// The last finished run of the command `runs` ("tallyra-cli rank paipai ...") in the folder's
// log: its end line, "=== 2026-12-13 07:30:41 ended, exit status 0: ... ===", and whether
// it ended well (status 0).
struct LastRun
{
    std::string endLine;
    bool ok = false;
};
std::optional<LastRun> LastRunOf(const std::string &folder, const std::string &runs);

} // namespace tallyra
