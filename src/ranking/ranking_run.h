#pragma once

#include "net/fetch_page.h"
#include "ranking/markets.h"
#include "ranking/page_reading.h"
#include "ranking/row_check.h"
#include "ranking/task_pool.h"
#include "text/text.h"
#include "threads/post_to_front_end.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tallyra {

// The page count typed in the combo box when it is a whole number from 1 up (blanks around
// it allowed, full-width GBK digits and space counting as ASCII); nothing otherwise.
std::optional<int> WholePageCount(const Text &text);

// The page count typed in the combo box: leading blanks skipped, an optional sign,
// then decimal digits. Full-width GBK digits, signs and the full-width space count
// as their ASCII forms. No number gives 0; values beyond int are clamped.
int ParsePageCount(const Text &text);

// More pages than this per row are not searched (each page is one queued task).
inline constexpr int kMostPagesPerRow = 10000;

// A row's last three results: 排名, 上次排名, 上上次排名.
struct RankHistory
{
    Text rank;
    Text lastRank;
    Text rankBefore;
};

struct RowInput
{
    Text keyword;
    Text itemAddress;
    RankHistory history {};
};

// What a front end does for a ranking run. Rows are named by the 0-based index they
// had when the run began; the front end maps that index to the row itself, so a
// row deleted meanwhile is never confused with another one. Every text is GBK.
// Every call comes on the front end's thread (the one that calls RankingRun): the run
// posts what its page tasks find through the front end's PostToFrontEnd.
class RankingView
{
public:
    virtual ~RankingView() = default;

    // The row's keyword, item address and results as they are now; nothing when the row
    // no longer exists.
    virtual std::optional<RowInput> BeginRow(int row) = 0;
    // The row's three results as its search starts (see ShiftedRankHistory).
    virtual void SetRankHistory(int row, const RankHistory &history) = 0;
    // The text of the page-count box (组合框1) as it is now.
    virtual Text PageCountText() = 0;
    // Tells the user the item code could not be taken (kTargetFailureText); may be modal.
    virtual void ShowTargetFailure() = 0;
    // The row's rank as found, or its end text when no page found the item.
    virtual void SetRankCell(int row, const Text &text) = 0;
    virtual void SetRowProgress(int position, int maximum) = 0; // 进度条2
    virtual void SetPageProgress(int position, int maximum) = 0; // 进度条1
    // The last row is done: save the list and enable the start button. The run is
    // idle again by then, so this may begin the next run.
    virtual void Finished() = 0;

    enum class HostTrouble {
        Refusing, // three blocked pages: the rows left end blocked at once
        Unreachable, // three pages in a row refused, dropped or timed out: the rest fail at once
    };
    // Once per host and run, as the run gives the host up. GBK host.
    virtual void GaveUpHost(HostTrouble, const Text & /*host*/) { }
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
//                    under the run lock; at most one page-progress call is queued at a
//                    time and it shows the latest count.
//   pool stopped     the pool's last worker posts OnPoolStopped() to the front end;
//   OnPoolStopped()  ends the row with its outcome's cell text (RankCellText: the
//                    not-found text, or 检测失败 when the item was not found and a page
//                    could not be fetched), steps the row progress and prepares the
//                    next row, or calls Finished().
// A row that is gone, or whose pool cannot start a single thread, ends at once.
class RankingRun
{
public:
    enum class BeginResult {
        Started, // Finished() follows, possibly before Begin() returns
        EmptyList, // row progress set to 0 of 0; the front end shows kEmptyListText
        Busy, // a run is in progress, or the run was abandoned
        BadPageCount, // the page count is no whole number from 1 up; nothing was done
    };

    // fetchTries: passed to the page fetcher (0 keeps its default). checkItemPages: a row
    // whose item no page lists, all pages read as result pages, has its item page asked
    // once, and is delisted when that page says the item is gone.
    explicit RankingRun(int fetchTries = 0, bool checkItemPages = true);
    // Abandons, then waits for the page tasks still running; their fetches were stopped.
    ~RankingRun();
    RankingRun(const RankingRun &) = delete;
    RankingRun &operator=(const RankingRun &) = delete;

    // market and view must outlive the run; `post` queues calls onto the front end's
    // thread. A queued call that arrives after the run was destroyed or abandoned, or after
    // its row ended, does nothing.
    BeginResult Begin(
        int rowCount, const RankingMarket &market, RankingView &view, PostToFrontEnd post);

    // The program is closing: nothing is posted and no view call is made any more (calls
    // already queued do nothing when they arrive), the pages not yet fetched are skipped,
    // this run's fetches in flight give up and the run never goes on. Never destroy the run
    // from inside one of its view calls; abandon it there and destroy it afterwards. Front
    // end's thread.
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

