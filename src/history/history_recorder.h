#pragma once

#include "history/alerts.h"
#include "history/history_db.h"
#include "links/friend_link_check.h"
#include "ranking/row_check.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

namespace tallyra {

// A ranking row's check as the history keeps it; the front end adds what only it knows.
// The one place a row check's GBK texts become the history's UTF-8.
RankCheck RankCheckOf(const RowCheck &row, const std::string &market, const std::string &sort,
    const std::string &frontEnd);

// Writes checks to the history file on a thread of its own, so that whoever records never
// waits for the disk or for another process holding the file. Each check is first compared
// with the one before it, so its trend and alerts are known even when it cannot be written.
// After a failure nothing more is written (each try could wait the busy time-out) until
// ResetFailure or Retry; the checks not written wait for that in memory (the latest
// kMostUnwritten of them), and are lost only when the recorder ends first.
class HistoryRecorder
{
public:
    struct Callbacks
    {
        // The first failure since the last ResetFailure, in the failing call's own words;
        // on the recorder's thread.
        std::function<void(const std::string &message)> failed;
        // A rank check with how it stands against the row's previous check (one an alert
        // may compare with), and that check; whether or not it could be written. On the
        // recorder's thread.
        std::function<void(
            const RankCheck &check, RankTrend trend, const std::optional<RankCheck> &previous)>
            rankCompared;
        // A link check, with the shop's check before it; on the recorder's thread.
        std::function<void(const LinkCheck &check, const std::optional<LinkCheck> &previous)>
            linkCompared;
        // The history could not be read for a check, so the check before it, and with it
        // its trend and its alerts, are not known; why, on the recorder's thread.
        std::function<void(const std::string &why)> undecided;
        // Checks were written but their pages could not be kept; why, once until the next
        // ResetFailure. On the recorder's thread.
        std::function<void(const std::string &why)> pagesNotKept;
    };

    static constexpr size_t kMostUnwritten = 10000;
    // Of the checks that wait, only the newest keep their pages.
    static constexpr size_t kMostUnwrittenPages = 200;

    HistoryRecorder(std::string path, Callbacks callbacks, int busyTimeoutMs = 5000,
        PageLimits pageLimits = {});
    // Writes what is queued (not what waits after a failure), then ends the thread.
    ~HistoryRecorder();
    HistoryRecorder(const HistoryRecorder &) = delete;
    HistoryRecorder &operator=(const HistoryRecorder &) = delete;

    // From the next check on, `overtaken` is told of the rivals followed on a check's row
    // that passed its item since the row's previous check (one an alert may compare with),
    // as alerts, when some did; on the recorder's thread. Until then, or given nothing, the
    // rivals and lists are not read for it. Any thread.
    using OvertakenCall = std::function<void(const RankCheck &check, std::vector<Alert> alerts)>;
    void WatchRivals(OvertakenCall overtaken);

    // Any thread; returns at once.
    void Record(RankCheck check);
    void Record(LinkCheck check);
    // Adds to the alert log once what is queued before them is written; any thread, also
    // from a callback. Lost when the file cannot take them.
    void RecordAlerts(std::vector<LoggedAlert> alerts);
    // Waits until everything recorded so far is written or given up.
    void Flush();
    // Calls `then` on the recorder's thread once everything recorded so far is written or
    // given up; returns at once.
    void AfterQueued(std::function<void()> then);
    // Tries the file again from the next check on (with the checks that wait), and reports
    // the next failure.
    void ResetFailure();
    // Tries the file again now, for the checks that wait; returns at once. A failure is
    // reported again.
    void Retry();

private:
    struct RetryMark
    { };
    using Item = std::variant<RankCheck, LinkCheck, std::function<void()>, RetryMark>;
    using Check = std::variant<RankCheck, LinkCheck>;
    void Work(std::stop_token stop);
    bool Opened();
    void Compare(const RankCheck &check);
    void CompareRivals(
        const RankCheck &check, const RankCheck &previous, const OvertakenCall &overtaken);
    void Compare(const LinkCheck &check);
    void Keep(Check check);
    void WriteWaiting();
    void KeepPages(const std::vector<RankCheck> &checks, const std::vector<std::int64_t> &ids);
    void Fail(const std::string &message);
    bool Failed();
    std::optional<std::string> ReadFailure();
    void ReadFailed(const std::string &why);

    const std::string m_path;
    const Callbacks m_callbacks;
    const int m_busyTimeoutMs;
    const PageLimits m_pageLimits;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<Item> m_queue; // guarded by m_mutex
    bool m_writing = false; // guarded by m_mutex
    bool m_failed = false; // guarded by m_mutex
    bool m_pagesFailed = false; // guarded by m_mutex
    std::optional<std::string> m_readFailure; // guarded by m_mutex
    std::shared_ptr<const OvertakenCall> m_overtaken; // guarded by m_mutex
    // The recorder's thread only.
    std::unique_ptr<HistoryDb> m_db;
    std::string m_failure; // why the file could not be opened
    std::deque<Check> m_waiting; // checks not written yet, oldest first
    std::jthread m_thread; // last: started once the rest exists
};

// Records each row a ranking run ends. Front end's thread.
class RankingRecorder : public RowCheckListener
{
public:
    RankingRecorder(HistoryRecorder &recorder, std::string market, std::string frontEnd)
        : m_recorder(recorder)
        , m_market(std::move(market))
        , m_frontEnd(std::move(frontEnd))
    { }
    // The caption of the sort choice the rows are searched with.
    void SetSort(std::string sort) { m_sort = std::move(sort); }
    void RowChecked(const RowCheck &check) override
    {
        m_recorder.Record(RankCheckOf(check, m_market, m_sort, m_frontEnd));
    }

private:
    HistoryRecorder &m_recorder;
    const std::string m_market;
    const std::string m_frontEnd;
    std::string m_sort;
};

// Passes a friend-link check through to the window or command line and records the shop's
// links with their marks once it is finished. Called on the check's worker only.
class RecordingLinkView : public FriendLinkView
{
public:
    RecordingLinkView(FriendLinkView &inner, HistoryRecorder &recorder, std::string frontEnd);

    // The shop whose links the next check reads, as it was when the check started.
    void SetShopAddress(Text address) { m_shopAddress = std::move(address); }
    void ClearRows() override;
    void AppendRow(int id, const Text &address, const Text &name) override;
    void SetState(int row, const Text &state) override;
    void ShowShopPageFailure() override;
    void Finished() override;

private:
    FriendLinkView &m_inner;
    HistoryRecorder &m_recorder;
    const std::string m_frontEnd;
    Text m_shopAddress;
    LinkCheck m_check;
    bool m_shopReached = true;
    std::map<int, size_t> m_rows; // row id -> index in m_check.linked
};

} // namespace tallyra
