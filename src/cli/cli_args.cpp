/*
 * Turns the command line, without the program name, into an Invocation. ParseArguments picks the
 * command from the first word and hands the whole list to ParseRank, ParseLinks or ParseCode. Each
 * of these runs the local ScanArguments from the second word with its own flag and valued-option
 * names. It then checks, in this order, the help request, the first scan error, the positional
 * words and the option values. Help and usage errors come back as an Invocation that carries
 * ready-made text, built from the per-command usage and help strings, so a Rank invocation holds
 * only accepted values.
 */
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

// The short usage of every command, shown after a usage error no command claims and at the head of
// the main help; Said takes the English text first and the Chinese second.
std::string MainUsage()
{
    return Said("usage: tallyra-cli rank paipai|taobao [--pages N] [--sort NAME] [--json | --csv]\n"
                "                        [--wait SECONDS] [--wide] [--alert-drop N [--notify]]\n"
                "       tallyra-cli links SHOP_ADDRESS [--alert-lost [--notify]]\n"
                "       tallyra-cli code music ADDRESS\n"
                "       tallyra-cli code wangwang ACCOUNT HOVER_TEXT [--style 1|2]\n"
                "       tallyra-cli history rank|links|prune ...\n"
                "       tallyra-cli list paipai|taobao [add|remove|import|export ...]\n"
                "       tallyra-cli schedule add|list|remove ...\n"
                "       tallyra-cli COMMAND --help\n",
        "用法: tallyra-cli rank paipai|taobao [--pages N] [--sort 排序] [--json | --csv]\n"
        "                       [--wait 秒数] [--wide] [--alert-drop N [--notify]]\n"
        "      tallyra-cli links 店铺地址 [--alert-lost [--notify]]\n"
        "      tallyra-cli code music 地址\n"
        "      tallyra-cli code wangwang 账号 悬停文字 [--style 1|2]\n"
        "      tallyra-cli history rank|links|prune ...\n"
        "      tallyra-cli list paipai|taobao [add|remove|import|export ...]\n"
        "      tallyra-cli schedule add|list|remove ...\n"
        "      tallyra-cli 命令 --help\n");
}

// Follows MainUsage in the text for "tallyra-cli --help", "-h" or "help", so it does not repeat
// the usage lines.
std::string MainHelp()
{
    return Said("Tallyra without a window: the ranking check, the friend-link check, the shop\n"
                "code generators, the check history and the watch lists. It works on the files\n"
                "of the current directory, as the window does: 拍拍排名.txt, 淘宝排名.txt,\n"
                "排名.txt and tallyra.conf (or the file named by TALLYRA_CONFIG). Arguments and\n"
                "output are UTF-8; the files stay GBK. Help and messages are in Chinese when\n"
                "LC_ALL, LC_MESSAGES or LANG starts with zh.\n",
        "不用窗口的 Tallyra：排名检测、友情链接检测、店铺代码生成、检测历史和监控列表。\n"
        "它和窗口一样使用当前目录下的文件：拍拍排名.txt、淘宝排名.txt、排名.txt 和\n"
        "tallyra.conf（或 TALLYRA_CONFIG 指定的文件）。参数和输出为 UTF-8，文件仍为 GBK。\n"
        "LC_ALL、LC_MESSAGES 或 LANG 以 zh 开头时，帮助和消息为中文。\n");
}

// Appended to every rank usage error and placed at the head of the rank help, so its option names
// must stay in step with the names ParseRank scans.
std::string RankUsage()
{
    return Said("usage: tallyra-cli rank paipai|taobao [--pages N] [--sort NAME] [--json | --csv]\n"
                "                        [--wait SECONDS] [--wide] [--alert-drop N [--notify]]\n",
        "用法: tallyra-cli rank paipai|taobao [--pages N] [--sort 排序] [--json | --csv]\n"
        "                       [--wait 秒数] [--wide] [--alert-drop N [--notify]]\n");
}

