#include "cli/cli_args.h"

#include "cli/cli_locale.h"
#include "ranking/ranking_run.h"
#include "store/settings_names.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace tallyra::cli {

namespace {

constexpr const char *kMainUsage
    = "usage: tallyra-cli rank paipai|taobao [--pages N] [--sort NAME] [--json | --csv]\n"
      "                        [--wait SECONDS] [--wide]\n"
      "       tallyra-cli links SHOP_ADDRESS\n"
      "       tallyra-cli code music ADDRESS\n"
      "       tallyra-cli code wangwang ACCOUNT HOVER_TEXT [--style 1|2]\n"
      "       tallyra-cli history rank|links|prune ...\n"
      "       tallyra-cli COMMAND --help\n";

constexpr const char *kMainHelp
    = "Tallyra without a window: the ranking check, the friend-link check and the shop\n"
      "code generators. It works on the files of the current directory, as the window\n"
      "does: 拍拍排名.txt, 淘宝排名.txt, 排名.txt and tallyra.conf (or the file named by\n"
      "TALLYRA_CONFIG). Arguments and output are UTF-8; the files stay GBK.\n";

constexpr const char *kRankUsage
    = "usage: tallyra-cli rank paipai|taobao [--pages N] [--sort NAME] [--json | --csv]\n"
      "                        [--wait SECONDS] [--wide]\n";

constexpr const char *kRankHelp
    = "Checks every row of 拍拍排名.txt (paipai) or 淘宝排名.txt (taobao): the row's\n"
      "results move one column on (排名 -> 上次排名 -> 上上次排名), the search result\n"
      "pages 1 to N of its keyword are searched for its item, ten pages at a time, and\n"
      "the list is saved when every row is done.\n"
      "  --pages N    pages per row, at most 10000 searched; default: 组合框1 in\n"
      "               排名.txt, else 10\n"
      "  --sort NAME  默认, 人气, 销量, 价格 or 信用; taobao also 总价; default: the\n"
      "               marketplace's sort button stored in 排名.txt, else 默认\n"
      "  --json       the results as one JSON object: market, time, pages, sort and rows,\n"
      "               each with id, keyword, address, rank, lastRank and rankBefore\n"
      "  --wide       the table with whole addresses and keywords; without it the table\n"
      "               fits 80 columns and long addresses are shortened in the middle\n"
      "               with …\n"
      "  --csv        the results as CSV: time,market,id,keyword,address,rank,\n"
      "               last_rank,rank_before,sort,pages,page,position (pages searched;\n"
      "               page and position only when the item was found); the header line\n"
      "               is left out when standard output is a file that already holds\n"
      "               data (appending with >>)\n"
      "  --wait SECONDS  when another run (of this command or of the window) holds the\n"
      "               list, wait up to SECONDS for it; without it the command gives up\n"
      "               at once with exit status 4\n"
      "Without --json or --csv the results are a table. A progress bar goes to standard\n"
      "error when it is a terminal.\n"
      "Rows added or deleted in the window during the run stay as the window left them:\n"
      "the results are written into the list as it is when the run ends.\n"
      "Exit status: 0 every row checked (an empty list too), 1 the list file could not\n"
      "be read, or not written (it keeps its old content), 2 usage error, 3 a row reads\n"
      "检测失败 or its item code could not be taken (提取宝贝特征码失败), 4 list busy\n"
      "(another run held the list; the file is untouched), 130 or 143 interrupted by\n"
      "SIGINT or SIGTERM (the list file is left untouched). When 1 and 3 both apply,\n"
      "the status is 1.\n";

constexpr const char *kLinksUsage = "usage: tallyra-cli links SHOP_ADDRESS\n";

constexpr const char *kLinksHelp
    = "Reads the friend-link block (友情链接) of the shop page and checks each linked\n"
      "page for the shop address. One line per link, printed as soon as it is decided:\n"
      "  id<TAB>address<TAB>name<TAB>mark\n"
      "mark is √ (links back), × (does not) or 无法访问 (the page could not be read).\n"
      "Tabs and line breaks inside an address or a name are printed as one space each.\n"
      "Exit status: 0 done, 1 the shop page could not be opened, 2 usage error, 3 a\n"
      "linked page could not be read (无法访问).\n";

constexpr const char *kCodeUsage = "usage: tallyra-cli code music ADDRESS\n"
                                   "       tallyra-cli code wangwang ACCOUNT HOVER_TEXT "
                                   "[--style 1|2]\n";

constexpr const char *kCodeHelp
    = "Prints a snippet for the shop's decoration pages on standard output:\n"
      "  music     the background-music element that plays ADDRESS\n"
      "  wangwang  the Wangwang online-status button of ACCOUNT, with HOVER_TEXT as the\n"
      "            picture's hover text, in picture style 1 (default) or 2\n"
      "Exit status: 0 done, 2 usage error or an empty input.\n";

Invocation Help(std::string text)
{
    Invocation inv;
    inv.kind = Invocation::Kind::Help;
    inv.text = std::move(text);
    return inv;
}

Invocation UsageError(const std::string &message, const char *usage)
{
    Invocation inv;
    inv.kind = Invocation::Kind::UsageError;
    inv.text = "tallyra-cli: " + message + "\n" + usage;
    return inv;
}

// Options take their value as the next argument or after "=".
struct Scan
{
    std::vector<std::string> positionals;
    std::vector<std::pair<std::string, std::string>> options; // name, value
    bool help = false;
    std::string error;
};

Scan ScanArguments(const std::vector<std::string> &args, size_t first,
    const std::vector<std::string_view> &flags, const std::vector<std::string_view> &valued)
{
    Scan scan;
    bool optionsEnd = false;
    for (size_t i = first; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (optionsEnd || a.size() < 2 || a[0] != '-') {
            scan.positionals.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnd = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            scan.help = true;
            continue;
        }
        const size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        if (std::ranges::find(valued, name) != valued.end()) {
            if (eq != std::string::npos) {
                scan.options.emplace_back(name, a.substr(eq + 1));
            } else if (i + 1 < args.size()) {
                scan.options.emplace_back(name, args[++i]);
            } else if (scan.error.empty()) {
                scan.error = name + " needs a value";
            }
        } else if (eq == std::string::npos && std::ranges::find(flags, name) != flags.end()) {
            scan.options.emplace_back(name, std::string());
        } else if (scan.error.empty()) {
            scan.error = "unknown option " + a;
        }
    }
    return scan;
}

// Any count of at least 1, as in the window; more than a row searches are searched up to the cap.
bool ValidPageCount(const std::string &text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })
        && text.find_first_not_of('0') != std::string::npos;
}

