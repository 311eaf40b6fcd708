#include "app/lists/watch_list.h"

#include "app/lists/list_view.h"
#include "app/shell/gbk_text.h"
#include "app/shell/messages.h"
#include "app/shell/ui_poster.h"
#include "ranking/rank_texts.h"
#include "store/files.h"
#include "store/watch_list_document.h"
#include "text/gbk.h"
#include "threads/thread_priority.h"

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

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

Result NeverRewritten()
{
    return Result::Failure(
        "the file holds a zero byte or a byte-order mark, so a rewrite would lose rows");
}

bool Protected(const Text &fileName)
{
    return ProtectedFiles().count(fileName) != 0;
}

// How a save's failure reaches the user: a message box, or standard error for a window
// that is closing.
enum class Report { Box, StandardError };

// Takes in what a save of the list's changes did: the list shows what was written, with
// the edits and results that came while it wrote on top; a failed save leaves every change
// logged for the next one.
Result TakeInSave(ListView &list, const Text &fileName, WatchListSaveDone done, Report report)
{
    const WatchListSaveOutcome &outcome = done.outcome;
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
    if (std::optional<std::vector<KeyedRow>> show = list.Model().TakeIn(std::move(done)))
        list.ReplaceRows(std::move(*show));
    return {};
}

WatchListSaveDone SaveNow(const ListView &list, const Text &fileName)
{
    return RunWatchListSave(fileName, list.Model().Document().TakeSave(kSearchingText));
}

using SaveDone = std::function<void(const Result &)>;

} // namespace

// The list's save on the worker and the one asked for after it. All but the worker's hand-off
// belong to the UI thread. The worker lives as long as the list and writes one save at a
// time; the UI thread waits for it only when the list goes.
struct WatchListSaving
{
    explicit WatchListSaving(ListView &list, const UiPoster &poster)
        : list(list)
        , poster(poster)
    { }
    ~WatchListSaving() { StopWorker(); }
    WatchListSaving(const WatchListSaving &) = delete;
    WatchListSaving &operator=(const WatchListSaving &) = delete;

    // One save handed to the worker: what it took of the document, and what it did.
    struct SaveInFlight
    {
        Text fileName;
        WatchListSaveJob job;
        std::vector<SaveDone> done; // the UI thread's

        std::mutex mutex;
        std::condition_variable written;
        std::optional<WatchListSaveDone> outcome; // the worker's until `written`
    };

    void Start(const Text &fileName, std::vector<SaveDone> done);
    // The save writing now, once written. `next` starts the save asked for meanwhile.
    Result TakeInWriting(Report report, bool next);
    bool HasWritten(SaveInFlight &save);
    void WaitUntilWritten(SaveInFlight &save);
    // Lets the save being written end, then the worker; a save handed over but not begun
    // is left to the caller (its changes are still the document's).
    void StopWorker();
    void Work();

    ListView &list;
    UiPoster poster;
    std::weak_ptr<WatchListSaving> self;
    std::shared_ptr<SaveInFlight> writing;
    // Asked for while `writing` writes.
    bool again = false;
    Text againFileName;
    std::vector<SaveDone> againDone;

    std::mutex mutex;
    std::condition_variable wake;
    std::shared_ptr<SaveInFlight> handedOver; // the worker's next save
    bool stop = false;
    std::thread worker;
};

void WatchListSaving::Start(const Text &fileName, std::vector<SaveDone> done)
{
    if (Protected(fileName)) {
        for (const SaveDone &call : done) {
            if (call)
                call(NeverRewritten());
        }
        return;
    }
    auto save = std::make_shared<SaveInFlight>();
    save->fileName = fileName;
    save->job = list.Model().Document().TakeSave(kSearchingText);
    save->done = std::move(done);
    writing = save;
    {
        std::lock_guard lock(mutex);
        handedOver = std::move(save);
    }
    wake.notify_one();
    if (!worker.joinable())
        worker = std::thread([this] { Work(); });
}

void WatchListSaving::Work()
{
    LowerThisThreadPriority();
    for (;;) {
        std::shared_ptr<SaveInFlight> save;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stop || handedOver != nullptr; });
            if (stop)
                return;
            save = std::move(handedOver);
        }
        WatchListSaveDone done = RunWatchListSave(save->fileName, save->job);
        save->job = {}; // a large list's copy is freed here, not on the UI thread
        {
            std::lock_guard lock(save->mutex);
            save->outcome = std::move(done);
        }
        save->written.notify_all();
        poster.Post([weak = self, save] {
            // Gone: the list went, or a wait for the save took it in already.
            const std::shared_ptr<WatchListSaving> saving = weak.lock();
            if (saving && saving->writing == save)
                static_cast<void>(saving->TakeInWriting(Report::Box, true));
        });
    }
}

bool WatchListSaving::HasWritten(SaveInFlight &save)
{
    std::lock_guard lock(save.mutex);
    return save.outcome.has_value();
}

void WatchListSaving::WaitUntilWritten(SaveInFlight &save)
{
    std::unique_lock lock(save.mutex);
    save.written.wait(lock, [&save] { return save.outcome.has_value(); });
}