// The exit statuses listed here match the kExit constants of cli_args.h, and 130 and 143 are 128
// plus the signal number; changing a constant means changing this text too.
std::string RankHelp()
{
    return Said("Checks every row of 拍拍排名.txt (paipai) or 淘宝排名.txt (taobao): the row's\n"
                "results move one column on (排名 -> 上次排名 -> 上上次排名), the search result\n"
                "pages 1 to N of its keyword are searched for its item, ten pages at a time, and\n"
                "the list is saved when every row is done.\n"
                "  --pages N    pages per row, at most 10000 searched; default: the page count\n"
                "               the window last used, else 10\n"
                "  --sort NAME  默认, 人气, 销量, 价格 or 信用; taobao also 总价; default: the\n"
                "               sort the window last used for that marketplace, else 默认\n"
                "  --json       the results as one JSON object: market, time, pages, sort and\n"
                "               rows, each with id, keyword, address, rank, lastRank and\n"
                "               rankBefore\n"
                "  --wide       the table with whole addresses and keywords; without it the\n"
                "               table fits 80 columns and long addresses are shortened in the\n"
                "               middle with …\n"
                "  --csv        the results as CSV: time,market,id,keyword,address,rank,\n"
                "               last_rank,rank_before,sort,pages,page,position (pages searched;\n"
                "               page and position only when the item was found); the header\n"
                "               line is left out when standard output is a file that already\n"
                "               holds data (appending with >>)\n"
                "  --wait SECONDS  when another run (of this command or of the window) holds the\n"
                "               list, wait up to SECONDS for it; without it the command gives up\n"
                "               at once with exit status 4\n"
                "  --alert-drop N  alert on every row found N or more places further down than\n"
                "               at its previous recorded check (places counted from the first\n"
                "               result, 40 to a page), or found then and not in the searched\n"
                "               pages now; the alerts follow the table (--json: an alerts\n"
                "               array, --csv: on standard error)\n"
                "  --notify     the alerts also as one desktop notification; without a session\n"
                "               bus or notification service one line on standard error says so\n"
                "Without --json or --csv the results are a table. A progress bar goes to standard\n"
                "error when it is a terminal.\n"
                "Rows added or deleted in the window during the run stay as the window left them:\n"
                "the results are written into the list as it is when the run ends.\n"
                "Exit status:\n"
                "  0        every row checked (an empty list too)\n"
                "  1        failed: the list file could not be read, or not written (it keeps\n"
                "           its old content); or, with --alert-drop, the history could not be\n"
                "           read, so whether a row fell is not known\n"
                "  2        usage error\n"
                "  3        a row reads 检测失败 or its item code could not be taken\n"
                "           (提取宝贝特征码失败)\n"
                "  4        list busy: another run held the list; the file is untouched\n"
                "  5        alerts were raised and nothing failed\n"
                "  130, 143 interrupted by SIGINT or SIGTERM; the list file is left untouched\n"
                "When several apply, 1 wins over 3 and 3 over 5.\n",
        "检测 拍拍排名.txt（paipai）或 淘宝排名.txt（taobao）的每一行：该行的结果向后\n"
        "移一列（排名 -> 上次排名 -> 上上次排名），在其关键字的搜索结果第 1 至 N 页中\n"
        "查找该宝贝，每次十页；所有行检测完后保存列表。\n"
        "  --pages N    每行的页数，最多搜索 10000 页；默认为窗口上次使用的页数，\n"
        "               没有则为 10\n"
        "  --sort 排序  默认、人气、销量、价格或信用，taobao 另有总价；默认为窗口上次\n"
        "               为该市场选择的排序，没有则为默认\n"
        "  --json       以一个 JSON 对象输出结果：market、time、pages、sort 和 rows，\n"
        "               每行含 id、keyword、address、rank、lastRank 和 rankBefore\n"
        "  --wide       表格中的网址和关键字完整显示；不加此项时表格不超过 80 列，\n"
        "               过长的网址在中间以 … 省略\n"
        "  --csv        以 CSV 输出结果：time,market,id,keyword,address,rank,last_rank,\n"
        "               rank_before,sort,pages,page,position（pages 为搜索的页数；找到\n"
        "               宝贝时才有 page 和 position）；标准输出是已有内容的文件时（用 >>\n"
        "               追加）不输出标题行\n"
        "  --wait 秒数  另一次检测（本命令的或窗口的）占用列表时，最多等待这么多秒；\n"
        "               不加此项则立即放弃，退出状态为 4\n"
        "  --alert-drop N  比上次记录的检测下降 N 名或以上（从第一个结果起计名次，每页\n"
        "               40 个），或上次找到而这次不在所搜页内的行发出提醒；提醒列在表格\n"
        "               之后（--json：alerts 数组，--csv：在标准错误上）\n"
        "  --notify     提醒同时以一条桌面通知发出；没有会话总线或通知服务时在标准错误上\n"
        "               用一行说明\n"
        "不加 --json 或 --csv 时以表格输出结果。标准错误是终端时在其上显示进度条。\n"
        "检测期间在窗口中添加或删除的行保持窗口所做的改动：结果写入检测结束时的列表。\n"
        "退出状态：\n"
        "  0        每一行都已检测（列表为空也是）\n"
        "  1        失败：列表文件无法读取，或无法写入（文件保持原内容）；或者用了\n"
        "           --alert-drop 而排名历史读不出，无法判断是否下降\n"
        "  2        用法错误\n"
        "  3        有一行显示“检测失败”，或无法提取其宝贝特征码（提取宝贝特征码失败）\n"
        "  4        列表正忙：另一次检测占用着列表，文件未被改动\n"
        "  5        发出了提醒，且没有失败\n"
        "  130、143 被 SIGINT 或 SIGTERM 中断，列表文件未被改动\n"
        "多项同时适用时，1 优先于 3，3 优先于 5。\n");
}