constexpr int kLongestWait = 86400;

bool ValidWait(const std::string &text)
{
    return !text.empty() && text.size() <= 5
        && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })
        && std::stoi(text) <= kLongestWait;
}

std::optional<CliMarket> MarketNamed(const std::string &name)
{
    if (name == "paipai")
        return CliMarket::Paipai;
    if (name == "taobao")
        return CliMarket::Taobao;
    return std::nullopt;
}

// Sets --pages, --wait or --sort from its value; the usage error, or empty.
std::string SetRankOption(RankOptions &o, const std::string &name, const std::string &value)
{
    if (name == "--pages") {
        if (!ValidPageCount(value))
            return "--pages takes a number of at least 1, not '" + value + "'";
        o.pages = value;
    } else if (name == "--wait") {
        if (!ValidWait(value))
            return "--wait takes a number of seconds from 0 to " + std::to_string(kLongestWait)
                + ", not '" + value + "'";
        o.waitSeconds = std::stoi(value);
    } else if (name == "--sort") {
        static constexpr std::array<std::string_view, 5> both {
            "默认", "人气", "销量", "价格", "信用"};
        const bool known = std::ranges::find(both, value) != both.end()
            || (value == "总价" && o.market == CliMarket::Taobao);
        if (!known)
            return "--sort takes 默认, 人气, 销量, 价格 or 信用"
                + std::string(o.market == CliMarket::Taobao ? " or 总价" : "") + ", not '" + value
                + "'";
        o.sort = value;
    }
    return {};
}

