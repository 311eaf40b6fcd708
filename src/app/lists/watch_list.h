#pragma once

#include "store/result.h"
#include "store/watch_list_file.h"
#include "text/text.h"

#include <functional>

namespace tallyra {

class ListView;
class UiPoster;

// Another program (tallyra-cli, a second window) may write the same file. So the list's
// document (TextTableModel::Document) remembers the list's own changes since it last matched
// the file, and a save replays them on the file as it is at that moment, under the list's
// save lock: rows added, rows removed, and the result cells of rows a ranking run finished.
// The list then shows what was written, keeping its selection.

// Fails, saying why, when the file could not be read or written; the list keeps its changes
// then, and the next save tries them again. The first failure per file in a session is
// shown in a message box. A file that holds a zero byte or a byte-order mark is never
// rewritten. Waits for a save on the worker first; for tests and benchmarks.
[[nodiscard]] Result SaveWatchList(ListView &list, const Text &fileName);

// The save the window makes: the changes are taken now, the file's read and write run on the
// list's worker thread, and a call posted through `poster` takes in what was written and
// calls `done` with the result. The UI thread never waits for it: edits made meanwhile stay
// logged for the next save, and a save asked for while one writes runs once that one is
// taken in (one save for any number of asks). `done` may be empty.
void SaveWatchListInBackground(ListView &list, const Text &fileName, const UiPoster &poster,
    std::function<void(const Result &)> done);

// True while a save of the list writes on the worker or waits to.
bool WatchListSavePending(ListView &list);

// Waits for the list's saves on the worker, the one writing and any asked for after it, and
// takes them in as their posted calls would. For tests and benchmarks, which read the file
// right after a click; `editsOnly` leaves alone a save that has a `done` to call (a ranking
// run's save at its end, which its run takes in).
void FinishWatchListSave(ListView &list, bool editsOnly = false);

// Waits until the save writing on the worker, if any, has written the file; it is taken in
// later. For benchmarks that time the UI thread's part alone.
void WaitForWatchListSave(ListView &list);

// For a window that is closing: stops the list's worker once its save is written, takes that
// save in, then saves what is still unsaved (rows added or removed, results of rows a run
// finished) at once. A failure is written to standard error, not shown in a box.
Result SaveWatchListAtClose(ListView &list, const Text &fileName);

// Appends the rows stored in the file after the rows the list has. A missing or unreadable
// file adds nothing. A file that a save could not rewrite without losing rows (a zero
// byte, a byte-order mark) shows what can be read, is marked never to be written, and a
// message says why.
void LoadWatchList(ListView &list, const Text &fileName);

// Shows the file as it is now when it differs from what the list last matched, with the
// list's unsaved changes on top. While a save writes, nothing: what it takes in is the file
// as that save found it.
void RefreshWatchList(ListView &list, const Text &fileName);

// The edits of the list commands, remembered for the next save.
void AddRowToWatchList(ListView &list, WatchRow row);
void DeleteWatchListRow(ListView &list, int row); // -1 deletes nothing
void ClearWatchListRows(ListView &list);

} // namespace tallyra