// Used both for links usage errors and as the head of the links help.
std::string LinksUsage()
{
    return Said("usage: tallyra-cli links SHOP_ADDRESS [--alert-lost [--notify]]\n",
        "用法: tallyra-cli links 店铺地址 [--alert-lost [--notify]]\n");
}

std::string LinksHelp()
{
    return Said("Reads the friend-link block (友情链接) of the shop page and checks each linked\n"
                "page for the shop address. One line per link, printed as soon as it is decided:\n"
                "  id<TAB>address<TAB>name<TAB>mark\n"
                "mark is √ (links back), × (does not) or 无法访问 (the page could not be read).\n"
                "Tabs and line breaks inside an address or a name are printed as one space each.\n"
                "  --alert-lost  alert on every linked shop marked √ at the shop's previous\n"
                "               recorded check and × or 无法访问 now; the alerts follow the links\n"
                "  --notify     the alerts also as one desktop notification\n"
                "Exit status:\n"
                "  0  done\n"
                "  1  the shop page could not be opened; or, with --alert-lost, the history\n"
                "     could not be read, so whether a link was lost is not known\n"
                "  2  usage error\n"
                "  3  a linked shop reads 无法访问 (its page could not be read)\n"
                "  5  alerts were raised and nothing failed (3 wins over 5)\n",
        "读取店铺页面的友情链接区，检查每个链接的页面是否含有本店地址。每个链接一行，\n"
        "一有结果就输出：\n"
        "  id<TAB>地址<TAB>名称<TAB>标记\n"
        "标记为 √（有回链）、×（没有）或 无法访问（页面读不到）。\n"
        "地址或名称中的制表符和换行符各输出为一个空格。\n"
        "  --alert-lost  上次记录的检测为 √、这次为 × 或 无法访问 的链接店铺发出提醒；\n"
        "               提醒列在链接之后\n"
        "  --notify     提醒同时以一条桌面通知发出\n"
        "退出状态：\n"
        "  0  完成\n"
        "  1  无法打开店铺页面；或者用了 --alert-lost 而历史读不出，无法判断链接\n"
        "     是否丢失\n"
        "  2  用法错误\n"
        "  3  有链接的店铺显示“无法访问”（其页面读不到）\n"
        "  5  发出了提醒，且没有失败（3 优先于 5）\n");
}

// Both code forms share one usage, so an error in either form shows both lines.
std::string CodeUsage()
{
    return Said("usage: tallyra-cli code music ADDRESS\n"
                "       tallyra-cli code wangwang ACCOUNT HOVER_TEXT [--style 1|2]\n",
        "用法: tallyra-cli code music 地址\n"
        "      tallyra-cli code wangwang 账号 悬停文字 [--style 1|2]\n");
}

std::string CodeHelp()
{
    return Said("Prints a snippet for the shop's decoration pages on standard output:\n"
                "  music     the background-music element that plays ADDRESS\n"
                "  wangwang  the Wangwang online-status button of ACCOUNT, with HOVER_TEXT as the\n"
                "            picture's hover text, in picture style 1 (default) or 2\n"
                "Exit status: 0 done, 2 usage error or an empty input.\n",
        "在标准输出上打印店铺装修页面用的代码：\n"
        "  music     播放该地址音乐的背景音乐元素\n"
        "  wangwang  该账号的旺旺在线状态按钮，以悬停文字作为图片的提示文字，\n"
        "            图片样式 1（默认）或 2\n"
        "退出状态：0 完成，2 用法错误或输入为空。\n");
}

// Builds a Help invocation whose text already joins the usage and the help, ready to print as it
// is.
Invocation Help(std::string text)
{
    Invocation inv;
    inv.kind = Invocation::Kind::Help;
    inv.text = std::move(text);
    return inv;
}

