#include "cli/commands/history_command.h"

#include "cli/args/scanner.h"
#include "cli/cli_locale.h"
#include "cli/exit_status.h"
#include "cli/output/history_table.h"
#include "history/history_db.h"
#include "history/history_export.h"
#include "store/files.h"
#include "text/gbk.h"
#include "text/time_text.h"

#include <optional>

namespace tallyra::cli {

int RunHistoryCommand(const HistoryOptions &o, std::ostream &out, std::ostream &err)
{
    // Days of local time: a shop owner's day. They were checked when the line was taken apart.
    const auto day = [](const std::optional<std::string> &text) -> std::optional<std::int64_t> {
        const std::optional<CalendarDay> date = text ? ParseCalendarDay(*text) : std::nullopt;
        return date ? LocalDayStartMs(date->year, date->month, date->day) : std::nullopt;
    };
    const std::optional<std::int64_t> since = day(o.since);
    const std::optional<std::int64_t> until = day(o.until);
    const std::optional<std::int64_t> before = day(o.before);

    const std::string path = HistoryFilePath();
    const auto noPage = [&] {
        err << "tallyra-cli: "
            << Say("no result page is kept for check ", "没有保存检测的结果页，编号 ") << o.checkId
            << "\n";
        return kExitFailed;
    };
    // Nothing recorded yet: an empty history, and no file made for it.
    if (!FileExists(CurrentDirectory() + "/" + Utf8ToGbk(kHistoryFileName))) {
        if (o.what == "page")
            return noPage();
        if (o.what == "prune")
            out << Say("removed 0 checks from before ", "已删除 0 条检测记录，均早于 ") << *o.before
                << "\n";
        else if (o.format == OutputFormat::Csv)
            out << (o.what == "rank" ? RankChecksCsv({}, o.excel) : LinkChecksCsv({}, o.excel));
        return kExitOk;
    }
    Expected<std::unique_ptr<HistoryDb>> opened = HistoryDb::Open(path);
    if (!opened) {
        err << "tallyra-cli: " << opened.Why() << "\n";
        return kExitFailed;
    }
    HistoryDb &db = **opened;
    // The file is there but will not give what was asked.
    const auto readFailed = [&](const std::string &why) {
        err << "tallyra-cli: " << path << ": " << why << "\n";
        return kExitFailed;
    };
    if (o.what == "page") {
        const Expected<std::optional<StoredPage>> page = db.KeptPageOf(o.checkId);
        if (!page)
            return readFailed(page.Why());
        if (!*page)
            return noPage();
        // As the marketplace sent it: a person or a program reads it as the page it was.
        const Bytes &body = (*page)->body;
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        out.flush();
        return out ? kExitOk : kExitFailed;
    }
    if (o.what == "prune") {
        const Expected<std::int64_t> removed = db.Prune(*before);
        if (!removed)
            return readFailed(removed.Why());
        out << Say("removed ", "已删除 ") << *removed
            << Say(" checks from before ", " 条检测记录，均早于 ") << *o.before << "\n";
        return kExitOk;
    }
    if (o.what == "rank") {
        RankFilter filter;
        filter.market = o.market;
        filter.keyword = o.keyword;
        filter.sinceMs = since;
        filter.untilMs = until;
        const Expected<std::vector<RankCheck>> checks = db.RankChecks(filter);
        if (!checks)
            return readFailed(checks.Why());
        out << (o.format == OutputFormat::Json  ? RankChecksJson(*checks)
                : o.format == OutputFormat::Csv ? RankChecksCsv(*checks, o.excel)
                                                : RankChecksTable(*checks));
        return kExitOk;
    }
    LinkFilter filter;
    filter.shopAddress = o.shopAddress;
    filter.sinceMs = since;
    filter.untilMs = until;
    const Expected<std::vector<LinkCheck>> checks = db.LinkChecks(filter);
    if (!checks)
        return readFailed(checks.Why());
    out << (o.format == OutputFormat::Json  ? LinkChecksJson(*checks)
            : o.format == OutputFormat::Csv ? LinkChecksCsv(*checks, o.excel)
                                            : LinkChecksTable(*checks));
    return kExitOk;
}

} // namespace tallyra::cli
