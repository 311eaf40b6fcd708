#include "store/files.h"
#include "store/gbk.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace tallyra {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Names in the directory, to see that no temporary file is left behind.
std::vector<std::string> Names(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Files, CurrentDirectoryBuildsNamesThatOpen)
{
    TempDir temp;
    // Korean is beyond GBK: the directory must still be reachable.
    const fs::path dir = temp.path() / "店铺 한국";
    fs::create_directory(dir);
    test::ScopedCurrentDir cd(dir);

    const Text current = CurrentDirectory();
    EXPECT_EQ(NativePath(current), fs::current_path().string());
    const Text fileName = current + "/" + Utf8ToGbk("排名.txt");
    ASSERT_TRUE(WriteFileAtomically(fileName, "x\r\n"));
    EXPECT_EQ(ReadFileBytes(dir / "排名.txt"), "x\r\n");
    EXPECT_EQ(ReadWholeFile(fileName), Bytes("x\r\n"));
}

TEST(Files, ReadWholeFileTakesAnyFile)
{
    TempDir temp;
    EXPECT_EQ(ReadWholeFile(temp.file("missing")), std::nullopt);
    EXPECT_EQ(ReadWholeFile(temp.path().string()), std::nullopt);

    WriteFileBytes(temp.file("empty"), "");
    EXPECT_EQ(ReadWholeFile(temp.file("empty")), Bytes());

    Bytes big(50 << 20, 'a');
    for (size_t i = 0; i < big.size(); i += 4093)
        big[i] = static_cast<char>(i);
    WriteFileBytes(temp.file("big"), big);
    EXPECT_TRUE(ReadWholeFile(temp.file("big")) == big);
}

TEST(Files, WriteReplacesTheFileAndKeepsItsPermissions)
{
    TempDir temp;
    const std::string name = temp.file("list.txt");
    ASSERT_TRUE(WriteFileAtomically(name, Bytes("old\0old", 7)));
    EXPECT_EQ(ReadFileBytes(name), Bytes("old\0old", 7));
    fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    ASSERT_TRUE(WriteFileAtomically(name, "new"));
    EXPECT_EQ(ReadFileBytes(name), "new");
    EXPECT_EQ(fs::status(name).permissions(),
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(WriteFileAtomically(name, ""));
    EXPECT_EQ(fs::file_size(name), 0u);
    EXPECT_EQ(Names(temp.path()), std::vector<std::string> {"list.txt"});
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
    WriteFileBytes(temp.path() / "old.txt", "old");
    const std::string target = GetParam().prepare(temp.path());
    const auto before = Names(temp.path());
    const bool targetIsFile = fs::is_regular_file(target);
    const std::string targetBefore = targetIsFile ? ReadFileBytes(target) : "";

    EXPECT_FALSE(WriteFileAtomically(target, "new"));
    EXPECT_EQ(Names(temp.path()), before);
    if (targetIsFile) {
        EXPECT_EQ(ReadFileBytes(target), targetBefore);
    }
    EXPECT_EQ(ReadFileBytes(temp.path() / "old.txt"), "old");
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
        FailingWrite {"no_room_for_a_temporary_name",
            [](const fs::path &dir) {
                const fs::path longName = dir / std::string(250, 'n');
                WriteFileBytes(longName, "old");
                return longName.string();
            }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Files, NameThatIsNotValidGbkStillNamesOneFile)
{
    TempDir temp;
    const Text name = temp.path().string() + "/\x81\xFF\x80.txt";
    ASSERT_TRUE(WriteFileAtomically(name, "x"));
    EXPECT_EQ(ReadWholeFile(name), Bytes("x"));
    EXPECT_TRUE(FileExists(name));
    EXPECT_EQ(Names(temp.path()).size(), 1u);
}

} // namespace
} // namespace tallyra
