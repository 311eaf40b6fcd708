#include "ranking/ranking_run.h"

#include "net/fetch_page.h"
#include "ranking/rank_texts.h"
#include "text/address.h"
#include "text/time_text.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>

namespace tallyra {

namespace {

constexpr int kRowWorkers = 10;
// Pages of one host, blocked in a run, or unreachable one after another, before the run
// stops asking that host.
constexpr int kHostGiveUpPages = 3;

bool Troubled(PageKind kind)
{
    return kind == PageKind::Unrecognised || kind == PageKind::Blocked;
}

} // namespace

std::optional<int> WholePageCount(const Text &text)
{
    size_t i = 0;
    size_t width = 1;
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && blank(AsciiOfCharacter(text, i, &width)))
        i += width;
    long long value = 0;
    int digits = 0;
    for (; i < text.size(); i += width) {
        const char c = AsciiOfCharacter(text, i, &width);
        if (c < '0' || c > '9')
            break;
        value = std::min<long long>(value * 10 + (c - '0'), static_cast<long long>(INT_MAX));
        ++digits;
    }
    while (i < text.size() && blank(AsciiOfCharacter(text, i, &width)))
        i += width;
    if (digits == 0 || i != text.size() || value < 1)
        return std::nullopt;
    return static_cast<int>(value);
}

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

RankingRun::RankingRun(int fetchTries, bool checkItemPages)
    : m_fetchTries(fetchTries)
    , m_checkItemPages(checkItemPages)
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
    const Text pageCountText = rowCount > 0 ? view.PageCountText() : Text();
    const std::optional<int> pages = WholePageCount(pageCountText);
    if (rowCount > 0 && !pages)
        return BeginResult::BadPageCount;
    view.SetRowProgress(0, rowCount);
    if (rowCount == 0)
        return BeginResult::EmptyList;
    m_market = &market;
    // One count for the whole run: a box edited meanwhile cannot turn rows into checks of
    // no page.
    m_pageCountText = pageCountText;
    m_pages = std::min(*pages, kMostPagesPerRow);
    {
        std::lock_guard lock(m_runLock);
        m_view = &view;
        m_post = std::move(post);
        m_hosts.clear();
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
    const int pages = m_pages;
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
        m_rowState.notes.assign(static_cast<size_t>(pages) + 1, PageNote {});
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
    // An item that cannot be identified is found nowhere: its row is not searched.
    if (extracted) {
        for (int page = 1; page <= pages; ++page)
            m_pool.Post([this](int p, int) { PageTask(p); }, page, row);
    }
    if (pages == 0 || !extracted)
        m_pool.Stop();
    m_waiting = true;
    return true;
}

void RankingRun::PageTask(int page)
{
    FetchStop stop;
    const Text address = m_market->PageAddress(m_keyword, page);
    if (ReadPage(page, stop, address))
        CheckItemPage();
}

