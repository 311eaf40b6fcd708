/*
 * Holds the rows a watch-list view shows, each paired with a key that stays with its row while the
 * list is reloaded, along with the edits and results not yet saved. Add, AddWithNewId, RemoveRows
 * and Clear change the shown rows and queue a change at once; rows with results to send are
 * tracked by key in m_results. A save takes three steps: TakeSave copies what it needs into a job,
 * RunWatchListSave works from that job alone and does the file work, and TakeIn folds the outcome
 * back, dropping what was saved and giving the rows to show. Refreshed matches rows the same way
 * for a file another program changed.
 */
#include "store/watch_list_document.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace tallyra {
namespace {

std::string RefKey(const WatchRowRef &ref)
{
    // The zero-byte separators keep the parts apart: id "ab" with keyword "c" gives a different
    // key from id "a" with keyword "bc".
    return ref.id + '\0' + ref.keyword + '\0' + ref.address + '\0' + std::to_string(ref.occurrence);
}

std::vector<WatchRow> CellsOf(const std::vector<KeyedRow> &rows)
{
    std::vector<WatchRow> cells;
    cells.reserve(rows.size());
    for (const KeyedRow &row : rows)
        cells.push_back(row.second);
    return cells;
}

// `rows` as the document is to show them, each keeping the key of the shown row it stands
// for, so that a ranking run and a view's selection follow it; nothing when that is what it
// shows. Rows in `keepResults` keep the result cells they show: their run has not finished
// them yet, or finished them after the save began. So do rows whose rank reads
// `unfinishedRank` (when not empty): a run is searching them.
std::optional<std::vector<KeyedRow>> RowsToShow(const std::vector<KeyedRow> &shown,
    const std::vector<WatchRow> &rows, const std::set<RowKey> &keepResults,
    const Text &unfinishedRank, size_t columns)
{
    // Occurrences are counted separately in the shown rows and in the new rows, so the second of
    // two equal rows matches the second, not the first.
    const std::vector<WatchRowRef> shownRefs = RefsOfRows(CellsOf(shown));
    std::unordered_map<std::string, size_t> shownAt;
    shownAt.reserve(shown.size());
    for (size_t i = 0; i < shownRefs.size(); ++i)
        shownAt.emplace(RefKey(shownRefs[i]), i);

    const std::vector<WatchRowRef> refs = RefsOfRows(rows);
    std::vector<KeyedRow> next;
    next.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // A row with no shown counterpart keeps key 0, which ReplaceRows turns into a fresh key.
        KeyedRow row {0, rows[i]};
        row.second.resize(columns);
        if (const auto at = shownAt.find(RefKey(refs[i])); at != shownAt.end()) {
            const KeyedRow &was = shown[at->second];
            row.first = was.first;
            // A shown row whose rank equals the marker is still being searched; an empty marker
            // never matches.
            const bool searched = !unfinishedRank.empty()
                && was.second.size() > static_cast<size_t>(ColumnRank)
                && was.second[ColumnRank] == unfinishedRank;
            if (searched || keepResults.contains(was.first)) {
                for (int c : {ColumnRank, ColumnLastRank, ColumnRankBefore}) {
                    const auto column = static_cast<size_t>(c);
                    if (column < columns && column < was.second.size())
                        row.second[column] = was.second[column];
                }
            }
        }
        next.push_back(std::move(row));
    }
    if (next == shown)
        return std::nullopt;
    return next;
}

// The job's row changes, then the results of its rows that are done; rows still being
// searched go to `unfinished`.
WatchListChanges WithResults(const WatchListSaveJob &job, std::set<RowKey> &unfinished)
{
    WatchListChanges changes = job.changes;
    // With no rows' results to send, only the row changes go.
    if (job.sent.empty())
        return changes;
    // The references come from the shown rows, which already include the job's own adds and
    // removals, so the results are queued after those changes and find their rows once the changes
    // are replayed.
    const std::vector<WatchRowRef> refs = RefsOfRows(CellsOf(job.shown));
    for (size_t row = 0; row < job.shown.size(); ++row) {
        const auto &[key, cells] = job.shown[row];
        // A row with fewer cells than the result columns sends nothing.
        if (!job.sent.contains(key) || cells.size() <= ColumnRankBefore)
            continue;
        if (!job.unfinishedRank.empty() && cells[ColumnRank] == job.unfinishedRank) {
            unfinished.insert(key);
            continue;
        }
        changes.ResultsSet(
            refs[row], cells[ColumnRank], cells[ColumnLastRank], cells[ColumnRankBefore]);
    }
    return changes;
}

} // namespace

