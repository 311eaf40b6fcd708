/*
 * Records checks to the history database on a background thread, comparing each new check with the
 * one before it. Record, RecordAlerts, Retry and AfterQueued append to a queue under m_mutex. The
 * worker, Work, takes one item at a time, compares a check against the stored history and against
 * checks still waiting in m_waiting, keeps it there, and then writes the waiting checks while the
 * file is open and no failure is set. A failure to open or write sets m_failed, is reported once
 * through the failed callback, and stops writing until a queued Retry resets it. Flush waits until
 * the queue is empty and the worker is idle. RecordingLinkView wraps a friend-link view and builds
 * a LinkCheck from the rows it is shown.
 */
#include "history/history_recorder.h"

#include "history/items_above.h"
#include "links/friend_links.h"
#include "text/gbk.h"

namespace tallyra {

namespace {

// Merges several lambdas into one visitor, so std::visit can pick the handler by the type of a
// queue item.
template <typename... Calls> struct Overloaded : Calls...
{
    using Calls::operator()...;
};

} // namespace

RankCheck RankCheckOf(const RowCheck &row, const std::string &market, const std::string &sort,
    const std::string &frontEnd)
{
    // The row's names go through RankRow::OfListRow, so they are converted exactly as the history
    // names rows and match stored checks of the same row.
    const RankRow named = RankRow::OfListRow(market, row.keyword, row.itemAddress);
    RankCheck c;
    c.market = named.Market();
    c.keyword = named.Keyword();
    c.itemAddress = named.ItemAddress();
    c.itemCode = GbkToUtf8(row.itemCode);
    c.sort = sort;
    c.pages = row.pages;
    c.startedMs = row.startedMs;
    c.endedMs = row.endedMs;
    c.outcome = row.outcome;
    c.page = row.page;
    c.position = row.position;
    c.rankText = GbkToUtf8(row.rankText);
    c.frontEnd = frontEnd;
    c.cause = GbkToUtf8(row.cause);
    // A page is carried only when it has a body; with an empty body keptPage stays unset, and
    // KeepPages skips the check.
    if (!row.keptPage.body.empty())
        c.keptPage = StoredPage {row.keptPage.page, GbkToUtf8(row.keptPage.address),
            row.keptPage.kind, row.keptPage.body};
    c.resultPages.reserve(row.listedPages.size());
    // Each listed page's GBK ids become UTF-8 codes in their original order, so a code's place is
    // still its index + 1.
    for (const ListedPage &page : row.listedPages) {
        ResultPage &kept = c.resultPages.emplace_back(ResultPage {page.page, {}});
        kept.items.reserve(page.ids.size());
        for (const Text &id : page.ids)
            kept.items.push_back(GbkToUtf8(id));
    }
    return c;
}

HistoryRecorder::HistoryRecorder(
    std::string path, Callbacks callbacks, int busyTimeoutMs, PageLimits pageLimits)
    : m_path(std::move(path))
    , m_callbacks(std::move(callbacks))
    , m_busyTimeoutMs(busyTimeoutMs)
    , m_pageLimits(pageLimits)
    , m_thread([this](std::stop_token stop) { Work(stop); })
{ }

HistoryRecorder::~HistoryRecorder()
{
    // Flush runs first so every item queued so far is handled. Work also returns only once the
    // queue is empty, so items queued after the stop request are still processed.
    Flush();
    m_thread.request_stop();
    m_changed.notify_all();
    m_thread.join();
}

void HistoryRecorder::WatchRivals(OvertakenCall overtaken)
{
    std::lock_guard lock(m_mutex);
    // The call is held in a shared_ptr so Compare can copy it under the lock and run it outside.
    // Replacing the call does not affect a copy that is already running.
    m_overtaken = std::make_shared<const OvertakenCall>(std::move(overtaken));
}

void HistoryRecorder::Record(RankCheck check)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.emplace_back(std::move(check));
    }
    // Wakes the worker and any Flush that is waiting; Record returns without waiting for the
    // write.
    m_changed.notify_all();
}

void HistoryRecorder::Record(LinkCheck check)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.emplace_back(std::move(check));
    }
    m_changed.notify_all();
}

// The function runs on the worker thread after everything queued before it has been handled.
void HistoryRecorder::AfterQueued(std::function<void()> then)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.emplace_back(std::move(then));
    }
    m_changed.notify_all();
}

