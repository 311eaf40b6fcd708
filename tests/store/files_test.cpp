/*
 * Tests whole-file reads and atomic writes against the real file system. The cases cover GBK and
 * non-GBK names, files of any size, failures that must change nothing, permissions and owners,
 * symbolic and hard links, and leftovers of writers that died. Writers that are killed or fail
 * mid-way run in forked children, and some drop to an unprivileged user when the tests run as
 * root. SetInPlaceRewriteHookForTests lets a test act in the middle of an in-place rewrite.
 * Directory listings taken before and after show that no temporary, lock or redo file is left.
 */
#include "store/files.h"
#include "support/case_names.h"
#include "support/temp_dir.h"
#include "text/gbk.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tallyra {
namespace {

namespace fs = std::filesystem;
// User and group id that forked children switch to when the tests run as root.
constexpr uid_t kNobody = 65534;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Names in the directory, to see that no temporary file is left behind.
std::vector<std::string> Names(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Sorted, so listings compare equal whatever order the directory yields them in.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Files, CurrentDirectoryBuildsNamesThatOpen)
{
    TempDir temp;
    // Korean is beyond GBK: the directory must still be reachable.
    const fs::path dir = temp.Path() / "店铺 한국";
    fs::create_directory(dir);
    test::ScopedCurrentDir cd(dir);

    const Text current = CurrentDirectory();
    // NativePath must turn the Text back into the real working directory's path.
    EXPECT_EQ(NativePath(current), fs::current_path().string());
    // The file name is given in GBK, yet the file must appear on disk under its UTF-8 name.
    const Text fileName = current + "/" + Utf8ToGbk("排名.txt");
    ASSERT_TRUE(WriteFileAtomically(fileName, "x\r\n"));
    EXPECT_EQ(ReadFileBytes(dir / "排名.txt"), "x\r\n");
    EXPECT_EQ(ReadWholeFile(fileName), Bytes("x\r\n"));
}

TEST(Files, ReadWholeFileTakesAnyFile)
{
    TempDir temp;
    // A missing file and a directory both give nullopt; an empty file gives empty bytes, not
    // nullopt.
    EXPECT_EQ(ReadWholeFile(temp.File("missing")), std::nullopt);
    EXPECT_EQ(ReadWholeFile(temp.Path().string()), std::nullopt);

    WriteFileBytes(temp.File("empty"), "");
    EXPECT_EQ(ReadWholeFile(temp.File("empty")), Bytes());

    // 50 MiB with a changed byte every 4093 bytes, an odd stride, so a chunk read into the wrong
    // place would not compare equal.
    Bytes big(50 << 20, 'a');
    for (size_t i = 0; i < big.size(); i += 4093)
        big[i] = static_cast<char>(i);
    WriteFileBytes(temp.File("big"), big);
    EXPECT_TRUE(ReadWholeFile(temp.File("big")) == big);
}

TEST(Files, WriteReplacesTheFileAndKeepsItsPermissions)
{
    TempDir temp;
    const std::string name = temp.File("list.txt");
    // The embedded NUL checks that the write uses the full length rather than stopping at the
    // first zero byte.
    ASSERT_TRUE(WriteFileAtomically(name, Bytes("old\0old", 7)));
    EXPECT_EQ(ReadFileBytes(name), Bytes("old\0old", 7));
    // Mode 0640 is set after the first write; later writes must keep it rather than give a newly
    // made file its default mode.
    fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    ASSERT_TRUE(WriteFileAtomically(name, "new"));
    EXPECT_EQ(ReadFileBytes(name), "new");
    EXPECT_EQ(fs::status(name).permissions(),
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(WriteFileAtomically(name, ""));
    EXPECT_EQ(fs::file_size(name), 0u);
    // Only the file remains after three writes, with no temporary beside it.
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string> {"list.txt"});
}

struct FailingWrite
{
    const char *name;
    std::function<std::string(const fs::path &dir)> prepare; // yields the target's name
};

using tallyra::test::PrintTo;
class FailingWrites : public testing::TestWithParam<FailingWrite>
{ };

TEST_P(FailingWrites, ReportFailureAndLeaveEverythingAsItWas)
{
    TempDir temp;
    WriteFileBytes(temp.Path() / "old.txt", "old");
    const std::string target = GetParam().prepare(temp.Path());
    const auto before = Names(temp.Path());
    std::error_code ec; // a link loop has no status
    // A target that is not a regular file (missing, a directory, a fifo or a link loop) is not
    // read beforehand.
    const bool targetIsFile = fs::is_regular_file(target, ec);
    const std::string targetBefore = targetIsFile ? ReadFileBytes(target) : "";

    const Result result = WriteFileAtomically(target, "new");
    EXPECT_FALSE(result);
    EXPECT_FALSE(result.Why().empty()) << "a failed save says why";
    // A failure must leave the listing, the target's bytes and the unrelated old.txt untouched.
    EXPECT_EQ(Names(temp.Path()), before);
    if (targetIsFile) {
        EXPECT_EQ(ReadFileBytes(target), targetBefore);
    }
    EXPECT_EQ(ReadFileBytes(temp.Path() / "old.txt"), "old");
}

INSTANTIATE_TEST_SUITE_P(Files, FailingWrites,
    testing::Values(FailingWrite {"directory_missing",
                        [](const fs::path &dir) { return (dir / "gone" / "x.txt").string(); }},
        FailingWrite {"parent_is_a_file",
            [](const fs::path &dir) { return (dir / "old.txt" / "x.txt").string(); }},
        FailingWrite {"target_is_a_directory",
            [](const fs::path &dir) {
                fs::create_directories(dir / "x.txt" / "inside");
                return (dir / "x.txt").string();
            }},
        FailingWrite {"target_is_a_fifo",
            [](const fs::path &dir) {
                ::mkfifo((dir / "x.txt").c_str(), 0644);
                return (dir / "x.txt").string();
            }},
        FailingWrite {"link_loop",
            [](const fs::path &dir) {
                // a and b point at each other, so resolving a never reaches a file.
                fs::create_symlink("b", dir / "a");
                fs::create_symlink("a", dir / "b");
                return (dir / "a").string();
            }},
        FailingWrite {"no_room_for_a_temporary_name",
            [](const fs::path &dir) {
                // With a 250-byte name, adding a temporary suffix such as .tmp<pid>-… goes past
                // the usual 255-byte name limit, so the write must fail and leave the existing
                // file's bytes alone.
                const fs::path longName = dir / std::string(250, 'n');
                WriteFileBytes(longName, "old");
                return longName.string();
            }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Files, NameThatIsNotValidGbkStillNamesOneFile)
{
    TempDir temp;
    // These bytes are not valid GBK; the name must still be used as given, naming exactly one
    // file.
    const Text name = temp.Path().string() + "/\x81\xFF\x80.txt";
    ASSERT_TRUE(WriteFileAtomically(name, "x"));
    EXPECT_EQ(ReadWholeFile(name), Bytes("x"));
    EXPECT_TRUE(FileExists(name));
    EXPECT_EQ(Names(temp.Path()).size(), 1u);
}

TEST(Files, FifoAndDeviceAreNeverReadFrom)
{
    TempDir temp;
    ASSERT_EQ(::mkfifo(temp.File("fifo").c_str(), 0644), 0);
    EXPECT_EQ(ReadWholeFile(temp.File("fifo")), std::nullopt); // would block if opened
    EXPECT_EQ(ReadWholeFile("/dev/zero"), std::nullopt); // would never end
    // Refusing to read the fifo must not remove it.
    EXPECT_TRUE(FileExists(temp.File("fifo")));
}

// Runs `body` in a child process as the unprivileged user "nobody" when the tests run as
// root; its exit status is the body's result, or 128 + the signal that ended it.
int AsUnprivilegedUser(const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Groups are dropped first, then the gid and then the uid, because once setuid succeeds
        // the process can no longer change them. Exit 99 marks a failed switch. Without root, the
        // body runs as the current user.
        if (::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct PermissionCase
{
    const char *name;
    mode_t mode;
    bool ownedByUser; // else by root
    // Whether the unprivileged write must succeed and leave the new bytes.
    bool saved;
};

class Permissions : public testing::TestWithParam<PermissionCase>
{ };

// The user may not read it, or may not write it: the file keeps its bytes and mode.
TEST_P(Permissions, FileTheUserCannotReadAndWriteIsNeverReplaced)
{
    const PermissionCase &c = GetParam();
    if (::geteuid() != 0 && !c.ownedByUser)
        GTEST_SKIP() << "needs root to make a file of another owner";
    TempDir temp;
    fs::permissions(temp.Path(), fs::perms::all); // the user can make temporaries there
    const std::string name = temp.File("list.txt");
    WriteFileBytes(name, "old");
    ::chmod(name.c_str(), c.mode);
    // As root, the user is the unprivileged one, so files it should own are handed to it;
    // otherwise the running user owns the file already.
    if (::geteuid() == 0 && c.ownedByUser) {
        ASSERT_EQ(::chown(name.c_str(), kNobody, kNobody), 0);
    }
    // Writing through the link must follow the same rule as writing the file itself.
    fs::create_symlink("list.txt", temp.Path() / "link.txt");

    for (const char *target : {"list.txt", "link.txt"}) {
        const int result = AsUnprivilegedUser(
            [&] { return WriteFileAtomically(temp.File(target), "new") ? 1 : 0; });
        EXPECT_EQ(result, c.saved ? 1 : 0) << target;
        EXPECT_EQ(ReadFileBytes(name), c.saved ? "new" : "old") << target;
        struct stat info;
        ASSERT_EQ(::stat(name.c_str(), &info), 0);
        // Mode and owner must be unchanged after every attempt, saved or not; the file is then
        // reset to old for the next target.
        EXPECT_EQ(info.st_mode & 07777, c.mode) << target;
        EXPECT_EQ(info.st_uid, ::geteuid() == 0 && c.ownedByUser ? kNobody : ::geteuid());
        WriteFileBytes(name, "old");
    }
    EXPECT_EQ(Names(temp.Path()), (std::vector<std::string> {"link.txt", "list.txt"}));
}

// Read-only, write-only and no-access files of the user are refused, as is root's 0644 file, which
// the user may read but not write.
INSTANTIATE_TEST_SUITE_P(Files, Permissions,
    testing::Values(PermissionCase {"writable", 0640, true, true},
        PermissionCase {"read_only", 0444, true, false},
        PermissionCase {"unreadable", 0200, true, false},
        PermissionCase {"no_access", 0000, true, false},
        PermissionCase {"another_owners", 0644, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Files, SymbolicLinksStayLinks)
{
    TempDir temp;
    fs::create_directory(temp.Path() / "real");
    WriteFileBytes(temp.Path() / "real" / "list.txt", "old");
    fs::create_symlink("real/list.txt", temp.Path() / "hop");
    // list.txt → hop → real/list.txt: the write must follow two links to the real file.
    fs::create_symlink("hop", temp.Path() / "list.txt");

    ASSERT_TRUE(WriteFileAtomically(temp.File("list.txt"), "new"));
    EXPECT_TRUE(fs::is_symlink(temp.Path() / "list.txt"));
    EXPECT_TRUE(fs::is_symlink(temp.Path() / "hop"));
    EXPECT_EQ(ReadFileBytes(temp.Path() / "real" / "list.txt"), "new");
    EXPECT_EQ(Names(temp.Path()), (std::vector<std::string> {"hop", "list.txt", "real"}));
    EXPECT_EQ(Names(temp.Path() / "real"), std::vector<std::string> {"list.txt"});

    // A link to a file not there yet creates it at the link's end.
    fs::create_symlink("real/new.txt", temp.Path() / "dangling");
    ASSERT_TRUE(WriteFileAtomically(temp.File("dangling"), "x"));
    EXPECT_TRUE(fs::is_symlink(temp.Path() / "dangling"));
    EXPECT_EQ(ReadFileBytes(temp.Path() / "real" / "new.txt"), "x");
}

TEST(Files, HardLinksKeepSharingTheFile)
{
    TempDir temp;
    const fs::path a = temp.Path() / "a.txt";
    WriteFileBytes(a, "a longer old content");
    fs::create_hard_link(a, temp.Path() / "b.txt");
    // Mode 0600 is set on the shared inode. The checks below require the same inode to stay in
    // place, still shared by both names and keeping its mode.
    fs::permissions(a, fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_TRUE(WriteFileAtomically(a.string(), "new"));
    EXPECT_EQ(ReadFileBytes(temp.Path() / "b.txt"), "new");
    // A link count of 2 shows that no new file replaced either name.
    EXPECT_EQ(fs::hard_link_count(a), 2u);
    EXPECT_EQ(fs::status(a).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Writing through b with more bytes than before must grow the shared file, which a reads too.
    ASSERT_TRUE(WriteFileAtomically(temp.File("b.txt"), Bytes(100000, 'x')));
    EXPECT_EQ(ReadFileBytes(a), Bytes(100000, 'x'));
    EXPECT_EQ(Names(temp.Path()), (std::vector<std::string> {"a.txt", "b.txt"}));
}

// A report or unit file has one writer: nothing appears beside it while it is written,
// even in the middle of an in-place rewrite, and a lock that cannot be had stops nothing.
TEST(Files, FilesOfOneWriterGetNoLockFile)
{
    TempDir temp;
    const std::string name = temp.File("report.html");
    WriteFileBytes(name, "old");
    fs::create_hard_link(name, temp.Path() / "link.html");
    std::vector<std::string> during;
    // The hook gets the file's descriptor during the in-place rewrite, and the listing taken there
    // shows what exists at that moment. Returning true lets the write go on; the CutShortRewrites
    // hook returns false, and then the write fails.
    SetInPlaceRewriteHookForTests([&](int) {
        during = Names(temp.Path());
        return true;
    });
    const Result written = WriteFileAtomically(name, "new");
    // The hook is cleared before any assertion can end the test early.
    SetInPlaceRewriteHookForTests({});
    ASSERT_TRUE(written) << written.Why();
    EXPECT_EQ(during.size(), 3u); // the two names and the redo copy
    EXPECT_EQ(std::count(during.begin(), during.end(), "report.html.lock"), 0);

    // A directory in the place a lock file would take does not stop a write through the other hard
    // link.
    fs::create_directory(temp.Path() / "link.html.lock");
    EXPECT_TRUE(WriteFileAtomically(temp.File("link.html"), "newer"));
    EXPECT_EQ(ReadFileBytes(name), "newer");
}

// Pid of a child that has already been reaped, so it names no running process unless the system
// hands it out again.
pid_t DeadPid()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Runs `body` in a child process; its exit status, or 128 + the signal that ended it.
int AsChild(const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Files, LeftoversOfDeadWritersAreCleanedUpOthersKept)
{
    TempDir temp;
    const std::string name = temp.File("list.txt");
    const std::string dead = std::to_string(DeadPid());
    // The test process's parent stays alive for the whole test.
    const std::string alive = std::to_string(::getppid());
    WriteFileBytes(name, "old");
    WriteFileBytes(name + ".tmp" + dead + "-3-0", "half");
    WriteFileBytes(name + ".tmp" + alive + "-3-0", "being written");
    WriteFileBytes(name + ".tmpnotapid", "someone's");
    WriteFileBytes(temp.File("other.txt.tmp" + dead + "-1-0"), "another file's");

    ASSERT_TRUE(WriteFileAtomically(name, "new"));
    EXPECT_EQ(Names(temp.Path()),
        (std::vector<std::string> {"list.txt", "list.txt.tmp" + alive + "-3-0",
            "list.txt.tmpnotapid", "other.txt.tmp" + dead + "-1-0"}));
}

// Tears the file's first bytes, as an in-place rewrite cut short would.
void Tear(int fd)
{
    // Overwrites bytes 0 and 1 through the descriptor; the result is ignored.
    static_cast<void>(::pwrite(fd, "XX", 2, 0));
}

struct CutShortCase
{
    const char *name;
    bool hardLinked; // else another owner's file, written by a user who cannot keep the owner
    bool killed; // else the rewrite fails and its process goes on
};

class CutShortRewrites : public testing::TestWithParam<CutShortCase>
{ };

// An in-place rewrite cut short once its copy is beside the file: every reader sees the new
// bytes and writes nothing; the next writer finishes it before its own read-modify-write.
TEST_P(CutShortRewrites, AreReadWholeAndFinishedByTheNextWriter)
{
    const CutShortCase &c = GetParam();
    if (!c.hardLinked && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another owner";
    TempDir temp;
    // Any user may create files in the directory and, with mode 0666, write the file.
    fs::permissions(temp.Path(), fs::perms::all);
    const std::string name = temp.File("list.txt");
    WriteFileBytes(name, "the old content");
    ::chmod(name.c_str(), 0666);
    if (c.hardLinked)
        fs::create_hard_link(name, temp.Path() / "link.txt");

    // One write whose hook tears the file and then either kills the process or makes the rewrite
    // fail; the hook is cleared afterwards in the same process.
    auto write = [&] {
        SetInPlaceRewriteHookForTests([&c](int fd) {
            Tear(fd);
            if (c.killed)
                ::raise(SIGKILL);
            return false;
        });
        const bool written = WriteFileAtomically(name, "new bytes").Ok();
        SetInPlaceRewriteHookForTests({});
        return written;
    };
    // A hard-linked write that merely fails runs in this process and must report failure. The rest
    // run in a child, as the unprivileged user for another owner's file, and must exit 0 on
    // failure or 128 + SIGKILL when killed.
    if (c.hardLinked && !c.killed) {
        EXPECT_FALSE(write());
    } else {
        EXPECT_EQ(c.hardLinked ? AsChild([&] { return write() ? 1 : 0; })
                               : AsUnprivilegedUser([&] { return write() ? 1 : 0; }),
            c.killed ? 128 + SIGKILL : 0);
    }
    // "the old content" with its first two bytes replaced by XX.
    const Bytes torn = "XXe old content";
    ASSERT_EQ(ReadFileBytes(name), torn);

    // ReadWholeFile must give the new bytes through either name, though the torn bytes stay on
    // disk.
    EXPECT_EQ(ReadWholeFile(name), Bytes("new bytes"));
    if (c.hardLinked) {
        EXPECT_EQ(ReadWholeFile(temp.File("link.txt")), Bytes("new bytes"));
    }
    EXPECT_EQ(ReadFileBytes(name), torn) << "a reader writes nothing";

    const std::string other = c.hardLinked ? temp.File("link.txt") : name;
    // The next write builds on what it read, so it must finish the interrupted rewrite first. The
    // result is the new bytes plus "!", and no copy is left beside the file.
    ASSERT_TRUE(WriteFileAtomically(name, *ReadWholeFile(other) + "!"));
    EXPECT_EQ(ReadFileBytes(name), "new bytes!");
    const std::vector<std::string> names = c.hardLinked
        ? std::vector<std::string> {"link.txt", "list.txt"}
        : std::vector<std::string> {"list.txt"};
    EXPECT_EQ(Names(temp.Path()), names);
}

INSTANTIATE_TEST_SUITE_P(Files, CutShortRewrites,
    testing::Values(CutShortCase {"hard_linked_killed", true, true},
        CutShortCase {"hard_linked_failed_in_a_live_process", true, false},
        CutShortCase {"another_owners_killed", false, true},
        CutShortCase {"another_owners_failed", false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Files that are merely named like a redo copy (another format, or this program's copy
// for another file) are never read as the file nor written into it.
TEST(Files, OnlyTheFilesOwnRedoCopyCounts)
{
    TempDir temp;
    const std::string name = temp.File("list.txt");
    WriteFileBytes(name, "rows");
    fs::create_hard_link(name, temp.Path() / "link.txt");
    struct stat info;
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    const std::string dead = std::to_string(DeadPid());
    // A file named like a redo copy of a dead pid but with foreign content must be left as it is.
    WriteFileBytes(name + ".redo" + dead, "placed by someone");
    // A copy whose header names the device and an inode one past this file's belongs to another
    // file: it must not be read as this file's content, and the listing afterwards shows the write
    // removed it.
    WriteFileBytes(name + ".redo1",
        "tallyra redo 1 " + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino + 1)
            + " 4 5\nother");

    EXPECT_EQ(ReadWholeFile(name), Bytes("rows"));
    ASSERT_TRUE(WriteFileAtomically(name, "new"));
    EXPECT_EQ(ReadFileBytes(temp.Path() / "link.txt"), "new");
    EXPECT_EQ(ReadFileBytes(name + ".redo" + dead), "placed by someone");
    EXPECT_EQ(Names(temp.Path()),
        (std::vector<std::string> {"link.txt", "list.txt", "list.txt.redo" + dead}));
}

class KilledSaves : public testing::TestWithParam<bool>
{ };

// A child saves two large contents in turn until it is killed: every read afterwards
// gives one of them whole, and the next save leaves no temporary behind.
TEST_P(KilledSaves, LeaveNoHalfWrittenFile)
{
    const bool hardLinked = GetParam();
    TempDir temp;
    const std::string name = temp.File("list.txt");
    // The two sizes differ, so a file that mixes them or is cut short would match neither.
    const Bytes first(1 << 20, 'a');
    const Bytes second(600000, 'b');
    WriteFileBytes(name, first);
    if (hardLinked)
        fs::create_hard_link(name, temp.Path() / "link.txt");

    for (int round = 0; round < 10; ++round) {
        const pid_t pid = ::fork();
        // The child alternates the two contents forever and ends only by SIGKILL.
        if (pid == 0) {
            for (unsigned i = 0;; ++i)
                static_cast<void>(WriteFileAtomically(name, i % 2 == 0 ? second : first));
        }
        // The kill lands 2, 5, …, 29 ms in, so it hits the writes at varied points.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + round * 3));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);

        const std::optional<Bytes> read = ReadWholeFile(name);
        // After each kill the file reads as one whole content, and the hard link reads as the same
        // one.
        ASSERT_TRUE(read == first || read == second) << "round " << round;
        if (hardLinked) {
            EXPECT_TRUE(ReadWholeFile(temp.File("link.txt")) == *read);
        }
    }
    // This write must also clear whatever temporaries the killed children left.
    ASSERT_TRUE(WriteFileAtomically(name, "done"));
    const std::vector<std::string> expected = hardLinked
        ? std::vector<std::string> {"link.txt", "list.txt"}
        : std::vector<std::string> {"list.txt"};
    EXPECT_EQ(Names(temp.Path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Files, KilledSaves, testing::Bool(),
    [](const auto &info) { return std::string(info.param ? "hard_linked" : "plain"); });

} // namespace
} // namespace tallyra
