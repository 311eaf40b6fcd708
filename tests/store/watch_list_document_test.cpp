/*
 * Tests WatchListDocument, the in-memory list a window edits, through its save cycle. Loaded opens
 * it from file bytes, and TakeSave snapshots the unsaved changes into a job. RunWatchListSave
 * merges the job into the file as it is then, and TakeIn accepts the outcome, possibly giving rows
 * for ReplaceRows to show. A RowKey follows one row across such replacements, and RowOf gives its
 * current index. A rank equal to the marker passed to TakeSave stands for a search still running.
 * Such a rank is shown, but it is not written.
 */
#include "store/list_lock.h"
#include "store/watch_list_document.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

// This is the marker TakeSave receives. A rank equal to it is kept out of the file.
const Text kUnfinished = "searching";

WatchRow Row(const Text &id, const Text &keyword, const Text &rank = "", const Text &last = "",
    const Text &before = "")
{
    return {id, keyword, "http://x/" + keyword, rank, last, before};
}

WatchListDocument Opened(const Text &file)
{
    WatchListDocument doc;
    doc.Loaded(test::ReadFileBytes(file));
    return doc;
}

// Saves what is unsaved and shows what was written, as a window does.
void Save(WatchListDocument &doc, const Text &file)
{
    // The helper follows the window's order. When TakeIn gives nothing, the rows shown stay as
    // they are.
    const WatchListSaveJob job = doc.TakeSave(kUnfinished);
    if (auto show = doc.TakeIn(RunWatchListSave(file, job)))
        doc.ReplaceRows(std::move(*show));
}

TEST(WatchListDocument, SaveMergesAnotherWritersRowsAndKeysFollowTheirRows)
{
    test::TempDir dir;
    const Text file = dir.File("list.txt");
    test::WriteFileBytes(file, FormatWatchList({Row("0", "a"), Row("1", "b")}));
    WatchListDocument mine = Opened(file);
    WatchListDocument theirs = Opened(file);
    // The key is taken before any edit, so it can follow b after the other writer's removal of a
    // moves b to index 0.
    const RowKey b = mine.KeyOf(1);

    theirs.Remove(0);
    theirs.Add(Row("2", "c"));
    Save(theirs, file);
    mine.Add(Row("2", "d"));
    ASSERT_TRUE(mine.SetCell(*mine.RowOf(b), ColumnRank, "1-2"));
    // ResultsWritten marks b's new rank as a change to save. Without it the rank would only be
    // shown.
    mine.ResultsWritten(b);
    Save(mine, file);

    // a is gone and c added by the other writer, b carries this document's rank, and d comes after
    // the rows found.
    const std::vector<WatchRow> expected {Row("1", "b", "1-2"), Row("2", "c"), Row("2", "d")};
    EXPECT_EQ(test::ReadFileBytes(file), FormatWatchList(expected));
    EXPECT_EQ(mine.Cells(), expected);
    EXPECT_EQ(mine.RowOf(b), 0u);
    EXPECT_FALSE(mine.Unsaved());
}

// A save runs on a copy while the document goes on: edits and results that come meanwhile
// are shown and stay for the next save; a row still being searched waits.
TEST(WatchListDocument, WhatComesWhileASaveRunsWaitsForTheNextSave)
{
    test::TempDir dir;
    const Text file = dir.File("list.txt");
    test::WriteFileBytes(file, FormatWatchList({Row("0", "a"), Row("1", "b")}));
    WatchListDocument doc = Opened(file);
    const RowKey a = doc.KeyOf(0);
    const RowKey b = doc.KeyOf(1);
    // a is being searched, so its rank is the marker and is not written. The file shows a with no
    // rank.
    ASSERT_TRUE(doc.SetCell(0, ColumnRank, kUnfinished));
    doc.ResultsWritten(a);
    doc.Add(Row("2", "c"));

    // The job is a snapshot. The add and edit that follow are not in it and stay unsaved.
    const WatchListSaveJob job = doc.TakeSave(kUnfinished);
    doc.Add(Row("3", "late"));
    ASSERT_TRUE(doc.SetCell(1, ColumnRank, "2-1"));
    doc.ResultsWritten(b);
    if (auto show = doc.TakeIn(RunWatchListSave(file, job)))
        doc.ReplaceRows(std::move(*show));

    EXPECT_EQ(
        test::ReadFileBytes(file), FormatWatchList({Row("0", "a"), Row("1", "b"), Row("2", "c")}));
    EXPECT_EQ(doc.Cells(),
        (std::vector<WatchRow> {
            Row("0", "a", kUnfinished), Row("1", "b", "2-1"), Row("2", "c"), Row("3", "late")}));
    // No row was removed, so b keeps index 1.
    EXPECT_EQ(doc.RowOf(b), 1u);
    ASSERT_TRUE(doc.Unsaved());

    // Replacing the marker with a result lets the next save write a's rank.
    ASSERT_TRUE(doc.SetCell(0, ColumnRank, "none"));
    Save(doc, file);
    EXPECT_EQ(test::ReadFileBytes(file),
        FormatWatchList(
            {Row("0", "a", "none"), Row("1", "b", "2-1"), Row("2", "c"), Row("3", "late")}));
    EXPECT_FALSE(doc.Unsaved());
}