void HistoryRecorder::RecordAlerts(std::vector<LoggedAlert> alerts)
{
    if (alerts.empty())
        return;
    // The alerts are written on the worker, after the checks queued before them. Nothing is
    // written while a failure is set or when the file cannot be opened, and a failed write sets
    // the recorder's failure.
    AfterQueued([this, alerts = std::move(alerts)] {
        if (Failed() || !Opened())
            return;
        if (Result written = m_db->AddAlerts(alerts); !written)
            Fail(written.Why());
    });
}

void HistoryRecorder::Retry()
{
    {
        std::lock_guard lock(m_mutex);
        // The reset is queued rather than done here, so it happens on the worker in order with the
        // checks queued before it.
        m_queue.emplace_back(RetryMark {});
    }
    m_changed.notify_all();
}

void HistoryRecorder::Flush()
{
    std::unique_lock lock(m_mutex);
    // Both conditions are needed: the worker pops an item before handling it, so an empty queue
    // alone can hide a write still in progress.
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_writing; });
}

void HistoryRecorder::ResetFailure()
{
    std::lock_guard lock(m_mutex);
    // Clears the write, page and read failures together. An opened m_db is kept, so only a file
    // that was never opened is tried again.
    m_failed = false;
    m_pagesFailed = false;
    m_readFailure.reset();
}

std::optional<std::string> HistoryRecorder::ReadFailure()
{
    std::lock_guard lock(m_mutex);
    return m_readFailure;
}

// Later checks are not compared until the next reset: each read could wait the busy time-out.
void HistoryRecorder::ReadFailed(const std::string &why)
{
    {
        std::lock_guard lock(m_mutex);
        m_readFailure = why;
    }
    if (m_callbacks.undecided)
        m_callbacks.undecided(why);
}

bool HistoryRecorder::Failed()
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

