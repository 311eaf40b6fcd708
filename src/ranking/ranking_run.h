#pragma once

#include "ranking/markets.h"
#include "ranking/row_check.h"
#include "ranking/task_pool.h"
#include "web/fetch_page.h"
#include "web/text.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace tallyra {

// The page count typed in the combo box: leading blanks skipped, an optional sign,
// then decimal digits. Full-width GBK digits, signs and the full-width space count
// as their ASCII forms. No number gives 0; values beyond int are clamped.
int ParsePageCount(const Text &text);

// More pages than this per row are not searched (each page is one queued task).
inline constexpr int kMostPagesPerRow = 10000;

struct RowInput
{
    Text keyword;
    Text itemAddress;
};

// What a front end does for a ranking run. Rows are named by the 0-based index they
// had when the run began; the front end maps that index to the row itself, so a
// row deleted meanwhile is never confused with another one. Every text is GBK.
class RankingView
{
public:
    virtual ~RankingView() = default;

    // --- On the front end's thread (the one that calls RankingRun) ---

    // Shifts the row's history (上上次排名 := 上次排名, 上次排名 := 排名,
    // 排名 := kSearchingText) and gives its keyword and item address; nothing
    // when the row no longer exists.
    virtual std::optional<RowInput> BeginRow(int row) = 0;
    // The text of the page-count box (组合框1) as it is now.
    virtual Text PageCountText() = 0;
    // Tells the user the item code could not be taken (kTargetFailureText); may be modal.
    virtual void ShowTargetFailure() = 0;
    // The row's end text, when no page found the item.
    virtual void SetRankCell(int row, const Text &text) = 0;
    virtual void SetRowProgress(int position, int maximum) = 0; // 进度条2
    virtual void SetPageProgress(int position, int maximum) = 0; // 进度条1
    // The last row is done: save the list and enable the start button. The run is
    // idle again by then, so this may begin the next run.
    virtual void Finished() = 0;

    // --- From pool threads: queue the work onto the front end's thread, in the order
    // of the calls, and return at once. Never called after RankingRun::Abandon(). ---

    virtual void PostRankFound(int row, const Text &rankText) = 0;
    virtual void PostPageProgress(int position, int maximum) = 0;
    // The row's pool has stopped; the front end then calls RankingRun::OnPoolStopped().
    virtual void PostPoolStopped() = 0;
};

// One ranking run over a list, as a state machine on the front end's thread. Nothing
// here blocks that thread:
//   Begin()          prepares the first row: history shift, pool of ten started,
//                    one page task posted per page; returns.
//   page tasks       fetch their pages on the pool. The item's rank is its first place
//                    on the lowest page that lists it, whatever order the pages answer
//                    in. Once a page lists it, later pages are not fetched and those
//                    being fetched are abandoned; as soon as every earlier page is done
//                    the rank is reported and the pool stopped. The task completing the
//                    last page stops it too. Progress and those decisions are kept here
//                    under the run lock.
//   PostPoolStopped  the pool's last worker asks the front end to come back;
//   OnPoolStopped()  ends the row (the not-found text, or kCheckFailedText when the
//                    item was not found and a page could not be fetched), steps the
//                    row progress and prepares the next row, or calls Finished().
// A row that is gone, or whose pool cannot start a single thread, ends at once.
class RankingRun
{
public:
    enum class BeginResult {
        Started, // Finished() follows, possibly before Begin() returns
        EmptyList, // row progress set to 0 of 0; the front end shows kEmptyListText
        Busy, // a run is in progress, or the run was abandoned
    };

    // fetchTries: passed to the page fetcher (0 keeps its default).
    explicit RankingRun(int fetchTries = 0);
    // Abandons, then waits for the page tasks still running.
    ~RankingRun();
    RankingRun(const RankingRun &) = delete;
    RankingRun &operator=(const RankingRun &) = delete;

    // market and view must outlive the run.
    BeginResult Begin(int rowCount, const RankingMarket &market, RankingView &view);

    // On the front end's thread, after PostPoolStopped. A stray call does nothing.
    void OnPoolStopped();

    // The program is closing: no view call is made any more, the pages not yet
    // fetched are skipped, fetches in flight give up and the run never goes on. Never
    // destroy the run from inside one of its view calls; abandon it there and destroy
    // it afterwards. Front end's thread.
    void Abandon();

    bool Active() const { return m_active; }

    // Told of each row's final result from now on; nullptr for none. Front end's thread.
    void SetRowCheckListener(RowCheckListener *listener) { m_listener = listener; }

private:
    struct InFlight
    {
        int page;
        FetchStop *stop;
    };

    struct RowState
    {
        int row = 0;
        int pagesDone = 0;
        int pages = 0;
        bool fetchFailed = false;
        int foundPage = 0; // the lowest page listing the item so far; 0: none
        int foundPosition = 0;
        bool found = false; // the rank is final and reported
        std::vector<bool> pageDone; // by page number
        int firstUndone = 1; // every page before it is done
        std::vector<InFlight> inFlight;
    };

    void Continue();
    bool PrepareRow(int row, const RowInput &input);
    void EndRow();
    void Report(const RowState &state, const Text &rankText);
    void RowDone();
    void PageTask(int page);
    bool Skipped(int page) const; // holding m_runLock
    void Listed(int page, int position); // holding m_runLock
    void PageDone(int page); // holding m_runLock
    void ProgressStep(); // holding m_runLock
    void PoolStopped();

    const int m_fetchTries;
    const RankingMarket *m_market = nullptr;
    RankingView *m_view = nullptr; // written under m_runLock: the stopped callback reads it

    // Front end's thread only.
    bool m_active = false;
    bool m_waiting = false;
    int m_rowCount = 0;
    int m_nextRow = 0;
    int m_rowsDone = 0;

    // Written by the front end's thread while no page task exists, read by tasks.
    Text m_keyword;
    Text m_target;

    // Front end's thread only: what the row's check record needs.
    RowCheckListener *m_listener = nullptr;
    Text m_itemAddress;
    bool m_targetTaken = true;
    std::int64_t m_rowStartedMs = 0;

    std::mutex m_runLock;
    RowState m_rowState; // guarded by m_runLock
    bool m_abandoned = false; // written under m_runLock by the front end's thread

    // Last, so that it is destroyed first: its workers use everything above.
    TaskPool m_pool;
};

} // namespace tallyra