// A run is searching row a (its marker is shown, no result yet) when an edit is saved: the
// file keeps a's last result, and the list goes on showing the marker.
TEST(WatchListDocument, ARowBeingSearchedKeepsItsMarkerThroughASave)
{
    test::TempDir dir;
    const Text file = dir.File("list.txt");
    test::WriteFileBytes(file, FormatWatchList({Row("0", "a", "1-1")}));
    WatchListDocument doc = Opened(file);
    ASSERT_TRUE(doc.SetCell(0, ColumnRank, kUnfinished));
    doc.Add(Row("1", "b"));

    Save(doc, file);

    // The file keeps a's earlier result, 1-1, because the marker in its place is not written.
    EXPECT_EQ(test::ReadFileBytes(file), FormatWatchList({Row("0", "a", "1-1"), Row("1", "b")}));
    EXPECT_EQ(doc.Cells(), (std::vector<WatchRow> {Row("0", "a", kUnfinished), Row("1", "b")}));
}

TEST(WatchListDocument, AFailedSaveKeepsEveryChangeForTheNext)
{
    test::TempDir dir;
    const Text file = dir.File("list.txt");
    test::WriteFileBytes(file, FormatWatchList({Row("0", "a"), Row("1", "b")}));
    WatchListDocument doc = Opened(file);
    doc.Remove(0);
    doc.Add(Row("2", "c"));
    {
        ListLock other;
        // Another holder keeps the Save part, so this save waits 50 ms and fails.
        ASSERT_EQ(other.Take(file, ListLock::Part::Save, std::chrono::milliseconds(0)),
            ListLock::State::Held);
        const WatchListSaveDone done
            = RunWatchListSave(file, doc.TakeSave(kUnfinished), std::chrono::milliseconds(50));
        EXPECT_FALSE(done.outcome.result);
        // TakeIn refuses a failed outcome, and every change stays unsaved.
        EXPECT_FALSE(doc.TakeIn(done));
    }
    EXPECT_EQ(test::ReadFileBytes(file), FormatWatchList({Row("0", "a"), Row("1", "b")}));

    // The other lock was released when its scope ended, so this save goes through with the kept
    // changes.
    Save(doc, file);
    EXPECT_EQ(test::ReadFileBytes(file), FormatWatchList({Row("1", "b"), Row("2", "c")}));
}

TEST(WatchListDocument, RefreshShowsTheFileWithUnsavedEditsOnTop)
{
    test::TempDir dir;
    const Text file = dir.File("list.txt");
    test::WriteFileBytes(file, FormatWatchList({Row("0", "a"), Row("1", "b")}));
    WatchListDocument doc = Opened(file);
    const RowKey b = doc.KeyOf(1);
    doc.Remove(0);
    doc.Add(Row("2", "mine"));
    // Bytes equal to those the document last matched give nothing to show.
    EXPECT_FALSE(doc.Refreshed(doc.MatchedBytes()));

    const Bytes now = FormatWatchList({Row("0", "a"), Row("1", "b", "5-1"), Row("2", "theirs")});
    // The unsaved removal of a and addition of mine are applied over the new file. b's new rank
    // from the file is shown, theirs is kept, and mine comes after it.
    auto show = doc.Refreshed(now);
    ASSERT_TRUE(show);
    doc.ReplaceRows(std::move(*show));

    EXPECT_EQ(doc.Cells(),
        (std::vector<WatchRow> {Row("1", "b", "5-1"), Row("2", "theirs"), Row("2", "mine")}));
    EXPECT_EQ(doc.RowOf(b), 0u);
}

} // namespace
} // namespace tallyra
