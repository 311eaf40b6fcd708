#include "app/lists/watch_list.h"

#include "app/lists/list_view.h"
#include "app/shell/gbk_text.h"
#include "app/shell/messages.h"
#include "app/shell/ui_poster.h"
#include "ranking/rank_texts.h"
#include "store/files.h"
#include "store/watch_list_changes.h"
#include "text/gbk.h"
#include "threads/thread_priority.h"

#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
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

// `rows` as the list is to show them, each keeping the key of the shown row it stands for,
// so that a ranking run and the selection follow it; nothing when that is what it shows.
// Rows in `keepResults` keep the result cells they show: their run has not finished them
// yet. Any thread: it works on a copy of the list's rows.
std::optional<std::vector<KeyedRow>> RowsToShow(const std::vector<KeyedRow> &shown,
    const std::vector<WatchRow> &rows, const std::set<RowKey> &keepResults, int columns)
{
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
        row.second.resize(static_cast<size_t>(columns));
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
    if (next == shown)
        return std::nullopt;
    return next;
}

void ShowRows(
    ListView &list, const std::vector<WatchRow> &rows, const std::set<RowKey> &keepResults)
{
    if (std::optional<std::vector<KeyedRow>> next
        = RowsToShow(list.KeyedRows(), rows, keepResults, list.ColumnCount()))
        list.ReplaceRows(std::move(*next));
}

// What a save needs of the list, taken on the UI thread.
struct SaveInput
{
    std::vector<KeyedRow> shown;
    WatchListChanges rows;
    std::set<RowKey> results;
    int columns = 0;
};

SaveInput TakeSaveInput(ListView &list)
{
    const WatchListLog &log = list.ChangeLog();
    return SaveInput {list.KeyedRows(), log.rows, log.results, list.ColumnCount()};
}

// What the UI thread takes in after a save.
struct SaveOutput
{
    WatchListSaveOutcome outcome;
    std::set<RowKey> sent; // rows whose results the save took
    std::set<RowKey> unfinished; // rows whose results wait for the save at the end of their run
    std::optional<std::vector<KeyedRow>> show; // the rows to show, when they differ
};

// The list's changes for a save. Result cells go in once their row is done; a row still
// being searched waits for the save at the end of its run.
WatchListChanges ChangesToSave(const SaveInput &input, std::set<RowKey> &unfinished)
{
    WatchListChanges changes = input.rows;
    if (input.results.empty())
        return changes;
    std::vector<WatchRow> shown;
    shown.reserve(input.shown.size());
    for (const KeyedRow &row : input.shown)
        shown.push_back(row.second);
    const std::vector<WatchRowRef> refs = RefsOfRows(shown);
    for (size_t row = 0; row < shown.size(); ++row) {
        const RowKey key = input.shown[row].first;
        if (!input.results.contains(key))
            continue;
        const WatchRow &cells = shown[row];
        if (cells[ColumnRank] == kSearchingText) {
            unfinished.insert(key);
            continue;
        }
        changes.ResultsSet(
            refs[row], cells[ColumnRank], cells[ColumnLastRank], cells[ColumnRankBefore]);
    }
    return changes;
}

// The file's read-modify-write and the rows to show afterwards. Any thread.
SaveOutput SaveListFile(const Text &fileName, const SaveInput &input)
{
    SaveOutput out;
    out.sent = input.results;
    const WatchListChanges changes = ChangesToSave(input, out.unfinished);
    out.outcome = TrySaveWatchListChanges(fileName, changes);
    if (out.outcome.result && out.outcome.trouble == WatchListTrouble::None)
        out.show = RowsToShow(input.shown, out.outcome.saved.rows, out.unfinished, input.columns);
    return out;
}

} // namespace

struct PendingWatchListSave
{
    Text fileName;
    std::function<void(const Result &)> done;
    SaveOutput output; // the worker's until it is joined
    std::thread worker;

    ~PendingWatchListSave()
    {
        if (worker.joinable())
            worker.join();
    }
};