Result WatchListSaving::TakeInWriting(Report report, bool next)
{
    const std::shared_ptr<SaveInFlight> save = std::move(writing);
    writing = nullptr;
    WaitUntilWritten(*save);
    WatchListSaveDone done = std::move(*save->outcome);
    const std::set<RowKey> unfinished = done.unfinished;
    const Result result = TakeInSave(list, save->fileName, std::move(done), report);
    if (next) {
        // Rows still being searched when the save took its copy may have finished since;
        // their results must not wait for a save nobody asks for.
        const bool finishedSince
            = result.Ok() && std::any_of(unfinished.begin(), unfinished.end(), [this](RowKey key) {
                  const int row = list.RowOfKey(key);
                  return row >= 0 && list.CellText(row, ColumnRank) != kSearchingText;
              });
        if (again || finishedSince) {
            const Text fileName = again ? againFileName : save->fileName;
            std::vector<SaveDone> nextDone = std::move(againDone);
            again = false;
            againDone.clear();
            Start(fileName, std::move(nextDone));
        }
    }
    for (const SaveDone &call : save->done) {
        if (call)
            call(result);
    }
    return result;
}

void WatchListSaving::StopWorker()
{
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_one();
    if (worker.joinable())
        worker.join();
    std::lock_guard lock(mutex);
    stop = false;
    handedOver = nullptr;
}

namespace {

WatchListSaving &SavingOf(ListView &list, const UiPoster &poster)
{
    std::shared_ptr<WatchListSaving> &saving = list.Saving();
    if (!saving) {
        saving = std::make_shared<WatchListSaving>(list, poster);
        saving->self = saving;
    }
    return *saving;
}

} // namespace

Result SaveWatchList(ListView &list, const Text &fileName)
{
    FinishWatchListSave(list);
    if (Protected(fileName))
        return NeverRewritten();
    return TakeInSave(list, fileName, SaveNow(list, fileName), Report::Box);
}

void SaveWatchListInBackground(
    ListView &list, const Text &fileName, const UiPoster &poster, SaveDone done)
{
    WatchListSaving &saving = SavingOf(list, poster);
    if (saving.writing) {
        saving.again = true;
        saving.againFileName = fileName;
        saving.againDone.push_back(std::move(done));
        return;
    }
    std::vector<SaveDone> calls;
    calls.push_back(std::move(done));
    saving.Start(fileName, std::move(calls));
}

bool WatchListSavePending(ListView &list)
{
    return list.Saving() && list.Saving()->writing != nullptr;
}

void FinishWatchListSave(ListView &list, bool editsOnly)
{
    const std::shared_ptr<WatchListSaving> saving = list.Saving();
    if (!saving)
        return;
    const auto hasDone = [](const WatchListSaving::SaveInFlight &save) {
        return std::any_of(
            save.done.begin(), save.done.end(), [](const SaveDone &d) { return d != nullptr; });
    };
    while (saving->writing && !(editsOnly && hasDone(*saving->writing)))
        static_cast<void>(saving->TakeInWriting(Report::Box, true));
}

void WaitForWatchListSave(ListView &list)
{
    if (const std::shared_ptr<WatchListSaving> &saving = list.Saving(); saving && saving->writing)
        saving->WaitUntilWritten(*saving->writing);
}

Result SaveWatchListAtClose(ListView &list, const Text &fileName)
{
    Result result;
    if (const std::shared_ptr<WatchListSaving> saving = list.Saving()) {
        saving->StopWorker();
        if (saving->writing && saving->HasWritten(*saving->writing))
            result = saving->TakeInWriting(Report::StandardError, false);
        // A save handed over but not begun, and those asked for after it: what they would
        // have written is still unsaved, and is saved below.
        saving->writing = nullptr;
        saving->again = false;
        saving->againDone.clear();
    }
    if (list.Model().Document().Unsaved() && !Protected(fileName))
        result = TakeInSave(list, fileName, SaveNow(list, fileName), Report::StandardError);
    if (!result)
        std::cerr << "tallyra: " << GbkToUtf8(fileName) << ": " << result.Why() << "\n";
    return result;
}

void LoadWatchList(ListView &list, const Text &fileName)
{
    const std::optional<Bytes> bytes = ReadWholeFile(fileName);
    if (!bytes)
        return;
    list.Model().Loaded(*bytes);
    if (const WatchListTrouble trouble = TroubleOf(*bytes); trouble != WatchListTrouble::None)
        ProtectFile(fileName, trouble);
}

void RefreshWatchList(ListView &list, const Text &fileName)
{
    if (WatchListSavePending(list))
        return;
    const std::optional<Bytes> bytes = ReadWholeFile(fileName);
    if (!bytes && FileExists(fileName))
        return;
    if (std::optional<std::vector<KeyedRow>> show = list.Model().Refreshed(bytes.value_or(Bytes())))
        list.ReplaceRows(std::move(*show));
}

void AddRowToWatchList(ListView &list, WatchRow row)
{
    list.Model().LogAdd(std::move(row));
}

void DeleteWatchListRow(ListView &list, int row)
{
    list.Model().LogDelete(row);
    // Nothing stays selected after a delete, so a second click cannot take the next row too.
    list.clearSelection();
}

void ClearWatchListRows(ListView &list)
{
    list.Model().LogClear();
}

} // namespace tallyra
