#pragma once

#include "text/text.h"

#include <chrono>
#include <functional>
#include <string>

namespace tallyra {

// An advisory lock on one watch-list file, taken by every program that writes the list.
//
// The lock lives in a file beside the list ("拍拍排名.txt.lock"), not on the list itself:
// every save renames a new file over the list, and a lock on the old file would not hold
// the new one. The lock file is removed when its last holder lets go; a holder that was
// killed leaves an unlocked file behind, which the next holder takes over and removes.
//
// Two independent parts: Run is held for a whole ranking run, so that two runs over one
// list never overlap; Save is held for one read-modify-write of the list, so that a save
// during another program's run waits milliseconds, not minutes.
class ListLock
{
public:
    enum class Part { Run, Save };
    enum class Result {
        Held, // this object holds the lock now
        Busy, // another holder kept it for the whole wait
        Unavailable, // no lock file can be made here (e.g. a read-only folder)
    };

    ListLock() = default;
    ~ListLock() { Release(); }
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;

    // Waits up to `wait` while another holder has that part; `giveUp` is asked between
    // tries and ends the wait early when it returns true.
    Result Take(const Text &gbkListFile, Part part, std::chrono::milliseconds wait,
        const std::function<bool()> &giveUp = {});
    bool Held() const { return m_fd >= 0; }
    void Release();

private:
    int m_fd = -1;
    Part m_part = Part::Run;
    std::string m_path;
};

// The lock file of a list, as a native path.
std::string ListLockPath(const Text &gbkListFile);

} // namespace tallyra
