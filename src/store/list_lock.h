#pragma once

#include "store/result.h"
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
//
// The lock file gets the list's permissions, so whoever may write the list may lock it. A
// lock that cannot be taken (a lock file this user cannot open, a directory or a link in
// its place, a file system without locks) is never taken for free: nothing is written.
class ListLock
{
public:
    enum class Part { Run, Save };
    enum class State {
        Held, // this object holds the lock now
        Busy, // another holder kept it for the whole wait
        Unavailable, // the lock cannot be taken here at all; Trouble() says why
    };

    ListLock() = default;
    ~ListLock() { Release(); }
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;

    // Waits up to `wait` while another holder has that part; `giveUp` is asked between
    // tries and ends the wait early when it returns true.
    State Take(const Text &gbkListFile, Part part, std::chrono::milliseconds wait,
        const std::function<bool()> &giveUp = {});
    // The same for a file named by its native path.
    State TakeNative(const std::string &listFile, Part part, std::chrono::milliseconds wait,
        const std::function<bool()> &giveUp = {});
    bool Held() const { return m_fd >= 0; }
    void Release();
    // Why the last Take gave Unavailable, in words a message can quote (UTF-8).
    const std::string &Trouble() const { return m_trouble; }

private:
    State Unavailable(std::string why);

    int m_fd = -1;
    std::string m_trouble;
    Part m_part = Part::Run;
    std::string m_path;
};

// The lock file of a list, as a native path.
std::string ListLockPath(const Text &gbkListFile);

// How long a save waits for another program's save of the same file.
inline constexpr std::chrono::milliseconds kSaveLockWait {10000};

// Takes the save part for one read-modify-write: a failure says why when the lock stayed
// busy for the whole wait or cannot be taken at all.
Result TakeSaveLock(ListLock &lock, const Text &gbkListFile, std::chrono::milliseconds wait);
Result TakeNativeSaveLock(
    ListLock &lock, const std::string &listFile, std::chrono::milliseconds wait);

} // namespace tallyra
