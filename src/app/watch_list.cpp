#include "app/watch_list.h"

#include "app/gbk_text.h"
#include "app/list_view.h"
#include "app/messages.h"
#include "ranking/rank_texts.h"
#include "store/files.h"
#include "store/watch_list_changes.h"

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace tallyra {
namespace {

// Per file and session, so a failing folder does not bring a box at every keystroke.
std::set<Text> &ReportedFailures()
{
    static std::set<Text> files;
    return files;
}

// Lists whose file would lose rows if it were rewritten, with the reason told once.
std::set<Text> &ProtectedFiles()
{
    static std::set<Text> files;
    return files;
}

Text TroubleMessage(const Text &fileName, WatchListTrouble trouble)
{
    const Text why = trouble == WatchListTrouble::ZeroByte
        ? GbkOf("含有零字节，零字节之后的内容读不出来")
        : GbkOf("带有 Unicode 字节顺序标记，不是本程序使用的 GBK 文本");
    return GbkOf("文件 ") + fileName + GbkOf(" ") + why
        + GbkOf("。为了不丢失其中的行，本程序不会改写这个文件，屏幕上的列表不会保存。");
}

void ProtectFile(const Text &fileName, WatchListTrouble trouble)
{
    if (ProtectedFiles().insert(fileName).second)
        ShowMessage(TroubleMessage(fileName, trouble));
}

std::string RefKey(const WatchRowRef &ref)
{
    return ref.id + '\0' + ref.keyword + '\0' + ref.address + '\0' + std::to_string(ref.occurrence);
}

// Shows `rows`, each keeping the key of the shown row it stands for, so that a ranking run
// and the selection follow it. Rows in `keepResults` keep the result cells they show:
// their run has not finished them yet.
void ShowRows(
    ListView &list, const std::vector<WatchRow> &rows, const std::set<RowKey> &keepResults)
{
    std::vector<KeyedRow> shown = list.KeyedRows();
    std::vector<WatchRow> shownCells;
    shownCells.reserve(shown.size());
    for (const KeyedRow &row : shown)
        shownCells.push_back(row.second);
    const std::vector<WatchRowRef> shownRefs = RefsOfRows(shownCells);
    std::unordered_map<std::string, size_t> shownAt;
    shownAt.reserve(shown.size());
    for (size_t i = 0; i < shownRefs.size(); ++i)
        shownAt.emplace(RefKey(shownRefs[i]), i);

    const std::vector<WatchRowRef> refs = RefsOfRows(rows);
    std::vector<KeyedRow> next;
    next.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        KeyedRow row {0, rows[i]};
        row.second.resize(static_cast<size_t>(list.ColumnCount()));
        if (const auto at = shownAt.find(RefKey(refs[i])); at != shownAt.end()) {
            const KeyedRow &was = shown[at->second];
            row.first = was.first;
            if (keepResults.contains(was.first)) {
                for (int c : {ColumnRank, ColumnLastRank, ColumnRankBefore})
                    row.second[static_cast<size_t>(c)] = was.second[static_cast<size_t>(c)];
            }
        }
        next.push_back(std::move(row));
    }
    if (next != shown)
        list.ReplaceRows(std::move(next));
}

} // namespace

Result SaveWatchList(ListView &list, const Text &fileName)
{
    const Result neverRewritten = Result::Failure(
        "the file holds a zero byte or a byte-order mark, so a rewrite would lose rows");
    if (ProtectedFiles().count(fileName) != 0)
        return neverRewritten;
    WatchListLog &log = list.ChangeLog();
    WatchListChanges changes = log.rows;
    // Result cells go in once their row is done; a row still being searched waits for the
    // save at the end of its run.
    std::set<RowKey> unfinished;
    if (!log.results.empty()) {
        const std::vector<WatchRow> shown = list.AllRows();
        const std::vector<WatchRowRef> refs = RefsOfRows(shown);
        for (const RowKey key : log.results) {
            const int row = list.RowOfKey(key);
            if (row < 0)
                continue;
            const WatchRow &cells = shown[static_cast<size_t>(row)];
            if (cells[ColumnRank] == kSearchingText) {
                unfinished.insert(key);
                continue;
            }
            changes.ResultsSet(refs[static_cast<size_t>(row)], cells[ColumnRank],
                cells[ColumnLastRank], cells[ColumnRankBefore]);
        }
    }
    WatchListSaveOutcome outcome = TrySaveWatchListChanges(fileName, changes);
    // The file may have been replaced since it was read; the save reads it once, under the lock.
    if (outcome.trouble != WatchListTrouble::None) {
        ProtectFile(fileName, outcome.trouble);
        return outcome.result;
    }
    if (!outcome.result) {
        if (ReportedFailures().insert(fileName).second)
            ShowMessage(GbkOf("无法保存文件 ") + fileName + GbkOf("，屏幕上的列表没有保存。"));
        return outcome.result;
    }
    log.rows.Clear();
    log.results = unfinished;
    log.fileBytes = std::move(outcome.saved.bytes);
    ShowRows(list, outcome.saved.rows, unfinished);
    return {};
}

void LoadWatchList(ListView &list, const Text &fileName)
{
    const std::optional<Bytes> bytes = ReadWholeFile(fileName);
    if (!bytes)
        return;
    list.AppendRows(ParseWatchList(*bytes));
    list.ChangeLog().fileBytes = *bytes;
    if (const WatchListTrouble trouble = TroubleOf(*bytes); trouble != WatchListTrouble::None)
        ProtectFile(fileName, trouble);
}

void RefreshWatchList(ListView &list, const Text &fileName)
{
    const std::optional<Bytes> bytes = ReadWholeFile(fileName);
    if (!bytes && FileExists(fileName))
        return;
    WatchListLog &log = list.ChangeLog();
    const Bytes now = bytes.value_or(Bytes());
    if (now == log.fileBytes)
        return;
    log.fileBytes = now;
    ShowRows(list, log.rows.ApplyTo(ParseWatchList(now)), log.results);
}

void AddRowToWatchList(ListView &list, WatchRow row)
{
    row.resize(kWatchListColumns);
    list.ChangeLog().rows.Added(row);
    list.AppendRows({std::move(row)});
}

void DeleteWatchListRow(ListView &list, int row)
{
    if (row < 0 || row >= list.RowCount()) {
        list.DeleteRow(row);
        return;
    }
    const std::vector<WatchRow> shown = list.AllRows();
    list.ChangeLog().rows.Removed({RefsOfRows(shown)[static_cast<size_t>(row)]});
    list.DeleteRow(row);
}

void ClearWatchListRows(ListView &list)
{
    list.ChangeLog().rows.Removed(RefsOfRows(list.AllRows()));
    list.DeleteAllRows();
}

} // namespace tallyra