WatchListSaveDone RunWatchListSave(
    const Text &fileName, const WatchListSaveJob &job, std::chrono::milliseconds lockWait)
{
    WatchListSaveDone done;
    done.rowChangesTaken = job.rowChangesTaken;
    done.sent = job.sent;
    done.revision = job.revision;
    done.unfinishedRank = job.unfinishedRank;
    // WithResults runs before the save and fills done.unfinished, which RowsToShow then uses to
    // keep those rows' shown cells.
    done.outcome = TrySaveWatchListChanges(fileName, WithResults(job, done.unfinished), lockWait);
    // Rows to show are worked out only after a save that succeeded; TakeIn uses them when nothing
    // changed meanwhile.
    if (done.outcome.result && done.outcome.trouble == WatchListTrouble::None)
        done.show = RowsToShow(
            job.shown, done.outcome.saved.rows, done.unfinished, job.unfinishedRank, job.columns);
    return done;
}

WatchListDocument::WatchListDocument(size_t columns)
    : m_columns(columns)
{ }

std::vector<WatchRow> WatchListDocument::Cells() const
{
    return CellsOf(m_rows);
}

const Text &WatchListDocument::Cell(size_t row, size_t column) const
{
    static const Text empty;
    // A position out of range reads as empty rather than failing.
    if (row >= m_rows.size() || column >= m_columns)
        return empty;
    return m_rows[row].second[column];
}

RowKey WatchListDocument::KeyOf(size_t row) const
{
    return row < m_rows.size() ? m_rows[row].first : 0;
}

std::optional<size_t> WatchListDocument::RowOf(RowKey key) const
{
    const auto byKey = [](const KeyedRow &r, RowKey k) { return r.first < k; };
    // Binary search by key while keys ascend, a linear scan otherwise. Example: with keys 3, 5, 9,
    // key 5 is at index 1; key 6 lands on 9, which does not match, so nullopt.
    const auto it = m_keysAscend ? std::lower_bound(m_rows.begin(), m_rows.end(), key, byKey)
                                 : std::find_if(m_rows.begin(), m_rows.end(),
                                     [key](const KeyedRow &r) { return r.first == key; });
    if (it == m_rows.end() || it->first != key)
        return std::nullopt;
    return static_cast<size_t>(it - m_rows.begin());
}

size_t WatchListDocument::AppendRows(std::vector<WatchRow> rows)
{
    // New rows take keys from m_nextKey, one each; the returned index is that of the first new
    // row, the current size when none are given.
    const size_t first = m_rows.size();
    m_rows.reserve(m_rows.size() + rows.size());
    for (WatchRow &cells : rows) {
        // Padded to m_columns, so Cell can read any column below m_columns.
        cells.resize(m_columns);
        m_rows.emplace_back(m_nextKey++, std::move(cells));
    }
    RowsChanged();
    return first;
}

bool WatchListDocument::SetCell(size_t row, size_t column, const Text &text)
{
    if (row >= m_rows.size() || column >= m_columns)
        return false;
    m_rows[row].second[column] = text;
    RowsChanged();
    return true;
}

void WatchListDocument::EraseRow(size_t row)
{
    if (row >= m_rows.size())
        return;
    // Only the shown rows change: no removal is queued and m_results keeps the row's key.
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(row));
    RowsChanged();
}

void WatchListDocument::EraseAllRows()
{
    m_rows.clear();
    // An empty list ascends, so RowOf may binary search again.
    m_keysAscend = true;
    RowsChanged();
}

void WatchListDocument::ReplaceRows(std::vector<KeyedRow> rows)
{
    m_rows.clear();
    m_rows.reserve(rows.size());
    for (auto &[key, cells] : rows) {
        cells.resize(m_columns);
        // Key 0 marks a row new to the view; it gets a fresh key.
        const RowKey given = key != 0 ? key : m_nextKey++;
        // A key below its predecessor switches RowOf to a linear scan; only EraseAllRows sets the
        // flag back.
        if (!m_rows.empty() && given < m_rows.back().first)
            m_keysAscend = false;
        m_rows.emplace_back(given, std::move(cells));
    }
    RowsChanged();
}

void WatchListDocument::Loaded(const Bytes &fileBytes)
{
    Loaded(fileBytes, ParseWatchList(fileBytes));
}

void WatchListDocument::Loaded(const Bytes &fileBytes, std::vector<WatchRow> rows)
{
    // Rows go after any already shown, and the bytes are kept so that Refreshed can tell an
    // unchanged file.
    AppendRows(std::move(rows));
    m_fileBytes = fileBytes;
}

