/*
 * Keeps one program's edits to a watch list as a queue of changes and replays them on the file as
 * it stands when it is saved. Rows are found again by their id, keyword and address plus an
 * occurrence count among rows sharing those three cells; ForEachOccurrence counts them in row
 * order both when references are made and when they are replayed, so the two agree.
 * TrySaveWatchListChanges takes the save lock, reads and checks the file, applies the queue
 * through ApplyTo and writes the result back while still holding the lock.
 */
#include "store/watch_list_changes.h"

#include "store/files.h"
#include "store/list_lock.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tallyra {
namespace {

// A row's identity and occurrence, viewing cells that outlive the lookup.
struct OccurrenceKey
{
    // These view cells owned elsewhere: the rows or references they come from must outlive any map
    // that holds the key.
    std::string_view id;
    std::string_view keyword;
    std::string_view address;
    int occurrence = 0;

    bool operator==(const OccurrenceKey &) const = default;
};

struct KeyHash
{
    size_t operator()(const OccurrenceKey &k) const
    {
        const std::hash<std::string_view> h;
        size_t seed = h(k.id);
        // Each further part's hash is mixed into the seed, so keys that differ in any of the four
        // members usually hash apart.
        for (const size_t part : {h(k.keyword), h(k.address), std::hash<int>()(k.occurrence)})
            seed ^= part + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
        return seed;
    }
};

const Text &Cell(const WatchRow &row, int column)
{
    // Columns past a short row's end read as empty, so such a row still has an identity to
    // compare.
    static const Text empty;
    return static_cast<size_t>(column) < row.size() ? row[static_cast<size_t>(column)] : empty;
}

OccurrenceKey KeyOf(const WatchRowRef &ref)
{
    return {ref.id, ref.keyword, ref.address, ref.occurrence};
}

// Calls `visit(index, key)` for each row, with the running count of its identity.
template <typename Visit> void ForEachOccurrence(const std::vector<WatchRow> &rows, Visit visit)
{
    std::unordered_map<OccurrenceKey, int, KeyHash> seen;
    seen.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        OccurrenceKey key {
            Cell(rows[i], ColumnId), Cell(rows[i], ColumnKeyword), Cell(rows[i], ColumnAddress), 0};
        // The map is looked up with occurrence still 0, so it counts every row sharing the three
        // cells; the count before the increment becomes this row's occurrence. Example: three rows
        // with equal id, keyword and address get 0, 1 and 2.
        key.occurrence = seen[key]++;
        visit(i, key);
    }
}

} // namespace

std::vector<WatchRowRef> RefsOfRows(const std::vector<WatchRow> &rows)
{
    std::vector<WatchRowRef> refs(rows.size());
    ForEachOccurrence(rows, [&refs](size_t index, const OccurrenceKey &key) {
        // Text copies the viewed cells, so the references stay valid after the rows change.
        refs[index]
            = WatchRowRef {Text(key.id), Text(key.keyword), Text(key.address), key.occurrence};
    });
    return refs;
}

void WatchListChanges::Added(WatchRow row)
{
    // Padded or cut to the file's column count, as it will be written.
    row.resize(kWatchListColumns);
    m_changes.push_back(Change {Change::Kind::Add, std::move(row), {}});
}

void WatchListChanges::AddedWithNewId(Text keyword, Text address)
{
    // The id cell stays empty here; ApplyTo fills it.
    WatchRow row(kWatchListColumns);
    row[ColumnKeyword] = std::move(keyword);
    row[ColumnAddress] = std::move(address);
    m_changes.push_back(Change {Change::Kind::AddWithNewId, std::move(row), {}});
}

void WatchListChanges::Removed(std::vector<WatchRowRef> rows)
{
    // An empty removal queues nothing.
    if (!rows.empty())
        m_changes.push_back(Change {Change::Kind::Remove, {}, std::move(rows)});
}

void WatchListChanges::ResultsSet(WatchRowRef row, Text rank, Text lastRank, Text rankBefore)
{
    // The row field carries the three cells in the order ApplyTo reads them: rank at 0, last rank
    // at 1, the rank before that at 2.
    m_changes.push_back(Change {Change::Kind::Results,
        {std::move(rank), std::move(lastRank), std::move(rankBefore)}, {std::move(row)}});
}

void WatchListChanges::DropFirst(size_t count)
{
    // A count above the queue's size empties it.
    m_changes.erase(m_changes.begin(),
        m_changes.begin() + static_cast<std::ptrdiff_t>(std::min(count, m_changes.size())));
}

