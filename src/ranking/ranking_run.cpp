#include "ranking/ranking_run.h"

#include "net/fetch_page.h"
#include "ranking/rank_texts.h"
#include "text/time_text.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>

namespace tallyra {

namespace {

constexpr int kRowWorkers = 10;

} // namespace

int ParsePageCount(const Text &text)
{
    size_t i = 0;
    size_t width = 1;
    char c = 0;
    while (i < text.size()) {
        c = AsciiOfCharacter(text, i, &width);
        if (c != ' ' && (c < '\t' || c > '\r'))
            break;
        i += width;
    }
    if (i >= text.size())
        return 0;
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        i += width;
    }
    long long value = 0;
    while (i < text.size()) {
        c = AsciiOfCharacter(text, i, &width);
        if (c < '0' || c > '9')
            break;
        value = std::min<long long>(value * 10 + (c - '0'), static_cast<long long>(INT_MAX) + 1);
        i += width;
    }
    if (negative)
        return static_cast<int>(-value);
    return static_cast<int>(std::min<long long>(value, INT_MAX));
}

RankingRun::RankingRun(int fetchTries)
    : m_fetchTries(fetchTries)
    , m_life(std::make_shared<Life>(Life {this}))
{
    m_pool.SetStoppedCallback([this] { PoolStopped(); });
}

RankingRun::~RankingRun()
{
    Abandon();
}

RankingRun::BeginResult RankingRun::Begin(
    int rowCount, const RankingMarket &market, RankingView &view, PostToFrontEnd post)
{
    if (m_active || m_abandoned)
        return BeginResult::Busy;
    rowCount = std::max(rowCount, 0);
    view.SetRowProgress(0, rowCount);
    if (rowCount == 0)
        return BeginResult::EmptyList;
    m_market = &market;
    {
        std::lock_guard lock(m_runLock);
        m_view = &view;
        m_post = std::move(post);
        ++m_generation;
    }
    m_active = true;
    m_waiting = false;
    m_rowCount = rowCount;
    m_nextRow = 0;
    m_rowsDone = 0;
    Continue();
    return BeginResult::Started;
}

void RankingRun::Continue()
{
    while (m_nextRow < m_rowCount) {
        const int row = m_nextRow++;
        const std::optional<RowInput> input = m_view->BeginRow(row);
        if (m_abandoned)
            return;
        if (!input) {
            RowDone();
            continue;
        }
        m_view->SetRankHistory(row, ShiftedRankHistory(input->history));
        if (PrepareRow(row, *input))
            return; // OnPoolStopped() goes on
        if (m_abandoned)
            return;
        EndRow();
        RowDone();
    }
    m_active = false;
    m_view->Finished();
}

// False when no worker could be started: the row then ends at once.
bool RankingRun::PrepareRow(int row, const RowInput &input)
{
    const int pages = std::clamp(ParsePageCount(m_view->PageCountText()), 0, kMostPagesPerRow);
    const int workers = m_pool.Start(kRowWorkers);
    m_keyword = input.keyword;
    m_itemAddress = input.itemAddress;
    m_rowStartedMs = NowMs();
    m_view->SetPageProgress(0, pages);
    {
        std::lock_guard lock(m_runLock);
        m_rowState = RowState {};
        m_rowState.row = row;
        m_rowState.pages = pages;
        m_rowState.pageDone.assign(static_cast<size_t>(pages) + 1, false);
        // The last row's calls still on their way are dropped, a progress call among them.
        ++m_generation;
        m_progressQueued = false;
    }
    bool extracted = true;
    m_target = m_market->TargetOf(input.itemAddress, &extracted);
    m_targetTaken = extracted;
    if (!extracted)
        m_view->ShowTargetFailure();
    if (workers == 0)
        return false;
    if (m_abandoned) // while the message was up
        return true;
    for (int page = 1; page <= pages; ++page)
        m_pool.Post([this](int p, int) { PageTask(p); }, page, row);
    if (pages == 0)
        m_pool.Stop();
    m_waiting = true;
    return true;
}

void RankingRun::PageTask(int page)
{
    FetchStop stop;
    {
        std::lock_guard lock(m_runLock);
        if (m_pool.State() != PoolState::Running || Skipped(page)) {
            PageDone(page);
            return;
        }
        m_rowState.inFlight.push_back({page, &stop});
    }
    FetchOutcome outcome = FetchPageOutcome({
        .address = m_market->PageAddress(m_keyword, page),
        .tries = m_fetchTries,
        .stop = &stop,
    });
    const bool failed = outcome.Failed();
    // The body becomes the text in place: one copy of a page at a time.
    std::vector<Text> ids = m_market->ResultIds(BytesToText(std::move(outcome.body)));
    // An item that was not identified is found nowhere, not at the first result without an id.
    const auto hit = m_target.empty() ? ids.end() : std::find(ids.begin(), ids.end(), m_target);

    std::lock_guard lock(m_runLock);
    std::erase_if(m_rowState.inFlight, [&stop](const InFlight &f) { return f.stop == &stop; });
    if (hit != ids.end())
        Listed(page, static_cast<int>(hit - ids.begin()) + 1);
    else if (failed && !stop.Stopped())
        m_rowState.fetchFailed = true;
    if (!failed && !ids.empty())
        m_rowState.listed[page] = std::move(ids);
    PageDone(page);
}

