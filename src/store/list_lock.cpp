#include "store/list_lock.h"

#include "store/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tallyra {
namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(20);

// Open-file-description locks: per open file, not per process, so two holders inside one
// program exclude each other as two programs do, and closing another descriptor of the
// file drops nothing.
bool LockByte(int fd, ListLock::Part part)
{
    struct flock range
    { };
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = part == ListLock::Part::Run ? 0 : 1;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// The name still leads to the file behind the descriptor: a releasing holder may have
// removed it between our open and our lock.
bool StillNamed(int fd, const std::string &path)
{
    struct stat opened;
    struct stat named;
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

std::string ListLockPath(const Text &gbkListFile)
{
    return NativePath(gbkListFile) + ".lock";
}

ListLock::State ListLock::Unavailable(std::string why)
{
    m_trouble = std::move(why);
    return State::Unavailable;
}

ListLock::State ListLock::Take(const Text &gbkListFile, Part part, std::chrono::milliseconds wait,
    const std::function<bool()> &giveUp)
{
    return TakeNative(NativePath(gbkListFile), part, wait, giveUp);
}

ListLock::State ListLock::TakeNative(const std::string &listFile, Part part,
    std::chrono::milliseconds wait, const std::function<bool()> &giveUp)
{
    Release();
    m_trouble.clear();
    const std::string path = listFile + ".lock";
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Waits a pause unless the wait is over; false then.
    auto pause = [&deadline, &giveUp] {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (giveUp && giveUp()))
            return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kRetryPause, deadline - now));
        return true;
    };
    for (int replaced = 0; replaced < 1000;) {
        const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        bool created = true;
        int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = ::open(path.c_str(), flags);
            if (fd < 0 && errno == ENOENT) { // its last holder removed it meanwhile
                ++replaced;
                continue;
            }
        }
        if (fd < 0) {
            const int error = errno;
            // Another user's new lock file gets the list's permissions a moment after it
            // is made; one left behind with fewer stays refused. A folder where no lock
            // file can be made stays so: no waiting for it.
            if (error == EACCES && !created && pause())
                continue;
            return Unavailable(
                "the lock file " + path + " cannot be opened: " + std::strerror(error));
        }
        struct stat info;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return Unavailable("the lock file " + path + " is no regular file");
        }
        // Whoever may write the list may lock it.
        struct stat list;
        if (created && ::stat(listFile.c_str(), &list) == 0)
            (void)::fchmod(fd, (list.st_mode & 0666) | 0600);
        if (LockByte(fd, part)) {
            if (StillNamed(fd, path)) {
                m_fd = fd;
                m_part = part;
                m_path = path;
                return State::Held;
            }
            ::close(fd);
            ++replaced;
            continue;
        }
        const int error = errno;
        ::close(fd);
        if (error != EAGAIN && error != EACCES && error != EINTR)
            return Unavailable(
                "the lock file " + path + " cannot be locked: " + std::strerror(error));
        if (!pause())
            return State::Busy;
    }
    return Unavailable("the lock file " + path + " keeps being replaced");
}

Result TakeSaveLock(ListLock &lock, const Text &gbkListFile, std::chrono::milliseconds wait)
{
    return TakeNativeSaveLock(lock, NativePath(gbkListFile), wait);
}

Result TakeNativeSaveLock(
    ListLock &lock, const std::string &listFile, std::chrono::milliseconds wait)
{
    switch (lock.TakeNative(listFile, ListLock::Part::Save, wait)) {
    case ListLock::State::Held:
        return {};
    case ListLock::State::Busy:
        return Result::Failure("another program's save held the file's lock for "
            + std::to_string(wait.count()) + " ms");
    case ListLock::State::Unavailable:
        break;
    }
    return Result::Failure(lock.Trouble());
}

void ListLock::Release()
{
    if (m_fd < 0)
        return;
    // Only a holder of both parts may remove the file: nobody else holds it then, and
    // anyone who opened it meanwhile finds the name gone once they hold it, and retries.
    const Part other = m_part == Part::Run ? Part::Save : Part::Run;
    if (LockByte(m_fd, other) && StillNamed(m_fd, m_path))
        ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
}

} // namespace tallyra
