/*
 * Describes the links command to the shared argument scanner and the help output: its two options,
 * its exit statuses and its usage and description, each in English and Chinese.
 * ParseLinksArguments turns the words after "links" into LinksOptions.
 */
#include "cli/commands/links_options.h"

#include "cli/exit_status.h"

namespace tallyra::cli {

namespace {

// The same table drives both scanning and help, so an option added here is accepted and documented
// together.
constexpr OptionRule kOptions[] = {
    {.name = "--alert-lost",
        .help = {"alert on every linked shop marked √ at the shop's previous recorded check in "
                 "排名历史.db and × or 无法访问 now; the alerts follow the links",
            "排名历史.db 中上次记录的检测为 √、这次为 × 或 无法访问 的链接店铺发出提醒；提醒列在"
            "链接之后"}},
    {.name = "--notify",
        .help = {"with --alert-lost: the alerts also as one desktop notification; without a "
                 "session bus or notification service one line on standard error says so",
            "与 --alert-lost 同用：提醒同时以一条桌面通知发出；没有会话总线或通知服务时在标准"
            "错误上用一行说明"}},
};

// Each entry pairs an exit status with the words explaining when this command returns it; the
// usage entry's "also" adds to the shared meaning of that status.
constexpr StatusUse kStatuses[] = {
    {kExitOk, {"every linked shop read", "每个链接的店铺都已读取"}},
    {kExitFailed,
        {"the shop page could not be opened; with --alert-lost also when 排名历史.db could not "
         "be read, so whether a link was lost is not known",
            "无法打开店铺页面；使用 --alert-lost 时，排名历史.db 无法读取、不知道是否有链接"
            "丢失，也是"}},
    {kExitUsage, {"also an empty shop address", "店铺地址为空也是"}},
    {kExitUnchecked,
        {"a linked shop reads 无法访问 (its page could not be read)",
            "有链接的店铺显示“无法访问”（其页面读不到）"}},
    {kExitAlerts, {"alerts were raised and nothing failed", "发出了提醒，且没有失败"}},
};

// The status note matches RunLinksCommand, which checks unreachable links before alerts.
constexpr CommandInfo kLinks {
    .name = "links",
    .usage = {"tallyra-cli links SHOP_ADDRESS [--alert-lost [--notify]]",
        "tallyra-cli links 店铺地址 [--alert-lost [--notify]]"},
    .description
    = {"Reads the friend-link block (友情链接) of the shop page and checks each linked "
       "page for the shop address. One line per link, printed as soon as it is "
       "decided:\n"
       "  id<TAB>address<TAB>name<TAB>mark\n"
       "mark is √ (links back), × (does not) or 无法访问 (the page could not be "
       "read). Tabs and line breaks inside an address or a name are printed as one "
       "space each.",
        "读取店铺页面的友情链接区，检查每个链接的页面是否含有本店地址。每个链接一行，一有结果"
        "就输出：\n"
        "  id<TAB>地址<TAB>名称<TAB>标记\n"
        "标记为 √（有回链）、×（没有）或 无法访问（页面读不到）。地址或名称中的制表符和换行符"
        "各输出为一个空格。"},
    .options = kOptions,
    .statuses = kStatuses,
    .statusNote = {"3 wins over 5.", "3 优先于 5。"},
};

} // namespace

const CommandInfo &LinksCommandInfo()
{
    return kLinks;
}

Parsed<LinksOptions> ParseLinksArguments(const std::vector<std::string> &args)
{
    using Result = Parsed<LinksOptions>;
    // Scanner failures, such as unknown options, are passed through unchanged.
    const Parsed<ScannedArgs> scan = ScanArguments(args, kOptions);
    if (!scan)
        return Result::Like(scan);
    // Exactly one positional is taken, so both a missing address and a second address are refused.
    if (scan->positionals.size() != 1)
        return Result::Refused(Said("links takes one shop address", "links 需要一个店铺地址"));
    LinksOptions o;
    o.shopAddress = scan->positionals[0];
    o.alertLost = scan->Has("--alert-lost");
    o.notify = scan->Has("--notify");
    // --notify has nothing to send without --alert-lost, so that combination is refused rather
    // than ignored.
    if (o.notify && !o.alertLost)
        return Result::Refused(Said("--notify sends the alerts: give --alert-lost too",
            "--notify 发送的是提醒：请同时给出 --alert-lost"));
    return o;
}

} // namespace tallyra::cli
