#include "store/files.h"

#include "store/gbk.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tallyra {
namespace {

// Opens with the descriptor closed again on every path out.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    // Closes now and reports whether the close succeeded (a late write error shows here).
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// A fresh name beside the target; the process id and a counter keep parallel
// writers apart, O_EXCL catches what is left.
std::string TemporaryNameFor(const std::string &target, unsigned attempt)
{
    static std::atomic<unsigned> counter {0};
    return target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-"
        + std::to_string(attempt);
}

} // namespace

Text CurrentDirectory()
{
    char *cwd = ::getcwd(nullptr, 0);
    // A directory that is gone: relative names then fail instead of landing in "/".
    if (cwd == nullptr)
        return Text(".");
    std::string native(cwd);
    std::free(cwd);
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    // GB18030 rather than GBK so that a directory with any name still opens.
    Text gbk = Utf8ToGb18030(native);
    // A name that does not come back byte for byte is not UTF-8 (GBK bytes unpacked from a
    // Windows archive, say): names relative to the directory still reach its files.
    if (GbkToUtf8(gbk) != native)
        return Text(".");
    return gbk;
}

std::string NativePath(const Text &gbkFileName)
{
    return GbkToUtf8(gbkFileName);
}

bool FileExists(const Text &gbkFileName)
{
    struct stat info;
    return ::stat(NativePath(gbkFileName).c_str(), &info) == 0;
}

std::optional<Bytes> ReadWholeFile(const Text &gbkFileName)
{
    FileDescriptor fd(::open(NativePath(gbkFileName).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode))
        return std::nullopt;

    Bytes bytes;
    size_t used = 0;
    // The size is a hint only: the file may grow or shrink while it is read.
    bytes.resize(
        S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1 : 65536);
    for (;;) {
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t got = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        used += static_cast<size_t>(got);
    }
    bytes.resize(used);
    return bytes;
}

bool WriteFileAtomically(const Text &gbkFileName, const Bytes &bytes)
{
    const std::string target = NativePath(gbkFileName);
    if (target.empty())
        return false;

    std::string temporary;
    int rawFd = -1;
    for (unsigned attempt = 0; attempt < 100 && rawFd < 0; ++attempt) {
        temporary = TemporaryNameFor(target, attempt);
        rawFd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (rawFd < 0 && errno != EEXIST)
            return false;
    }
    if (rawFd < 0)
        return false;
    FileDescriptor fd(rawFd);

    bool ok = WriteAll(fd.get(), bytes.data(), bytes.size());
    // A replaced file keeps the permissions it had; a new one gets the umask's.
    struct stat old;
    if (ok && ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        (void)::fchmod(fd.get(), old.st_mode & 07777);
    ok = fd.close() && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

} // namespace tallyra
