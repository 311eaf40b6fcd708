#include "cli/commands/report_command.h"

#include "cli/cli_args.h"
#include "cli/cli_locale.h"
#include "config/config.h"
#include "history/history_db.h"
#include "mail/send_mail.h"
#include "report/local_days.h"
#include "report/report_data.h"
#include "report/report_html.h"
#include "store/files.h"
#include "text/gbk.h"

#include <charconv>

namespace tallyra::cli {

namespace {

// The longest period a report covers: ten years of days.
constexpr int kMostDays = 3660;

std::string ReportUsage()
{
    return Said("usage: tallyra-cli report [paipai|taobao|all] [--days N | --since YYYY-MM-DD\n"
                "                          [--until YYYY-MM-DD]] [--html FILE] [--mail]\n",
        "用法: tallyra-cli report [paipai|taobao|all] [--days 天数 | --since YYYY-MM-DD\n"
        "                         [--until YYYY-MM-DD]] [--html 文件] [--mail]\n");
}

std::string ReportHelp()
{
    return Said(
        "Makes a report of the ranking checks kept in 排名历史.db of the current directory:\n"
        "a summary with the change since the period before, the visibility score per day,\n"
        "where the rows stood each day, the rows that rose and fell most, every row with its\n"
        "latest, best and worst rank, and the friend links that stopped or started linking\n"
        "back. One HTML file in Chinese, without script, that opens anywhere and prints.\n"
        "  paipai|taobao|all  the marketplace (all: both, the default)\n"
        "  --days N           the last N days, today included (default 7)\n"
        "  --since D          from that day on; --until D: up to and including that day\n"
        "                     (default today). Days are local days\n"
        "  --html FILE        writes the report to FILE (- for standard output)\n"
        "  --mail             sends it as an HTML mail through the SMTP server that\n"
        "                     tallyra.conf names (SmtpHost, SmtpPort, SmtpUser, SmtpPassword,\n"
        "                     MailFrom, MailTo)\n"
        "Exit status: 0 done, 1 the history could not be read, the file not written or the\n"
        "mail not sent (the server's answer on standard error), 2 usage error.\n",
        "根据当前目录下 排名历史.db 中的排名检测记录生成报告：概况及与上期相比的变化、\n"
        "每天的可见度、每天各行所在的位置、上升和下降最多的行、每一行的最新、最好和最差\n"
        "排名，以及不再或开始链接回来的友情链接。报告是一个中文 HTML 文件，不含脚本，\n"
        "在哪里都能打开，也能打印。\n"
        "  paipai|taobao|all  市场（all：两者，默认）\n"
        "  --days 天数        最近若干天，含今天（默认 7）\n"
        "  --since 日期       从该日起；--until 日期：到该日为止，含该日（默认今天）。\n"
        "                     日期按本地时间\n"
        "  --html 文件        把报告写入该文件（- 表示标准输出）\n"
        "  --mail             通过 tallyra.conf 指定的 SMTP 服务器以 HTML 邮件发送\n"
        "                     （SmtpHost、SmtpPort、SmtpUser、SmtpPassword、MailFrom、MailTo）\n"
        "退出状态：0 完成，1 无法读取历史、无法写入文件或邮件未发出（服务器的回答在标准\n"
        "错误输出上），2 用法错误。\n");
}

int Usage(std::ostream &err, const std::string &message)
{
    err << "tallyra-cli: " << message << "\n" << ReportUsage();
    return kExitUsage;
}

std::string BadDate(const std::string &option, const std::string &value)
{
    return option + Said(" takes a date YYYY-MM-DD, not '", " 的值应为日期 YYYY-MM-DD，而不是 '")
        + value + "'";
}

// The report of a folder that has recorded nothing: an empty one, and no file made.
std::optional<Report> ReadReport(const ReportRequest &request, std::ostream &err)
{
    if (!FileExists(CurrentDirectory() + "/" + Utf8ToGbk(kHistoryFileName)))
        return ComputeReport(request, {}, {}, {});
    const Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(HistoryFilePath());
    if (!db) {
        err << "tallyra-cli: " << db.Why() << "\n";
        return std::nullopt;
    }
    Expected<Report> built = BuildReport(**db, request);
    if (!built) {
        err << "tallyra-cli: " << HistoryFilePath() << ": " << built.Why() << "\n";
        return std::nullopt;
    }
    return std::move(*built);
}

Result Mailed(const Report &report, const std::string &html, std::ostream &err)
{
    const Config config = LoadConfig(ConfigFilePath(), err);
    if (config.smtpHost.empty() || config.mailFrom.empty() || config.mailTo.empty())
        return Result::Failure(Said("set SmtpHost, MailFrom and MailTo in ",
                                   "请在以下文件中设置 SmtpHost、MailFrom 和 MailTo：")
            + ConfigFilePath());
    MailServer server;
    server.host = GbkToUtf8(config.smtpHost);
    server.port = config.smtpPort;
    server.user = GbkToUtf8(config.smtpUser);
    server.password = GbkToUtf8(config.smtpPassword);
    Mail mail;
    mail.from = GbkToUtf8(config.mailFrom);
    mail.to = MailAddresses(GbkToUtf8(config.mailTo));
    mail.subject = ReportTitle(report);
    mail.html = html;
    mail.text = ReportPlainText(report);
    return SendMail(server, mail);
}

} // namespace

int RunReport(const ReportOptions &options, std::ostream &out, std::ostream &err)
{
    const std::int64_t now = NowMs();
    ReportRequest request;
    request.market = options.market;
    request.madeMs = now;
    if (options.since) {
        const std::optional<LocalDate> since = ParseLocalDate(*options.since);
        const std::optional<LocalDate> until
            = options.until ? ParseLocalDate(*options.until) : LocalDateOf(now);
        if (!since)
            return Usage(err, BadDate("--since", *options.since));
        if (!until)
            return Usage(err, BadDate("--until", *options.until));
        const int days = DaysBetween(*since, *until) + 1;
        if (days < 1)
            return Usage(err, Said("--until is before --since", "--until 早于 --since"));
        if (days > kMostDays)
            return Usage(err,
                Said("a report covers at most ", "报告最多涵盖 ") + std::to_string(kMostDays)
                    + Said(" days", " 天"));
        request.period = ReportPeriod(*since, days);
    } else {
        request.period = ReportPeriod::LastDays(options.days, now);
    }

    const std::optional<Report> report = ReadReport(request, err);
    if (!report)
        return kExitFailed;
    const std::string html = ReportHtml(*report);
    const bool htmlToStdout = options.htmlFile == "-";
    std::ostream &said = htmlToStdout ? err : out;
    int status = kExitOk;
    if (htmlToStdout) {
        out << html;
    } else if (!options.htmlFile.empty()) {
        const Result written = WriteFileAtomically(Utf8ToGb18030(options.htmlFile), html);
        if (written) {
            said << Say("wrote ", "已写入 ") << options.htmlFile << "\n";
        } else {
            err << "tallyra-cli: " << Say("cannot write ", "无法写入 ") << options.htmlFile << ": "
                << written.Why() << "\n";
            status = kExitFailed;
        }
    }
    if (options.mail) {
        const Result sent = Mailed(*report, html, err);
        if (sent) {
            said << Say("mailed the report\n", "报告已通过邮件发出\n");
        } else {
            err << "tallyra-cli: " << Say("mail not sent: ", "邮件未发出：") << sent.Why() << "\n";
            status = kExitFailed;
        }
    }
    return status;
}

int RunReportCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    ReportOptions o;
    bool days = false;
    bool market = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--help" || a == "-h") {
            out << ReportUsage() << ReportHelp();
            return kExitOk;
        }
        if (a == "--mail") {
            o.mail = true;
            continue;
        }
        if (a == "--days" || a == "--since" || a == "--until" || a == "--html") {
            if (i + 1 >= args.size())
                return Usage(err, a + Said(" takes a value", " 需要一个值"));
            const std::string &value = args[++i];
            if (a == "--days") {
                const auto [end, ec]
                    = std::from_chars(value.data(), value.data() + value.size(), o.days);
                if (ec != std::errc() || end != value.data() + value.size() || o.days < 1
                    || o.days > kMostDays)
                    return Usage(err,
                        Said("--days takes a number of days from 1 to ", "--days 的值应为 1 到 ")
                            + std::to_string(kMostDays) + Said(", not '", " 之间的天数，而不是 '")
                            + value + "'");
                days = true;
            } else if (a == "--since") {
                o.since = value;
            } else if (a == "--until") {
                o.until = value;
            } else {
                o.htmlFile = value;
            }
            continue;
        }
        if (a.starts_with("-") && a != "-")
            return Usage(err, Said("unknown option ", "未知的选项 ") + a);
        if (market)
            return Usage(err, Said("too many arguments", "参数太多"));
        if (a != "paipai" && a != "taobao" && a != "all")
            return Usage(err, Said("unknown marketplace ", "未知的市场 ") + a);
        o.market = a == "all" ? std::string() : a;
        market = true;
    }
    if (days && o.since)
        return Usage(
            err, Said("--days and --since exclude each other", "--days 和 --since 不能同时使用"));
    if (o.until && !o.since)
        return Usage(err, Said("--until goes with --since", "--until 只与 --since 同用"));
    if (o.htmlFile.empty() && !o.mail)
        return Usage(err,
            Said("report needs --html FILE or --mail (or both)",
                "report 需要 --html 文件 或 --mail（或两者）"));
    return RunReport(o, out, err);
}

} // namespace tallyra::cli
