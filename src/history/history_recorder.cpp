#include "history/history_recorder.h"

#include "links/friend_links.h"
#include "text/gbk.h"

namespace tallyra {

RankCheck RankCheckOf(const RowCheck &row, const std::string &market, const std::string &sort,
    const std::string &frontEnd)
{
    RankCheck c;
    c.market = market;
    c.keyword = GbkToUtf8(row.keyword);
    c.itemAddress = GbkToUtf8(row.itemAddress);
    c.itemCode = GbkToUtf8(row.itemCode);
    c.sort = sort;
    c.pages = row.pages;
    c.startedMs = row.startedMs;
    c.endedMs = row.endedMs;
    switch (row.outcome) {
    case RowCheck::Outcome::Found:
        c.outcome = RankOutcome::Found;
        break;
    case RowCheck::Outcome::NotFound:
        c.outcome = RankOutcome::NotFound;
        break;
    case RowCheck::Outcome::Failed:
        c.outcome = RankOutcome::Failed;
        break;
    case RowCheck::Outcome::ItemCodeNotTaken:
        c.outcome = RankOutcome::ItemCodeNotTaken;
        break;
    }
    c.page = row.page;
    c.position = row.position;
    c.rankText = GbkToUtf8(row.rankText);
    c.frontEnd = frontEnd;
    return c;
}

HistoryRecorder::HistoryRecorder(std::string path, Callbacks callbacks, int busyTimeoutMs)
    : m_path(std::move(path))
    , m_callbacks(std::move(callbacks))
    , m_busyTimeoutMs(busyTimeoutMs)
    , m_thread([this](std::stop_token stop) { Work(stop); })
{ }

HistoryRecorder::~HistoryRecorder()
{
    Flush();
    m_thread.request_stop();
    m_changed.notify_all();
    m_thread.join();
}

void HistoryRecorder::Record(RankCheck check)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.emplace_back(std::move(check));
    }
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

void HistoryRecorder::AfterQueued(std::function<void()> then)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.emplace_back(std::move(then));
    }
    m_changed.notify_all();
}

void HistoryRecorder::Flush()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_writing; });
}

void HistoryRecorder::ResetFailure()
{
    std::lock_guard lock(m_mutex);
    m_failed = false;
}

void HistoryRecorder::Work(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, stop, [this] { return !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopping with nothing left
        Item item = std::move(m_queue.front());
        m_queue.pop_front();
        const bool failed = m_failed;
        m_writing = true;
        lock.unlock();
        if (auto *then = std::get_if<std::function<void()>>(&item))
            (*then)();
        else if (!failed)
            Write(item);
        lock.lock();
        m_writing = false;
        m_changed.notify_all();
    }
}

void HistoryRecorder::Write(Item &item)
{
    std::string error;
    if (!m_db) {
        m_db = HistoryDb::Open(m_path, &error, m_busyTimeoutMs);
        if (!m_db) {
            Fail(error);
            return;
        }
    }
    if (auto *rank = std::get_if<RankCheck>(&item)) {
        std::optional<RankCheck> previous = m_db->PreviousRankCheck(
            rank->market, rank->keyword, rank->itemAddress, rank->startedMs, &error);
        if (!m_db->AddRankChecks({*rank}, &error)) {
            Fail(m_path + ": " + error);
            return;
        }
        if (m_callbacks.recorded)
            m_callbacks.recorded(
                *rank, previous ? TrendBetween(*previous, *rank) : RankTrend::None, previous);
    } else {
        const LinkCheck &link = std::get<LinkCheck>(item);
        const std::optional<LinkCheck> previous
            = m_db->PreviousLinkCheck(link.shopAddress, link.checkedMs, &error);
        if (!m_db->AddLinkCheck(link, &error)) {
            Fail(m_path + ": " + error);
            return;
        }
        if (m_callbacks.linkRecorded)
            m_callbacks.linkRecorded(link, previous);
    }
}

void HistoryRecorder::Fail(const std::string &message)
{
    // The file may be fine again later: it is opened afresh after a reset.
    m_db.reset();
    {
        std::lock_guard lock(m_mutex);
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
    m_check = {};
    m_rows.clear();
    m_shopReached = true;
    m_inner.ClearRows();
}

void RecordingLinkView::AppendRow(int id, const Text &address, const Text &name)
{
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
    m_shopReached = false;
    m_inner.ShowShopPageFailure();
}

void RecordingLinkView::Finished()
{
    // A shop page that could not be read says nothing about its links.
    if (m_shopReached) {
        m_check.shopAddress = GbkToUtf8(m_shopAddress);
        m_check.checkedMs = NowMs();
        m_check.frontEnd = m_frontEnd;
        m_recorder.Record(std::move(m_check));
    }
    m_check = {};
    m_rows.clear();
    m_shopReached = true;
    m_inner.Finished();
}

} // namespace tallyra
