/*
 * Turns a tallyra-cli command line into a run of one command and its exit status. RunCommandLine
 * handles an empty line or a help request itself, otherwise looks up the first word in kCommands
 * and passes the rest of the line to that command's run function. Each run function parses its own
 * arguments first and stops there with help or a usage error. Otherwise it loads the configuration
 * and, for the commands that fetch pages, sets up fetching before it runs. The same table gives
 * the help and manual page their command list, and the parse-only refusal checks that scheduling
 * uses.
 */
#include "cli/command_table.h"

#include "cli/args/help_text.h"
#include "cli/args/manual_page.h"
#include "cli/args/scanner.h"
#include "cli/commands/code_command.h"
#include "cli/commands/history_command.h"
#include "cli/commands/links_command.h"
#include "cli/commands/links_options.h"
#include "cli/commands/list_command.h"
#include "cli/commands/probe_command.h"
#include "cli/commands/rank_command.h"
#include "cli/commands/report_command.h"
#include "cli/commands/rival_command.h"
#include "cli/exit_status.h"
#include "cli/schedule/schedule_command.h"
#include "cli/signal_watcher.h"
#include "config/config.h"
#include "net/fetch_page.h"

#include <algorithm>
#include <unistd.h>

namespace tallyra::cli {

namespace {

// The program's own help text, printed after the usage lines for `tallyra-cli --help`; Say picks
// the English or Chinese half.
constexpr Words kProgramDescription {
    "Tallyra without a window: the ranking check, the friend-link check, the shop code "
    "generators, the check history, the watch lists and daily schedules. It works on the files "
    "of the current directory, as the window does: 拍拍排名.txt, 淘宝排名.txt, 排名.txt and "
    "tallyra.conf (or the file named by TALLYRA_CONFIG). Arguments and output are UTF-8; the "
    "files stay GBK. Help and messages are in Chinese when LC_ALL, LC_MESSAGES or LANG starts "
    "with zh.",
    "不用窗口的 Tallyra：排名检测、友情链接检测、店铺代码生成、检测历史、监控列表和每日计划。"
    "它和窗口一样使用当前目录下的文件：拍拍排名.txt、淘宝排名.txt、排名.txt 和 tallyra.conf"
    "（或 TALLYRA_CONFIG 指定的文件）。参数和输出为 UTF-8，文件仍为 GBK。LC_ALL、LC_MESSAGES "
    "或 LANG 以 zh 开头时，帮助和消息为中文。"};

// A command line its command refused, or asked for help with: the status.
template <class T>
int Refuse(const Parsed<T> &parsed, const CommandInfo &info, std::ostream &out, std::ostream &err)
{
    // A help request is what the user asked for, so it goes to standard output with the OK status.
    // Any other refusal is a usage error on standard error.
    if (parsed.WantsHelp()) {
        out << HelpText(info);
        return kExitOk;
    }
    err << UsageErrorText(parsed.Why(), info);
    return kExitUsage;
}

// Parses the way the command would but runs nothing: nullopt for arguments the command takes. A
// help request also counts as a refusal and comes back as the text "--help", so it is never taken
// as arguments to run.
template <auto Parse> std::optional<std::string> RefusalOf(const std::vector<std::string> &args)
{
    const auto parsed = Parse(args);
    if (parsed.Ok())
        return std::nullopt;
    return parsed.WantsHelp() ? std::string("--help") : parsed.Why();
}

int Rank(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    const Parsed<RankOptions> options = ParseRankArguments(args);
    if (!options)
        return Refuse(options, RankCommandInfo(), out, err);
    RankCommand::Settings settings;
    // The progress bar is drawn only when standard error is a terminal, so logs and pipes get no
    // bar.
    settings.progressBar = ::isatty(STDERR_FILENO) == 1;
    // Whether the CSV header is written follows what IsFileWithData reports for standard output.
    settings.csvHeader = !IsFileWithData(STDOUT_FILENO);
    // The configuration is loaded before the watcher and fetch setup, because the command and the
    // fetch settings are both built from it.
    const Config config = LoadConfig(ConfigFilePath(), err);
    RankCommand command(*options, config, out, err, settings);
    // Before any other thread exists, so that the pool's threads never take the signals.
    SignalWatcher watcher([&command](int signal) { command.Interrupt(signal); });
    // Global fetch setup comes before its settings, and both come before Run starts any fetch.
    FetchGlobalInit();
    SetFetchSettings(FetchSettingsOf(config));
    return command.Run();
}

int Links(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    const Parsed<LinksOptions> options = ParseLinksArguments(args);
    if (!options)
        return Refuse(options, LinksCommandInfo(), out, err);
    const Config config = LoadConfig(ConfigFilePath(), err);
    // Same order as in Rank: configuration, global fetch setup, then the settings taken from that
    // configuration.
    FetchGlobalInit();
    SetFetchSettings(FetchSettingsOf(config));
    return RunLinksCommand(
        options->shopAddress, config, out, err, {options->alertLost, options->notify});
}

int Code(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    const Parsed<CodeOptions> options = ParseCodeArguments(args);
    if (!options)
        return Refuse(options, CodeCommandInfo(), out, err);
    // Code fetches nothing, so it skips the fetch setup and needs only the configuration.
    return RunCodeCommand(*options, LoadConfig(ConfigFilePath(), err), out, err);
}

int History(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    const Parsed<HistoryOptions> options = ParseHistoryArguments(args);
    if (!options)
        return Refuse(options, HistoryCommandInfo(), out, err);
    // History works on the history database alone and loads no configuration.
    return RunHistoryCommand(*options, out, err);
}

int List(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    const Parsed<ListOptions> options = ParseListArguments(args);
    if (!options)
        return Refuse(options, ListCommandInfo(), out, err);
    return RunListCommand(*options, LoadConfig(ConfigFilePath(), err), out, err);
}

int Probe(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    const Parsed<ProbeOptions> options = ParseProbeArguments(args);
    if (!options)
        return Refuse(options, ProbeCommandInfo(), out, err);
    const Config config = LoadConfig(ConfigFilePath(), err);
    FetchGlobalInit();
    SetFetchSettings(FetchSettingsOf(config));
    return RunProbeCommand(*options, config, out, err);
}

int Report(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    const Parsed<ReportOptions> options = ParseReportArguments(args);
    if (!options)
        return Refuse(options, ReportCommandInfo(), out, err);
    return RunReport(*options, out, err);
}

int Rival(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    const Parsed<RivalOptions> options = ParseRivalArguments(args);
    if (!options)
        return Refuse(options, RivalCommandInfo(), out, err);
    return RunRivalCommand(*options, LoadConfig(ConfigFilePath(), err), out, err);
}

// The order here is the order of the program's help. Only rank, links and report set a refusal
// check, so only they can be scheduled; the other entries keep the nullptr default.
const Command kCommands[] = {
    {RankCommandInfo(), Rank, RefusalOf<ParseRankArguments>},
    {LinksCommandInfo(), Links, RefusalOf<ParseLinksArguments>},
    {CodeCommandInfo(), Code},
    {HistoryCommandInfo(), History},
    {RivalCommandInfo(), Rival},
    {ReportCommandInfo(), Report, RefusalOf<ParseReportArguments>},
    {ListCommandInfo(), List},
    {ProbeCommandInfo(), Probe},
    {ScheduleCommandInfo(), RunScheduleCommand},
};

// The pointers point into the static kCommands, so they stay valid for the whole run and keep the
// table's order.
std::vector<const CommandInfo *> CommandInfos()
{
    std::vector<const CommandInfo *> infos;
    for (const Command &command : kCommands)
        infos.push_back(&command.info);
    return infos;
}

} // namespace

std::span<const Command> Commands()
{
    return kCommands;
}

const Command *FindCommand(std::string_view name)
{
    // Exact, case-sensitive match on the command word; the first entry with that name wins.
    const auto *found
        = std::ranges::find_if(kCommands, [name](const Command &c) { return c.info.name == name; });
    return found == std::end(kCommands) ? nullptr : found;
}

int RunCommandLine(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    const std::vector<const CommandInfo *> infos = CommandInfos();
    // With no words at all there is nothing to run: the usage goes to standard error with the
    // usage status.
    if (args.empty()) {
        err << "tallyra-cli: " << Say("no command given", "没有给出命令") << "\n"
            << ProgramUsageText(infos);
        return kExitUsage;
    }
    const std::string &name = args[0];
    // Help is recognised only as the first word. `tallyra-cli rank --help` goes to the rank
    // command's own parser instead.
    if (name == "--help" || name == "-h" || name == "help") {
        out << ProgramUsageText(infos) << WrapText(kProgramDescription.Say(), 0, 0) << "\n";
        return kExitOk;
    }
    const Command *command = FindCommand(name);
    if (command == nullptr) {
        err << "tallyra-cli: " << Say("unknown command ", "未知的命令 ") << name << "\n"
            << ProgramUsageText(infos);
        return kExitUsage;
    }
    // The command sees its arguments without its own name. For example, `history rank --json`
    // calls History with {"rank", "--json"}.
    return command->run({args.begin() + 1, args.end()}, out, err);
}

std::string ManualPage(std::string_view source)
{
    // The manual page is filled from the same infos as the help, so both list the same commands in
    // the same order.
    return FillManualPage(source, CommandInfos());
}

} // namespace tallyra::cli