bool RankingRun::ReadPage(int page, FetchStop &stop, const Text &address)
{
    const Text host = AddressHost(address);
    {
        std::lock_guard lock(m_runLock);
        if (m_pool.State() != PoolState::Running || Skipped(page)) {
            PageDone(page);
            return TakeItemCheck();
        }
        if (std::optional<PageReading> givenUp = HostGivenUp(host)) {
            PageNote &note = m_rowState.notes[static_cast<size_t>(page)];
            note = {true, givenUp->kind, false, givenUp->cause};
            PageDone(page);
            return TakeItemCheck();
        }
        m_rowState.inFlight.push_back({page, &stop});
    }
    FetchOutcome outcome = FetchPageOutcome({
        .address = address,
        .tries = m_fetchTries,
        .stop = &stop,
    });
    const Text text = BytesToText(outcome.body);
    const PageReading reading = ReadResultPage(*m_market, outcome, address, text);
    const std::vector<Text> &ids = reading.ids;
    // An item that was not identified is found nowhere, not at the first result without an id.
    const auto hit = m_target.empty() ? ids.end() : std::find(ids.begin(), ids.end(), m_target);

    std::lock_guard lock(m_runLock);
    std::erase_if(m_rowState.inFlight, [&stop](const InFlight &f) { return f.stop == &stop; });
    RowState &s = m_rowState;
    if (stop.Stopped() && hit == ids.end()) {
        // Cut off for a better page, the run given up, or its host given up.
        if (std::optional<PageReading> givenUp = HostGivenUp(host))
            s.notes[static_cast<size_t>(page)] = {true, givenUp->kind, false, givenUp->cause};
        PageDone(page);
        return TakeItemCheck();
    }
    CountForHost(host, reading);
    s.notes[static_cast<size_t>(page)] = {true, reading.kind, reading.bare, reading.cause};
    if (hit != ids.end())
        Listed(page, static_cast<int>(hit - ids.begin()) + 1);
    // The pages a person may want to see: page 1, the item's, the first trouble.
    KeptPage *keep = nullptr;
    if (page == 1)
        keep = &s.keptFirst;
    else if (hit != ids.end() && s.foundPage == page)
        keep = &s.keptFound;
    else if (reading.bare && (s.keptBare.page == 0 || page < s.keptBare.page))
        keep = &s.keptBare;
    else if (!reading.bare && Troubled(reading.kind)
        && (s.keptTrouble.page == 0 || page < s.keptTrouble.page))
        keep = &s.keptTrouble;
    if (keep)
        *keep = KeptPage {page, address, reading.kind, std::move(outcome.body)};
    if (reading.kind == PageKind::Results && !ids.empty())
        s.listed[page] = ids;
    PageDone(page);
    return TakeItemCheck();
}

// The verdict on a page of a host the run gave up.
std::optional<PageReading> RankingRun::HostGivenUp(const Text &host) const
{
    const auto it = m_hosts.find(host);
    if (it == m_hosts.end())
        return std::nullopt;
    return it->second.givenUp;
}

void RankingRun::CountForHost(const Text &host, const PageReading &reading)
{
    HostState &h = m_hosts[host];
    if (h.givenUp)
        return;
    h.unreachableInRow = reading.unreachable ? h.unreachableInRow + 1 : 0;
    if (reading.kind == PageKind::Blocked)
        ++h.blockedPages;
    std::optional<RankingView::HostTrouble> trouble;
    if (h.blockedPages >= kHostGiveUpPages) {
        trouble = RankingView::HostTrouble::Refusing;
        h.givenUp = PageReading {};
        h.givenUp->kind = PageKind::Blocked;
        h.givenUp->cause = reading.cause;
    } else if (h.unreachableInRow >= kHostGiveUpPages) {
        trouble = RankingView::HostTrouble::Unreachable;
        h.givenUp = reading;
        h.givenUp->ids.clear();
    }
    if (!trouble)
        return;
    // The pages already in flight to that host give up too.
    for (const InFlight &f : m_rowState.inFlight)
        f.stop->Stop();
    Post([kind = *trouble, host](RankingRun &run) { run.m_view->GaveUpHost(kind, host); });
}

// Once the row's last page is done and the item is on none: whether its item page is worth
// asking (every page a result page, the item identified, the check wanted). Stops the pool
// otherwise, as the last page does.
bool RankingRun::ItemCheckWanted()
{
    RowState &s = m_rowState;
    if (s.found || s.foundPage != 0 || !m_checkItemPages || m_target.empty() || m_abandoned
        || m_pool.State() != PoolState::Running)
        return false;
    if (OutcomeOf(s).outcome != RankOutcome::NotFound)
        return false;
    s.itemCheckDue = true;
    return true;
}

// The worker that finds the item check due takes it.
bool RankingRun::TakeItemCheck()
{
    return std::exchange(m_rowState.itemCheckDue, false);
}

