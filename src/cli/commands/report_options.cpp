/*
 * Holds the `report` command's option table, exit statuses and help texts, and turns the words
 * after "report" into ReportOptions. Scanning against kOptions checks option names and value
 * kinds. ParseReportArguments then checks the marketplace word and the combinations of options
 * that the table cannot express. Dates are kept as text here; RunReport parses them and checks the
 * length of a --since period.
 */
#include "cli/commands/report_options.h"

#include "cli/exit_status.h"

namespace tallyra::cli {

namespace {

// --days is bounded by kMostReportDays, the same limit RunReport applies to a --since period, so
// both ways of asking cover at most 3660 days.
constexpr OptionRule kOptions[] = {
    {.name = "--days",
        .kind = ValueKind::Number,
        .value = {"N", "天数"},
        .least = 1,
        .most = kMostReportDays,
        .help = {"the last N days, today included (default 7)", "最近若干天，含今天（默认 7）"}},
    {.name = "--since",
        .kind = ValueKind::Date,
        .value = {"DATE", "日期"},
        .help = {"from that day on (YYYY-MM-DD, a day of local time)",
            "从该日起（YYYY-MM-DD，本地时间的一天）"}},
    {.name = "--until",
        .kind = ValueKind::Date,
        .value = {"DATE", "日期"},
        .help = {"with --since: up to and including that day (default today)",
            "与 --since 同用：到该日为止，含该日（默认今天）"}},
    {.name = "--html",
        .kind = ValueKind::Text,
        .value = {"FILE", "文件"},
        .help = {"writes the report to FILE (- for standard output)",
            "把报告写入该文件（- 表示标准输出）"}},
    {.name = "--mail",
        .help = {"sends it as an HTML mail through the SMTP server that tallyra.conf names "
                 "(SmtpHost, SmtpPort, SmtpUser, SmtpPassword, MailFrom, MailTo)",
            "通过 tallyra.conf 指定的 SMTP 服务器以 HTML 邮件发送（SmtpHost、SmtpPort、"
            "SmtpUser、SmtpPassword、MailFrom、MailTo）"}},
};

// kExitOk and kExitUsage carry no text of their own here; only a failure has a meaning specific to
// report.
constexpr StatusUse kStatuses[] = {
    {kExitOk},
    {kExitFailed,
        {"the history could not be read, the file not written or the mail not sent (the "
         "server's answer on standard error); the file is written even when the mail fails",
            "无法读取历史、无法写入文件或邮件未发出（服务器的回答在标准错误输出上）；邮件未发出"
            "时文件照样写入"}},
    {kExitUsage},
};

// Besides the full usage, brief gives a one-line form that leaves out --since and --until.
constexpr CommandInfo kReport {
    .name = "report",
    .usage = {"tallyra-cli report [paipai|taobao|all] [--days N | --since DATE [--until DATE]]\n"
              "                   [--html FILE] [--mail]",
        "tallyra-cli report [paipai|taobao|all] [--days 天数 | --since 日期 [--until 日期]]\n"
        "                   [--html 文件] [--mail]"},
    .brief = {"tallyra-cli report [paipai|taobao|all] [--days N] [--html FILE] [--mail]",
        "tallyra-cli report [paipai|taobao|all] [--days N] [--html 文件] [--mail]"},
    .description = {"Makes a report of the ranking checks kept in 排名历史.db of the current "
                    "directory: a summary with the change since the period before, the "
                    "visibility score per day, where the rows stood each day, the rows that rose "
                    "and fell most, every row with its latest, best and worst rank, and the "
                    "friend links that stopped or started linking back. One HTML file in "
                    "Chinese, without script, that opens anywhere and prints. The marketplace is "
                    "paipai, taobao or all (both, the default).",
        "根据当前目录下 排名历史.db 中的排名检测记录生成报告：概况及与上期相比的变化、每天的"
        "可见度、每天各行所在的位置、上升和下降最多的行、每一行的最新、最好和最差排名，以及"
        "不再或开始链接回来的友情链接。报告是一个中文 HTML 文件，不含脚本，在哪里都能打开，也"
        "能打印。市场为 paipai、taobao 或 all（两者，默认）。"},
    .options = kOptions,
    .statuses = kStatuses,
};

} // namespace

const CommandInfo &ReportCommandInfo()
{
    return kReport;
}

Parsed<ReportOptions> ParseReportArguments(const std::vector<std::string> &args)
{
    using Result = Parsed<ReportOptions>;
    const Parsed<ScannedArgs> scan = ScanArguments(args, kOptions);
    if (!scan)
        return Result::Like(scan);
    ReportOptions o;
    const std::vector<std::string> &p = scan->positionals;
    // At most one positional, the marketplace; none means both.
    if (p.size() > 1)
        return Result::Refused(Said("too many arguments", "参数太多"));
    if (!p.empty()) {
        if (p[0] != "paipai" && p[0] != "taobao" && p[0] != "all")
            return Result::Refused(Said("unknown marketplace ", "未知的市场 ") + p[0]);
        // "all" is stored as the empty string, the same as giving no marketplace.
        o.market = p[0] == "all" ? std::string() : p[0];
    }
    // Has is read before Number because Number falls back to the default 7. With "--days 7" given
    // and --since also given, only this flag tells that --days was used.
    const bool days = scan->Has("--days");
    o.days = static_cast<int>(scan->Number("--days", o.days));
    o.since = scan->Value("--since");
    o.until = scan->Value("--until");
    o.htmlFile = scan->Value("--html").value_or(std::string());
    o.mail = scan->Has("--mail");
    // --days and --since name the period in two ways, so only one may be given. RunReport uses
    // --since whenever it is set.
    if (days && o.since)
        return Result::Refused(
            Said("--days and --since exclude each other", "--days 和 --since 不能同时使用"));
    // --until alone has no start, so it needs --since.
    if (o.until && !o.since)
        return Result::Refused(Said("--until goes with --since", "--until 只与 --since 同用"));
    // With neither a file nor the mail the report would go nowhere, so at least one of them is
    // required.
    if (o.htmlFile.empty() && !o.mail)
        return Result::Refused(Said("report needs --html FILE or --mail (or both)",
            "report 需要 --html 文件 或 --mail（或两者）"));
    return o;
}

} // namespace tallyra::cli
