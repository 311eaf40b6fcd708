// tallyra-cli: the ranking check, the friend-link check and the code generators without a
// window, on the files of the current directory.

#include "cli/cli_args.h"
#include "cli/commands/code_command.h"
#include "cli/commands/history_command.h"
#include "cli/commands/links_command.h"
#include "cli/commands/list_command.h"
#include "cli/commands/rank_command.h"
#include "cli/commands/report_command.h"
#include "cli/schedule/schedule_command.h"
#include "cli/signal_watcher.h"
#include "config/config.h"
#include "net/fetch_page.h"

#include <csignal>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tallyra;
using namespace tallyra::cli;

int Rank(const Invocation &invocation)
{
    RankCommand::Settings settings;
    settings.progressBar = ::isatty(STDERR_FILENO) == 1;
    settings.csvHeader = !IsFileWithData(STDOUT_FILENO);
    const Config config = LoadConfig(ConfigFilePath(), std::cerr);
    RankCommand command(invocation.rank, config, std::cout, std::cerr, settings);
    // Before any other thread exists, so that the pool's threads never take the signals.
    SignalWatcher watcher([&command](int signal) { command.Interrupt(signal); });
    FetchGlobalInit();
    SetFetchSettings(FetchSettingsOf(config));
    return command.Run();
}

} // namespace

int main(int argc, char **argv)
{
    // A file size limit then fails the write, which leaves the old file whole, instead of
    // ending the process.
    std::signal(SIGXFSZ, SIG_IGN);

    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "history")
        return RunHistoryCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    if (!args.empty() && args[0] == "schedule")
        return RunScheduleCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    if (!args.empty() && args[0] == "list")
        return RunListCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    if (!args.empty() && args[0] == "report")
        return RunReportCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    const Invocation invocation = ParseArguments(args);
    switch (invocation.kind) {
    case Invocation::Kind::Help:
        std::cout << invocation.text;
        return kExitOk;
    case Invocation::Kind::UsageError:
        std::cerr << invocation.text;
        return kExitUsage;
    case Invocation::Kind::Rank:
        return Rank(invocation);
    case Invocation::Kind::Links:
    case Invocation::Kind::MusicCode:
    case Invocation::Kind::WangwangCode:
        break;
    }

    const Config config = LoadConfig(ConfigFilePath(), std::cerr);
    if (invocation.kind == Invocation::Kind::Links) {
        FetchGlobalInit();
        SetFetchSettings(FetchSettingsOf(config));
        return RunLinksCommand(invocation.shopAddress, config, std::cout, std::cerr,
            {invocation.alertLost, invocation.notify});
    }
    return RunCodeCommand(invocation, config, std::cout, std::cerr);
}