// A page after the best place found so far cannot give a better one.
bool RankingRun::Skipped(int page) const
{
    return m_rowState.foundPage != 0 && page > m_rowState.foundPage;
}

void RankingRun::Listed(int page, int position)
{
    if (m_rowState.foundPage != 0 && page >= m_rowState.foundPage)
        return;
    m_rowState.foundPage = page;
    m_rowState.foundPosition = position;
    for (const InFlight &f : m_rowState.inFlight) {
        if (f.page > page)
            f.stop->Stop();
    }
}

// Counts the page and, once no earlier page can list the item any more, reports the
// best place and stops the pool. Every page left is then skipped, so the page bar goes
// to its end in one step rather than in a burst of steps just before the row ends.
void RankingRun::PageDone(int page)
{
    RowState &s = m_rowState;
    if (page >= 1 && page <= s.pages)
        s.pageDone[static_cast<size_t>(page)] = true;
    while (s.firstUndone <= s.pages && s.pageDone[static_cast<size_t>(s.firstUndone)])
        ++s.firstUndone;
    if (s.foundPage != 0 && !s.found && s.firstUndone >= s.foundPage) {
        s.found = true;
        Post([row = s.row, text = RankText(s.foundPage, s.foundPosition)](
                 RankingRun &run) { run.m_view->SetRankCell(row, text); });
        m_pool.Stop();
        s.pagesDone = s.pages - 1;
    }
    ProgressStep();
}

void RankingRun::ProgressStep()
{
    if (m_rowState.pagesDone >= m_rowState.pages)
        return; // at its end already
    const int position = ++m_rowState.pagesDone;
    if (!m_progressQueued && !m_abandoned && m_post) {
        m_progressQueued = true;
        Post([](RankingRun &run) { run.ShowPageProgress(); });
    }
    if (position == m_rowState.pages)
        m_pool.Stop();
}

// Runs before the row's OnPoolStopped(), which the last page task precedes.
void RankingRun::ShowPageProgress()
{
    int position = 0;
    int pages = 0;
    {
        std::lock_guard lock(m_runLock);
        m_progressQueued = false;
        if (m_abandoned)
            return;
        position = m_rowState.pagesDone;
        pages = m_rowState.pages;
    }
    m_view->SetPageProgress(position, pages);
}

void RankingRun::PoolStopped()
{
    std::lock_guard lock(m_runLock);
    if (m_view)
        Post([](RankingRun &run) { run.OnPoolStopped(); });
}

// Each call carries the generation it was posted in and reaches the run only through its
// life token: once the run is destroyed, abandoned or on another row, the call does nothing.
void RankingRun::Post(std::function<void(RankingRun &)> call)
{
    if (m_abandoned || !m_post)
        return;
    m_post([life = std::weak_ptr<const Life>(m_life), generation = m_generation.load(),
               call = std::move(call)] {
        const std::shared_ptr<const Life> alive = life.lock();
        if (alive && alive->run->m_generation.load() == generation)
            call(*alive->run);
    });
}

void RankingRun::OnPoolStopped()
{
    if (!m_waiting || m_abandoned || m_pool.State() != PoolState::Stopped)
        return;
    m_waiting = false;
    EndRow();
    RowDone();
    Continue();
}

// How the row ended: found; else its item code could not be taken; else a page could not be
// fetched; else not found.
RankOutcome RankingRun::OutcomeOf(const RowState &state) const
{
    if (state.found)
        return RankOutcome::Found;
    if (!m_targetTaken)
        return RankOutcome::ItemCodeNotTaken;
    if (state.fetchFailed)
        return RankOutcome::Failed;
    return RankOutcome::NotFound;
}

void RankingRun::EndRow()
{
    RowState state;
    {
        std::lock_guard lock(m_runLock);
        state = m_rowState;
    }
    const RankOutcome outcome = OutcomeOf(state);
    const Text text
        = RankCellText(outcome, {state.foundPage, state.foundPosition}, m_view->PageCountText());
    // A found row's cell was written as soon as its place was certain.
    if (outcome != RankOutcome::Found)
        m_view->SetRankCell(state.row, text);
    Report(state, outcome, text);
}

void RankingRun::Report(const RowState &state, RankOutcome outcome, const Text &rankText)
{
    if (!m_listener || m_abandoned)
        return;
    RowCheck check;
    check.row = state.row;
    check.keyword = m_keyword;
    check.itemAddress = m_itemAddress;
    check.itemCode = m_target;
    check.pages = state.pages;
    check.startedMs = m_rowStartedMs;
    check.endedMs = NowMs();
    check.outcome = outcome;
    if (outcome == RankOutcome::Found) {
        check.page = state.foundPage;
        check.position = state.foundPosition;
    }
    check.rankText = rankText;
    for (const auto &[page, ids] : state.listed) {
        if (outcome == RankOutcome::Found && page > state.foundPage)
            break;
        check.listedPages.push_back({page, ids});
    }
    m_listener->RowChecked(check);
}

void RankingRun::RowDone()
{
    ++m_rowsDone;
    m_view->SetRowProgress(m_rowsDone, m_rowCount);
}

void RankingRun::Abandon()
{
    {
        std::lock_guard lock(m_runLock);
        m_abandoned = true;
        ++m_generation;
        for (const InFlight &f : m_rowState.inFlight)
            f.stop->Stop();
    }
    m_active = false;
    m_waiting = false;
    m_pool.Stop();
}

} // namespace tallyra