    // How each page of a row was read.
    struct PageNote
    {
        bool read = false;
        PageKind kind = PageKind::Failed;
        bool bare = false; // see PageReading::bare
        Text cause;
    };

    struct RowState
    {
        int row = 0;
        int pagesDone = 0;
        int pages = 0;
        std::vector<PageNote> notes; // by page number
        KeptPage keptFirst; // page 1
        KeptPage keptFound; // the page of the best place so far, when not page 1
        KeptPage keptTrouble; // the lowest unrecognised or blocked page so far
        KeptPage keptBare; // the lowest bare page so far (see PageReading::bare)
        bool itemCheckDue = false; // every page read; the item page is asked next
        bool delisted = false;
        Text delistedWhy;
        int foundPage = 0; // the lowest page listing the item so far; 0: none
        int foundPosition = 0;
        bool found = false; // the rank is final and reported
        std::vector<bool> pageDone; // by page number
        int firstUndone = 1; // every page before it is done
        std::vector<InFlight> inFlight;
        std::map<int, std::vector<Text>> listed; // the ids of each page fetched whole
    };

    void Continue();
    bool PrepareRow(int row, const RowInput &input);
    void OnPoolStopped(); // posted by PoolStopped; a stray call does nothing
    void Post(std::function<void(RankingRun &)> call); // holding m_runLock
    struct RowEnd
    {
        RankOutcome outcome;
        Text cause; // see RowCheck::cause
        int page; // the page that decided it; 0 for none
    };
    RowEnd OutcomeOf(const RowState &state) const;
    void EndRow();
    static KeptPage PageToKeep(RowState &state, const RowEnd &end);
    void Report(RowState &state, const RowEnd &end, const Text &rankText);
    void RowDone();
    void PageTask(int page);
    bool ReadPage(int page, FetchStop &stop, const Text &address); // true: check the item
    void CheckItemPage();
    // A page given up at once because its host was; the host's cause. Holding m_runLock.
    std::optional<PageReading> HostGivenUp(const Text &host) const;
    void CountForHost(const Text &host, const PageReading &reading); // holding m_runLock
    bool ItemCheckWanted(); // holding m_runLock, every page done
    bool TakeItemCheck(); // holding m_runLock
    bool Skipped(int page) const; // holding m_runLock
    void Listed(int page, int position); // holding m_runLock
    void PageDone(int page); // holding m_runLock
    void ProgressStep(); // holding m_runLock
    void ShowPageProgress(); // posted by ProgressStep
    void PoolStopped();

    const int m_fetchTries;
    const bool m_checkItemPages;
    const RankingMarket *m_market = nullptr;
    // Written under m_runLock: the page tasks and the stopped callback read them.
    RankingView *m_view = nullptr;
    PostToFrontEnd m_post;

    // Front end's thread only.
    bool m_active = false;
    bool m_waiting = false;
    int m_rowCount = 0;
    int m_nextRow = 0;
    int m_rowsDone = 0;

    // Written by the front end's thread while no page task exists, read by tasks.
    Text m_keyword;
    Text m_pageCountText; // as it was when the run began
    int m_pages = 0;
    Text m_target;

    // Front end's thread only: what the row's check record needs.
    RowCheckListener *m_listener = nullptr;
    // Written while no page task exists; the task that checks the item page reads it.
    Text m_itemAddress;
    bool m_targetTaken = true;
    std::int64_t m_rowStartedMs = 0;

    std::mutex m_runLock;
    RowState m_rowState; // guarded by m_runLock
    // Per host, over the whole run: guarded by m_runLock.
    struct HostState
    {
        int unreachableInRow = 0;
        int blockedPages = 0;
        std::optional<PageReading> givenUp;
    };
    std::map<Text, HostState> m_hosts;
    // A ShowPageProgress() is queued; guarded by m_runLock. Progress reaches the front end
    // as the latest value, never as a backlog of one call per page.
    bool m_progressQueued = false;
    bool m_abandoned = false; // written under m_runLock by the front end's thread
    // Which calls posted to the front end may still act: a new run, a new row and Abandon
    // each start a generation (under m_runLock, on the front end's thread).
    std::atomic<std::uint64_t> m_generation = 0;
    // What a posted call holds instead of the run itself: it dies with the run.
    struct Life
    {
        RankingRun *run;
    };
    const std::shared_ptr<const Life> m_life;

    // Last, so that it is destroyed first: its workers use everything above.
    TaskPool m_pool;
};

} // namespace tallyra
