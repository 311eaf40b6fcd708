/*
 * Makes the report that the `report` command asks for. RunReport turns the options into a
 * ReportRequest with a period, ReadReport fills it from the history of the current directory, and
 * the report is rendered to HTML once for every destination. The HTML then goes to a file or
 * standard output, and to the mail through Mailed. The two are tried independently, so a failed
 * write does not stop the mail, and either failure makes the status 1. When the HTML itself goes
 * to standard output, the messages go to standard error so they do not mix into it.
 */
#include "cli/commands/report_command.h"

#include "cli/args/help_text.h"
#include "cli/cli_locale.h"
#include "cli/exit_status.h"
#include "config/config.h"
#include "history/history_db.h"
#include "mail/send_mail.h"
#include "report/local_days.h"
#include "report/report_data.h"
#include "report/report_html.h"
#include "store/files.h"
#include "text/gbk.h"

namespace tallyra::cli {

namespace {

// Prints the message with report's usage text and gives exit status 2, so callers can return its
// result directly.
int Usage(std::ostream &err, const std::string &message)
{
    err << UsageErrorText(message, ReportCommandInfo());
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
    // The history's name is converted to GBK to look for the file on disk. Without the file, the
    // report is computed from empty inputs and HistoryDb::Open is never reached.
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
    // The settings are read in GBK and converted to UTF-8 for the mail. Only host, sender and
    // recipients are required; user and password may stay empty.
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
    // The mail carries both the HTML and a plain-text form of the same report.
    mail.text = ReportPlainText(report);
    return SendMail(server, mail);
}

} // namespace

int RunReport(const ReportOptions &options, std::ostream &out, std::ostream &err)
{
    // One reading of the clock serves as the report's time, as today for a missing --until, and as
    // the end of a --days period, so all three agree.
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
        // Both ends are included. --since and --until on the same day give 0 + 1 = 1 day, and an
        // --until one day before --since gives 0, which is refused as a usage error.
        const int days = DaysBetween(*since, *until) + 1;
        if (days < 1)
            return Usage(err, Said("--until is before --since", "--until 早于 --since"));
        if (days > kMostReportDays)
            return Usage(err,
                Said("a report covers at most ", "报告最多涵盖 ") + std::to_string(kMostReportDays)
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
        // The file name is converted to GB18030 before writing. A failed write sets status 1 but
        // still lets the mail run below.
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

} // namespace tallyra::cli
