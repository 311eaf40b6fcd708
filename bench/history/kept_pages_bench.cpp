// What keeping the result pages costs the history: a run of 100 rows, each check with a
// page of about 60 KB, written as the recorder writes it (the checks, then their pages,
// compressed, with the row and size bounds applied), against the same run without pages.
// Runs follow one another into one file, so the row bound of ten pages is reached and
// trimmed from the eleventh run on; "AtTheCap" holds the total at 2 MB, so that every run
// also removes the oldest pages over the cap.

#include "history/history_db.h"
#include "text/gbk.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>

namespace tallyra {
namespace {

constexpr int kRows = 100;

// A result page shaped like a marketplace's: a fixed head and foot around 40 items, each
// with its own id, title, price, sales and shop. Titles are drawn from a small stock of
// words, as real titles repeat theirs, so it compresses about as a real page does.
Bytes ResultPage(std::mt19937 &random)
{
    static const char *const kWords[] = {"新款", "女装", "连衣裙", "韩版", "修身", "显瘦", "春季",
        "夏季", "长袖", "短袖", "雪纺", "碎花", "包邮", "正品", "特价", "外套", "休闲", "百搭",
        "气质", "时尚", "宽松", "加厚", "纯棉", "复古"};
    std::uniform_int_distribution<int> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> number(1, 99999);
    // The tracking tokens every link of a real page carries, which no compressor shrinks much.
    const auto token = [&random] {
        static const char kHex[] = "0123456789abcdef";
        std::string t;
        for (int i = 0; i < 48; ++i)
            t += kHex[random() % 16];
        return t;
    };
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>连衣裙 - 搜索"
                       "</title><link rel=\"stylesheet\" href=\"http://127.0.0.1/s.css\">";
    html += "<script>var g_config = {";
    for (int i = 0; i < 80; ++i)
        html += "\"k" + std::to_string(i) + "\": \"" + token() + "\", ";
    html += "};</script></head><body><div class=\"nav\">";
    for (int i = 0; i < 30; ++i)
        html += "<a href=\"http://127.0.0.1/cat?c=" + std::to_string(i) + "\">" + kWords[i % 24]
            + "</a>";
    html += "</div><ul class=\"items\">";
    for (int i = 0; i < 40; ++i) {
        const std::string id = std::to_string(10000000 + number(random) * 100 + i);
        std::string title;
        for (int w = 0; w < 8; ++w)
            title += kWords[word(random)];
        html += "<li class=\"item\"><div class=\"pic\"><a href=\"http://127.0.0.1/item.htm?id=" + id
            + "\" target=\"_blank\"><img src=\"http://127.0.0.1/img/" + id
            + ".jpg_160x160.jpg\" alt=\"" + title
            + "\"></a></div><h3 class=\"summary\"><a "
              "href=\"http://127.0.0.1/item.htm?id="
            + id + "\" title=\"" + title + "\">" + title + "</a></h3><div class=\"price\"><em>"
            + std::to_string(number(random) % 900 + 9) + ".00</em></div><div class=\"dealing\">最近"
            + std::to_string(number(random) % 5000)
            + "人付款</div><div class=\"seller\"><a href=\"http://127.0.0.1/shop?id="
            + std::to_string(number(random)) + "\">店铺" + std::to_string(number(random))
            + "</a><span class=\"loc\">浙江 杭州</span></div><div class=\"row\" data-nid=\""
            + token() + "\" data-spm=\"" + token() + "\" data-p4p=\"" + token() + token()
            + "\"><a class=\"icon\" href=\"http://127.0.0.1/click?t=" + token() + token() + "\">"
            + kWords[word(random)] + "</a></div></li>";
    }
    html += "</ul><div class=\"footer\">";
    for (int i = 0; i < 60; ++i)
        html += "<a href=\"http://127.0.0.1/help?t=" + token() + "\">" + kWords[word(random)]
            + kWords[word(random)] + "</a> ";
    html += "</div></body></html>";
    return Utf8ToGbk(html);
}

RankCheck Check(int row, std::int64_t startedMs)
{
    RankCheck c;
    c.market = "taobao";
    c.keyword = "关键词" + std::to_string(row);
    c.itemAddress = "http://127.0.0.1/item.htm?id=" + std::to_string(100000 + row);
    c.itemCode = std::to_string(100000 + row);
    c.sort = "默认";
    c.pages = 10;
    c.startedMs = startedMs;
    c.endedMs = startedMs + 3000;
    c.outcome = RankOutcome::Found;
    c.page = 2;
    c.position = 7;
    c.rankText = "2页第7个";
    c.frontEnd = "cli";
    return c;
}

void RunsOfAHundredRows(benchmark::State &state, bool withPages, std::int64_t capBytes)
{
    const auto file = std::filesystem::temp_directory_path() / "tallyra-bench-kept-pages.db";
    std::filesystem::remove(file);
    auto db = HistoryDb::Open(file.string());
    if (!db) {
        state.SkipWithError(db.Why().c_str());
        return;
    }
    std::mt19937 random(7);
    std::vector<RankCheck> checks;
    for (int row = 0; row < kRows; ++row) {
        checks.push_back(Check(row, 0));
        if (withPages)
            checks.back().keptPage = StoredPage {
                2, "http://127.0.0.1/search?q=x&s=40", PageKind::Results, ResultPage(random)};
    }
    double pageBytes = 0;
    for (const RankCheck &c : checks)
        pageBytes += c.keptPage ? static_cast<double>(c.keptPage->body.size()) : 0;
    const PageLimits limits {.perRow = 10, .totalBytes = capBytes};
    std::int64_t run = 0;
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (RankCheck &c : checks)
            c.startedMs = ++run * 86400000;
        std::vector<std::int64_t> ids;
        if (!(*db)->AddRankChecks(checks, &ids)) {
            state.SkipWithError("checks not written");
            break;
        }
        std::vector<std::pair<std::int64_t, const StoredPage *>> pages;
        for (size_t i = 0; i < checks.size(); ++i) {
            if (checks[i].keptPage)
                pages.emplace_back(ids[i], &*checks[i].keptPage);
        }
        if (Result kept = (*db)->KeepPages(pages, limits); !kept) {
            state.SkipWithError(kept.Why().c_str());
            break;
        }
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - began;
    const auto kept = (*db)->KeptPagesSize();
    const double runs = static_cast<double>(state.iterations());
    state.counters["ms_per_check"] = took.count() / (runs * kRows);
    state.counters["page_bytes"] = pageBytes / kRows;
    if (kept && kept->second > 0)
        state.counters["stored_bytes_per_page"]
            = static_cast<double>(kept->first) / static_cast<double>(kept->second);
    state.counters["pages_kept"] = kept ? static_cast<double>(kept->second) : 0;
    state.counters["file_bytes_per_check"]
        = static_cast<double>(std::filesystem::file_size(file)) / (runs * kRows);
    db->reset();
    std::filesystem::remove(file);
    std::filesystem::remove(file.string() + "-wal");
    std::filesystem::remove(file.string() + "-shm");
}

constexpr std::int64_t kDefaultCap = std::int64_t {200} * 1024 * 1024;

BENCHMARK_CAPTURE(RunsOfAHundredRows, ChecksOnly, false, kDefaultCap)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(RunsOfAHundredRows, WithPages, true, kDefaultCap)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(RunsOfAHundredRows, WithPagesAtTheCap, true, std::int64_t {2} * 1024 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

} // namespace
} // namespace tallyra

BENCHMARK_MAIN();