namespace {

Result NeverRewritten()
{
    return Result::Failure(
        "the file holds a zero byte or a byte-order mark, so a rewrite would lose rows");
}

// How a save's failure reaches the user: a message box, or standard error for a window
// that is closing.
enum class Report { Box, StandardError };

// Takes in what a save of the list's changes did. Rows and their order did not change
// meanwhile (edits take a pending save in first), but a ranking run may have finished
// rows since the save took its snapshot: those keep their results, on screen and for the
// next save.
Result TakeInSave(ListView &list, const Text &fileName, SaveOutput output, Report report)
{
    WatchListSaveOutcome &outcome = output.outcome;
    // The file may have been replaced since it was read; the save reads it once, under the lock.
    if (outcome.trouble != WatchListTrouble::None) {
        if (report == Report::Box)
            ProtectFile(fileName, outcome.trouble);
        else
            ProtectedFiles().insert(fileName);
        return outcome.result;
    }
    if (!outcome.result) {
        if (report == Report::Box && ReportedFailures().insert(fileName).second)
            ShowMessage(GbkOf("无法保存文件 ") + fileName + GbkOf("，屏幕上的列表没有保存。"));
        return outcome.result;
    }
    WatchListLog &log = list.ChangeLog();
    log.rows.Clear();
    bool arrivedMeanwhile = false;
    std::set<RowKey> waiting = std::move(output.unfinished);
    for (const RowKey key : log.results) {
        if (!output.sent.contains(key)) {
            arrivedMeanwhile = true;
            waiting.insert(key);
        }
    }
    log.results = std::move(waiting);
    log.fileBytes = std::move(outcome.saved.bytes);
    // The rows shown changed since the snapshot: what to show is worked out again from them.
    if (arrivedMeanwhile)
        output.show
            = RowsToShow(list.KeyedRows(), outcome.saved.rows, log.results, list.ColumnCount());
    if (output.show)
        list.ReplaceRows(std::move(*output.show));
    return {};
}

} // namespace

Result SaveWatchList(ListView &list, const Text &fileName)
{
    FinishWatchListSave(list);
    if (ProtectedFiles().count(fileName) != 0)
        return NeverRewritten();
    return TakeInSave(list, fileName, SaveListFile(fileName, TakeSaveInput(list)), Report::Box);
}

void SaveWatchListInBackground(ListView &list, const Text &fileName, const UiPoster &poster,
    std::function<void(const Result &)> done)
{
    FinishWatchListSave(list);
    if (ProtectedFiles().count(fileName) != 0) {
        if (done)
            done(NeverRewritten());
        return;
    }
    auto pending = std::make_shared<PendingWatchListSave>();
    pending->fileName = fileName;
    pending->done = std::move(done);
    // The worker holds no reference to the save: only the list's log ends it, by joining.
    PendingWatchListSave *save = pending.get();
    const std::weak_ptr<PendingWatchListSave> weak = pending;
    pending->worker = std::thread([save, weak, &list, poster, input = TakeSaveInput(list)] {
        LowerThisThreadPriority();
        save->output = SaveListFile(save->fileName, input);
        poster.Post([weak, &list] {
            // Gone: a later call took the outcome in, or the list went with its log.
            const std::shared_ptr<PendingWatchListSave> still = weak.lock();
            if (still && list.ChangeLog().pendingSave == still)
                FinishWatchListSave(list);
        });
    });
    list.ChangeLog().pendingSave = std::move(pending);
}

bool WatchListSavePending(ListView &list)
{
    return list.ChangeLog().pendingSave != nullptr;
}

void FinishWatchListSave(ListView &list)
{
    std::shared_ptr<PendingWatchListSave> pending = std::move(list.ChangeLog().pendingSave);
    list.ChangeLog().pendingSave = nullptr;
    if (!pending)
        return;
    if (pending->worker.joinable()) // WaitForWatchListSave may have joined it
        pending->worker.join();
    const Result result
        = TakeInSave(list, pending->fileName, std::move(pending->output), Report::Box);
    if (pending->done)
        pending->done(result);
}

Result SaveWatchListAtClose(ListView &list, const Text &fileName)
{
    Result result;
    std::shared_ptr<PendingWatchListSave> pending = std::move(list.ChangeLog().pendingSave);
    list.ChangeLog().pendingSave = nullptr;
    if (pending) {
        if (pending->worker.joinable())
            pending->worker.join();
        result = TakeInSave(
            list, pending->fileName, std::move(pending->output), Report::StandardError);
    }
    const WatchListLog &log = list.ChangeLog();
    if ((!log.rows.Empty() || !log.results.empty()) && ProtectedFiles().count(fileName) == 0)
        result = TakeInSave(
            list, fileName, SaveListFile(fileName, TakeSaveInput(list)), Report::StandardError);
    if (!result)
        std::cerr << "tallyra: " << GbkToUtf8(fileName) << ": " << result.Why() << "\n";
    return result;
}

void WaitForWatchListSave(ListView &list)
{
    if (PendingWatchListSave *pending = list.ChangeLog().pendingSave.get();
        pending && pending->worker.joinable())
        pending->worker.join();
}

void LoadWatchList(ListView &list, const Text &fileName)
{
    FinishWatchListSave(list);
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
    FinishWatchListSave(list);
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
    FinishWatchListSave(list);
    row.resize(kWatchListColumns);
    list.ChangeLog().rows.Added(row);
    list.AppendRows({std::move(row)});
}

void DeleteWatchListRow(ListView &list, int row)
{
    FinishWatchListSave(list);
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
    FinishWatchListSave(list);
    list.ChangeLog().rows.Removed(RefsOfRows(list.AllRows()));
    list.DeleteAllRows();
}

} // namespace tallyra
