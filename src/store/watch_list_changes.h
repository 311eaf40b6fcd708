#pragma once

#include "store/list_lock.h"
#include "store/result.h"
#include "store/watch_list_file.h"

#include <chrono>
#include <optional>
#include <vector>

namespace tallyra {

// A row as another program can find it again: its id, keyword and address (rows are never
// edited in place), and which of the rows with those three cells it is, counted from 0.
struct WatchRowRef
{
    Text id;
    Text keyword;
    Text address;
    int occurrence = 0;

    bool operator==(const WatchRowRef &) const = default;
};

// The references of all rows, in row order.
std::vector<WatchRowRef> RefsOfRows(const std::vector<WatchRow> &rows);

// What one program changed in a watch list since it last read the file. A save replays
// them on the file as it is then, so what other programs wrote meanwhile stays.
class WatchListChanges
{
public:
    void Added(WatchRow row);
    // A new row whose id the save gives it (NewWatchRowId of the rows it finds then), so
    // that rows added by another program meanwhile count.
    void AddedWithNewId(Text keyword, Text address);
    // Rows removed at once; each reference counts in the list as it was before.
    void Removed(std::vector<WatchRowRef> rows);
    // A ranking run's result cells (排名, 上次排名, 上上次排名) for a row.
    void ResultsSet(WatchRowRef row, Text rank, Text lastRank, Text rankBefore);

    bool Empty() const { return m_changes.empty(); }
    size_t Count() const { return m_changes.size(); }
    void Clear() { m_changes.clear(); }
    // The first `count` changes went into a save; those made meanwhile stay.
    void DropFirst(size_t count);

    // The rows with every change applied in order. A row that is gone takes no results and
    // is not removed twice.
    std::vector<WatchRow> ApplyTo(std::vector<WatchRow> rows) const;

private:
    struct Change
    {
        enum class Kind { Add, AddWithNewId, Remove, Results } kind;
        WatchRow row; // Add, AddWithNewId: the row; Results: the three result cells
        std::vector<WatchRowRef> refs; // Remove: the rows; Results: the one row
    };
    std::vector<Change> m_changes;
};

struct SavedWatchList
{
    std::vector<WatchRow> rows;
    Bytes bytes;
};

// What a save wrote, or why it wrote nothing.
struct WatchListSaveOutcome
{
    Result result;
    SavedWatchList saved; // empty unless result.Ok()
    WatchListTrouble trouble = WatchListTrouble::None; // why the file was left alone, if so
};

// One read-modify-write under the list's save lock: the file as it is now, `changes`
// applied, written back. Fails when the lock stays busy for `lockWait` or cannot be taken,
// when the file exists but cannot be read, holds what a rewrite would lose (a zero byte, a
// byte-order mark), or cannot be written; it keeps its content then.
[[nodiscard]] WatchListSaveOutcome TrySaveWatchListChanges(const Text &fileName,
    const WatchListChanges &changes, std::chrono::milliseconds lockWait = kSaveLockWait);

// The same for callers that need only whether it worked: nullopt on failure.
[[nodiscard]] std::optional<SavedWatchList> SaveWatchListChanges(const Text &fileName,
    const WatchListChanges &changes, std::chrono::milliseconds lockWait = kSaveLockWait);

} // namespace tallyra