// Builds a UsageError invocation: the program name, the message, a line break, then the usage;
// "unknown command foo" gives "tallyra-cli: unknown command foo\n" followed by MainUsage().
Invocation UsageError(const std::string &message, const std::string &usage)
{
    Invocation inv;
    inv.kind = Invocation::Kind::UsageError;
    inv.text = "tallyra-cli: " + message + "\n" + usage;
    return inv;
}

// Options take their value as the next argument or after "=".
struct Scan
{
    // Words left over by the options, in their order, including every word after "--".
    std::vector<std::string> positionals;
    // Each option as given, repeats included, so applying them in order lets a later one override
    // an earlier one; a flag has an empty value.
    std::vector<std::pair<std::string, std::string>> options; // name, value
    // Set by --help or -h given before "--", wherever it stands among the words.
    bool help = false;
    // Only the first problem found; scanning goes on, so a later --help still sets help.
    std::string error;
};

// Sorts each word from index first into positionals or options. A valued option takes the text
// after the first "=", or else the next word, whatever that word is: "--pages --json" gives
// --pages the value "--json", and "--sort -h" does not ask for help. The scan never refuses by
// itself; callers read help first, then error.
Scan ScanArguments(const std::vector<std::string> &args, size_t first,
    const std::vector<std::string_view> &flags, const std::vector<std::string_view> &valued)
{
    Scan scan;
    // Once "--" is seen, every later word, "-h" and "--help" too, is a positional.
    bool optionsEnd = false;
    for (size_t i = first; i < args.size(); ++i) {
        const std::string &a = args[i];
        // A lone "-", the empty word and anything not starting with "-" are positionals.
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
        // With no "=", eq is npos and substr takes the whole word as the name.
        const size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        // Valued names are tried first, so for them "--pages=5" and "--pages 5" are the same, and
        // "--pages=" gives an empty value that the caller's validation must refuse.
        if (std::ranges::find(valued, name) != valued.end()) {
            if (eq != std::string::npos) {
                scan.options.emplace_back(name, a.substr(eq + 1));
            } else if (i + 1 < args.size()) {
                // The pre-increment consumes the value word so the loop does not scan it again.
                scan.options.emplace_back(name, args[++i]);
            } else if (scan.error.empty()) {
                scan.error = name + Said(" needs a value", " 需要一个值");
            }
        } else if (eq == std::string::npos && std::ranges::find(flags, name) != flags.end()) {
            scan.options.emplace_back(name, std::string());
        } else if (scan.error.empty()) {
            // The whole word, "=" part included, goes into the message.
            scan.error = Said("unknown option ", "未知的选项 ") + a;
        }
    }
    return scan;
}

// Any count of at least 1, as in the window; more than a row searches are searched up to the cap.
bool ValidPageCount(const std::string &text)
{
    // Accepts only ASCII digits with at least one non-zero digit: "10" and "007" pass, while "0",
    // "000", "" and "+5" fail. No length limit applies because the count stays text and is never
    // converted here.
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })
        && text.find_first_not_of('0') != std::string::npos;
}

// The longest --wait in seconds; 86400 seconds are 24 hours.
constexpr int kLongestWait = 86400;

bool ValidWait(const std::string &text)
{
    // The five-digit limit keeps std::stoi within int, since five digits are at most 99999; the
    // range check then refuses 86401 to 99999, and "0" is accepted.
    return !text.empty() && text.size() <= 5
        && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })
        && std::stoi(text) <= kLongestWait;
}

// The largest --alert-drop value accepted.
constexpr int kMostPlaces = 1000000;

bool ValidAlertDrop(const std::string &text)
{
    // At most seven digits, so at most 9999999, keeps std::stoi within int. The value must then
    // lie from 1 to kMostPlaces, which refuses "0" and leaves 0 free to mean no alerts in
    // RankOptions.
    return !text.empty() && text.size() <= 7
        && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })
        && std::stoi(text) >= 1 && std::stoi(text) <= kMostPlaces;
}