Invocation ParseRank(const std::vector<std::string> &args)
{
    const Scan scan
        = ScanArguments(args, 1, {"--json", "--csv", "--wide"}, {"--pages", "--sort", "--wait"});
    if (scan.help)
        return Help(std::string(kRankUsage) + kRankHelp);
    if (!scan.error.empty())
        return UsageError(scan.error, kRankUsage);
    if (scan.positionals.size() != 1)
        return UsageError("rank takes one marketplace, paipai or taobao", kRankUsage);

    Invocation inv;
    inv.kind = Invocation::Kind::Rank;
    RankOptions &o = inv.rank;
    const std::optional<CliMarket> market = MarketNamed(scan.positionals[0]);
    if (!market)
        return UsageError("unknown marketplace " + scan.positionals[0], kRankUsage);
    o.market = *market;

    bool json = false;
    bool csv = false;
    for (const auto &[name, value] : scan.options) {
        if (name == "--json")
            json = true;
        else if (name == "--csv")
            csv = true;
        else if (name == "--wide")
            o.wide = true;
        else if (const std::string error = SetRankOption(o, name, value); !error.empty())
            return UsageError(error, kRankUsage);
    }
    if (json && csv)
        return UsageError("--json and --csv exclude each other", kRankUsage);
    if (o.wide && (json || csv))
        return UsageError(std::string(Say("--wide is for the table, not for --json or --csv",
                              "--wide 只用于表格，不能与 --json 或 --csv 同用")),
            kRankUsage);
    o.format = json ? OutputFormat::Json : csv ? OutputFormat::Csv : OutputFormat::Table;
    return inv;
}

Invocation ParseLinks(const std::vector<std::string> &args)
{
    const Scan scan = ScanArguments(args, 1, {}, {});
    if (scan.help)
        return Help(std::string(kLinksUsage) + kLinksHelp);
    if (!scan.error.empty())
        return UsageError(scan.error, kLinksUsage);
    if (scan.positionals.size() != 1)
        return UsageError("links takes one shop address", kLinksUsage);
    Invocation inv;
    inv.kind = Invocation::Kind::Links;
    inv.shopAddress = scan.positionals[0];
    return inv;
}

Invocation ParseCode(const std::vector<std::string> &args)
{
    const Scan scan = ScanArguments(args, 1, {}, {"--style"});
    if (scan.help)
        return Help(std::string(kCodeUsage) + kCodeHelp);
    if (!scan.error.empty())
        return UsageError(scan.error, kCodeUsage);
    const std::vector<std::string> &p = scan.positionals;
    Invocation inv;
    if (!p.empty() && p[0] == "music") {
        if (p.size() != 2 || !scan.options.empty())
            return UsageError("code music takes one music address", kCodeUsage);
        inv.kind = Invocation::Kind::MusicCode;
        inv.musicAddress = p[1];
        return inv;
    }
    if (!p.empty() && p[0] == "wangwang") {
        if (p.size() != 3)
            return UsageError("code wangwang takes an account and a hover text", kCodeUsage);
        inv.kind = Invocation::Kind::WangwangCode;
        inv.account = p[1];
        inv.hoverText = p[2];
        for (const auto &option : scan.options) {
            if (option.second != "1" && option.second != "2")
                return UsageError("--style takes 1 or 2, not '" + option.second + "'", kCodeUsage);
            inv.style = option.second == "1" ? 1 : 2;
        }
        return inv;
    }
    return UsageError("code takes music or wangwang", kCodeUsage);
}

} // namespace

Invocation ParseArguments(const std::vector<std::string> &args)
{
    if (args.empty())
        return UsageError("no command given", kMainUsage);
    const std::string &command = args[0];
    if (command == "--help" || command == "-h" || command == "help")
        return Help(std::string(kMainUsage) + kMainHelp);
    if (command == "rank")
        return ParseRank(args);
    if (command == "links")
        return ParseLinks(args);
    if (command == "code")
        return ParseCode(args);
    return UsageError("unknown command " + command, kMainUsage);
}

const char *MarketName(CliMarket market)
{
    return market == CliMarket::Paipai ? "paipai" : "taobao";
}

const char *WatchListFileName(CliMarket market)
{
    return market == CliMarket::Paipai ? kPaipaiWatchListFileName : kTaobaoWatchListFileName;
}

} // namespace tallyra::cli
