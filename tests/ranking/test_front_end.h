#pragma once

#include "ranking/rank_texts.h"
#include "ranking/ranking_run.h"
#include "threads/call_queue.h"

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tallyra::test {

// A front end without a window: a watch list of rows with six cells, the two
// progress bars, and a CallQueue standing in for the window's event loop. Rows
// are kept by identity, as the window does, so rows can be deleted mid-run.
class TestFrontEnd : public RankingView
{
public:
    struct Row
    {
        int identity = 0;
        std::array<Text, 6> cells; // id, 关键字, 网址, 排名, 上次排名, 上上次排名
    };

    std::vector<Row> rows;
    Text pageCount = "10";
    int targetFailures = 0;
    int finishedCalls = 0;
    std::pair<int, int> rowProgress {-1, -1};
    std::pair<int, int> pageProgress {-1, -1};
    std::vector<std::pair<int, int>> pageProgressSteps; // as posted by the tasks
    std::function<void(int row)> onBeginRow; // runs before the row is read
    std::function<void()> onPageProgress; // after each step posted by the tasks
    std::atomic<int> posts = 0; // calls posted by the run
    std::vector<std::pair<HostTrouble, Text>> hostsGivenUp;

    void AddRow(const Text &keyword, const Text &address, const Text &rank = {},
        const Text &previous = {}, const Text &beforeThat = {})
    {
        const int identity = m_nextIdentity++;
        rows.push_back(Row {
            identity, {std::to_string(identity), keyword, address, rank, previous, beforeThat}});
    }

    void DeleteRow(int identity)
    {
        std::erase_if(rows, [identity](const Row &r) { return r.identity == identity; });
    }

    // Begins a run over the rows as they are now and serves its calls until it ends.
    RankingRun::BeginResult Run(RankingRun &run, const RankingMarket &market)
    {
        const RankingRun::BeginResult result = Begin(run, market, [this](auto call) {
            ++posts;
            m_loop.Post(std::move(call));
        });
        if (result == RankingRun::BeginResult::Started)
            m_loop.Run();
        return result;
    }

    // Begins a run over the rows as they are now, its calls posted through `post`.
    RankingRun::BeginResult Begin(RankingRun &run, const RankingMarket &market, PostToFrontEnd post)
    {
        m_runRows.clear();
        for (const Row &r : rows)
            m_runRows.push_back(r.identity);
        return run.Begin(static_cast<int>(rows.size()), market, *this, std::move(post));
    }

    // Ends Run() without waiting for Finished(), e.g. after RankingRun::Abandon().
    void StopServing() { m_loop.Quit(); }
    // Runs `call` on the loop's thread, as a window event would.
    void PostCall(std::function<void()> call) { m_loop.Post(std::move(call)); }

    Text Rank(int identity) const
    {
        const Row *r = Find(identity);
        return r ? r->cells[3] : Text("(gone)");
    }
    const Row *Find(int identity) const
    {
        for (const Row &r : rows) {
            if (r.identity == identity)
                return &r;
        }
        return nullptr;
    }

    // RankingView, on the loop's thread.
    std::optional<RowInput> BeginRow(int row) override
    {
        if (onBeginRow)
            onBeginRow(row);
        const Row *r = RowAt(row);
        if (!r)
            return std::nullopt;
        return RowInput {r->cells[1], r->cells[2], {r->cells[3], r->cells[4], r->cells[5]}};
    }
    void SetRankHistory(int row, const RankHistory &history) override
    {
        if (Row *r = RowAt(row)) {
            r->cells[3] = history.rank;
            r->cells[4] = history.lastRank;
            r->cells[5] = history.rankBefore;
        }
    }
    Text PageCountText() override { return pageCount; }
    void ShowTargetFailure() override { ++targetFailures; }
    void SetRankCell(int row, const Text &text) override
    {
        if (Row *r = RowAt(row))
            r->cells[3] = text;
    }
    void SetRowProgress(int position, int maximum) override { rowProgress = {position, maximum}; }
    void SetPageProgress(int position, int maximum) override
    {
        pageProgress = {position, maximum};
        if (position == 0)
            return; // the row starting; the tasks' steps start at 1
        pageProgressSteps.emplace_back(position, maximum);
        if (onPageProgress)
            onPageProgress();
    }
    void GaveUpHost(HostTrouble trouble, const Text &host) override
    {
        hostsGivenUp.emplace_back(trouble, host);
    }
    void Finished() override
    {
        ++finishedCalls;
        m_loop.Quit();
    }

private:
    Row *RowAt(int runIndex)
    {
        if (runIndex < 0 || runIndex >= static_cast<int>(m_runRows.size()))
            return nullptr;
        for (Row &r : rows) {
            if (r.identity == m_runRows[static_cast<size_t>(runIndex)])
                return &r;
        }
        return nullptr;
    }

    CallQueue m_loop;
    std::vector<int> m_runRows;
    int m_nextIdentity = 0;
};

} // namespace tallyra::test
