#pragma once

#include "store/result.h"
#include "store/watch_list_file.h"
#include "text/text.h"

#include <functional>

namespace tallyra {

class ListView;
class UiPoster;

// Another program (tallyra-cli, a second window) may write the same file. So the list
// remembers its own changes since it last matched the file (ListView::changeLog), and a
// save replays them on the file as it is at that moment, under the list's save lock: rows
// added, rows removed, and the result cells of rows a ranking run finished. The list then
// shows what was written, keeping its selection.

// Fails, saying why, when the file could not be read or written; the list keeps its changes
// then, and the next save tries them again. The first failure per file in a session is
// shown in a message box. A file that holds a zero byte or a byte-order mark is never
// rewritten.
[[nodiscard]] Result SaveWatchList(ListView &list, const Text &fileName);

// The same save with the file's read and write on a worker thread, so that the UI thread
// does not wait for a large list: the changes are taken now, and once the file is written
// a call posted through `poster` shows what was written and calls `done` with the result.
// Until then every other save, load, refresh or edit of the list first waits for this one
// and takes its outcome in (FinishWatchListSave), so nothing is written twice or lost.
// `done` may be empty.
void SaveWatchListInBackground(ListView &list, const Text &fileName, const UiPoster &poster,
    std::function<void(const Result &)> done);

// True while the list's save on a worker has not been taken in.
bool WatchListSavePending(ListView &list);

// Waits for the list's save on a worker, if any, and takes its outcome in as above.
void FinishWatchListSave(ListView &list);

// Waits until the list's save on a worker, if any, has written the file; its outcome is
// taken in later. For a window that is closing.
void WaitForWatchListSave(ListView &list);

// For a window that is closing: takes in the list's save on a worker, if any, then saves
// what is still unsaved (rows added or removed, results of rows a run finished) at once.
// A failure is written to standard error, not shown in a box.
Result SaveWatchListAtClose(ListView &list, const Text &fileName);

// Appends the rows stored in the file after the rows the list has. A missing or unreadable
// file adds nothing. A file that a save could not rewrite without losing rows (a zero
// byte, a byte-order mark) shows what can be read, is marked never to be written, and a
// message says why.
void LoadWatchList(ListView &list, const Text &fileName);

// Shows the file as it is now when it differs from what the list last matched, with the
// list's unsaved changes on top.
void RefreshWatchList(ListView &list, const Text &fileName);

// The edits of the list commands, remembered for the next save.
void AddRowToWatchList(ListView &list, WatchRow row);
void DeleteWatchListRow(ListView &list, int row); // -1 deletes nothing
void ClearWatchListRows(ListView &list);

} // namespace tallyra
