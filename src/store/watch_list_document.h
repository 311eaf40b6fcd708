#pragma once

#include "store/result.h"
#include "store/watch_list_changes.h"
#include "store/watch_list_file.h"
#include "text/text.h"

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tallyra {

// Identifies a row for as long as it exists; never reused, so a late write for a row that
// was deleted in the meantime finds nothing instead of landing in another row.
using RowKey = std::uint64_t;

// A row's key (0: a new row) and its cells.
using KeyedRow = std::pair<RowKey, std::vector<Text>>;

// What a save needs of a document, taken at one moment; it runs on any thread. Taking it
// only copies: which results go in is worked out by the save, off the owner's thread.
struct WatchListSaveJob
{
    std::vector<KeyedRow> shown;
    WatchListChanges changes; // rows added and removed
    size_t rowChangesTaken = 0; // how many of the document's logged row changes it holds
    // Rows whose result cells a run wrote: they go in unless their rank reads
    // `unfinishedRank` (still being searched), whose results wait for a later save.
    std::set<RowKey> sent;
    Text unfinishedRank;
    std::uint64_t revision = 0; // the document's rows when it was taken
    size_t columns = 0;
};

// What a save did.
struct WatchListSaveDone
{
    WatchListSaveOutcome outcome;
    size_t rowChangesTaken = 0;
    std::set<RowKey> sent;
    std::set<RowKey> unfinished; // of `sent`, the rows whose results waited
    Text unfinishedRank;
    std::uint64_t revision = 0;
    // The rows to show when the document did not change meanwhile; nullopt when they are
    // what it shows.
    std::optional<std::vector<KeyedRow>> show;
};

// The file's read-modify-write under the list's save lock. Any thread.
WatchListSaveDone RunWatchListSave(const Text &fileName, const WatchListSaveJob &job,
    std::chrono::milliseconds lockWait = kSaveLockWait);

// A watch list as a program holds it: rows of GBK cells with keys that follow them, and what
// the program changed since the list last matched its file. Another program (tallyra-cli, a
// second window) may write the same file, so a save replays the changes on the file as it is
// then (RunWatchListSave) and the document shows what was written, each row keeping its key.
// Edits may go on while a save runs: they stay logged for the next one.
class WatchListDocument
{
public:
    explicit WatchListDocument(size_t columns = kWatchListColumns);

    size_t Columns() const { return m_columns; }
    size_t RowCount() const { return m_rows.size(); }
    const std::vector<KeyedRow> &Rows() const { return m_rows; }
    std::vector<WatchRow> Cells() const;
    // Empty for a row or column that does not exist.
    const Text &Cell(size_t row, size_t column) const;
    RowKey KeyOf(size_t row) const; // 0 for a row that does not exist
    std::optional<size_t> RowOf(RowKey key) const;

    // Rows as they are, not logged: a file read or a view's own rows. Yields the first index.
    size_t AppendRows(std::vector<WatchRow> rows);
    // False when the row or column does not exist. Not logged; see ResultsWritten.
    bool SetCell(size_t row, size_t column, const Text &text);
    void EraseRow(size_t row);
    void EraseAllRows();
    // Rows with the keys they had (or a fresh key for 0).
    void ReplaceRows(std::vector<KeyedRow> rows);

    // The file's rows appended to those shown, and its bytes remembered as matched.
    void Loaded(const Bytes &fileBytes);
    // The same with the rows ParseWatchList gave for them.
    void Loaded(const Bytes &fileBytes, std::vector<WatchRow> rows);
    // The file as it is now: the rows to show with the unsaved changes on top, nullopt when
    // it is what the document last matched or shows.
    std::optional<std::vector<KeyedRow>> Refreshed(const Bytes &fileBytes);
    const Bytes &MatchedBytes() const { return m_fileBytes; }

    // Edits remembered for the next save.
    void Add(WatchRow row);
    void AddWithNewId(Text keyword, Text address); // the id the save finds free then
    void Remove(size_t row); // a row that does not exist removes nothing
    void RemoveRows(const std::vector<size_t> &rows);
    void Clear();
    // A ranking run wrote the row's result cells; they go in once the row is no longer
    // `unfinishedRank`.
    void ResultsWritten(RowKey key) { m_results.insert(key); }

    bool Unsaved() const { return !m_changes.Empty() || !m_results.empty(); }

    // The save of what is unsaved now. A row whose rank reads `unfinishedRank` is still being
    // searched: its results wait for a later save.
    WatchListSaveJob TakeSave(const Text &unfinishedRank) const;
    // Takes in what a save did: on success the saved changes leave the log and the rows to
    // show (with edits and results that came meanwhile on top) are returned, nullopt when
    // they are what is shown. On failure the log keeps everything for the next save.
    std::optional<std::vector<KeyedRow>> TakeIn(WatchListSaveDone done);

private:
    void RowsChanged() { ++m_revision; }

    size_t m_columns;
    std::vector<KeyedRow> m_rows;
    RowKey m_nextKey = 1;
    bool m_keysAscend = true; // until rows kept their keys through a merge
    std::uint64_t m_revision = 0;
    WatchListChanges m_changes;
    std::set<RowKey> m_results;
    Bytes m_fileBytes;
};

} // namespace tallyra