std::optional<std::vector<KeyedRow>> WatchListDocument::Refreshed(const Bytes &fileBytes)
{
    // The same bytes as last loaded or saved leave nothing to do.
    if (fileBytes == m_fileBytes)
        return std::nullopt;
    m_fileBytes = fileBytes;
    // Unsaved changes are replayed on the file's rows, and rows with pending results keep their
    // shown cells; the rows are returned, not put in place.
    return RowsToShow(
        m_rows, m_changes.ApplyTo(ParseWatchList(fileBytes)), m_results, Text(), m_columns);
}

void WatchListDocument::Add(WatchRow row)
{
    // The queued row has the file's column count; AppendRows pads the shown copy to the view's.
    row.resize(kWatchListColumns);
    m_changes.Added(row);
    AppendRows({std::move(row)});
}

void WatchListDocument::AddWithNewId(Text keyword, Text address)
{
    WatchRow row(kWatchListColumns);
    // This id is counted from the shown rows; the save works the id out again from the file as it
    // is then.
    row[ColumnId] = NewWatchRowId(m_rows.size());
    row[ColumnKeyword] = keyword;
    row[ColumnAddress] = address;
    m_changes.AddedWithNewId(std::move(keyword), std::move(address));
    AppendRows({std::move(row)});
}

void WatchListDocument::Remove(size_t row)
{
    RemoveRows({row});
}

void WatchListDocument::RemoveRows(const std::vector<size_t> &rows)
{
    // References are taken from all rows before any is dropped, since Removed counts occurrences
    // in the list as it was.
    const std::vector<WatchRowRef> refs = RefsOfRows(Cells());
    std::vector<WatchRowRef> doomed;
    std::vector<bool> drop(m_rows.size(), false);
    for (const size_t row : rows) {
        // Indices out of range and repeats are skipped. Example: indices 2, 2, 7 with five rows
        // remove row 2 once.
        if (row < m_rows.size() && !drop[row]) {
            drop[row] = true;
            doomed.push_back(refs[row]);
        }
    }
    if (doomed.empty())
        return;
    m_changes.Removed(std::move(doomed));
    std::vector<KeyedRow> kept;
    kept.reserve(m_rows.size());
    for (size_t r = 0; r < m_rows.size(); ++r) {
        // A removed row's pending results are dropped, so no save sends them.
        if (drop[r])
            m_results.erase(m_rows[r].first);
        else
            kept.push_back(std::move(m_rows[r]));
    }
    m_rows = std::move(kept);
    RowsChanged();
}

void WatchListDocument::Clear()
{
    // Every shown row's removal is queued; rows another program added meanwhile stay in the file.
    m_changes.Removed(RefsOfRows(Cells()));
    m_results.clear();
    EraseAllRows();
}

WatchListSaveJob WatchListDocument::TakeSave(const Text &unfinishedRank) const
{
    WatchListSaveJob job;
    job.shown = m_rows;
    job.changes = m_changes;
    // This count lets TakeIn drop exactly the changes this job carried and keep those queued
    // afterwards.
    job.rowChangesTaken = m_changes.Count();
    job.revision = m_revision;
    job.columns = m_columns;
    // The rows whose results go with this save.
    job.sent = m_results;
    job.unfinishedRank = unfinishedRank;
    return job;
}

std::optional<std::vector<KeyedRow>> WatchListDocument::TakeIn(WatchListSaveDone done)
{
    // On failure nothing is dropped, so the next save sends the same changes and results again.
    if (!done.outcome.result || done.outcome.trouble != WatchListTrouble::None)
        return std::nullopt;
    m_changes.DropFirst(done.rowChangesTaken);
    std::set<RowKey> waiting = std::move(done.unfinished);
    // Example: sent 1 and 2, unfinished 2, m_results now 1, 2 and 3: the rows still waiting become
    // 2 and 3.
    for (const RowKey key : m_results) {
        if (!done.sent.contains(key))
            waiting.insert(key);
    }
    m_results = std::move(waiting);
    // The saved bytes become the last ones seen, so a Refreshed reading them back does nothing.
    m_fileBytes = std::move(done.outcome.saved.bytes);
    // Edits or results came after the save began: what to show is worked out from the rows
    // shown now, with the edits not yet saved on top.
    if (done.revision != m_revision || !m_changes.Empty())
        return RowsToShow(m_rows, m_changes.ApplyTo(done.outcome.saved.rows), m_results,
            done.unfinishedRank, m_columns);
    // Nothing changed since TakeSave, so the rows worked out during the save stand.
    return std::move(done.show);
}

} // namespace tallyra