std::vector<WatchRow> WatchListChanges::ApplyTo(std::vector<WatchRow> rows) const
{
    for (size_t i = 0; i < m_changes.size();) {
        const Change &change = m_changes[i];
        if (change.kind == Change::Kind::Add || change.kind == Change::Kind::AddWithNewId) {
            rows.push_back(change.row);
            // The id comes from the index the row takes among the rows found at save time, so rows
            // another program added meanwhile count.
            if (change.kind == Change::Kind::AddWithNewId)
                rows.back()[ColumnId] = NewWatchRowId(rows.size() - 1);
            ++i;
            continue;
        }
        if (change.kind == Change::Kind::Remove) {
            std::unordered_set<OccurrenceKey, KeyHash> doomed;
            for (const WatchRowRef &ref : change.refs)
                doomed.insert(KeyOf(ref));
            std::vector<bool> drop(rows.size(), false);
            // Occurrences are counted on the rows as they stand at this point in the replay. A
            // reference matching no row drops nothing, and each matched row is dropped once.
            ForEachOccurrence(rows, [&](size_t index, const OccurrenceKey &key) {
                drop[index] = doomed.contains(key);
            });
            std::vector<WatchRow> kept;
            kept.reserve(rows.size());
            for (size_t r = 0; r < rows.size(); ++r) {
                if (!drop[r])
                    kept.push_back(std::move(rows[r]));
            }
            rows = std::move(kept);
            ++i;
            continue;
        }
        // A run of result changes all refer to the same rows: one pass for all of them.
        size_t end = i;
        // The run ends at the first change that is not Results; it holds at least one, since only
        // a Results change gets this far.
        while (end < m_changes.size() && m_changes[end].kind == Change::Kind::Results)
            ++end;
        std::vector<std::pair<size_t, const WatchRow *>> found;
        // Usually nobody else touched the list: the rows stand where they stood, one for each
        // change. With no identity twice, matching cells settle which row is meant.
        bool inPlace = end - i == rows.size();
        // The fast path needs one change per row, in row order, each naming its own row's cells
        // with occurrence 0; any mismatch falls back to lookup by key.
        for (size_t r = 0; inPlace && r < rows.size(); ++r) {
            const WatchRowRef &ref = m_changes[i + r].refs.front();
            inPlace = ref.occurrence == 0 && Cell(rows[r], ColumnId) == ref.id
                && Cell(rows[r], ColumnKeyword) == ref.keyword
                && Cell(rows[r], ColumnAddress) == ref.address;
        }
        if (inPlace) {
            for (size_t r = 0; r < rows.size(); ++r)
                found.emplace_back(r, &m_changes[i + r].row);
        } else {
            std::unordered_map<OccurrenceKey, const WatchRow *, KeyHash> results;
            // When several changes name the same row, the later one's cells win.
            for (size_t c = i; c < end; ++c)
                results[KeyOf(m_changes[c].refs.front())] = &m_changes[c].row;
            // Cells are set only after the pass: the keys view the rows' identity cells.
            ForEachOccurrence(rows, [&](size_t index, const OccurrenceKey &key) {
                if (const auto at = results.find(key); at != results.end())
                    found.emplace_back(index, at->second);
            });
        }
        i = end;
        for (const auto &[index, cells] : found) {
            WatchRow &row = rows[index];
            // A short row is padded first so the three result columns exist.
            row.resize(kWatchListColumns);
            row[ColumnRank] = (*cells)[0];
            row[ColumnLastRank] = (*cells)[1];
            row[ColumnRankBefore] = (*cells)[2];
        }
    }
    return rows;
}

WatchListSaveOutcome TrySaveWatchListChanges(
    const Text &fileName, const WatchListChanges &changes, std::chrono::milliseconds lockWait)
{
    // The lock lives until this function returns, after the write; its destructor releases it.
    ListLock lock;
    // Never without the lock: a writer beside it would rename a stale copy over this save.
    if (Result locked = TakeSaveLock(lock, fileName, lockWait); !locked)
        return {std::move(locked), {}};
    // A missing file reads as an empty list, so the first save creates it; one that exists but
    // cannot be read fails.
    const std::optional<Bytes> now = ReadWholeFile(fileName);
    if (!now && FileExists(fileName))
        return {Result::Failure("the file cannot be read"), {}};
    // Rows after a zero byte, or a file in another encoding, would be lost by the rewrite.
    if (const WatchListTrouble trouble = now ? TroubleOf(*now) : WatchListTrouble::None;
        trouble != WatchListTrouble::None)
        return {Result::Failure("the file holds a zero byte or a byte-order mark, so a rewrite "
                                "would lose rows"),
            {}, trouble};
    WatchListSaveOutcome outcome;
    outcome.saved.rows = changes.ApplyTo(ParseWatchList(now.value_or(Bytes())));
    outcome.saved.bytes = FormatWatchList(outcome.saved.rows);
    outcome.result = WriteFileAtomically(fileName, outcome.saved.bytes, lock);
    // After a failed write the outcome carries no rows or bytes.
    if (!outcome.result)
        outcome.saved = {};
    return outcome;
}

std::optional<SavedWatchList> SaveWatchListChanges(
    const Text &fileName, const WatchListChanges &changes, std::chrono::milliseconds lockWait)
{
    WatchListSaveOutcome outcome = TrySaveWatchListChanges(fileName, changes, lockWait);
    // The failure's words and any trouble are dropped here; callers needing them use
    // TrySaveWatchListChanges.
    if (!outcome.result)
        return std::nullopt;
    return std::move(outcome.saved);
}

} // namespace tallyra
