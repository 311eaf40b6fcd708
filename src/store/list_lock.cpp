#include "store/list_lock.h"

#include "store/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

ListLock::Result ListLock::Take(const Text &gbkListFile, Part part, std::chrono::milliseconds wait,
    const std::function<bool()> &giveUp)
{
    Release();
    const std::string path = ListLockPath(gbkListFile);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (int replaced = 0; replaced < 1000;) {
        const int fd
            = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd < 0)
            return Result::Unavailable;
        struct stat info;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return Result::Unavailable;
        }
        if (LockByte(fd, part)) {
            if (StillNamed(fd, path)) {
                m_fd = fd;
                m_part = part;
                m_path = path;
                return Result::Held;
            }
            ::close(fd);
            ++replaced;
            continue;
        }
        const int error = errno;
        ::close(fd);
        if (error != EAGAIN && error != EACCES && error != EINTR)
            return Result::Unavailable;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (giveUp && giveUp()))
            return Result::Busy;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kRetryPause, deadline - now));
    }
    return Result::Unavailable;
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
