#include "store/files.h"

#include "text/gbk.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

    int Get() const { return m_fd; }
    // Closes now and reports whether the close succeeded (a late write error shows here).
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

std::optional<Bytes> ReadAll(int fd, const struct stat &info)
{
    Bytes bytes;
    size_t used = 0;
    // The size is a hint only: the file may grow or shrink while it is read.
    bytes.resize(info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1 : 4096);
    for (;;) {
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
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

// The new bytes over the old ones in the same file, then cut to length and synced.
// Space is reserved first so that a full disk cannot stop the write half-way.
bool OverwriteInPlace(int fd, const Bytes &bytes)
{
    if (!bytes.empty()) {
        const int reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()));
        if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL)
            return false;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0 || !WriteAll(fd, bytes))
        return false;
    return ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
}

void SyncDirectory(const std::string &dir)
{
    FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0)
        (void)::fsync(fd.Get());
}

struct SplitPath
{
    std::string dir; // never empty: "." or "/" at least
    std::string base;
};

SplitPath Split(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The file a chain of symbolic links ends at (which may not exist yet); nullopt for a
// loop. Saving there, beside the final target, keeps every link a link.
std::optional<std::string> FollowLinks(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<size_t>(length) >= link.size())
            return std::nullopt;
        link.resize(static_cast<size_t>(length));
        path = link[0] == '/' ? link : Split(path).dir + "/" + link;
    }
    return std::nullopt;
}

// Temporary files are "<name>.tmp<pid>-..." while written; a finished copy kept for a
// hard-linked file's in-place rewrite is "<name>.redo<pid>". The pid tells whether the
// writer still runs, so nobody removes the file of a save that is still going on.
constexpr std::string_view kTemporaryTag = ".tmp";
constexpr std::string_view kRedoTag = ".redo";

std::string TemporaryNameFor(const std::string &target, unsigned attempt)
{
    static std::atomic<unsigned> counter {0};
    return target + std::string(kTemporaryTag) + std::to_string(::getpid()) + "-"
        + std::to_string(counter++) + "-" + std::to_string(attempt);
}

std::string RedoNameFor(const std::string &target)
{
    return target + std::string(kRedoTag) + std::to_string(::getpid());
}

