/*
 * Tests WatchListChanges, which records this program's own edits to a watch list and replays them
 * with ApplyTo on whatever rows the file holds at save time. The file also tests
 * SaveWatchListChanges, which does that against a real file, and ListLock, which guards the list.
 * Rows are named by WatchRowRef: id, keyword, url and an occurrence count among equal rows,
 * because ids can repeat. The merge cases feed ApplyTo a row list standing for what another
 * program left. The lock tests check that each part, Run or Save, has one holder at a time, and
 * that the lock file's life and mode follow its holders and the list.
 */
#include "store/files.h"
#include "store/list_lock.h"
#include "store/watch_list_changes.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tallyra {
namespace {

using tallyra::test::PrintTo;

// The url is built from the keyword, so rows with the same id and keyword are equal in every
// naming field. The three result fields stay empty unless they are given.
WatchRow Row(const Text &id, const Text &keyword, const Text &rank = "", const Text &last = "",
    const Text &before = "")
{
    return {id, keyword, "http://x/" + keyword, rank, last, before};
}

// The url is built the same way Row builds it, so a ref matches a Row made with the same id and
// keyword. Occurrence 0 is the first of such equal rows.
WatchRowRef Ref(const Text &id, const Text &keyword, int occurrence = 0)
{
    return {id, keyword, "http://x/" + keyword, occurrence};
}

struct MergeCase
{
    const char *name;
    std::vector<WatchRow> file; // as another program left it
    WatchListChanges changes;
    std::vector<WatchRow> expected;
};

// This lets a lambda record changes inside the braces of a case.
WatchListChanges Changes(std::function<void(WatchListChanges &)> make)
{
    WatchListChanges changes;
    make(changes);
    return changes;
}

class WatchListMerge : public ::testing::TestWithParam<MergeCase>
{ };

TEST_P(WatchListMerge, OwnChangesLandOnTheFileAsItIsNow)
{
    // The whole merged list is compared, order included.
    EXPECT_EQ(GetParam().changes.ApplyTo(GetParam().file), GetParam().expected);
}

// Results find their row by ref wherever it now stands, and refs to rows deleted elsewhere are
// dropped. Changes replay in the order they were recorded. In new_id_counts_the_rows_found, three
// rows are found and removing one leaves two. So c gets id "2", and d, with three rows present,
// gets "3".
INSTANTIATE_TEST_SUITE_P(Store, WatchListMerge,
    ::testing::Values(
        // The other program's results stay; this program's new row comes after them.
        MergeCase {"add_keeps_others_results", {Row("0", "a", "1页第1个", "A")},
            Changes([](auto &c) {
                c.Added({"1", "b", "http://x/b"});
            }),
            {Row("0", "a", "1页第1个", "A"), Row("1", "b")}},
        MergeCase {"results_land_on_their_row_after_rows_moved",
            {Row("9", "new"), Row("0", "a", "old"), Row("1", "b")}, Changes([](auto &c) {
                c.ResultsSet(Ref("1", "b"), "2页第3个", "x", "y");
                c.ResultsSet(Ref("0", "a"), "不在10页内", "old", "");
            }),
            {Row("9", "new"), Row("0", "a", "不在10页内", "old"),
                Row("1", "b", "2页第3个", "x", "y")}},
        MergeCase {"results_for_equal_rows_go_by_occurrence", {Row("2", "a"), Row("2", "a")},
            Changes([](auto &c) {
                c.ResultsSet(Ref("2", "a", 1), "second", "", "");
                c.ResultsSet(Ref("2", "a", 0), "first", "", "");
            }),
            {Row("2", "a", "first"), Row("2", "a", "second")}},
        MergeCase {"results_for_a_row_deleted_elsewhere_are_dropped", {Row("1", "b")},
            Changes([](auto &c) { c.ResultsSet(Ref("0", "a"), "1页第1个", "", ""); }),
            {Row("1", "b")}},
        // Ids repeat after deletions: the second of two equal rows is the one removed.
        MergeCase {"remove_takes_the_same_occurrence",
            {Row("2", "a", "first"), Row("2", "a", "second"), Row("3", "c")},
            Changes([](auto &c) { c.Removed({Ref("2", "a", 1)}); }),
            {Row("2", "a", "first"), Row("3", "c")}},
        MergeCase {"clear_leaves_rows_added_elsewhere",
            {Row("0", "a"), Row("1", "b"), Row("2", "added elsewhere")}, Changes([](auto &c) {
                c.Removed({Ref("0", "a"), Ref("1", "b")});
            }),
            {Row("2", "added elsewhere")}},
        // A row numbered by the save counts the rows it finds, those added elsewhere too.
        MergeCase {"new_id_counts_the_rows_found",
            {Row("0", "a"), Row("1", "b"), Row("1", "elsewhere")}, Changes([](auto &c) {
                c.Removed({Ref("0", "a")});
                c.AddedWithNewId("c", "http://x/c");
                c.AddedWithNewId("d", "http://x/d");
            }),
            {Row("1", "b"), Row("1", "elsewhere"), Row("2", "c"), Row("3", "d")}},
        MergeCase {"remove_then_add_in_order", {Row("0", "a"), Row("1", "b")}, Changes([](auto &c) {
                       c.Removed({Ref("0", "a")});
                       c.Added({"1", "b", "http://x/b"});
                       // At this point the file holds two equal b rows. Removing occurrence 0
                       // removes the first, which leaves one b.
                       c.Removed({Ref("1", "b", 0)});
                   }),
            {Row("1", "b")}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WatchListMerge, ReferencesCountEqualRows)
{
    // The third row equals the first in id, keyword and url, so its occurrence is 1. Its rank,
    // which differs, does not count for equality.
    const std::vector<WatchRowRef> refs
        = RefsOfRows({Row("2", "a"), Row("3", "a"), Row("2", "a", "r")});
    EXPECT_EQ(refs, (std::vector<WatchRowRef> {Ref("2", "a"), Ref("3", "a"), Ref("2", "a", 1)}));
}

// The save reads the file at the moment it writes: a row written by someone else since this
// program last read it survives.
TEST(WatchListMerge, SaveReadsTheFileFirst)
{
    test::TempDir dir;
    const Text file = dir.File("list.txt");
    test::WriteFileBytes(file, FormatWatchList({Row("0", "a"), Row("1", "b")}));
    WatchListChanges changes;
    changes.ResultsSet(Ref("1", "b"), "5页第1个", "", "");

    // The result tests true on success, and its bytes are what was written to the file.
    const auto saved = SaveWatchListChanges(file, changes);

    ASSERT_TRUE(saved);
    const Bytes expected = FormatWatchList({Row("0", "a"), Row("1", "b", "5页第1个")});
    EXPECT_EQ(saved->bytes, expected);
    EXPECT_EQ(test::ReadFileBytes(file), expected);
    // When the save ends, the lock it took is released and its file is gone.
    EXPECT_FALSE(std::filesystem::exists(ListLockPath(file)));
}

TEST(ListLock, EachPartHasOneHolderAndTheLockFileGoesWithTheLast)
{
    test::TempDir dir;
    const Text list = dir.File("list.txt");
    // Three holders in one process stand for separate programs.
    ListLock run;
    ListLock save;
    ListLock other;
    using enum ListLock::State;
    ASSERT_EQ(run.Take(list, ListLock::Part::Run, std::chrono::milliseconds(0)), Held);
    // Run is held, so the 50 ms wait ends Busy.
    EXPECT_EQ(other.Take(list, ListLock::Part::Run, std::chrono::milliseconds(50)), Busy);
    EXPECT_EQ(save.Take(list, ListLock::Part::Save, std::chrono::milliseconds(0)), Held);
    EXPECT_EQ(other.Take(list, ListLock::Part::Save, std::chrono::milliseconds(0)), Busy);

    run.Release();
    // Releasing one part does not remove the file while the other part is still held.
    EXPECT_TRUE(std::filesystem::exists(ListLockPath(list))) << "still held for a save";
    EXPECT_EQ(other.Take(list, ListLock::Part::Run, std::chrono::milliseconds(0)), Held);
    other.Release();
    save.Release();
    EXPECT_FALSE(std::filesystem::exists(ListLockPath(list)));

    // One left behind by a holder that was killed is taken over and removed.
    test::WriteFileBytes(ListLockPath(list), "");
    // A lock file with no living holder is taken at once, even with a zero wait.
    EXPECT_EQ(run.Take(list, ListLock::Part::Run, std::chrono::milliseconds(0)), Held);
    run.Release();
    EXPECT_FALSE(std::filesystem::exists(ListLockPath(list)));
}

// Whoever may write the list may take its lock: the lock file gets the list's permissions,
// not the creator's umask.
TEST(ListLock, LockFileFollowsTheListsMode)
{
    test::TempDir dir;
    const Text list = dir.File("list.txt");
    test::WriteFileBytes(list, "");
    ::chmod(NativePath(list).c_str(), 0664);
    // With umask 022, a file created with default permissions would lose group write. Getting 0664
    // shows the lock file takes its mode from the list. The old umask is restored right after
    // Take.
    const mode_t umask = ::umask(022);
    ListLock lock;
    const ListLock::State state
        = lock.Take(list, ListLock::Part::Save, std::chrono::milliseconds(0));
    ::umask(umask);

    ASSERT_EQ(state, ListLock::State::Held);
    struct stat info;
    ASSERT_EQ(::stat(ListLockPath(list).c_str(), &info), 0);
    // The mask 07777 keeps the permission bits and drops the file type.
    EXPECT_EQ(info.st_mode & 07777, 0664u);
}

} // namespace
} // namespace tallyra
