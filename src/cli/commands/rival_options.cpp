/*
 * Holds the `rival` command's help and exit statuses, and turns the words after "rival" into
 * RivalOptions. rival takes no options, so all its input is positional: the subcommand, the
 * marketplace, the keyword, the item address and, for add and remove, the rival address. The
 * checks run in that order, and the first one that fails gives the refusal.
 */
#include "cli/commands/rival_options.h"

#include "cli/exit_status.h"

namespace tallyra::cli {

namespace {

// The kExitUsage text adds the two refusals that CheckRival gives in RunRivalCommand to the
// general usage-error meaning.
constexpr StatusUse kStatuses[] = {
    {kExitOk},
    {kExitFailed, {"排名历史.db could not be read or changed", "无法读取或修改 排名历史.db"}},
    {kExitUsage,
        {"also a rival address without an item code of that marketplace, or the row's own item",
            "竞品地址中没有该市场的宝贝特征码，或就是该行自己的宝贝，也是"}},
};

constexpr CommandInfo kRival {
    .name = "rival",
    .usage = {"tallyra-cli rival add|remove paipai|taobao KEYWORD ITEM_ADDRESS RIVAL_ADDRESS\n"
              "tallyra-cli rival list paipai|taobao KEYWORD ITEM_ADDRESS",
        "tallyra-cli rival add|remove paipai|taobao 关键字 宝贝地址 竞品地址\n"
        "tallyra-cli rival list paipai|taobao 关键字 宝贝地址"},
    .brief = {"tallyra-cli rival add|remove|list ...", "tallyra-cli rival add|remove|list ..."},
    .description
    = {"Follows competitors' items on a ranking row, in 排名历史.db of the current directory; "
       "the watch lists stay as they are. A rival's place at every check of the row is read "
       "from the result lists kept with the checks, including the checks made before it was "
       "added (`tallyra-cli history rank --rivals`).\n"
       "  add     follows the item at RIVAL_ADDRESS (an item of the same marketplace)\n"
       "  remove  stops following it\n"
       "  list    one line per rival: its address and item code",
        "在当前目录的 排名历史.db 中为某个排名行关注竞争对手的宝贝，监控列表保持不变。竞品在该行"
        "每次检测中的位置从检测保存的结果列表中读出，包括关注之前的检测（`tallyra-cli history "
        "rank --rivals`）。\n"
        "  add     关注 竞品地址 处的宝贝（同一市场的宝贝）\n"
        "  remove  不再关注\n"
        "  list    每个竞品一行：其地址和宝贝特征码"},
    .statuses = kStatuses,
};

} // namespace

const CommandInfo &RivalCommandInfo()
{
    return kRival;
}

Parsed<RivalOptions> ParseRivalArguments(const std::vector<std::string> &args)
{
    using Result = Parsed<RivalOptions>;
    // An empty option table: rival defines no options, and every word used below comes from the
    // positionals.
    const Parsed<ScannedArgs> scan = ScanArguments(args, {});
    if (!scan)
        return Result::Like(scan);
    const std::vector<std::string> &p = scan->positionals;
    RivalOptions o;
    // No words at all leave what empty, which gets its own message rather than "unknown rival
    // command".
    o.what = p.empty() ? std::string() : p[0];
    if (o.what != "add" && o.what != "remove" && o.what != "list")
        return Result::Refused(o.what.empty()
                ? Said("rival needs add, remove or list", "rival 需要 add、remove 或 list")
                : Said("unknown rival command ", "未知的 rival 命令 ") + o.what);
    // The count includes the subcommand itself: "list paipai KEYWORD ITEM_ADDRESS" is 4 words, and
    // add and remove need a fifth, the rival address.
    const size_t words = o.what == "list" ? 4 : 5;
    if (p.size() != words)
        return Result::Refused(o.what == "list"
                ? Said("rival list takes a marketplace, a keyword and an item address",
                    "rival list 需要市场、关键字和宝贝地址")
                : Said("rival " + o.what
                        + " takes a marketplace, a keyword, an item address and a rival address",
                    "rival " + o.what + " 需要市场、关键字、宝贝地址和竞品地址"));
    o.market = p[1];
    if (o.market != "paipai" && o.market != "taobao")
        return Result::Refused(Said("unknown marketplace ", "未知的市场 ") + o.market);
    o.keyword = p[2];
    o.itemAddress = p[3];
    // The keyword and item address together identify the row in the history, so an empty argument
    // for either is refused.
    if (o.keyword.empty() || o.itemAddress.empty())
        return Result::Refused(
            Said("the keyword and the item address name the row: neither may be empty",
                "关键字和宝贝地址指明该行：都不能为空"));
    // For list the rival address stays empty.
    if (words == 5)
        o.rivalAddress = p[4];
    return o;
}

} // namespace tallyra::cli
