#include "store/files.h"

#include "store/list_lock.h"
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
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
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

// Temporary files are "<name>.tmp<pid>-..." while written; the pid tells whether the
// writer still runs, so nobody removes the file of a save that is still going on. A
// finished copy kept for an in-place rewrite is "<name>.redo<pid>": a header line that
// names the file it belongs to, then the new bytes (RedoCopy).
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

constexpr std::string_view kRedoMagic = "tallyra redo 1 ";

std::function<bool(int)> &InPlaceRewriteHook()
{
    static std::function<bool(int)> hook;
    return hook;
}

// The copy's header: which file (device, inode), its size before the rewrite, and the
// size of the new bytes that follow.
struct RedoHeader
{
    unsigned long long device = 0;
    unsigned long long inode = 0;
    unsigned long long sizeBefore = 0;
    unsigned long long sizeAfter = 0;
};

Bytes RedoCopy(const struct stat &file, const Bytes &bytes)
{
    return std::string(kRedoMagic) + std::to_string(file.st_dev) + " " + std::to_string(file.st_ino)
        + " " + std::to_string(file.st_size) + " " + std::to_string(bytes.size()) + "\n" + bytes;
}

// The new bytes of a redo copy in this program's form, or nullopt.
std::optional<Bytes> RedoBytes(const Bytes &copy, RedoHeader &header)
{
    if (!copy.starts_with(kRedoMagic))
        return std::nullopt;
    const size_t end = copy.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    const std::string line = copy.substr(kRedoMagic.size(), end - kRedoMagic.size());
    char rest = 0;
    if (std::sscanf(line.c_str(), "%llu %llu %llu %llu%c", &header.device, &header.inode,
            &header.sizeBefore, &header.sizeAfter, &rest)
        != 4)
        return std::nullopt;
    Bytes bytes = copy.substr(end + 1);
    if (bytes.size() != header.sizeAfter)
        return std::nullopt;
    return bytes;
}

// Whether a rewrite recorded in `header` can have left the file as it is: the same file,
// cut short somewhere between its old and its new length (or finished, but the copy not
// yet removed). A file written since by other means, or a copy made for another file,
// does not match.
bool RedoBelongsTo(const RedoHeader &header, const struct stat &file)
{
    const auto size = static_cast<unsigned long long>(file.st_size);
    return header.device == static_cast<unsigned long long>(file.st_dev)
        && header.inode == static_cast<unsigned long long>(file.st_ino)
        && size >= std::min(header.sizeBefore, header.sizeAfter)
        && size <= std::max(header.sizeBefore, header.sizeAfter);
}

// Whoever made `copy` could write `file` itself, so its bytes may stand for the file's.
bool MayHaveWritten(const struct stat &copy, const struct stat &file)
{
    return copy.st_uid == 0 || copy.st_uid == ::geteuid()
        || (copy.st_uid == file.st_uid && (file.st_mode & S_IWUSR) != 0)
        || (copy.st_gid == file.st_gid && (file.st_mode & S_IWGRP) != 0)
        || (file.st_mode & S_IWOTH) != 0;
}

struct FoundRedo
{
    std::string path;
    Bytes bytes; // the new bytes; empty for a stale copy
    bool belongs = false; // else a copy of this program's for a file that is gone or changed
    bool besideThisName = false; // named after the file's own name, not another link's
    struct timespec written
    { };
};

// The redo copies in this program's form beside `target`, whose state is `file`.
// Files merely named like one are not among them.
std::vector<FoundRedo> RedoCopiesOf(const std::string &target, const struct stat &file)
{
    const SplitPath path = Split(target);
    std::vector<FoundRedo> found;
    DIR *dir = ::opendir(path.dir.c_str());
    if (dir == nullptr)
        return found;
    // Another name of a hard-linked file has its own copies: the header says which file.
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        const size_t tag = name.rfind(kRedoTag);
        if (tag != std::string_view::npos && tag > 0
            && WriterOf(name, name.substr(0, tag), kRedoTag, false) != 0)
            names.emplace_back(path.dir + "/" + entry->d_name);
    }
    ::closedir(dir);
    for (std::string &name : names) {
        FileDescriptor fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat info;
        if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)
            || !MayHaveWritten(info, file))
            continue;
        const std::optional<Bytes> copy = ReadAll(fd.Get(), info);
        RedoHeader header;
        std::optional<Bytes> bytes = copy ? RedoBytes(*copy, header) : std::nullopt;
        if (!bytes)
            continue;
        const bool besideThisName = name.size() > path.dir.size() + 1 + path.base.size()
            && std::string_view(name).substr(path.dir.size() + 1, path.base.size()) == path.base
            && WriterOf(
                   std::string_view(name).substr(path.dir.size() + 1), path.base, kRedoTag, false)
                != 0;
        FoundRedo redo {
            std::move(name), {}, RedoBelongsTo(header, file), besideThisName, info.st_mtim};
        if (redo.belongs)
            redo.bytes = std::move(*bytes);
        found.push_back(std::move(redo));
    }
    return found;
}

