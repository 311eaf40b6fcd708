/*
 * Describes the history command for help and the manual page: options, usage lines, exit statuses
 * and a description per subcommand. It also turns the words after "history" into HistoryOptions.
 * The parser scans the options and reads the subcommand word, all option values and the output
 * choice. Only then does it check the operand count and which options go with which subcommand, so
 * the scanner accepts every option for every subcommand.
 */
#include "cli/commands/history_options.h"

#include "cli/commands/output_options.h"
#include "cli/exit_status.h"

namespace tallyra::cli {

namespace {

// A single table for all five subcommands; which options each subcommand takes is checked in
// ParseHistoryArguments, not here.
constexpr OptionRule kOptions[] = {
    {.name = "--keyword",
        .kind = ValueKind::Text,
        .value = {"K", "关键字"},
        .help = {"rank: only the checks of rows with that keyword; above: the row's keyword",
            "rank：只列出该关键字的行的检测；above：该行的关键字"}},
    {.name = "--item",
        .kind = ValueKind::Text,
        .value = {"ADDRESS", "宝贝地址"},
        .help = {"above: the row's item (default: the item of the keyword's latest check)",
            "above：该行的宝贝（默认为该关键字最近一次检测的宝贝）"}},
    {.name = "--check",
        .kind = ValueKind::Number,
        .value = {"ID", "编号"},
        .least = 1,
        .help = {"above: the check with that number (default: the row's latest)",
            "above：该编号的检测（默认为该行最近一次检测）"}},
    {.name = "--rivals",
        .help = {"rank: each check with the places of the rivals followed on its row",
            "rank：每次检测附上该行关注的竞品的位置"}},
    {.name = "--since",
        .kind = ValueKind::Date,
        .value = {"DATE", "日期"},
        .help = {"the checks from that day on (YYYY-MM-DD, a day of local time)",
            "从该日起的检测（YYYY-MM-DD，本地时间的一天）"}},
    {.name = "--until",
        .kind = ValueKind::Date,
        .value = {"DATE", "日期"},
        .help = {"the checks before that day (local time); the day itself is left out",
            "该日之前的检测（本地时间），不含该日"}},
    {.name = "--before",
        .kind = ValueKind::Date,
        .value = {"DATE", "日期"},
        .help = {"prune: the day (local time) before which checks are removed",
            "prune：删除该日（本地时间）之前的检测记录"}},
    {.name = "--json",
        .help = {"one JSON object per line, times in ISO 8601 with their offset from UTC",
            "每行一个 JSON 对象，时间为带与 UTC 时差的 ISO 8601"}},
    {.name = "--csv",
        .help = {"CSV in UTF-8 with a header line, times in ISO 8601 with their offset from UTC",
            "带标题行的 UTF-8 CSV，时间为带与 UTC 时差的 ISO 8601"}},
    {.name = "--excel",
        .help = {"with --csv: starts with the byte-order mark that spreadsheet programs need to "
                 "read UTF-8",
            "与 --csv 同用：开头加上电子表格程序读取 UTF-8 所需的字节顺序标记"}},
};

// The failed status covers an unreadable history, a check that is not there and a missing page
// alike.
constexpr StatusUse kStatuses[] = {
    {kExitOk},
    {kExitFailed,
        {"the history could not be read or changed, or holds no such check; page: no page is "
         "kept for that check",
            "无法读取或修改历史，或历史中没有该次检测；page：该检测没有保存结果页"}},
    {kExitUsage},
};

constexpr CommandInfo kHistory {
    .name = "history",
    .usage = {"tallyra-cli history rank [paipai|taobao] [--keyword K] [--since DATE]\n"
              "                    [--until DATE] [--rivals] [--json | --csv [--excel]]\n"
              "tallyra-cli history above paipai|taobao --keyword K [--item ADDRESS]\n"
              "                    [--check ID] [--json | --csv [--excel]]\n"
              "tallyra-cli history links [SHOP_ADDRESS] [--since DATE] [--until DATE]\n"
              "                    [--json | --csv [--excel]]\n"
              "tallyra-cli history page CHECK_ID\n"
              "tallyra-cli history prune --before DATE",
        "tallyra-cli history rank [paipai|taobao] [--keyword 关键字] [--since 日期]\n"
        "                    [--until 日期] [--rivals] [--json | --csv [--excel]]\n"
        "tallyra-cli history above paipai|taobao --keyword 关键字 [--item 宝贝地址]\n"
        "                    [--check 编号] [--json | --csv [--excel]]\n"
        "tallyra-cli history links [店铺地址] [--since 日期] [--until 日期]\n"
        "                    [--json | --csv [--excel]]\n"
        "tallyra-cli history page 检测编号\n"
        "tallyra-cli history prune --before 日期"},
    .brief = {"tallyra-cli history rank|above|links|page|prune ...",
        "tallyra-cli history rank|above|links|page|prune ..."},
    .description = {"Reads the checks kept in 排名历史.db of the current directory: every ranking "
                    "row checked by the window or by `tallyra-cli rank`, and every friend-link "
                    "check.\n"
                    "  rank   one line per check, oldest first: start time (local time), "
                    "marketplace, keyword, item address and code, sort, pages searched, outcome "
                    "(found, not found, failed, item code not taken), page and position, the "
                    "place counted from the first result where the page size is known, the rank "
                    "text as shown, the front end, the check's number and whether its result page "
                    "was kept; with --rivals the place of "
                    "each rival followed on the row\n"
                    "  above  the items ranked above the row's item at one check, in order, with "
                    "their move since the row's previous check (new, up N, down N, same, left) "
                    "and a line on why the row fell\n"
                    "  links  one line per linked shop and check, with its mark\n"
                    "  page   writes the result page kept for the check with that number to "
                    "standard output, byte for byte as the marketplace sent it (GBK HTML)\n"
                    "  prune  removes the checks from before the day and says how many\n"
                    "DATE is YYYY-MM-DD, a day of local time.",
        "读取当前目录下 排名历史.db 中保存的检测记录：窗口或 `tallyra-cli rank` 检测过的每一个"
        "排名行，以及每一次友情链接检测。\n"
        "  rank   每次检测一行，从早到晚：开始时间（本地时间）、市场、关键字、宝贝地址和特征码、"
        "排序、搜索的页数、结果（找到、未找到、失败、未取得特征码）、页和位置、已知每页数量时"
        "从第一个结果数起的名次、显示的排名文字、来自窗口还是命令行，以及检测编号；加 --rivals 时"
        "附上该行关注的每个竞品的位置\n"
        "  above  某次检测中排在该行宝贝前面的宝贝，按顺序列出，并给出与该行上一次检测相比的"
        "变化（新、上升 N、下降 N、不变、离开），以及排名下降原因的一行说明\n"
        "  links  每个链接的店铺每次检测一行，带其标记\n"
        "  page   把该编号的检测所保存的结果页原样（市场发来的 GBK HTML）写到标准输出\n"
        "  prune  删除该日之前的检测记录，并说明删除了多少\n"
        "日期为 YYYY-MM-DD，本地时间的一天。"},
    .options = kOptions,
    .statuses = kStatuses,
};

} // namespace

const CommandInfo &HistoryCommandInfo()
{
    return kHistory;
}

Parsed<HistoryOptions> ParseHistoryArguments(const std::vector<std::string> &args)
{
    using Result = Parsed<HistoryOptions>;
    const Parsed<ScannedArgs> scan = ScanArguments(args, kOptions);
    if (!scan)
        return Result::Like(scan);
    HistoryOptions o;
    const std::vector<std::string> &p = scan->positionals;
    // The first positional word is the subcommand; none gives an empty word, which gets its own
    // message below.
    o.what = p.empty() ? std::string() : p[0];
    if (o.what != "rank" && o.what != "above" && o.what != "links" && o.what != "page"
        && o.what != "prune")
        return Result::Refused(o.what.empty()
                ? Said("history needs rank, above, links, page or prune",
                    "history 需要 rank、above、links、page 或 prune")
                : Said("unknown history command ", "未知的 history 命令 ") + o.what);
    o.keyword = scan->Value("--keyword");
    o.since = scan->Value("--since");
    o.until = scan->Value("--until");
    o.before = scan->Value("--before");
    o.item = scan->Value("--item");
    if (const std::optional<std::string> check = scan->Value("--check"))
        o.check = std::stoll(*check);
    o.rivals = scan->Has("--rivals");
    // OutputChoiceOf turns --json, --csv and --excel into the format; its refusal is passed on.
    const Parsed<OutputChoice> output = OutputChoiceOf(*scan);
    if (!output)
        return Result::Like(output);
    o.format = output->format;
    o.excel = output->excel;
    // At most the subcommand and one operand; prune takes no operand at all. For example, `history
    // rank paipai x` is refused.
    if (p.size() > 2 || (o.what == "prune" && p.size() > 1))
        return Result::Refused(Said("too many arguments", "参数太多"));
    const std::string operand = p.size() > 1 ? p[1] : std::string();
    const bool ofRows = o.what == "rank" || o.what == "above";
    // For rank and above the operand must be a marketplace name. Leaving it out is allowed here,
    // and above checks for it later.
    if (ofRows && !operand.empty() && operand != "paipai" && operand != "taobao")
        return Result::Refused(Said("unknown marketplace ", "未知的市场 ") + operand);
    if (o.what == "page") {
        // Digits only: the number goes to the database as a value, never as text.
        const bool digits = !operand.empty() && operand.size() <= 18
            && operand.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || std::stoll(operand) < 1)
            return Result::Refused(Said("page needs a check number (from history rank)",
                "page 需要一个检测编号（见 history rank）"));
        o.checkId = std::stoll(operand);
        // page writes one stored page and takes nothing else; a format other than the table is
        // refused too.
        if (o.since || o.until || o.before || o.keyword || o.item || o.check || o.rivals
            || o.format != OutputFormat::Table)
            return Result::Refused(Said("page takes no other options", "page 不接受其他选项"));
        return o;
    }
    (ofRows ? o.market : o.shopAddress) = operand;
    // above names a single row, so it needs both the marketplace and the keyword; --item and
    // --check are optional.
    if (o.what == "above" && (o.market.empty() || !o.keyword))
        return Result::Refused(Said("above needs paipai or taobao and --keyword",
            "above 需要 paipai 或 taobao 以及 --keyword"));
    if (o.what != "above" && (o.item || o.check))
        return Result::Refused(
            Said("--item and --check go with above", "--item 和 --check 只用于 above"));
    if (o.what != "rank" && o.rivals)
        return Result::Refused(Said("--rivals goes with rank", "--rivals 只用于 rank"));
    // prune without a day would have nothing to compare against, and the command dereferences the
    // day unconditionally.
    if (o.what == "prune" && !o.before)
        return Result::Refused(
            Said("prune needs --before YYYY-MM-DD", "prune 需要 --before YYYY-MM-DD"));
    if (o.what != "prune" && o.before)
        return Result::Refused(Said("--before goes with prune", "--before 只用于 prune"));
    // Only rank and above filter by keyword; links and prune refuse it.
    if (!ofRows && o.keyword)
        return Result::Refused(
            Said("--keyword goes with rank and above", "--keyword 只用于 rank 和 above"));
    return o;
}

} // namespace tallyra::cli