// On the worker that read the row's last page; the pool is stopped after it.
void RankingRun::CheckItemPage()
{
    FetchStop stop;
    {
        std::lock_guard lock(m_runLock);
        m_rowState.inFlight.push_back({0, &stop});
    }
    // A short pause on an empty answer: an item page is no result page.
    const FetchOutcome outcome
        = FetchPageOutcome({.address = m_itemAddress, .tries = 1, .stop = &stop});
    Text why;
    const bool delisted = !stop.Stopped()
        && ItemPageSaysDelisted(outcome, m_itemAddress, m_target, m_market->Profile(), &why);
    std::lock_guard lock(m_runLock);
    std::erase_if(m_rowState.inFlight, [&stop](const InFlight &f) { return f.stop == &stop; });
    m_rowState.delisted = delisted;
    m_rowState.delistedWhy = why;
    m_pool.Stop();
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
    // The last page: the pool stops, unless the item page is asked first.
    if (position == m_rowState.pages && !ItemCheckWanted())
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

// How the row ended: found; else its item code could not be taken; else the kind of its
// first page that was no result page (failed, blocked, unrecognised); else delisted when its
// item page says so; else not found. A page that lists nothing and carries no marker is past
// the end when it follows the last page that listed items, else unrecognised.
RankingRun::RowEnd RankingRun::OutcomeOf(const RowState &state) const
{
    if (state.found)
        return {RankOutcome::Found, {}, state.foundPage};
    if (!m_targetTaken)
        return {RankOutcome::ItemCodeNotTaken, "item code not taken", 0};
    int lastListing = 0;
    for (int page = 1; page <= state.pages; ++page) {
        const PageNote &note = state.notes[static_cast<size_t>(page)];
        if (note.read && note.kind == PageKind::Results)
            lastListing = page;
    }
    for (int page = 1; page <= state.pages; ++page) {
        const PageNote &note = state.notes[static_cast<size_t>(page)];
        if (!note.read || (note.bare && lastListing != 0 && page > lastListing))
            continue;
        switch (note.kind) {
        case PageKind::Failed:
            return {RankOutcome::Failed, note.cause, page};
        case PageKind::Blocked:
            return {RankOutcome::Blocked, note.cause, page};
        case PageKind::Unrecognised:
            return {RankOutcome::Unrecognised, note.cause, page};
        default:
            break;
        }
    }
    if (state.delisted)
        return {RankOutcome::Delisted, "delisted: " + state.delistedWhy, 0};
    return {RankOutcome::NotFound, {}, 0};
}

void RankingRun::EndRow()
{
    RowState state;
    {
        std::lock_guard lock(m_runLock);
        state = std::move(m_rowState);
        m_rowState = RowState {};
        m_rowState.row = state.row;
        m_rowState.pages = state.pages;
        m_rowState.pagesDone = state.pagesDone;
    }
    const RowEnd end = OutcomeOf(state);
    const Text text
        = RankCellText(end.outcome, {state.foundPage, state.foundPosition}, m_pageCountText);
    // A found row's cell was written as soon as its place was certain.
    if (end.outcome != RankOutcome::Found)
        m_view->SetRankCell(state.row, text);
    Report(state, end, text);
}

// The page a person would look at to see why the row ended so.
KeptPage RankingRun::PageToKeep(RowState &state, const RowEnd &end)
{
    KeptPage *kept = &state.keptFirst;
    for (KeptPage *candidate : {&state.keptFound, &state.keptTrouble, &state.keptBare}) {
        if (end.page > 1 && candidate->page == end.page)
            kept = candidate;
    }
    if (kept->page == 0 && state.keptTrouble.page != 0 && end.outcome != RankOutcome::Found)
        kept = &state.keptTrouble;
    // A page past the end was a result page after all.
    if (kept->kind == PageKind::Unrecognised && end.outcome != RankOutcome::Unrecognised)
        kept->kind = PageKind::PastTheEnd;
    return std::move(*kept);
}

void RankingRun::Report(RowState &state, const RowEnd &end, const Text &rankText)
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
    check.outcome = end.outcome;
    check.cause = end.cause;
    if (end.outcome == RankOutcome::Found) {
        check.page = state.foundPage;
        check.position = state.foundPosition;
    }
    check.rankText = rankText;
    check.keptPage = PageToKeep(state, end);
    for (const auto &[page, ids] : state.listed) {
        if (end.outcome == RankOutcome::Found && page > state.foundPage)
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
