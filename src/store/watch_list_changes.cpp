#include "store/watch_list_changes.h"

#include "store/files.h"
#include "store/list_lock.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tallyra {
namespace {

// Cells never hold a zero byte (the file's text ends at the first one), so it separates.
std::string IdentityKey(const Text &id, const Text &keyword, const Text &address)
{
    std::string key;
    key.reserve(id.size() + keyword.size() + address.size() + 2);
    key += id;
    key += '\0';
    key += keyword;
    key += '\0';
    key += address;
    return key;
}

std::string IdentityKey(const WatchRow &row)
{
    static const Text empty;
    const auto cell = [&row](int c) -> const Text & {
        return static_cast<size_t>(c) < row.size() ? row[static_cast<size_t>(c)] : empty;
    };
    return IdentityKey(cell(ColumnId), cell(ColumnKeyword), cell(ColumnAddress));
}

std::string IdentityKey(const WatchRowRef &ref)
{
    return IdentityKey(ref.id, ref.keyword, ref.address);
}

// Calls `visit(index, occurrence-key)` for each row, with the running count of its identity.
template <typename Visit> void ForEachOccurrence(const std::vector<WatchRow> &rows, Visit visit)
{
    std::unordered_map<std::string, int> seen;
    seen.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string key = IdentityKey(rows[i]);
        const int occurrence = seen[key]++;
        key += '\0';
        key += std::to_string(occurrence);
        visit(i, key);
    }
}

std::string OccurrenceKey(const WatchRowRef &ref)
{
    return IdentityKey(ref) + '\0' + std::to_string(ref.occurrence);
}

} // namespace

std::vector<WatchRowRef> RefsOfRows(const std::vector<WatchRow> &rows)
{
    std::vector<WatchRowRef> refs;
    refs.reserve(rows.size());
    std::unordered_map<std::string, int> seen;
    seen.reserve(rows.size());
    for (const WatchRow &row : rows) {
        WatchRowRef ref;
        ref.id = row.size() > ColumnId ? row[ColumnId] : Text();
        ref.keyword = row.size() > ColumnKeyword ? row[ColumnKeyword] : Text();
        ref.address = row.size() > ColumnAddress ? row[ColumnAddress] : Text();
        ref.occurrence = seen[IdentityKey(row)]++;
        refs.push_back(std::move(ref));
    }
    return refs;
}

void WatchListChanges::Added(WatchRow row)
{
    row.resize(kWatchListColumns);
    m_changes.push_back(Change {Change::Kind::Add, std::move(row), {}});
}

void WatchListChanges::Removed(std::vector<WatchRowRef> rows)
{
    if (!rows.empty())
        m_changes.push_back(Change {Change::Kind::Remove, {}, std::move(rows)});
}

void WatchListChanges::ResultsSet(WatchRowRef row, Text rank, Text lastRank, Text rankBefore)
{
    m_changes.push_back(Change {Change::Kind::Results,
        {std::move(rank), std::move(lastRank), std::move(rankBefore)}, {std::move(row)}});
}

std::vector<WatchRow> WatchListChanges::ApplyTo(std::vector<WatchRow> rows) const
{
    for (size_t i = 0; i < m_changes.size();) {
        const Change &change = m_changes[i];
        if (change.kind == Change::Kind::Add) {
            rows.push_back(change.row);
            ++i;
            continue;
        }
        if (change.kind == Change::Kind::Remove) {
            std::unordered_set<std::string> doomed;
            for (const WatchRowRef &ref : change.refs)
                doomed.insert(OccurrenceKey(ref));
            std::vector<bool> drop(rows.size(), false);
            ForEachOccurrence(rows,
                [&](size_t index, const std::string &key) { drop[index] = doomed.contains(key); });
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
        std::unordered_map<std::string, const WatchRow *> results;
        for (; i < m_changes.size() && m_changes[i].kind == Change::Kind::Results; ++i)
            results[OccurrenceKey(m_changes[i].refs.front())] = &m_changes[i].row;
        ForEachOccurrence(rows, [&](size_t index, const std::string &key) {
            const auto found = results.find(key);
            if (found == results.end())
                return;
            WatchRow &row = rows[index];
            row.resize(kWatchListColumns);
            row[ColumnRank] = (*found->second)[0];
            row[ColumnLastRank] = (*found->second)[1];
            row[ColumnRankBefore] = (*found->second)[2];
        });
    }
    return rows;
}

std::optional<SavedWatchList> SaveWatchListChanges(
    const Text &fileName, const WatchListChanges &changes, std::chrono::milliseconds lockWait)
{
    ListLock lock;
    // A save that hangs elsewhere does not cost this one its changes: after the wait it goes
    // ahead, still reading the file first.
    (void)lock.Take(fileName, ListLock::Part::Save, lockWait);
    const std::optional<Bytes> now = ReadWholeFile(fileName);
    if (!now && FileExists(fileName))
        return std::nullopt;
    SavedWatchList saved;
    saved.rows = changes.ApplyTo(ParseWatchList(now.value_or(Bytes())));
    saved.bytes = FormatWatchList(saved.rows);
    if (!WriteFileAtomically(fileName, saved.bytes))
        return std::nullopt;
    return saved;
}

} // namespace tallyra
