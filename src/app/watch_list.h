#pragma once

#include "web/text.h"

namespace tallyra {

class ListView;

// Writes every row of the list to the file (a temporary file renamed over it, so a failed
// write leaves the old content whole). False when it could not be written; the list is
// unchanged either way. The first failure per file in a session is shown in a message box.
// A file that holds a zero byte or a byte-order mark is never rewritten.
bool SaveWatchList(const ListView &list, const Text &fileName);

// Appends the rows stored in the file after the rows the list has. A missing or unreadable
// file adds nothing. A file that a save could not rewrite without losing rows (a zero
// byte, a byte-order mark) shows what can be read, is marked never to be written, and a
// message says why.
void LoadWatchList(ListView &list, const Text &fileName);

} // namespace tallyra