// Exact, case-sensitive match of the two command-line names; "Paipai" or "" give nullopt.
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
    // Names other than the four valued rank options fall through to the empty result, which
    // callers read as applied.
    if (name == "--pages") {
        if (!ValidPageCount(value))
            return Said("--pages takes a number of at least 1, not '",
                       "--pages 的值应为不小于 1 的数，而不是 '")
                + value + "'";
        // Kept as typed, leading zeros included, as RankOptions expects.
        o.pages = value;
    } else if (name == "--wait") {
        if (!ValidWait(value))
            return Said("--wait takes a number of seconds from 0 to ", "--wait 的值应为 0 到 ")
                + std::to_string(kLongestWait) + Said(", not '", " 之间的秒数，而不是 '") + value
                + "'";
        // std::stoi cannot overflow here because ValidWait limited the text to five digits.
        o.waitSeconds = std::stoi(value);
    } else if (name == "--alert-drop") {
        if (!ValidAlertDrop(value))
            return Said("--alert-drop takes a number of places from 1 to ",
                       "--alert-drop 的值应为 1 到 ")
                + std::to_string(kMostPlaces) + Said(", not '", " 之间的名次数，而不是 '") + value
                + "'";
        o.alertDrop = std::stoi(value);
    } else if (name == "--sort") {
        // Captions both marketplaces take. 总价 is accepted only for taobao, so this check depends
        // on o.market being set before the options are applied.
        static constexpr std::array<std::string_view, 5> both {
            "默认", "人气", "销量", "价格", "信用"};
        const bool known = std::ranges::find(both, value) != both.end()
            || (value == "总价" && o.market == CliMarket::Taobao);
        if (!known)
            return (o.market == CliMarket::Taobao
                           ? Said("--sort takes 默认, 人气, 销量, 价格, 信用 or 总价, not '",
                               "--sort 的值应为默认、人气、销量、价格、信用或总价，而不是 '")
                           : Said("--sort takes 默认, 人气, 销量, 价格 or 信用, not '",
                               "--sort 的值应为默认、人气、销量、价格或信用，而不是 '"))
                + value + "'";
        o.sort = value;
    }
    // Empty means the option was applied.
    return {};
}

Invocation ParseRank(const std::vector<std::string> &args)
{
    // Scanning starts at index 1, skipping the word "rank".
    const Scan scan = ScanArguments(args, 1, {"--json", "--csv", "--wide", "--notify"},
        {"--pages", "--sort", "--wait", "--alert-drop"});
    // Help comes first, so "rank paipai --bogus --help" prints the help rather than an error.
    if (scan.help)
        return Help(RankUsage() + RankHelp());
    if (!scan.error.empty())
        return UsageError(scan.error, RankUsage());
    // Zero positional words and several positional words are both refused; an unknown marketplace
    // name is refused only after this check.
    if (scan.positionals.size() != 1)
        return UsageError(Said("rank takes one marketplace, paipai or taobao",
                              "rank 需要一个市场：paipai 或 taobao"),
            RankUsage());

    Invocation inv;
    inv.kind = Invocation::Kind::Rank;
    RankOptions &o = inv.rank;
    // The market must be set before the option loop, because SetRankOption accepts 总价 only when
    // o.market is Taobao.
    const std::optional<CliMarket> market = MarketNamed(scan.positionals[0]);
    if (!market)
        return UsageError(
            Said("unknown marketplace ", "未知的市场 ") + scan.positionals[0], RankUsage());
    o.market = *market;

    bool json = false;
    bool csv = false;
    // Options are applied in the order given, so a repeated --pages or --sort keeps its last
    // value. Every given value must still pass validation, and the first bad one refuses the line.
    for (const auto &[name, value] : scan.options) {
        if (name == "--json")
            json = true;
        else if (name == "--csv")
            csv = true;
        else if (name == "--notify")
            o.notify = true;
        else if (name == "--wide")
            o.wide = true;
        else if (const std::string error = SetRankOption(o, name, value); !error.empty())
            return UsageError(error, RankUsage());
    }
    // These combination checks run after all options are read, so the order of the options on the
    // line does not matter.
    if (json && csv)
        return UsageError(
            Said("--json and --csv exclude each other", "--json 和 --csv 不能同时使用"),
            RankUsage());
    // alertDrop is 0 only when --alert-drop was not given, because ValidAlertDrop refuses 0.
    if (o.notify && o.alertDrop == 0)
        return UsageError(Said("--notify sends the alerts: give --alert-drop too",
                              "--notify 发送的是提醒：请同时给出 --alert-drop"),
            RankUsage());
    if (o.wide && (json || csv))
        return UsageError(Said("--wide is for the table, not for --json or --csv",
                              "--wide 只用于表格，不能与 --json 或 --csv 同用"),
            RankUsage());
    // Table is chosen when neither --json nor --csv was given.
    o.format = json ? OutputFormat::Json : csv ? OutputFormat::Csv : OutputFormat::Table;
    return inv;
}

