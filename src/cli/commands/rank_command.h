#pragma once

#include "cli/commands/rank_options.h"
#include "cli/output/cli_output.h"
#include "config/config.h"
#include "history/alerts.h"
#include "store/list_lock.h"
#include "store/watch_list_changes.h"
#include "threads/call_queue.h"

#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

namespace tallyra::cli {

// `tallyra-cli rank`: one ranking run over a watch-list file of the current directory,
// with this thread as the run's front-end thread.
class RankCommand
{
public:
    struct Settings
    {
        bool progressBar = false; // draw progress on `err`
        bool csvHeader = true;
    };

    RankCommand(RankOptions options, Config config, std::ostream &out, std::ostream &err,
        Settings settings);
    RankCommand(const RankCommand &) = delete;
    RankCommand &operator=(const RankCommand &) = delete;

    // Runs the list and saves it; the exit status.
    int Run();

    // From any thread (a signal watcher): gives up fetches in flight and quits the run's
    // loop; Run() then abandons the run and returns 128 + signal without touching the file.
    // Ignored once saving has begun.
    void Interrupt(int signal);

private:
    // The list as read under the run's lock.
    struct ListRead
    {
        Text directory;
        Text fileName;
        WatchListTrouble trouble = WatchListTrouble::None;
        RankReport report;
    };
    // What ranking the rows left besides their results.
    struct RunResult
    {
        int interrupted = 0; // the signal, or 0
        bool anyRowUnchecked = false;
        bool alertsUndecided = false; // alerts were asked for and the history cannot be read
        std::vector<Alert> alerts; // in the order of the rows
    };

    // Takes the list's lock and reads the list; the exit status when the command ends there.
    std::optional<int> LockAndRead(ListLock &lock, ListRead &read);
    // --pages, else the count the window last used.
    Text PageCount(const Text &directory) const;
    // Ranks every row of the report, recording each in the history.
    RunResult RankRows(const Text &directory, RankReport &report);
    // The results (and alerts) in the chosen format on standard output.
    void Print(const RankReport &report, const std::vector<Alert> &alerts);

    const RankOptions m_options;
    const Config m_config;
    std::ostream &m_out;
    std::ostream &m_err;
    const Settings m_settings;

    CallQueue m_loop;
    std::mutex m_mutex;
    int m_interrupted = 0; // guarded by m_mutex
    bool m_saving = false; // guarded by m_mutex
};

// True when the descriptor is a regular file that already holds data, e.g. standard
// output appended to a results file with >>.
bool IsFileWithData(int fd);

} // namespace tallyra::cli
