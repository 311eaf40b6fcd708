/*
 * Describes the probe command for help, with its one option, its exit statuses and its usage, and
 * parses the words after "probe" into ProbeOptions. Parsing scans the words against the same
 * option table it publishes, then takes the positionals in order: marketplace, keyword, optional
 * item address.
 */
#include "cli/commands/probe_options.h"

#include "cli/exit_status.h"

namespace tallyra::cli {

namespace {

// The largest page number the --page rule allows, with 1 as its least.
constexpr int kMostPages = 10000;

constexpr OptionRule kOptions[] = {
    {.name = "--page",
        .kind = ValueKind::Number,
        .value = {"N", "N"},
        .least = 1,
        .most = kMostPages,
        .help = {"the result page to fetch, 1 when not given", "要取的结果页，不加时为第 1 页"}},
};

// These only describe the statuses; RunProbeCommand is what returns them.
constexpr StatusUse kStatuses[] = {
    {kExitOk,
        {"the page is a result page (with items, or without results)",
            "该页是结果页（有宝贝，或没有搜索结果）"}},
    {kExitUsage,
        {"also an item address whose item code cannot be taken for that marketplace",
            "从宝贝网址取不到该市场的宝贝特征码也是"}},
    {kExitUnchecked,
        {"the page is no result page: it failed, was blocked or is not recognised",
            "该页不是结果页：读取失败、访问受限或无法识别"}},
};

constexpr CommandInfo kProbe {
    .name = "probe",
    .usage = {"tallyra-cli probe paipai|taobao KEYWORD [ITEM_ADDRESS] [--page N]",
        "tallyra-cli probe paipai|taobao 关键字 [宝贝网址] [--page N]"},
    .description
    = {"Fetches one result page of KEYWORD, as a ranking run does with the default sort, and "
       "prints what the program sees in it: the address asked, each redirect, the status, the "
       "size, the page's kind (results, no results, unrecognised, blocked, and the marker that "
       "decided it), the number of items and the first few ids, and, with ITEM_ADDRESS, where "
       "that item is on the page. Run it when a row's result looks wrong.",
        "像排名检测那样（默认排序）取关键字的一页结果，并打印程序从中看到的内容：请求的网址、"
        "每次跳转、状态码、大小、页面的种类（有结果、没有结果、无法识别、访问受限，以及据以判断"
        "的标记）、宝贝数和前几个编号；给出宝贝网址时，还有该宝贝在本页的位置。某一行的结果看来"
        "不对时，就用它查看。"},
    .options = kOptions,
    .statuses = kStatuses,
};

} // namespace

const CommandInfo &ProbeCommandInfo()
{
    return kProbe;
}

Parsed<ProbeOptions> ParseProbeArguments(const std::vector<std::string> &args)
{
    using Result = Parsed<ProbeOptions>;
    const Parsed<ScannedArgs> scan = ScanArguments(args, kOptions);
    // A scanning failure is passed on unchanged.
    if (!scan)
        return Result::Like(scan);
    const std::vector<std::string> &p = scan->positionals;
    if (p.empty())
        return Result::Refused(Said(
            "probe takes a marketplace, paipai or taobao", "probe 需要市场：paipai 或 taobao"));
    const std::optional<CliMarket> market = MarketNamed(p[0]);
    if (!market)
        return Result::Refused(Said("unknown marketplace ", "未知的市场 ") + p[0]);
    // After the marketplace come one keyword and at most one address, so two or three positionals
    // in all; an empty keyword is refused too.
    if (p.size() < 2 || p.size() > 3 || p[1].empty())
        return Result::Refused(Said("probe takes a keyword and, if you like, an item address",
            "probe 需要一个关键字，还可以加一个宝贝网址"));
    ProbeOptions o;
    o.market = *market;
    o.keyword = p[1];
    if (p.size() == 3)
        o.itemAddress = p[2];
    // Without --page the page is 1.
    o.page = static_cast<int>(scan->Number("--page", 1));
    return o;
}

} // namespace tallyra::cli