Invocation ParseLinks(const std::vector<std::string> &args)
{
    // links takes only these two flags, so any valued option is reported as unknown.
    const Scan scan = ScanArguments(args, 1, {"--alert-lost", "--notify"}, {});
    if (scan.help)
        return Help(LinksUsage() + LinksHelp());
    if (!scan.error.empty())
        return UsageError(scan.error, LinksUsage());
    if (scan.positionals.size() != 1)
        return UsageError(
            Said("links takes one shop address", "links 需要一个店铺地址"), LinksUsage());
    Invocation inv;
    inv.kind = Invocation::Kind::Links;
    inv.shopAddress = scan.positionals[0];
    // Repeated flags change nothing, since each can only turn its field on.
    for (const auto &option : scan.options) {
        inv.alertLost = inv.alertLost || option.first == "--alert-lost";
        inv.notify = inv.notify || option.first == "--notify";
    }
    // --notify only sends alerts, so it is refused without --alert-lost.
    if (inv.notify && !inv.alertLost)
        return UsageError(Said("--notify sends the alerts: give --alert-lost too",
                              "--notify 发送的是提醒：请同时给出 --alert-lost"),
            LinksUsage());
    return inv;
}

Invocation ParseCode(const std::vector<std::string> &args)
{
    // --style is the only option of either code form; the first positional word chooses the form.
    const Scan scan = ScanArguments(args, 1, {}, {"--style"});
    if (scan.help)
        return Help(CodeUsage() + CodeHelp());
    if (!scan.error.empty())
        return UsageError(scan.error, CodeUsage());
    const std::vector<std::string> &p = scan.positionals;
    Invocation inv;
    if (!p.empty() && p[0] == "music") {
        // music takes no option, so a --style here is refused with the same message as a wrong
        // word count.
        if (p.size() != 2 || !scan.options.empty())
            return UsageError(
                Said("code music takes one music address", "code music 需要一个音乐地址"),
                CodeUsage());
        inv.kind = Invocation::Kind::MusicCode;
        inv.musicAddress = p[1];
        return inv;
    }
    // wangwang needs exactly the account and the hover text after its name.
    if (!p.empty() && p[0] == "wangwang") {
        if (p.size() != 3)
            return UsageError(Said("code wangwang takes an account and a hover text",
                                  "code wangwang 需要账号和悬停文字"),
                CodeUsage());
        inv.kind = Invocation::Kind::WangwangCode;
        inv.account = p[1];
        inv.hoverText = p[2];
        // Each --style given is checked in turn; the last one sets the style, and style stays 1
        // when none is given.
        for (const auto &option : scan.options) {
            if (option.second != "1" && option.second != "2")
                return UsageError(
                    Said("--style takes 1 or 2, not '", "--style 的值应为 1 或 2，而不是 '")
                        + option.second + "'",
                    CodeUsage());
            inv.style = option.second == "1" ? 1 : 2;
        }
        return inv;
    }
    // Reached with no positional word, or with a first word other than music or wangwang.
    return UsageError(
        Said("code takes music or wangwang", "code 需要 music 或 wangwang"), CodeUsage());
}

} // namespace

Invocation ParseArguments(const std::vector<std::string> &args)
{
    // An empty list has no command word and is a usage error shown with the main usage.
    if (args.empty())
        return UsageError(Said("no command given", "没有给出命令"), MainUsage());
    const std::string &command = args[0];
    // Help words are recognized here only as the command word; "rank --help" is left to ParseRank.
    if (command == "--help" || command == "-h" || command == "help")
        return Help(MainUsage() + MainHelp());
    // Each command parser gets the whole list, command word included, and skips that word itself.
    if (command == "rank")
        return ParseRank(args);
    if (command == "links")
        return ParseLinks(args);
    if (command == "code")
        return ParseCode(args);
    // Any other first word, an option such as "--pages" included, is an unknown command.
    return UsageError(Said("unknown command ", "未知的命令 ") + command, MainUsage());
}

// Any value other than Paipai gives "taobao".
const char *MarketName(CliMarket market)
{
    return market == CliMarket::Paipai ? "paipai" : "taobao";
}

// Both file names come from store/settings_names.h.
const char *WatchListFileName(CliMarket market)
{
    return market == CliMarket::Paipai ? kPaipaiWatchListFileName : kTaobaoWatchListFileName;
}

} // namespace tallyra::cli
