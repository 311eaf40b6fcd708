/*
 * Describes the list command to the shared argument scanner and the help output (options,
 * statuses, usage, description and notes, in English and Chinese) and parses the words after
 * "list" into ListOptions. The first positional names the marketplace, the second the action, and
 * the rest are the action's operands. A table of shapes gives each action its exact operand count
 * and refusal words. Option combinations are then checked against the action, so RunListCommand
 * receives only consistent options.
 */
#include "cli/commands/list_options.h"

#include "cli/exit_status.h"

#include <algorithm>
#include <iterator>

namespace tallyra::cli {

namespace {

// 86400 seconds is one day, the largest value --wait accepts.
constexpr int kLongestWait = 86400;

constexpr OptionRule kOptions[] = {
    {.name = "--json",
        .help = {"printing the rows: one JSON object {\"market\":..,\"rows\":[{\"id\",\"keyword\","
                 "\"address\",\"rank\",\"lastRank\",\"rankBefore\"}, ...]}",
            "列出各行时：输出一个 JSON 对象 {\"market\":..,\"rows\":[{\"id\",\"keyword\","
            "\"address\",\"rank\",\"lastRank\",\"rankBefore\"}, ...]}"}},
    {.name = "--wide",
        .help = {"printing the rows: the table with every cell whole; without it the table fits "
                 "80 columns (long addresses shortened in the middle)",
            "列出各行时：表格中的每一格完整显示；不加此项时表格不超过 80 列（过长的网址在中间"
            "省略）"}},
    {.name = "--all",
        .help = {"remove: every row with the id, when several have it",
            "remove：有几行同一 id 时全部删除"}},
    {.name = "--wait",
        .kind = ValueKind::Number,
        .value = {"SECONDS", "秒数"},
        .least = 0,
        .most = kLongestWait,
        .help = {"add, remove, import: when a ranking run (of the window or of `tallyra-cli "
                 "rank`) holds the list, wait up to SECONDS for it; without it the command "
                 "gives up at once with exit status 4",
            "add、remove、import：列表正被排名检测（窗口的或 `tallyra-cli rank` 的）占用时，最多"
            "等待这么多秒；不加此项则立即放弃，退出状态为 4"}},
};

// kExitOk has no extra words; the other entries add to each status's shared meaning.
constexpr StatusUse kStatuses[] = {
    {kExitOk},
    {kExitFailed,
        {"the list or FILE could not be read or written (the list keeps its old content), or no "
         "row has the id",
            "列表或文件无法读取或写入（列表保持原内容），或没有该 id 的行"}},
    {kExitUsage,
        {"also a refused keyword or address, or an import with addresses that identify no item "
         "on that list (nothing imported)",
            "关键字或网址不予加入也是，或导入的文件里有在该列表上取不到宝贝特征码的网址（什么也"
            "没有导入）"}},
    {kExitUnchecked,
        {"some lines of FILE were skipped (the others were added)",
            "文件中有行被跳过（其余的行已加入）"}},
    {kExitBusy,
        {"a ranking run held the list; the file is untouched", "排名检测占用着列表，文件未被改动"}},
};

constexpr CommandInfo kList {
    .name = "list",
    .usage = {"tallyra-cli list paipai|taobao [--json | --wide]\n"
              "tallyra-cli list paipai|taobao add KEYWORD ADDRESS [--wait SECONDS]\n"
              "tallyra-cli list paipai|taobao remove ID [--all] [--wait SECONDS]\n"
              "tallyra-cli list paipai|taobao import FILE [--wait SECONDS]\n"
              "tallyra-cli list paipai|taobao export",
        "tallyra-cli list paipai|taobao [--json | --wide]\n"
        "tallyra-cli list paipai|taobao add 关键字 网址 [--wait 秒数]\n"
        "tallyra-cli list paipai|taobao remove ID [--all] [--wait 秒数]\n"
        "tallyra-cli list paipai|taobao import 文件 [--wait 秒数]\n"
        "tallyra-cli list paipai|taobao export"},
    .brief = {"tallyra-cli list paipai|taobao [add|remove|import|export ...]",
        "tallyra-cli list paipai|taobao [add|remove|import|export ...]"},
    .description = {"Shows and edits the watch list of a marketplace, 拍拍排名.txt (paipai) or "
                    "淘宝排名.txt (taobao) in the current directory, as the window's list does.\n"
                    "  (nothing)    prints the rows: id, keyword, address and the last three "
                    "ranks\n"
                    "  add          appends a row as the window's add button does; its id is the "
                    "number of rows the list had before it\n"
                    "  remove ID    removes the row with that id; ids repeat once rows were "
                    "deleted, so when several rows have it, --all removes them all\n"
                    "  import FILE  adds one row per line of FILE (- reads standard input): "
                    "UTF-8, keyword,address with CSV quoting (a field in double quotes may hold "
                    "commas; a quote inside it is doubled). A first line naming the columns "
                    "(keyword,address) is left out. Lines that cannot be added are listed on "
                    "standard error with the reason; the others are added.\n"
                    "  export       writes the rows as keyword,address lines in that format",
        "显示和修改某个市场的监控列表，即当前目录下的 拍拍排名.txt（paipai）或 淘宝排名.txt"
        "（taobao），与窗口中的列表相同。\n"
        "  不带命令     列出各行：id、关键字、网址和最近三次排名\n"
        "  add          像窗口的“添加”按钮一样在末尾加一行；它的 id 是加入前列表的行数\n"
        "  remove ID    删除该 id 的行；删过行之后 id 会重复，有几行同一 id 时，用 --all 全部"
        "删除\n"
        "  import 文件  文件的每一行加为一行（- 表示标准输入）：UTF-8 编码，关键字,网址，按 CSV "
        "规则加引号（双引号中的字段可以含逗号，其中的引号写两次）。第一行若是列名（keyword,"
        "address 或 关键字,网址）则跳过。不能加入的行连同原因列在标准错误上，其余的行照常加入。\n"
        "  export       按上述格式输出各行的 关键字,网址"},
    .options = kOptions,
    .notes = {"Keywords and addresses are given in UTF-8 and stored in GBK. A keyword or address "
              "is refused when it is empty, holds a line break, a zero byte or the list's cell "
              "separator ≤≌≥, or a character GBK cannot store. An address is refused, too, when "
              "the item code cannot be taken from it for that marketplace (a Paipai address "
              "holds the item's 32-character code, a Taobao address its id=...): such a row "
              "would never be found.",
        "关键字和网址以 UTF-8 给出，以 GBK 保存。关键字或网址为空、含有换行符、零字节、列表的"
        "分隔符 ≤≌≥ 或 GBK 无法保存的字符时，不予加入。从网址取不到该市场的宝贝特征码时（拍拍"
        "网址含宝贝的 32 位编码，淘宝网址含 id=...）也不予加入：这样的行永远找不到。"},
    .statuses = kStatuses,
};

} // namespace

const CommandInfo &ListCommandInfo()
{
    return kList;
}

Parsed<ListOptions> ParseListArguments(const std::vector<std::string> &args)
{
    using Result = Parsed<ListOptions>;
    const Parsed<ScannedArgs> scan = ScanArguments(args, kOptions);
    if (!scan)
        return Result::Like(scan);
    const std::vector<std::string> &positionals = scan->positionals;
    if (positionals.empty())
        return Result::Refused(
            Said("list takes a marketplace, paipai or taobao", "list 需要市场：paipai 或 taobao"));
    // The market name is checked first, so an unknown market is reported even when later words are
    // wrong too.
    const std::optional<CliMarket> market = MarketNamed(positionals[0]);
    if (!market)
        return Result::Refused(Said("unknown marketplace ", "未知的市场 ") + positionals[0]);
    ListOptions o;
    o.market = *market;
    if (positionals.size() > 1)
        o.action = positionals[1];
    // Operands start after the action. The min keeps a short list in range: ["taobao"] gives
    // begin+1, which is the end, so there are no operands.
    o.operands.assign(positionals.begin() + std::min<std::ptrdiff_t>(2, std::ssize(positionals)),
        positionals.end());
    o.json = scan->Has("--json");
    o.wide = scan->Has("--wide");
    o.all = scan->Has("--all");
    // Zero when --wait is absent. The scanner's upper bound keeps the value within int.
    o.waitSeconds = static_cast<int>(scan->Number("--wait", 0));

    // Each action has a fixed number of operands and its own words for refusing any other count.
    struct Shape
    {
        std::string_view action;
        size_t operands;
        Words refusal;
    };
    static constexpr Shape shapes[] = {
        {"", 0, {"too many arguments", "参数太多"}},
        {"add", 2, {"add takes a keyword and an address", "add 需要关键字和网址两项"}},
        {"remove", 1, {"remove takes one id", "remove 需要一个 id"}},
        {"import", 1, {"import takes one file", "import 需要一个文件"}},
        {"export", 0, {"export takes no arguments", "export 不带参数"}},
    };
    // Searched by the action field; a word that matches no shape is refused as an unknown list
    // command.
    const auto *shape = std::ranges::find(shapes, o.action, &Shape::action);
    if (shape == std::end(shapes))
        return Result::Refused(Said("unknown list command ", "未知的 list 命令 ") + o.action);
    if (o.operands.size() != shape->operands)
        return Result::Refused(shape->refusal.Said());
    // --json and --wide only shape printed rows, so each is refused with any action, and --wide is
    // also refused alongside --json.
    if (o.json && !o.action.empty())
        return Result::Refused(Said("--json goes with printing the rows", "--json 只用于列出各行"));
    if (o.wide && (o.json || !o.action.empty()))
        return Result::Refused(
            Said("--wide goes with printing the table", "--wide 只用于以表格列出各行"));
    if (o.all && o.action != "remove")
        return Result::Refused(Said("--all goes with remove", "--all 只用于 remove"));
    const bool edits = o.action == "add" || o.action == "remove" || o.action == "import";
    // Has refuses even an explicit --wait 0 outside add, remove and import, since only those
    // actions take the lock.
    if (scan->Has("--wait") && !edits)
        return Result::Refused(
            Said("--wait goes with add, remove and import", "--wait 只用于 add、remove 和 import"));
    return o;
}

} // namespace tallyra::cli
