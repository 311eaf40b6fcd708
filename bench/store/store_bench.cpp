#include "store/files.h"
#include "store/ini_profile.h"
#include "store/watch_list_changes.h"
#include "store/watch_list_file.h"
#include "support/temp_dir.h"
#include "text/gbk.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace tallyra {
namespace {

// Typing into "编辑框1": every keystroke saves the box into a settings file that also
// holds 200 other keys.
void TypingIntoTheKeywordBox(benchmark::State &state)
{
    test::TempDir temp;
    const Text file = Utf8ToGbk((temp.Path() / "排名.txt").string());
    const Text edits = Utf8ToGbk("编辑框");
    for (int i = 0; i < 200; ++i) {
        const Text section = Utf8ToGbk(i % 2 == 0 ? "编辑框" : "单选框");
        if (!WriteProfileText(file, section, Utf8ToGbk("控件" + std::to_string(i)),
                Utf8ToGbk("值 http://127.0.0.1:9/item.htm?id=" + std::to_string(i))))
            state.SkipWithError("setup write failed");
    }
    const Text key = Utf8ToGbk("编辑框1");
    // What the box holds after each keystroke: whole characters only, as the store refuses
    // a value ending in half of one.
    const std::string typed = "连衣裙 夏季 新款 雪纺 碎花 长裙 显瘦 气质";
    std::vector<Text> held;
    for (size_t end = 0; end <= typed.size(); ++end) {
        if (end == typed.size() || (static_cast<unsigned char>(typed[end]) & 0xC0) != 0x80)
            held.push_back(Utf8ToGbk(typed.substr(0, end)));
    }
    size_t change = 0;
    for (auto _ : state) {
        const Text &value = held[change % held.size()];
        if (!WriteProfileText(file, edits, key, value))
            state.SkipWithError("write failed");
        ++change;
    }
    state.SetLabel("per change");
}
BENCHMARK(TypingIntoTheKeywordBox)->Iterations(1000)->Unit(benchmark::kMicrosecond);

std::vector<WatchRow> TenThousandRows()
{
    std::vector<WatchRow> rows;
    rows.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        rows.push_back({std::to_string(i), Utf8ToGbk("连衣裙" + std::to_string(i)),
            "http://127.0.0.1:9/item.htm?id=" + std::to_string(1000000 + i), Utf8ToGbk("3页第12个"),
            Utf8ToGbk("不在10页内"), ""});
    }
    return rows;
}

void SaveWatchListOfTenThousandRows(benchmark::State &state)
{
    test::TempDir temp;
    const Text file = Utf8ToGbk((temp.Path() / "拍拍排名.txt").string());
    const auto rows = TenThousandRows();
    for (auto _ : state) {
        if (!WriteFileAtomically(file, FormatWatchList(rows)))
            state.SkipWithError("write failed");
    }
}
BENCHMARK(SaveWatchListOfTenThousandRows)->Unit(benchmark::kMillisecond);

// The save every front end makes now: under the list's save lock, read the file as it is,
// replay this program's changes (a ranking run's results for every row and one new row),
// write. Beside the plain save above.
void ReadModifyWriteSaveOfTenThousandRows(benchmark::State &state)
{
    test::TempDir temp;
    const Text file = Utf8ToGbk((temp.Path() / "拍拍排名.txt").string());
    const auto rows = TenThousandRows();
    if (!WriteFileAtomically(file, FormatWatchList(rows)))
        state.SkipWithError("setup write failed");
    WatchListChanges changes;
    const std::vector<WatchRowRef> refs = RefsOfRows(rows);
    for (size_t i = 0; i < rows.size(); ++i)
        changes.ResultsSet(refs[i], Utf8ToGbk("1页第2个"), rows[i][3], rows[i][4]);
    changes.Added({"10000", Utf8ToGbk("新的一行"), "http://127.0.0.1:9/item.htm?id=2000000"});
    for (auto _ : state) {
        state.PauseTiming();
        if (!WriteFileAtomically(file, FormatWatchList(rows)))
            state.SkipWithError("reset write failed");
        state.ResumeTiming();
        if (!SaveWatchListChanges(file, changes))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(ReadModifyWriteSaveOfTenThousandRows)->Unit(benchmark::kMillisecond);

void LoadWatchListOfTenThousandRows(benchmark::State &state)
{
    test::TempDir temp;
    const Text file = Utf8ToGbk((temp.Path() / "拍拍排名.txt").string());
    if (!WriteFileAtomically(file, FormatWatchList(TenThousandRows())))
        state.SkipWithError("setup write failed");
    for (auto _ : state) {
        const auto rows = ParseWatchList(ReadWholeFile(file).value_or(Bytes()));
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(LoadWatchListOfTenThousandRows)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tallyra
