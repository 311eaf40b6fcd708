/*
 * Carries out one `history` subcommand on the history database in the current directory. The
 * --since, --until and --before days become local-midnight milliseconds first. A missing database
 * file is answered without opening it, so none is created; otherwise it is opened once and the
 * work is dispatched on `what`. page writes the kept bytes, prune deletes, above picks one check
 * and reads the items ranked above it, rank lists checks with or without rivals, and links is the
 * remaining case. Read failures are reported with the file's path and the failed status.
 */
#include "cli/commands/history_command.h"

#include "cli/args/scanner.h"
#include "cli/cli_locale.h"
#include "cli/exit_status.h"
#include "cli/output/above_output.h"
#include "cli/output/history_table.h"
#include "history/history_db.h"
#include "history/history_export.h"
#include "history/items_above.h"
#include "store/files.h"
#include "text/gbk.h"
#include "text/time_text.h"

#include <algorithm>
#include <optional>

namespace tallyra::cli {

namespace {

// The check `history above` asks for: the row named by keyword and item (the item of the
// keyword's latest check when none is given), at the check given or its latest. Nothing
// when there is no such check.
Expected<std::optional<RankCheck>> ChosenCheck(HistoryDb &db, const HistoryOptions &o)
{
    RankFilter filter;
    filter.market = o.market;
    filter.keyword = o.keyword;
    filter.itemAddress = o.item;
    filter.newestFirst = true;
    Expected<std::vector<RankCheck>> checks = db.RankChecks(filter);
    if (!checks)
        return checks.Status();
    if (checks->empty())
        return std::optional<RankCheck>();
    // Checks are newest first, so the front one gives the keyword's latest item; --item has
    // already narrowed the filter. For example, with checks 9 (item A), 7 (item B) and 5 (item A)
    // and --check 7, the item is A, no A check has id 7, and the result is nothing.
    const std::string item = checks->front().itemAddress;
    for (RankCheck &c : *checks) {
        if (c.itemAddress == item && (!o.check || c.id == *o.check))
            return std::optional<RankCheck>(std::move(c));
    }
    return std::optional<RankCheck>();
}

// Each check's rivals with their places, read from the stored lists.
Expected<RivalsByCheck> RivalPlaces(HistoryDb &db, const std::vector<RankCheck> &checks)
{
    // Rows already handled are kept in `done`, so a row shared by many checks is read only once.
    // The places are grouped by the check id each place carries.
    RivalsByCheck out;
    std::vector<RankRow> done;
    for (const RankCheck &c : checks) {
        const RankRow row = c.Row();
        if (std::find(done.begin(), done.end(), row) != done.end())
            continue;
        done.push_back(row);
        const Expected<std::vector<Rival>> rivals = db.Rivals(row);
        if (!rivals)
            return rivals.Status();
        for (const Rival &rival : *rivals) {
            const Expected<std::vector<ItemPlace>> places = db.PlacesOf(row, rival.code);
            if (!places)
                return places.Status();
            for (const ItemPlace &p : *places)
                out[p.checkId].push_back({rival, p});
        }
    }
    return out;
}

int NoSuchCheck(const HistoryOptions &o, std::ostream &err)
{
    // Echoes the row as the user gave it, e.g. "paipai K ADDRESS #12", leaving out the parts that
    // were not given.
    err << "tallyra-cli: "
        << Say("no such check of the row in the history: ", "历史中没有该行的这次检测：")
        << o.market << " " << o.keyword.value_or("") << (o.item ? " " + *o.item : std::string())
        << (o.check ? " #" + std::to_string(*o.check) : std::string()) << "\n";
    return kExitFailed;
}

} // namespace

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
        // A missing history still answers each subcommand: prune reports zero removed, and CSV
        // prints its empty form with the header. Table and JSON print nothing.
        if (o.what == "prune")
            out << Say("removed 0 checks from before ", "已删除 0 条检测记录，均早于 ") << *o.before
                << "\n";
        else if (o.what == "above")
            return NoSuchCheck(o, err);
        else if (o.format == OutputFormat::Csv)
            out << (o.what == "rank" ? (o.rivals ? RankChecksWithRivalsCsv({}, {}, o.excel)
                                                 : RankChecksCsv({}, o.excel))
                                     : LinkChecksCsv({}, o.excel));
        return kExitOk;
    }
    Expected<std::unique_ptr<HistoryDb>> opened = HistoryDb::Open(path);
    // Failing to open the file is reported without the path prefix that readFailed adds for later
    // read errors.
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
        // The page is written raw rather than through text conversion, so the GBK HTML reaches
        // standard output byte for byte. Flushing before checking the stream makes a failed write
        // end with the failed status.
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        out.flush();
        return out ? kExitOk : kExitFailed;
    }
    if (o.what == "prune") {
        // The parser refuses prune without --before, so `before` is set here.
        const Expected<std::int64_t> removed = db.Prune(*before);
        if (!removed)
            return readFailed(removed.Why());
        out << Say("removed ", "已删除 ") << *removed
            << Say(" checks from before ", " 条检测记录，均早于 ") << *o.before << "\n";
        return kExitOk;
    }
    if (o.what == "above") {
        const Expected<std::optional<RankCheck>> chosen = ChosenCheck(db, o);
        if (!chosen)
            return readFailed(chosen.Why());
        if (!*chosen)
            return NoSuchCheck(o, err);
        const Expected<AboveAtCheck> above = ReadItemsAbove(db, **chosen);
        if (!above)
            return readFailed(above.Why());
        // Table is the default when neither --json nor --csv was given.
        out << (o.format == OutputFormat::Json  ? ItemsAboveJson(*above)
                : o.format == OutputFormat::Csv ? ItemsAboveCsv(*above, o.excel)
                                                : ItemsAboveTable(*above));
        return kExitOk;
    }
    if (o.what == "rank") {
        // An empty market and an absent keyword mean no restriction on either.
        RankFilter filter;
        filter.market = o.market;
        filter.keyword = o.keyword;
        filter.sinceMs = since;
        filter.untilMs = until;
        const Expected<std::vector<RankCheck>> checks = db.RankChecks(filter);
        if (!checks)
            return readFailed(checks.Why());
        if (o.rivals) {
            // The rivals' places are read for the listed checks' rows only after those checks were
            // found.
            const Expected<RivalsByCheck> rivals = RivalPlaces(db, *checks);
            if (!rivals)
                return readFailed(rivals.Why());
            out << (o.format == OutputFormat::Json ? RankChecksWithRivalsJson(*checks, *rivals)
                    : o.format == OutputFormat::Csv
                    ? RankChecksWithRivalsCsv(*checks, *rivals, o.excel)
                    : RankChecksWithRivalsTable(*checks, *rivals));
            return kExitOk;
        }
        out << (o.format == OutputFormat::Json  ? RankChecksJson(*checks)
                : o.format == OutputFormat::Csv ? RankChecksCsv(*checks, o.excel)
                                                : RankChecksTable(*checks));
        return kExitOk;
    }
    // Reached only for links: the parser accepts five subcommand words, and the other four return
    // above.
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