bool Newer(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The bytes an in-place rewrite of the file was writing when it was cut short, if one was:
// what the file holds once a writer finishes the copy. Only read, never written.
std::optional<Bytes> InterruptedRewrite(const std::string &target, const struct stat &file)
{
    std::optional<FoundRedo> latest;
    for (FoundRedo &redo : RedoCopiesOf(target, file)) {
        if (redo.belongs && (!latest || Newer(redo.written, latest->written)))
            latest = std::move(redo);
    }
    if (!latest)
        return std::nullopt;
    return std::move(latest->bytes);
}

// What saves cut short left beside `target`, cleared up by a writer that holds the file's
// save lock, before it reads or writes: half-written temporaries of writers that are gone
// are removed; the newest redo copy that belongs to the file is written in again, so the
// file ends up whole with the bytes of that save; copies for a file that is gone or was
// changed since go. Files merely named like a copy stay as they are.
Result FinishInterruptedSaves(const std::string &target)
{
    const SplitPath path = Split(target);
    bool changed = false;
    if (DIR *dir = ::opendir(path.dir.c_str())) {
        std::vector<std::string> temporaries;
        while (const dirent *entry = ::readdir(dir)) {
            if (WriterIsGone(WriterOf(entry->d_name, path.base, kTemporaryTag, true)))
                temporaries.emplace_back(path.dir + "/" + entry->d_name);
        }
        ::closedir(dir);
        for (const std::string &name : temporaries)
            changed = ::unlink(name.c_str()) == 0 || changed;
    }
    struct stat info;
    FileDescriptor fd(OpenRegularForUpdate(target, info));
    if (fd.Get() >= 0) {
        std::vector<FoundRedo> copies = RedoCopiesOf(target, info);
        FoundRedo *latest = nullptr;
        for (FoundRedo &redo : copies) {
            if (redo.belongs && (!latest || Newer(redo.written, latest->written)))
                latest = &redo;
        }
        if (latest && !OverwriteInPlace(fd.Get(), latest->bytes)) {
            SyncDirectory(path.dir);
            return Result::Failure(
                "an earlier save that was cut short could not be finished: the file could "
                "not be rewritten in place");
        }
        for (const FoundRedo &redo : copies) {
            if (redo.belongs || redo.besideThisName)
                changed = ::unlink(redo.path.c_str()) == 0 || changed;
        }
    }
    if (changed)
        SyncDirectory(path.dir);
    return {};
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
    // O_NONBLOCK: should a FIFO take the file's place after the check, opening it
    // still returns at once, and the check below turns it away.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // A reader never writes: it takes the bytes of a rewrite cut short from its copy, and
    // leaves finishing it to the next writer, who holds the save lock.
    if (const std::optional<std::string> target = FollowLinks(path)) {
        if (std::optional<Bytes> redone = InterruptedRewrite(*target, info))
            return redone;
    }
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

void SetInPlaceRewriteHookForTests(std::function<bool(int fd)> hook)
{
    InPlaceRewriteHook() = std::move(hook);
}

Result WriteFileAtomically(const Text &gbkFileName, const Bytes &bytes)
{
    return WriteNativeFileAtomically(NativePath(gbkFileName), bytes);
}

Result WriteFileAtomically(const Text &gbkFileName, const Bytes &bytes, const ListLock &saveLock)
{
    return WriteNativeFileAtomically(NativePath(gbkFileName), bytes, saveLock);
}

Result WriteNativeFileAtomically(
    const std::string &path, const Bytes &bytes, const ListLock &saveLock)
{
    if (!saveLock.Held())
        return Result::Failure("the file's save lock is not held");
    return WriteNativeFileAtomically(path, bytes);
}

// Its only writer, or one holding the save lock, may finish what a cut-short save left.
Result WriteNativeFileAtomically(const std::string &name, const Bytes &bytes)
{
    if (name.empty())
        return Result::Failure("the file name is empty");
    const std::optional<std::string> resolved = FollowLinks(name);
    if (!resolved)
        return Result::Failure("the file name's links lead nowhere");
    const std::string &target = *resolved;
    if (Result finished = FinishInterruptedSaves(target); !finished)
        return finished;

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
    // place instead. To keep that safe, a synced copy of the new bytes, headed by the
    // file's identity, is first put beside it under its redo name: should the in-place
    // write be cut short, every read takes the copy's bytes and the next save writes
    // them in again (FinishInterruptedSaves), so no half-written file is ever read; the
    // reserved space keeps a full disk from stopping it half-way.
    if (exists && (old.st_nlink > 1 || !ownerKept)) {
        ::unlink(temporary.c_str());
        bool copyOwnerKept = true;
        const std::string copy = WriteTemporary(target, RedoCopy(old, bytes), &old, copyOwnerKept);
        if (copy.empty())
            return Result::Failure("the new content could not be written beside the file");
        const std::string redo = RedoNameFor(target);
        if (::rename(copy.c_str(), redo.c_str()) != 0) {
            const Result failure = RenameFailure(errno);
            ::unlink(copy.c_str());
            return failure;
        }
        SyncDirectory(dir);
        const bool hookLetsGo = !InPlaceRewriteHook() || InPlaceRewriteHook()(existing.Get());
        if (!hookLetsGo || !OverwriteInPlace(existing.Get(), bytes))
            // the redo copy stays: reads take its bytes, the next save writes it in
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
