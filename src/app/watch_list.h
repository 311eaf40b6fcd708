#pragma once

#include "web/text.h"

namespace tallyra {

class ListView;

// Writes every row of the list to the file (a temporary file renamed over it, so a failed
// write leaves the old content whole). False when it could not be written; the list is
// unchanged either way.
bool SaveWatchList(const ListView &list, const Text &fileName);

// Appends the rows stored in the file after the rows the list has. A missing or unreadable
// file adds nothing.
void LoadWatchList(ListView &list, const Text &fileName);

} // namespace tallyra
