// The whole-run benchmark through the command line: ten rows of thirty pages against the
// simulated marketplace at 100 ms per page, the item never found or found on page 3. A run
// cannot take less than rows x ceil(p / 10) x latency, p being the page the item is on
// (every page when it is on none); reported: measured / that floor.
//   WholeRunCliProcess    tallyra-cli started as a process, from its start to its exit
//   WholeRunCliInProcess  the same command inside this process (no start-up, no exec)

#include "cli/cli_process.h"
#include "cli/commands/rank_command.h"
#include "net/fetch_page.h"
#include "store/watch_list_file.h"
#include "support/temp_dir.h"
#include "support/whole_run.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <sstream>
#include <string>

namespace tallyra {
namespace {

struct Setup : bench::WholeRunShape
{
    marketsim::Server server;
    test::TempDir dir;
    Bytes list;

    explicit Setup(const benchmark::State &state)
        : WholeRunShape(state)
    { }

    bool Start(benchmark::State &state)
    {
        if (!bench::StartSlowMarket(state, server, *this, marketsim::Market::Taobao))
            return false;
        test::WriteFileBytes(dir.Path() / "tallyra.conf", server.ConfigLines());
        std::vector<WatchRow> watch;
        for (int r = 0; r < rows; ++r) {
            watch.push_back({std::to_string(r), Keyword(r),
                server.ItemAddress(marketsim::Market::Taobao, bench::kWatchedTaobaoId), "", "",
                ""});
        }
        list = FormatWatchList(watch);
        return true;
    }

    // Every iteration starts from the same list.
    void ResetList() const { test::WriteFileBytes(dir.Path() / "淘宝排名.txt", list); }

    // Every row must end with the expected text, or the run measured something else.
    bool AllAsExpected() const
    {
        const std::vector<WatchRow> after
            = ParseWatchList(test::ReadFileBytes(dir.Path() / "淘宝排名.txt"));
        const Text expected = ExpectedRank();
        int count = 0;
        for (const WatchRow &row : after)
            count += row[ColumnRank] == expected ? 1 : 0;
        return count == rows;
    }
};

void WholeRunCliProcess(benchmark::State &state)
{
    Setup setup(state);
    if (!setup.Start(state))
        return;
    const std::vector<std::string> args {
        "rank", "taobao", "--pages", std::to_string(setup.pages), "--csv"};
    double seconds = 0;
    for (auto _ : state) {
        setup.ResetList();
        const auto start = std::chrono::steady_clock::now();
        const test::CliProcess::Result result = test::RunCli(args, setup.dir.Path());
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (result.status != 0 || !setup.AllAsExpected())
            state.SkipWithError("the run did not end with every row as expected");
    }
    setup.Report(state, seconds);
}

void WholeRunCliInProcess(benchmark::State &state)
{
    Setup setup(state);
    if (!setup.Start(state))
        return;
    FetchGlobalInit();
    Config config = DefaultConfig();
    setup.server.PointConfigAt(config);
    cli::RankOptions options;
    options.market = cli::CliMarket::Taobao;
    options.pages = std::to_string(setup.pages);
    options.format = cli::OutputFormat::Csv;
    test::ScopedCurrentDir inDir(setup.dir.Path());
    double seconds = 0;
    for (auto _ : state) {
        setup.ResetList();
        std::ostringstream out;
        std::ostringstream err;
        const auto start = std::chrono::steady_clock::now();
        const int status = cli::RankCommand(options, config, out, err, {}).Run();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (status != 0 || !setup.AllAsExpected())
            state.SkipWithError("the run did not end with every row as expected");
    }
    setup.Report(state, seconds);
}

BENCHMARK(WholeRunCliProcess)->Apply(bench::WholeRunArgs);
BENCHMARK(WholeRunCliInProcess)->Apply(bench::WholeRunArgs);

} // namespace
} // namespace tallyra

BENCHMARK_MAIN();