void HistoryRecorder::Work(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (true) {
        // Returns when an item is queued or a stop is requested. An empty queue here can only mean
        // a stop.
        m_changed.wait(lock, stop, [this] { return !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopping with nothing left
        Item item = std::move(m_queue.front());
        m_queue.pop_front();
        // Set before the lock is released, so Flush cannot return while this item is being
        // handled.
        m_writing = true;
        lock.unlock();
        std::visit(Overloaded {
                       [](std::function<void()> &then) { then(); },
                       [this](RetryMark) {
                           ResetFailure();
                           if (!m_waiting.empty() && Opened())
                               WriteWaiting();
                       },
                       [this](auto &check) {
                           Compare(check);
                           Keep(std::move(check));
                           // While a failure is set, checks build up in m_waiting, bounded by
                           // Keep, and later checks are still compared against them.
                           if (!Failed() && Opened())
                               WriteWaiting();
                       },
                   },
            item);
        lock.lock();
        m_writing = false;
        m_changed.notify_all();
    }
}

// The file, opened once; after a failure not again until the next reset, since each try
// may wait the busy time-out.
bool HistoryRecorder::Opened()
{
    if (m_db)
        return true;
    if (Failed())
        return false;
    Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(m_path, m_busyTimeoutMs);
    if (!db) {
        // The open failure is kept so each later Compare can hand it to the undecided callback.
        m_failure = db.Why();
        Fail(m_failure);
        return false;
    }
    m_db = std::move(*db);
    return true;
}

void HistoryRecorder::Compare(const RankCheck &check)
{
    if (!Opened()) {
        if (m_callbacks.undecided)
            m_callbacks.undecided(m_failure);
        return;
    }
    // After a read has failed, later checks skip reading until ResetFailure clears it.
    if (const std::optional<std::string> why = ReadFailure()) {
        if (m_callbacks.undecided)
            m_callbacks.undecided(*why);
        return;
    }
    Expected<std::optional<RankCheck>> stored
        = m_db->PreviousRankCheck(check.Row(), check.startedMs);
    if (!stored) {
        ReadFailed(m_path + ": " + stored.Why());
        return;
    }
    // Checks that wait to be written are the history too; they came after the stored ones.
    std::optional<RankCheck> previous = std::move(*stored);
    // Uses the same previousForAlerts test that PreviousRankCheck applies. Example: stored
    // previous at 100, waiting checks at 150 and 180, current at 200 gives the one at 180. A
    // waiting check at 250 is ignored, and one at exactly 100 replaces the stored one.
    for (const Check &waiting : m_waiting) {
        const auto *w = std::get_if<RankCheck>(&waiting);
        if (w && TraitsOf(w->outcome).previousForAlerts && w->startedMs < check.startedMs
            && w->market == check.market && w->keyword == check.keyword
            && w->itemAddress == check.itemAddress
            && (!previous || w->startedMs >= previous->startedMs))
            previous = *w;
    }
    if (m_callbacks.rankCompared)
        m_callbacks.rankCompared(
            check, previous ? TrendBetween(*previous, check) : RankTrend::None, previous);
    std::shared_ptr<const OvertakenCall> overtaken;
    {
        std::lock_guard lock(m_mutex);
        // The call is copied under the lock and run without it.
        overtaken = m_overtaken;
    }
    // Rivals are compared only when there is a previous check, and only if a non-empty call has
    // been set.
    if (overtaken && *overtaken && previous)
        CompareRivals(check, *previous, *overtaken);
}

// A history that cannot be read leaves the alerts undecided.
void HistoryRecorder::CompareRivals(
    const RankCheck &check, const RankCheck &previous, const OvertakenCall &overtaken)
{
    // Needs the current check's list and a previous check whose own item was found.
    if (check.resultPages.empty() || previous.outcome != RankOutcome::Found)
        return;
    Expected<std::vector<Rival>> rivals = m_db->Rivals(check.Row());
    if (!rivals) {
        ReadFailed(m_path + ": " + rivals.Why());
        return;
    }
    if (rivals->empty())
        return;
    // A previous check still waiting to be written carries its list; a stored one is read.
    std::vector<ResultPage> previousList = previous.resultPages;
    // An id of 0 marks a waiting check that has not been written yet, so there is no stored list
    // to read for it.
    if (previousList.empty() && previous.id != 0) {
        Expected<std::vector<ResultPage>> read = m_db->ResultList(previous.id);
        if (!read) {
            ReadFailed(m_path + ": " + read.Why());
            return;
        }
        previousList = std::move(*read);
    }
    std::vector<Alert> alerts;
    for (const Rival &rival : *rivals) {
        // One alert for each rival that Overtook reports, all handed over in a single call.
        if (Overtook(previous, previousList, check, check.resultPages, rival.code))
            alerts.push_back(OvertakenAlert(previous, check, rival));
    }
    if (!alerts.empty())
        overtaken(check, std::move(alerts));
    return;
}

void HistoryRecorder::Compare(const LinkCheck &check)
{
    if (!Opened()) {
        if (m_callbacks.undecided)
            m_callbacks.undecided(m_failure);
        return;
    }
    if (const std::optional<std::string> why = ReadFailure()) {
        if (m_callbacks.undecided)
            m_callbacks.undecided(*why);
        return;
    }
    Expected<std::optional<LinkCheck>> stored
        = m_db->PreviousLinkCheck(check.shopAddress, check.checkedMs);
    if (!stored) {
        ReadFailed(m_path + ": " + stored.Why());
        return;
    }
    std::optional<LinkCheck> previous = std::move(*stored);
    // Chooses the previous check the same way as for rank checks, by shop and time, with no
    // outcome test.
    for (const Check &waiting : m_waiting) {
        const auto *w = std::get_if<LinkCheck>(&waiting);
        if (w && w->shopAddress == check.shopAddress && w->checkedMs < check.checkedMs
            && (!previous || w->checkedMs >= previous->checkedMs))
            previous = *w;
    }
    if (m_callbacks.linkCompared)
        m_callbacks.linkCompared(check, previous);
}

void HistoryRecorder::Keep(Check check)
{
    m_waiting.push_back(std::move(check));
    // Past kMostUnwritten, the oldest waiting check is dropped without ever being written.
    if (m_waiting.size() > kMostUnwritten)
        m_waiting.pop_front();
    // Pages are what memory cannot hold for thousands of waiting checks; the checks stay.
    if (m_waiting.size() > kMostUnwrittenPages) {
        // Only the newest kMostUnwrittenPages checks keep a page. Each push clears the one that
        // has just fallen past that count: with a count of 3 and 5 waiting, the page at index 1
        // goes, while those at 2 to 4 stay.
        if (auto *old
            = std::get_if<RankCheck>(&m_waiting[m_waiting.size() - 1 - kMostUnwrittenPages]))
            old->keptPage.reset();
    }
}

// Writes the waiting checks in order, the rank checks next to each other in one
// transaction; stops at the first failure, keeping what is left.
void HistoryRecorder::WriteWaiting()
{
    while (!m_waiting.empty()) {
        size_t taken = 0;
        Result written;
        // A run of consecutive rank checks is written as one batch. Example: waiting R, R, L, R
        // takes three passes: two rank checks, then the link check, then the last rank check.
        if (std::holds_alternative<RankCheck>(m_waiting.front())) {
            std::vector<RankCheck> batch;
            for (; taken < m_waiting.size(); ++taken) {
                const auto *rank = std::get_if<RankCheck>(&m_waiting[taken]);
                if (!rank)
                    break;
                batch.push_back(*rank);
            }
            std::vector<std::int64_t> ids;
            written = m_db->AddRankChecks(batch, &ids);
            // Pages are kept only after their checks are written, because they need the checks'
            // ids.
            if (written)
                KeepPages(batch, ids);
        } else {
            taken = 1;
            written = m_db->AddLinkCheck(std::get<LinkCheck>(m_waiting.front()));
        }
        // On failure nothing is erased, so the same checks are tried again after a Retry.
        if (!written) {
            Fail(m_path + ": " + written.Why());
            return;
        }
        m_waiting.erase(m_waiting.begin(), m_waiting.begin() + static_cast<std::ptrdiff_t>(taken));
    }
}

// The checks are written already: a page that cannot be kept (a full disk, a busy file)
// costs only itself, said once until the next reset.
void HistoryRecorder::KeepPages(
    const std::vector<RankCheck> &checks, const std::vector<std::int64_t> &ids)
{
    std::vector<std::pair<std::int64_t, const StoredPage *>> pages;
    // Pairs checks with ids up to the shorter of the two lists. When either limit is zero or
    // below, every page is skipped.
    for (size_t i = 0; i < checks.size() && i < ids.size(); ++i) {
        if (checks[i].keptPage && m_pageLimits.perRow > 0 && m_pageLimits.totalBytes > 0)
            pages.emplace_back(ids[i], &*checks[i].keptPage);
    }
    if (pages.empty())
        return;
    if (Result kept = m_db->KeepPages(pages, m_pageLimits); !kept) {
        {
            std::lock_guard lock(m_mutex);
            // Only the first page failure is reported until ResetFailure clears m_pagesFailed.
            if (std::exchange(m_pagesFailed, true))
                return;
        }
        if (m_callbacks.pagesNotKept)
            m_callbacks.pagesNotKept(m_path + ": " + kept.Why());
    }
}

void HistoryRecorder::Fail(const std::string &message)
{
    {
        std::lock_guard lock(m_mutex);
        // Reports only the first failure. The callback runs after the lock is released, so it does
        // not find m_mutex held if it calls back into the recorder.
        if (m_failed)
            return;
        m_failed = true;
    }
    if (m_callbacks.failed)
        m_callbacks.failed(message);
}

RecordingLinkView::RecordingLinkView(
    FriendLinkView &inner, HistoryRecorder &recorder, std::string frontEnd)
    : m_inner(inner)
    , m_recorder(recorder)
    , m_frontEnd(std::move(frontEnd))
{ }

void RecordingLinkView::ClearRows()
{
    // Starts a fresh check while passing the call on to the wrapped view.
    m_check = {};
    m_rows.clear();
    m_shopReached = true;
    m_inner.ClearRows();
}

void RecordingLinkView::AppendRow(int id, const Text &address, const Text &name)
{
    // Maps the view's row id to the row's index in linked, so SetState can find it; the mark stays
    // empty until it is set.
    m_rows[id] = m_check.linked.size();
    m_check.linked.push_back({GbkToUtf8(address), GbkToUtf8(name), {}});
    m_inner.AppendRow(id, address, name);
}

void RecordingLinkView::SetState(int row, const Text &state)
{
    const auto it = m_rows.find(row);
    // The passing "checking" state is no mark: a stopped check leaves that row unmarked.
    if (it != m_rows.end() && state != kLinkBackChecking)
        m_check.linked[it->second].mark = GbkToUtf8(state);
    m_inner.SetState(row, state);
}

void RecordingLinkView::ShowShopPageFailure()
{
    // Marks the check as unreached, so Finished drops it instead of recording it.
    m_shopReached = false;
    m_inner.ShowShopPageFailure();
}

void RecordingLinkView::Finished()
{
    // A shop page that could not be read says nothing about its links.
    if (m_shopReached) {
        m_check.shopAddress = GbkToUtf8(m_shopAddress);
        // The check is timed when it finishes, not when it started.
        m_check.checkedMs = NowMs();
        m_check.frontEnd = m_frontEnd;
        m_recorder.Record(std::move(m_check));
    }
    // Resets the check even after it was moved out, so the next check starts empty whether or not
    // anything was recorded.
    m_check = {};
    m_rows.clear();
    m_shopReached = true;
    m_inner.Finished();
}

} // namespace tallyra
