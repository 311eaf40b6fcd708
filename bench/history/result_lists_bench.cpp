// Result lists at scale: a year of daily checks of 100 rows, each keeping 10 pages of 40
// items (14.6 million places), with some items new every day. The file's size (goal: under
// 100 MB), one check's list read back (goal: under 5 ms), and one rival's places back-filled
// over the year from the stored lists (goal: under 200 ms).

#include "history/history_db.h"
#include "support/history_file.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>

namespace tallyra {
namespace {

constexpr int kRows = 100;
constexpr int kDays = 365;
constexpr int kPages = 10;
constexpr int kPerPage = 40;
constexpr std::int64_t kDay = 86400000;

// The item at a slot of a row's list on a day: most items of a keyword come back day after
// day, drifting a few places; one slot in twenty holds an item never seen before.
std::string ItemAt(int row, int day, int slot)
{
    const unsigned mix = static_cast<unsigned>(slot * 2654435761u + day * 40503u + row * 977u);
    if (mix % 20 == 0)
        return std::to_string(600000000000LL + row * 10000000LL + day * 1000LL + slot);
    const int drift = static_cast<int>((mix >> 8) % 7) - 3;
    const int base = (slot + drift + day / 5 + 500) % 500;
    return std::to_string(500000000000LL + row * 1000LL + base);
}

RankCheck Check(int row, int day)
{
    RankCheck c;
    c.market = "taobao";
    c.keyword = "关键词" + std::to_string(row);
    c.itemAddress = "http://127.0.0.1/item.htm?id=" + std::to_string(100000 + row);
    c.itemCode = std::to_string(100000 + row);
    c.sort = "默认";
    c.pages = kPages;
    c.startedMs = 1700000000000 + day * kDay + row;
    c.endedMs = c.startedMs + 3000;
    c.outcome = RankOutcome::NotFound;
    c.rankText = "不在10页内";
    c.frontEnd = "cli";
    for (int page = 1; page <= kPages; ++page) {
        ResultPage &p = c.resultPages.emplace_back(ResultPage {page, {}});
        for (int i = 0; i < kPerPage; ++i)
            p.items.push_back(ItemAt(row, day, (page - 1) * kPerPage + i));
    }
    return c;
}

const std::string &AYearOfLists()
{
    static const bench::HistoryFile file("tallyra-bench-lists.db", kDays, kRows, Check);
    return file.Path();
}

std::uintmax_t FileBytes(const std::string &path)
{
    std::error_code ec;
    const std::uintmax_t wal = std::filesystem::file_size(path + "-wal", ec);
    return std::filesystem::file_size(path) + (ec ? 0 : wal);
}

void OneCheckListReadBack(benchmark::State &state)
{
    const std::string &path = AYearOfLists();
    auto db = HistoryDb::Open(path);
    if (!db) {
        state.SkipWithError(db.Why().c_str());
        return;
    }
    const auto total = static_cast<std::int64_t>(kRows) * kDays;
    std::int64_t id = 1;
    for (auto _ : state) {
        // A fresh connection each time would measure opening; the same one, a warm cache
        // of codes, is what the panel and `history above` see after their first read.
        const auto list = (*db)->ResultList(id);
        if (!list || list->size() != kPages)
            state.SkipWithError("wrong list");
        id = (id + 7919) % total + 1;
    }
    state.counters["file_MB"] = static_cast<double>(FileBytes(path)) / 1e6;
    state.counters["places"] = double(kRows) * kDays * kPages * kPerPage;
}

void OneCheckListColdConnection(benchmark::State &state)
{
    const std::string &path = AYearOfLists();
    std::int64_t id = 1;
    for (auto _ : state) {
        auto db = HistoryDb::Open(path);
        const auto list
            = db ? (*db)->ResultList(id) : Expected<std::vector<ResultPage>>(db.Status());
        if (!list || list->size() != kPages)
            state.SkipWithError("wrong list");
        id = (id + 7919) % (static_cast<std::int64_t>(kRows) * kDays) + 1;
    }
}

void RivalBackFilledOverAYear(benchmark::State &state)
{
    const std::string &path = AYearOfLists();
    auto db = HistoryDb::Open(path);
    if (!db) {
        state.SkipWithError(db.Why().c_str());
        return;
    }
    int row = 0;
    for (auto _ : state) {
        const RankCheck probe = Check(row, 0);
        const auto places = (*db)->PlacesOf(probe.Row(), ItemAt(row, 0, 123));
        if (!places || places->size() != kDays)
            state.SkipWithError("wrong number of checks");
        row = (row + 37) % kRows;
    }
}

BENCHMARK(OneCheckListReadBack)->Unit(benchmark::kMillisecond);
BENCHMARK(OneCheckListColdConnection)->Unit(benchmark::kMillisecond);
BENCHMARK(RivalBackFilledOverAYear)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tallyra

BENCHMARK_MAIN();
