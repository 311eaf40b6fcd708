#include "threads/thread_priority.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tallyra {

namespace {

// Nice steps below the thread that started the worker: about a third of its share when
// both want the processor.
constexpr int kWorkerNiceSteps = 5;
constexpr int kLowestNice = 19;

} // namespace

void LowerThisThreadPriority()
{
    // On Linux a thread id names one thread to setpriority, not the whole process.
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, thread);
    if (now == -1 && errno != 0)
        return;
    setpriority(PRIO_PROCESS, thread, std::min(kLowestNice, now + kWorkerNiceSteps));
}

} // namespace tallyra