// The writer's pid from a name "<base><tag><digits>..." (digits ending the name or
// followed by "-"), or 0 when the name is not of that shape.
pid_t WriterOf(std::string_view name, std::string_view base, std::string_view tag, bool dashed)
{
    if (name.size() <= base.size() + tag.size() || name.substr(0, base.size()) != base
        || name.substr(base.size(), tag.size()) != tag)
        return 0;
    const std::string_view rest = name.substr(base.size() + tag.size());
    size_t digits = 0;
    while (digits < rest.size() && digits < 9 && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    if (digits == 0
        || (dashed ? digits >= rest.size() || rest[digits] != '-' : digits != rest.size()))
        return 0;
    return static_cast<pid_t>(std::stol(std::string(rest.substr(0, digits))));
}

bool WriterIsGone(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A regular file opened for reading and writing, or -1 (missing, not permitted, not a
// regular file). Never blocks on a FIFO or device and never follows a last link.
int OpenRegularForUpdate(const std::string &path, struct stat &info)
{
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What a save killed part-way left beside `target`: half-written temporary files are
// removed; a finished copy of an in-place rewrite is written into the target again, so
// the target ends up whole with the bytes of that save. Only writers that are gone count.
void FinishAbandonedSaves(const std::string &target)
{
    const SplitPath path = Split(target);
    DIR *dir = ::opendir(path.dir.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> temporaries;
    std::vector<std::string> redos;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (WriterIsGone(WriterOf(name, path.base, kTemporaryTag, true)))
            temporaries.emplace_back(name);
        else if (WriterIsGone(WriterOf(name, path.base, kRedoTag, false)))
            redos.emplace_back(name);
    }
    ::closedir(dir);

    bool changed = false;
    for (const std::string &name : temporaries)
        changed = ::unlink((path.dir + "/" + name).c_str()) == 0 || changed;
    for (const std::string &name : redos) {
        const std::string redo = path.dir + "/" + name;
        const std::optional<Bytes> bytes = ReadWholeNativeFile(redo);
        struct stat info;
        FileDescriptor fd(OpenRegularForUpdate(target, info));
        if (bytes && fd.Get() >= 0 && OverwriteInPlace(fd.Get(), *bytes))
            changed = ::unlink(redo.c_str()) == 0 || changed;
    }
    if (changed)
        SyncDirectory(path.dir);
}

// Writes `bytes` into a fresh temporary file beside `target`, synced to disk, with the
// target's mode and owner when it exists. Its name, or empty on failure (nothing left).
// `ownerKept` tells whether the owner could be carried over.
std::string WriteTemporary(
    const std::string &target, const Bytes &bytes, const struct stat *old, bool &ownerKept)
{
    std::string temporary;
    int rawFd = -1;
    for (unsigned attempt = 0; attempt < 100 && rawFd < 0; ++attempt) {
        temporary = TemporaryNameFor(target, attempt);
        rawFd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (rawFd < 0 && errno != EEXIST)
            return {};
    }
    if (rawFd < 0)
        return {};
    FileDescriptor fd(rawFd);
    ownerKept = true;
    bool ok = WriteAll(fd.Get(), bytes);
    if (ok && old) {
        if (old->st_uid != ::geteuid() || old->st_gid != ::getegid())
            ownerKept = ::fchown(fd.Get(), old->st_uid, old->st_gid) == 0;
        // After fchown, which may clear the set-id bits.
        ok = ::fchmod(fd.Get(), old->st_mode & 07777) == 0;
    }
    ok = ok && ::fsync(fd.Get()) == 0;
    ok = fd.Close() && ok;
    if (!ok) {
        ::unlink(temporary.c_str());
        return {};
    }
    return temporary;
}

} // namespace

bool WriteAll(int fd, std::string_view bytes)
{
    const char *data = bytes.data();
    size_t size = bytes.size();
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

std::optional<Bytes> ReadWholeNativeFile(const std::string &path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    if (info.st_nlink > 1) {
        if (const std::optional<std::string> target = FollowLinks(path))
            FinishAbandonedSaves(*target);
    }
    // O_NONBLOCK: should a FIFO take the file's place after the check, opening it
    // still returns at once, and the check below turns it away.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return ReadAll(fd.Get(), info);
}

std::optional<Bytes> ReadWholeFile(const Text &gbkFileName)
{
    return ReadWholeNativeFile(NativePath(gbkFileName));
}

namespace {

Result RenameFailure(int error)
{
    return Result::Failure(
        std::string("the new content could not take the file's place: ") + std::strerror(error));
}

} // namespace

Result WriteFileAtomically(const Text &gbkFileName, const Bytes &bytes)
{
    return WriteNativeFileAtomically(NativePath(gbkFileName), bytes);
}

Result WriteNativeFileAtomically(const std::string &name, const Bytes &bytes)
{
    if (name.empty())
        return Result::Failure("the file name is empty");
    const std::optional<std::string> resolved = FollowLinks(name);
    if (!resolved)
        return Result::Failure("the file name's links lead nowhere");
    const std::string &target = *resolved;
    FinishAbandonedSaves(target);

    struct stat old;
    FileDescriptor existing(OpenRegularForUpdate(target, old));
    if (existing.Get() < 0) {
        // Anything there that this user cannot read and write stays as it is.
        if (::lstat(target.c_str(), &old) == 0 || errno != ENOENT)
            return Result::Failure("the file is no regular file this user can read and write");
    }
    const bool exists = existing.Get() >= 0;

    bool ownerKept = true;
    const std::string temporary = WriteTemporary(target, bytes, exists ? &old : nullptr, ownerKept);
    if (temporary.empty())
        return Result::Failure("the new content could not be written beside the file");
    const std::string dir = Split(target).dir;

    // A rename would give a hard-linked file a new inode apart from its other names,
    // and a file of another owner would change hands. Such a file is rewritten in
    // place instead. To keep that safe, the synced copy of the new bytes is first
    // renamed to its redo name: should the in-place write be cut short, the next read
    // or save (FinishAbandonedSaves) writes the copy in again, so no half-written file
    // is ever read; the reserved space keeps a full disk from stopping it half-way.
    if (exists && (old.st_nlink > 1 || !ownerKept)) {
        const std::string redo = RedoNameFor(target);
        if (::rename(temporary.c_str(), redo.c_str()) != 0) {
            const Result failure = RenameFailure(errno);
            ::unlink(temporary.c_str());
            return failure;
        }
        SyncDirectory(dir);
        if (!OverwriteInPlace(existing.Get(), bytes))
            // the redo copy stays for the next save to finish
            return Result::Failure("the file could not be rewritten in place");
        ::unlink(redo.c_str());
        SyncDirectory(dir);
        return {};
    }

    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const Result failure = RenameFailure(errno);
        ::unlink(temporary.c_str());
        return failure;
    }
    SyncDirectory(dir);
    return {};
}

} // namespace tallyra
