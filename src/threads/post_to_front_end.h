#pragma once

#include <functional>

namespace tallyra {

// How the core's workers reach a front end: a function that queues a call onto the front
// end's thread (the window's poster, the command line's call queue, a test's loop) and
// returns at once, never waiting for that thread. Calls posted from one thread run in the
// order they were posted. The core makes every view call through it, so a front end only
// writes plain methods that run on its own thread.
using PostToFrontEnd = std::function<void(std::function<void()> call)>;

} // namespace tallyra
