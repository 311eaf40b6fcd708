/*
 * Defines the demo's fixed watched items and shops and works out, for any day, where each item
 * stands: a piecewise-linear course from first to middle to last place, plus a small jitter hashed
 * from the item id and the day. SimulatorFlags turns those places into simulator arguments, while
 * WritePastDays backfills the history database. WritePastDays first uses DayOf to find which day
 * today is and derives the first past day from it. It then gathers the (row, day) pairs already
 * stored and adds rank checks for watch-list rows that match demo rows, and link checks for each
 * shop, skipping covered days and, for links, the blocked day.
 */
#include "demo_history.h"

#include "history/history_db.h"
#include "history/history_recorder.h"
#include "market_sim.h"
#include "ranking/rank_texts.h"
#include "ranking/row_check.h"
#include "report/local_days.h"
#include "store/files.h"
#include "store/settings_names.h"
#include "store/watch_list_file.h"
#include "text/gbk.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <utility>

namespace tallyra::demo {

namespace {

// Used as a linksBackUntil that no day reaches, so the link stays back for good.
constexpr int kForever = 1 << 30;
constexpr std::int64_t kHourMs = 3600 * 1000;
// What the command line records when no sort was chosen.
constexpr char kDefaultSort[] = "默认";

// Fields in DemoRow order: market, keyword, id, then places on day 0, the middle day and the last
// day; the fourth row also leaves the searched pages from day 45.
constexpr DemoRow kRows[] = {
    {"paipai", "连衣裙", "DEMO0PAIPAI0000000000000000QUNZI", 95, 52, 7},
    {"paipai", "裤子", "DEMO0PAIPAI00000000000000000KUZI", 4, 18, 130},
    {"paipai", "手机壳", "DEMO0PAIPAI0000000000000SHOUJIKE", 46, 44, 45},
    {"paipai", "围巾", "DEMO0PAIPAI000000000000000WEIJIN", 180, 220, 250, 45},
    {"taobao", "运动鞋", "520000000101", 210, 90, 18},
    {"taobao", "保温杯", "520000000102", 12, 30, 75},
    {"taobao", "帽子", "520000000103", 60, 150, 30},
    {"taobao", "羽绒服", "520000000104", 3, 2, 3},
};

marketsim::Market SimMarket(const std::string &market)
{
    return market == "paipai" ? marketsim::Market::Paipai : marketsim::Market::Taobao;
}

// A few places up or down, the same every time for a row and a day.
int Unrest(const DemoRow &row, int day, int place)
{
    // Hashes the id bytes and then the day, xor then multiply per step, and mixes the bits with
    // shifts and a multiply, so the result depends only on the row and the day.
    std::uint32_t h = 2166136261u;
    for (const char *c = row.id; *c; ++c)
        h = (h ^ static_cast<unsigned char>(*c)) * 16777619u;
    h = (h ^ static_cast<std::uint32_t>(day)) * 16777619u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    // The range widens with the place: place 7 gives amplitude 1 and an offset in -1..1, place 46
    // gives amplitude 4 and -4..4.
    const int amplitude = 1 + place / 15;
    return static_cast<int>(h % static_cast<std::uint32_t>(2 * amplitude + 1)) - amplitude;
}

int Between(int from, int to, int step, int steps)
{
    // Integer interpolation that truncates toward zero: Between(95, 52, 14, 28) is 95 + (-43 * 14)
    // / 28 = 95 - 21 = 74.
    return from + (to - from) * step / steps;
}

std::int64_t MomentOf(const LocalDate &firstDay, int day, int hour, int second)
{
    // Local midnight of the day `day` days after firstDay, plus the hour and the seconds.
    return LocalDayStartMs(DaysAfter(firstDay, day)) + hour * kHourMs + second * 1000;
}

std::string RowKey(const RankRow &row)
{
    // Market, keyword and item address joined by newlines; WritePastDays keys stored checks by it
    // and MissingRankChecks looks list rows up by it.
    return row.Market() + '\n' + row.Keyword() + '\n' + row.ItemAddress();
}

std::string WatchListFileOf(const std::string &market)
{
    return market == "paipai" ? kPaipaiWatchListFileName : kTaobaoWatchListFileName;
}

// The past rank checks of the demo rows the list of `market` holds, on the days they have
// none.
std::vector<RankCheck> MissingRankChecks(const std::string &market, const LocalDate &firstDay,
    const std::set<std::pair<std::string, int>> &checkedDays)
{
    std::vector<RankCheck> checks;
    // The file name goes through Utf8ToGbk before reading; an empty result yields no checks.
    const std::optional<Bytes> file = ReadWholeFile(Utf8ToGbk(WatchListFileOf(market)));
    if (!file)
        return checks;
    const std::vector<WatchRow> rows = ParseWatchList(*file);
    for (size_t i = 0; i < rows.size(); ++i) {
        const WatchRow &listRow = rows[i];
        // List rows are matched to demo rows by market and keyword, the demo keyword converted
        // with Utf8ToGbk first; only the first match counts, and list rows that no demo row
        // matches are skipped.
        const auto demo = std::find_if(std::begin(kRows), std::end(kRows), [&](const DemoRow &r) {
            return r.market == market && Utf8ToGbk(r.keyword) == listRow[ColumnKeyword];
        });
        if (demo == std::end(kRows))
            continue;
        const RankRow named
            = RankRow::OfListRow(market, listRow[ColumnKeyword], listRow[ColumnAddress]);
        // Each day from 0 to kPastDays - 1 that has no stored check under this row's key gets one.
        for (int day = 0; day < kPastDays; ++day) {
            if (checkedDays.contains({RowKey(named), day}))
                continue;
            RowCheck c;
            // The row is the list index, which also spaces the start times 20 s apart from 9:00.
            c.row = static_cast<int>(i);
            c.keyword = listRow[ColumnKeyword];
            c.itemAddress = listRow[ColumnAddress];
            c.itemCode = demo->id;
            c.pages = kPagesSearched;
            c.startedMs = MomentOf(firstDay, day, 9, static_cast<int>(i) * 20);
            c.endedMs = c.startedMs + 4000;
            const std::optional<int> place = PlaceOn(*demo, day);
            // The blocked day fails whatever the place; otherwise place 95 gives page 94 / 40 + 1
            // = 3 and position 94 % 40 + 1 = 15.
            if (day == kBlockedDay) {
                c.outcome = RankOutcome::Failed;
            } else if (place) {
                c.outcome = RankOutcome::Found;
                c.page = (*place - 1) / kPlacesPerPage + 1;
                c.position = (*place - 1) % kPlacesPerPage + 1;
            } else {
                c.outcome = RankOutcome::NotFound;
            }
            // The cell text is built from the outcome, the page and position, and the searched
            // page count as text.
            c.rankText
                = RankCellText(c.outcome, {c.page, c.position}, std::to_string(kPagesSearched));
            // Recorded with the command line's default sort text and the "cli" front end.
            checks.push_back(RankCheckOf(c, market, kDefaultSort, "cli"));
        }
    }
    return checks;
}

} // namespace

std::span<const DemoRow> DemoRows()
{
    return kRows;
}

std::optional<int> PlaceOn(const DemoRow &row, int day)
{
    // Once leavesOn is reached the row is off the pages on every later day; 0 means never.
    if (row.leavesOn != 0 && day >= row.leavesOn)
        return std::nullopt;
    // half is 28: days 0..28 move from firstPlace to middlePlace, days 29..56 from middlePlace to
    // lastPlace (day 56 lands exactly on lastPlace), and later days stay at lastPlace.
    constexpr int half = kPastDays / 2;
    const int course = day <= half ? Between(row.firstPlace, row.middlePlace, day, half)
        : day <= kPastDays         ? Between(row.middlePlace, row.lastPlace, day - half, half)
                                   : row.lastPlace;
    // The jitter is sized by the course place, and the sum is held at 1 or more.
    const int place = std::max(1, course + Unrest(row, day, course));
    // Places past 10 pages of 40, that is past 400, are not found.
    if (place > kPagesSearched * kPlacesPerPage)
        return std::nullopt;
    return place;
}

const std::vector<DemoShop> &DemoShops()
{
    // Built once on the first call. Link ranges are [from, until): one link is back on days 0 to
    // 34, one from day 20 on, and the one with 0, 0 never is.
    static const std::vector<DemoShop> shops {
        {"paipai", "100", {{"好邻居", "101", 0, kForever}, {"远房亲戚", "102", 0, 35}}},
        {"taobao", "mine", {{"alpha", "alpha", 20, kForever}, {"beta", "beta", 0, 0}}},
    };
    return shops;
}

std::string ShopAddressOf(const DemoShop &shop, const std::string &origin)
{
    return marketsim::ShopAddressAt(origin, SimMarket(shop.market), shop.shop);
}

std::string ItemAddressOf(const DemoRow &row, const std::string &origin)
{
    return marketsim::ItemAddressAt(origin, SimMarket(row.market), row.id);
}

Expected<int> DayOf(const std::string &historyPath, std::int64_t nowMs)
{
    std::error_code error;
    // A path that does not exist, or whose existence cannot be checked, counts as a folder without
    // history.
    if (!std::filesystem::exists(historyPath, error))
        return kPastDays;
    Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(historyPath);
    if (!db)
        return db.Status();
    Expected<std::vector<RankCheck>> checks = (*db)->RankChecks({});
    if (!checks)
        return checks.Status();
    if (checks->empty())
        return kPastDays;
    // Oldest first; a folder whose history is younger than the demo's past is given it.
    const int day = DaysBetween(LocalDateOf(checks->front().startedMs), LocalDateOf(nowMs));
    return std::max(kPastDays, day);
}

std::vector<std::string> SimulatorFlags(int day)
{
    std::vector<std::string> flags;
    for (const DemoRow &row : kRows) {
        const std::optional<int> place = PlaceOn(row, day);
        if (!place)
            continue;
        // Five words per row: the flag, keyword, page, position on that page and id; rows off the
        // pages get none.
        flags.insert(flags.end(),
            {"--place-item", row.keyword, std::to_string((*place - 1) / kPlacesPerPage + 1),
                std::to_string((*place - 1) % kPlacesPerPage + 1), row.id});
    }
    return flags;
}

Expected<Written> WritePastDays(
    const std::string &historyPath, const std::string &origin, std::int64_t nowMs)
{
    const Expected<int> today = DayOf(historyPath, nowMs);
    if (!today)
        return today.Status();
    // Day 0 is today's date moved back by today's day number.
    const LocalDate firstDay = DaysAfter(LocalDateOf(nowMs), -*today);
    Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(historyPath);
    if (!db)
        return db.Status();
    Expected<std::vector<RankCheck>> stored = (*db)->RankChecks({});
    if (!stored)
        return stored.Status();
    // Pairs of row key and day offset from firstDay that are already stored; offsets outside 0..55
    // can occur, but no loop asks for them.
    std::set<std::pair<std::string, int>> checkedDays;
    for (const RankCheck &c : *stored) {
        checkedDays.insert({RowKey(c.Row()), DaysBetween(firstDay, LocalDateOf(c.startedMs))});
    }

    Written written;
    for (const char *market : {"paipai", "taobao"}) {
        const std::vector<RankCheck> checks = MissingRankChecks(market, firstDay, checkedDays);
        // A failed add for either market ends the whole call with that failure.
        if (Result added = (*db)->AddRankChecks(checks); !added)
            return added;
        written.rankChecks += static_cast<int>(checks.size());
    }

    for (const DemoShop &shop : DemoShops()) {
        const std::string address = ShopAddressOf(shop, origin);
        // Only the link checks of this shop's address are read, to find the days it already has.
        Expected<std::vector<LinkCheck>> before = (*db)->LinkChecks({address, {}, {}});
        if (!before)
            return before.Status();
        std::set<int> days;
        for (const LinkCheck &c : *before)
            days.insert(DaysBetween(firstDay, LocalDateOf(c.checkedMs)));
        for (int day = 0; day < kPastDays; ++day) {
            // The blocked day gets no link check, unlike rank checks, which record it as failed.
            if (day == kBlockedDay || days.contains(day))
                continue;
            // Each day's link check is at 10:00, after that day's rank checks start at 9:00.
            LinkCheck check {.shopAddress = address,
                .checkedMs = MomentOf(firstDay, day, 10, 0),
                .frontEnd = "cli",
                .linked = {}};
            for (const DemoLink &link : shop.links) {
                // The link's mark is √ on days inside [linksBackFrom, linksBackUntil) and ×
                // otherwise.
                const bool back = day >= link.linksBackFrom && day < link.linksBackUntil;
                check.linked.push_back(
                    {marketsim::ShopAddressAt(origin, SimMarket(shop.market), link.shop), link.name,
                        back ? "√" : "×"});
            }
            if (Result added = (*db)->AddLinkCheck(check); !added)
                return added;
            ++written.linkChecks;
        }
    }
    return written;
}

} // namespace tallyra::demo
