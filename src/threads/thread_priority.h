#pragma once

namespace tallyra {

// Lets the calling worker thread give way to the front end's thread. Workers wait on the
// network most of the time and what they compute can wait a few milliseconds; a window that
// misses its frames is seen at once. Only this thread changes; nothing is reported when the
// system refuses.
void LowerThisThreadPriority();

} // namespace tallyra
