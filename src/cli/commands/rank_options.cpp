/*
 * Holds the `rank` command's option table, exit statuses and help texts as constant data, and
 * turns the words after "rank" into a RankOptions. ParseRankArguments scans the arguments against
 * the same kOptions table the help is made from, so the names, value kinds and bounds checked
 * while scanning match the ones described. It then checks what the table cannot express: exactly
 * one marketplace word, the 总价 sort only for taobao, --notify only with an alert option, and
 * --wide only for table output. RankCommandInfo hands out the whole description, kRank, which
 * points at kOptions and kStatuses.
 */
#include "cli/commands/rank_options.h"

#include "cli/commands/output_options.h"
#include "cli/exit_status.h"

#include <algorithm>
#include <array>

namespace tallyra::cli {

namespace {

// The sorts --sort accepts, given to it as its choices. The count 6 is part of the type, so adding
// or removing a caption means changing the count too. Both marketplaces share this list, so the
// caption meant for taobao alone is refused for paipai in ParseRankArguments rather than here.
constexpr std::array<std::string_view, 6> kSorts {"默认", "人气", "销量", "价格", "信用", "总价"};
// Compared with the parsed --sort value. It must stay spelled exactly as the last entry of kSorts,
// or the paipai check in ParseRankArguments never matches.
constexpr std::string_view kTotalPrice = "总价"; // Taobao's only

// The upper bound of --wait, in seconds: 86400 seconds are 24 hours.
constexpr int kLongestWait = 86400;
// The upper bound of --alert-drop, in places. At the 40 results to a page that the help counts,
// 1000000 places are 25000 pages, more than the 10000 pages a row is searched to.
constexpr int kMostPlaces = 1000000;

// Each entry gives an option's name, the kind of value it takes, the placeholder shown for that
// value in English and Chinese, its bounds, and its help in both languages. Entries without a kind
// take no value and are read with Has, while OutputChoiceOf reads --json, --csv and --excel
// together. --pages is scanned as a number with a least of 1, yet it is kept as typed text in
// RankOptions.
constexpr OptionRule kOptions[] = {
    {.name = "--pages",
        .kind = ValueKind::Number,
        .value = {"N", "N"},
        .least = 1,
        .help = {"pages per row; at most 10000 are searched, whatever the count asks. "
                 "Default: the page count the window last used (stored in 排名.txt), else 10",
            "每行的页数，最多搜索 10000 页。默认为窗口上次使用的页数（保存在 排名.txt 中），"
            "没有则为 10"}},
    {.name = "--sort",
        .kind = ValueKind::Choice,
        .value = {"NAME", "排序"},
        .choices = kSorts,
        .help = {"the order of the search results: 默认, 人气, 销量, 价格 or 信用; taobao also "
                 "总价. Default: the sort the window last used for that marketplace (stored in "
                 "排名.txt), else 默认",
            "搜索结果的排序：默认、人气、销量、价格或信用，taobao 另有总价。默认为窗口上次为"
            "该市场选择的排序（保存在 排名.txt 中），没有则为默认"}},
    {.name = "--json",
        .help = {"the results as one JSON object: market, time (ISO 8601 with its offset from "
                 "UTC), pages, sort and rows, each with id, keyword, address, rank, lastRank and "
                 "rankBefore",
            "以一个 JSON 对象输出结果：market、time（ISO 8601，带与 UTC 的时差）、pages、sort "
            "和 rows，每行含 id、keyword、address、rank、lastRank 和 rankBefore"}},
    {.name = "--csv",
        .help = {"the results as CSV with CR LF line ends: time,market,id,keyword,address,rank,"
                 "last_rank,rank_before,sort,pages,page,position (time in ISO 8601 with its "
                 "offset, pages searched, page and position only when the item was found). The "
                 "header line is left out when standard output is a file that already holds "
                 "data (appending with >>), so that appended runs make one table",
            "以 CSV 输出结果，行尾为 CR LF：time,market,id,keyword,address,rank,last_rank,"
            "rank_before,sort,pages,page,position（time 为带时差的 ISO 8601，pages 为搜索的"
            "页数，找到宝贝时才有 page 和 position）。标准输出是已有内容的文件时（用 >> 追加）"
            "不输出标题行，追加的各次结果仍是一张表"}},
    {.name = "--excel",
        .help = {"with --csv: the CSV starts with the byte-order mark that spreadsheet programs "
                 "need to read UTF-8 (not when appending to a file that holds data)",
            "与 --csv 同用：开头加上电子表格程序读取 UTF-8 所需的字节顺序标记（追加到已有内容"
            "的文件时不加）"}},
    {.name = "--wide",
        .help = {"the table with every cell whole. Without it the table fits 80 columns: a long "
                 "address first loses its scheme (http://), then its middle (…), keeping its "
                 "host and its end, where the item id is; then long keywords lose their end",
            "表格中的每一格完整显示。不加此项时表格不超过 80 列：过长的网址先省去 http:// "
            "等开头，再在中间以 … 省略，保留主机名和含宝贝 id 的结尾；然后过长的关键字省略"
            "结尾"}},
    {.name = "--wait",
        .kind = ValueKind::Number,
        .value = {"SECONDS", "秒数"},
        .least = 0,
        .most = kLongestWait,
        .help = {"when another run (of this command or of the window) holds the list, wait up "
                 "to SECONDS for it; without it the command gives up at once with exit status 4 "
                 "and leaves the file untouched",
            "另一次检测（本命令的或窗口的）占用列表时，最多等待这么多秒；不加此项则立即放弃，"
            "退出状态为 4，文件未被改动"}},
    {.name = "--alert-drop",
        .kind = ValueKind::Number,
        .value = {"N", "N"},
        .least = 1,
        .most = kMostPlaces,
        .help = {"alert on every row found N or more places further down than at its previous "
                 "recorded check in 排名历史.db (places counted from the first result, 40 to a "
                 "page), and on every row found then and not in the searched pages now; a row "
                 "with no recorded check, a failed check or a rise raises none. The alerts follow "
                 "the table under their own title; --json adds an alerts array (id, kind, "
                 "keyword, address, previousRank, rank and, for a fall, places); with --csv "
                 "they go to standard error",
            "比 排名历史.db 中上次记录的检测下降 N 名或以上（从第一个结果起计名次，每页 40 "
            "个），或上次找到而这次不在所搜页内的行发出提醒；没有上次记录、检测失败或排名上升"
            "的行不发提醒。提醒在表格之后单独列出；--json 加上 alerts 数组（id、kind、keyword、"
            "address、previousRank、rank，下降时还有 places）；--csv 时提醒在标准错误上"}},
    {.name = "--alert-overtaken",
        .help = {"alert on every row that a rival followed on it (`tallyra-cli rival`) passed: "
                 "below the row's item or not on the searched pages at its previous recorded "
                 "check, above it now; read from the result lists kept in 排名历史.db. In the "
                 "alerts like --alert-drop's, of kind overtaken with the rival's address",
            "为被关注的竞品（`tallyra-cli rival`）超过的行发出提醒：上次记录的检测中竞品排在该行"
            "宝贝之后或不在所搜页内，这次排在其前面；从 排名历史.db 保存的结果列表读出。提醒与 "
            "--alert-drop 的一起列出，kind 为 overtaken，并带竞品地址"}},
    {.name = "--notify",
        .help = {"with --alert-drop or --alert-overtaken: the alerts also as one desktop "
                 "notification through the "
                 "notification service on the session bus; without a session bus or service, or "
                 "without an answer within 5 seconds, one line on standard error says so and the "
                 "exit status stays as it is",
            "与 --alert-drop 或 --alert-overtaken "
            "同用：提醒同时通过会话总线上的通知服务以一条桌面通知发出；没有会话"
            "总线或通知服务，或 5 秒内没有应答时，在标准错误上用一行说明，退出状态不变"}},
};

// The statuses rank can end with, each with its meaning for this command in English and Chinese.
// kExitUsage is listed without a text of its own.
constexpr StatusUse kStatuses[] = {
    {kExitOk, {"every row checked", "每一行都已检测"}},
    {kExitFailed,
        {"the list file could not be read, or not written (it keeps its old content), or holds "
         "no row; a list holding a zero byte or starting with a byte-order mark is ranked as far "
         "as it can be read but never rewritten; with --alert-drop or --alert-overtaken also when "
         "排名历史.db could not be read, so whether a row fell or was passed is not known",
            "列表文件无法读取或无法写入（文件保持原内容），或者没有任何行；含有零字节或以字节"
            "顺序标记开头的列表能读到的行照常检测，但文件不会被改写；使用 --alert-drop 或 "
            "--alert-overtaken 时，排名历史.db 无法读取、不知道是否有行下降或被超过，也是"}},
    {kExitUsage},
    {kExitUnchecked,
        {"a row reads 检测失败 or its item code could not be taken (提取宝贝特征码失败); the list "
         "is saved with the results",
            "有一行显示“检测失败”，或无法提取其宝贝特征码（提取宝贝特征码失败）；列表已连同结果"
            "保存"}},
    {kExitBusy,
        {"another run held the list; the file is untouched", "另一次检测占用着列表，文件未被改动"}},
    {kExitAlerts, {"alerts were raised and nothing failed", "发出了提醒，且没有失败"}},
    {kExitSignalled,
        {"by SIGINT or SIGTERM; the list file is left untouched",
            "由 SIGINT 或 SIGTERM 引起，列表文件未被改动"}},
};

// The whole description of rank, built from kOptions and kStatuses. The continuation lines of both
// usages are indented by 17 spaces, the length of "tallyra-cli rank ", so that their brackets line
// up under the first option. A changed command name needs a changed indent.
constexpr CommandInfo kRank {
    .name = "rank",
    .usage = {"tallyra-cli rank paipai|taobao [--pages N] [--sort NAME] [--wide]\n"
              "                 [--json | --csv [--excel]] [--wait SECONDS]\n"
              "                 [--alert-drop N] [--alert-overtaken] [--notify]",
        "tallyra-cli rank paipai|taobao [--pages N] [--sort 排序] [--wide]\n"
        "                 [--json | --csv [--excel]] [--wait 秒数]\n"
        "                 [--alert-drop N] [--alert-overtaken] [--notify]"},
    .description
    = {"Checks every row of 拍拍排名.txt (paipai) or 淘宝排名.txt (taobao): the row's "
       "results move one column on (排名 -> 上次排名 -> 上上次排名), the search result "
       "pages 1 to N of its keyword are searched for its item, ten pages at a time, "
       "and the list is saved when every row is done. The row's 排名 becomes the "
       "page and the place the item was found at (3页第12个), 不在N页内 when it is "
       "not within the N pages, or 检测失败 when a page could not be fetched.",
        "检测 拍拍排名.txt（paipai）或 淘宝排名.txt（taobao）的每一行：该行的结果向后移一列"
        "（排名 -> 上次排名 -> 上上次排名），在其关键字的搜索结果第 1 至 N 页中查找该宝贝，每次"
        "十页；所有行检测完后保存列表。该行的排名变为找到宝贝的页和位置（3页第12个），不在 N "
        "页内时为“不在N页内”，有页面读取失败时为“检测失败”。"},
    .options = kOptions,
    .notes = {"Without --json or --csv the results are a table. A progress bar goes to standard "
              "error when it is a terminal. Rows added or deleted in the window during the run "
              "stay as the window left them: the results are written into the list as it is "
              "when the run ends.",
        "不加 --json 或 --csv 时以表格输出结果。标准错误是终端时在其上显示进度条。检测期间在"
        "窗口中添加或删除的行保持窗口所做的改动：结果写入检测结束时的列表。"},
    .statuses = kStatuses,
    .statusNote = {"When several apply, 1 wins over 3 and 3 over 5.",
        "多项同时适用时，1 优先于 3，3 优先于 5。"},
};

} // namespace

// Returns the constant itself, so the reference stays valid for the whole run.
const CommandInfo &RankCommandInfo()
{
    return kRank;
}

// Each refusal below returns at once, so only the first problem in the arguments is reported.
Parsed<RankOptions> ParseRankArguments(const std::vector<std::string> &args)
{
    using Result = Parsed<RankOptions>;
    // Checks names, values and bounds against kOptions. A failure is handed on as it is with Like,
    // as a failure of the RankOptions result.
    const Parsed<ScannedArgs> scan = ScanArguments(args, kOptions);
    if (!scan)
        return Result::Like(scan);
    // The one positional is the marketplace, so both "rank" alone and "rank paipai taobao" are
    // refused.
    if (scan->positionals.size() != 1)
        return Result::Refused(Said(
            "rank takes one marketplace, paipai or taobao", "rank 需要一个市场：paipai 或 taobao"));
    // MarketNamed gives no value for a word it does not know, such as a misspelt marketplace.
    const std::optional<CliMarket> market = MarketNamed(scan->positionals[0]);
    if (!market)
        return Result::Refused(Said("unknown marketplace ", "未知的市场 ") + scan->positionals[0]);

    RankOptions o;
    o.market = *market;
    // value_or turns an absent --pages or --sort into the empty string, which the fields use as
    // their sign for "not given".
    o.pages = scan->Value("--pages").value_or("");
    o.sort = scan->Value("--sort").value_or("");
    // kSorts offers 总价 to both marketplaces, so it is refused here for paipai: "rank paipai --sort
    // 总价" stops with this message, while "rank taobao --sort 总价" passes.
    if (o.sort == kTotalPrice && o.market == CliMarket::Paipai)
        return Result::Refused(
            Said("--sort takes 默认, 人气, 销量, 价格 or 信用 for paipai, not '",
                "paipai 的 --sort 的值应为默认、人气、销量、价格或信用，而不是 '")
            + o.sort + "'");
    // Number gives 0 when the option is absent, which means no waiting for a busy list and no drop
    // alerts. The bounds in kOptions, 86400 and 1000000, both fit in an int.
    o.waitSeconds = static_cast<int>(scan->Number("--wait", 0));
    o.alertDrop = static_cast<int>(scan->Number("--alert-drop", 0));
    o.alertOvertaken = scan->Has("--alert-overtaken");
    o.notify = scan->Has("--notify");
    o.wide = scan->Has("--wide");
    // OutputChoiceOf settles --json, --csv and --excel together from the scanned words, and its
    // refusal is handed on unchanged.
    const Parsed<OutputChoice> output = OutputChoiceOf(*scan);
    if (!output)
        return Result::Like(output);
    o.format = output->format;
    o.excel = output->excel;
    // Notifications carry only alerts, so --notify is refused unless --alert-drop (any value but
    // 0) or --alert-overtaken asks for alerts.
    if (o.notify && o.alertDrop == 0 && !o.alertOvertaken)
        return Result::Refused(Said("--notify sends the alerts: give --alert-drop too",
            "--notify 发送的是提醒：请同时给出 --alert-drop"));
    // Checked once the output format is known: --wide together with --json or --csv is refused
    // rather than ignored.
    if (o.wide && o.format != OutputFormat::Table)
        return Result::Refused(Said("--wide is for the table, not for --json or --csv",
            "--wide 只用于表格，不能与 --json 或 --csv 同用"));
    // The filled RankOptions converts to a successful result.
    return o;
}

} // namespace tallyra::cli
