#pragma once

#include "store/watch_list_file.h"
#include "web/text.h"

namespace tallyra {

class ListView;

// Another program (tallyra-cli, a second window) may write the same file. So the list
// remembers its own changes since it last matched the file (ListView::changeLog), and a
// save replays them on the file as it is at that moment, under the list's save lock: rows
// added, rows removed, and the result cells of rows a ranking run finished. The list then
// shows what was written, keeping its selection.

// False when the file could not be read or written; the list keeps its changes then, and
// the next save tries them again.
bool SaveWatchList(ListView &list, const Text &fileName);

// Appends the rows stored in the file after the rows the list has. A missing or unreadable
// file adds nothing.
void LoadWatchList(ListView &list, const Text &fileName);

// Shows the file as it is now when it differs from what the list last matched, with the
// list's unsaved changes on top.
void RefreshWatchList(ListView &list, const Text &fileName);

// The edits of the list commands, remembered for the next save.
void AddRowToWatchList(ListView &list, WatchRow row);
void DeleteWatchListRow(ListView &list, int row); // -1 deletes nothing
void ClearWatchListRows(ListView &list);

} // namespace tallyra
