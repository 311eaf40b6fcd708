/*
 * Formats the results of `history above` and `history rank --rivals` in three ways: a table for
 * people, JSON lines, or CSV. For one check, each format walks the same data through ForEachItem:
 * the check, the earlier check it is compared with, then the items above and the items that left.
 * Shared helpers decide each item's move word, its address and a rival's place. Text for people
 * goes through Said in the locale's language. The JSON why line is always asked for with the
 * Chinese flag off.
 */
#include "cli/output/above_output.h"

#include "cli/cli_locale.h"
#include "cli/output/history_table.h"
#include "history/history_export.h"
#include "store/text_formats.h"
#include "text/time_text.h"

namespace tallyra::cli {

namespace {

// The UTF-8 byte-order mark, written before the CSV header only when byteOrderMark is set.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Page 2, position 5 gives "page 2 #5", or "第2页第5个" in Chinese.
std::string PlaceWords(int page, int position)
{
    return Said("page " + std::to_string(page) + " #" + std::to_string(position),
        "第" + std::to_string(page) + "页第" + std::to_string(position) + "个");
}

std::string CheckWords(const RankCheck &c)
{
    // Only a Found check has a place. Any other outcome shows its traits' word or name instead.
    const std::string place = c.outcome == RankOutcome::Found
        ? PlaceWords(c.page, c.position)
        : Said(TraitsOf(c.outcome).word, TraitsOf(c.outcome).name);
    return Said("check ", "检测 ") + std::to_string(c.id) + "  " + LocalTimeText(c.startedMs) + "  "
        + place;
}

// For example, (7, true) gives "7" and (7, false) gives "null", for values that mean something
// only in some cases.
std::string JsonNumberOr(std::int64_t value, bool present)
{
    return present ? std::to_string(value) : "null";
}

// The items above, then those that left, each with its address where it can be made.
template <class Each> void ForEachItem(const AboveAtCheck &a, Each each)
{
    for (const AboveItem &item : a.above.above)
        each(item);
    for (const AboveItem &item : a.above.left)
        each(item);
}

// Nothing to compare with: no move at all, rather than "new" for every item.
std::string MoveWordOf(const AboveAtCheck &a, const AboveItem &item)
{
    return a.above.compared ? MoveWord(item.move) : "";
}

std::string AddressOf(const AboveAtCheck &a, const AboveItem &item)
{
    // Builds the address from the checked item's own address and code and this item's code. An
    // empty result is left out of the table line.
    return ItemAddressLike(a.check.itemAddress, a.check.itemCode, item.item.code);
}

std::string RivalPlaceWords(const RivalAtCheck &r)
{
    // A rival with no list cannot be placed. A listed rival with page 0 was not found on the pages
    // searched.
    if (!r.place.listed)
        return Said("no list", "无列表");
    if (r.place.page == 0)
        return Said("not on the searched pages", "不在搜索的页内");
    return PlaceWords(r.place.page, r.place.position);
}

} // namespace

std::string ItemsAboveTable(const AboveAtCheck &a)
{
    std::string out
        = a.check.keyword + "  " + a.check.itemAddress + "\n" + CheckWords(a.check) + "\n";
    // Without an earlier check, WhyLine below gets a null pointer instead of a previous check.
    out += a.previous ? Said("compared with ", "对比 ") + CheckWords(*a.previous) + "\n"
                      : Said("no earlier check with a list to compare with\n",
                          "没有更早的带结果列表的检测可对比\n");
    // With no list there are no items to print, so the table ends after its heading lines.
    if (!a.above.listed) {
        out += Said("this check kept no result list\n", "这次检测没有保存结果列表\n");
        return out;
    }
    const std::string why
        = WhyLine(a.check, a.previous ? &*a.previous : nullptr, a.above, ChineseLocale());
    if (!why.empty())
        out += why + "\n";
    if (a.above.gaps)
        out += Said("some pages before the item kept no list: their items are missing\n",
            "宝贝之前有页面没有保存列表：其中的宝贝没有列出\n");
    // The move text is added only when there was something to compare with, the same rule
    // MoveWordOf keeps for JSON and CSV.
    ForEachItem(a, [&](const AboveItem &item) {
        out += "  " + PlaceWords(item.item.page, item.item.position) + "  " + item.item.code + "  "
            + (a.above.compared ? MoveText(item, ChineseLocale()) : std::string());
        const std::string address = AddressOf(a, item);
        out += (address.empty() ? std::string() : "  " + address) + "\n";
    });
    return out;
}

std::string ItemsAboveJson(const AboveAtCheck &a)
{
    const RankCheck &c = a.check;
    // The first JSON line describes the check. compared_with is null without a previous check; the
    // 0 passed in that case is never printed.
    std::string out = "{\"check\":" + std::to_string(c.id) + ",\"started\":"
        + JsonString(IsoLocalTime(c.startedMs)) + ",\"market\":" + JsonString(c.market)
        + ",\"keyword\":" + JsonString(c.keyword) + ",\"item_address\":" + JsonString(c.itemAddress)
        + ",\"outcome\":" + JsonString(TraitsOf(c.outcome).word)
        + ",\"rank_text\":" + JsonString(c.rankText) + ",\"compared_with\":"
        + JsonNumberOr(a.previous ? a.previous->id : 0, a.previous.has_value())
        + ",\"listed\":" + (a.above.listed ? "true" : "false")
        + ",\"missing_pages\":" + (a.above.gaps ? "true" : "false") + ",\"why\":"
        + JsonString(WhyLine(c, a.previous ? &*a.previous : nullptr, a.above, false)) + "}\n";
    ForEachItem(a, [&](const AboveItem &item) {
        // A place count means something only for Up or Down. Other moves give null in JSON and an
        // empty field in CSV.
        const bool moved = item.move == ItemMove::Up || item.move == ItemMove::Down;
        out += "{\"item_code\":" + JsonString(item.item.code) + ",\"item_address\":"
            + JsonString(AddressOf(a, item)) + ",\"page\":" + std::to_string(item.item.page)
            + ",\"position\":" + std::to_string(item.item.position)
            + ",\"move\":" + JsonString(MoveWordOf(a, item))
            + ",\"places\":" + JsonNumberOr(item.places, moved) + "}\n";
    });
    return out;
}

std::string ItemsAboveCsv(const AboveAtCheck &a, bool byteOrderMark)
{
    std::string out = byteOrderMark ? kByteOrderMark : "";
    // CR LF line ends. Every item row starts with the check's id.
    out += "check,item_code,item_address,page,position,move,places\r\n";
    ForEachItem(a, [&](const AboveItem &item) {
        const bool moved = item.move == ItemMove::Up || item.move == ItemMove::Down;
        out += std::to_string(a.check.id) + "," + CsvField(item.item.code) + ","
            + CsvField(AddressOf(a, item)) + "," + std::to_string(item.item.page) + ","
            + std::to_string(item.item.position) + "," + MoveWordOf(a, item) + ","
            + (moved ? std::to_string(item.places) : std::string()) + "\r\n";
    });
    return out;
}

std::string RankChecksWithRivalsTable(
    const std::vector<RankCheck> &checks, const RivalsByCheck &rivals)
{
    std::string out;
    for (const RankCheck &c : checks) {
        // RankChecksTable gets one check at a time so that its rivals' lines can follow it. A
        // check with no entry in rivals gets no rival lines.
        out += Said("check ", "检测 ") + std::to_string(c.id) + "  " + RankChecksTable({c});
        const auto it = rivals.find(c.id);
        if (it == rivals.end())
            continue;
        for (const RivalAtCheck &r : it->second)
            out += "    " + Said("rival ", "竞品 ") + r.rival.address + "  " + RivalPlaceWords(r)
                + "\n";
    }
    return out;
}

std::string RankChecksWithRivalsJson(
    const std::vector<RankCheck> &checks, const RivalsByCheck &rivals)
{
    std::string out;
    for (const RankCheck &c : checks) {
        std::string line = RankChecksJson({c});
        // If RankChecksJson gives `{...}\n`, the line becomes `{...` and then ends as
        // `{...,"check":N,"rivals":[...]}\n`.
        line.resize(line.size() - 2); // the closing brace and the line end
        line += ",\"check\":" + std::to_string(c.id) + ",\"rivals\":[";
        const auto it = rivals.find(c.id);
        if (it != rivals.end()) {
            for (size_t i = 0; i < it->second.size(); ++i) {
                const RivalAtCheck &r = it->second[i];
                // A rival is on the list only at page 1 or higher. Otherwise both page and
                // position are null.
                const bool on = r.place.page > 0;
                // A comma goes before every rival except the first.
                line += std::string(i ? "," : "") + "{\"address\":" + JsonString(r.rival.address)
                    + ",\"item_code\":" + JsonString(r.rival.code)
                    + ",\"listed\":" + (r.place.listed ? "true" : "false")
                    + ",\"page\":" + JsonNumberOr(r.place.page, on)
                    + ",\"position\":" + JsonNumberOr(r.place.position, on) + "}";
            }
        }
        out += line + "]}\n";
    }
    return out;
}

std::string RankChecksWithRivalsCsv(
    const std::vector<RankCheck> &checks, const RivalsByCheck &rivals, bool byteOrderMark)
{
    std::string out = byteOrderMark ? kByteOrderMark : "";
    out += "check,started,keyword,item_address,outcome,page,position,rival_address,rival_listed,"
           "rival_page,rival_position\r\n";
    for (const RankCheck &c : checks) {
        const bool found = c.outcome == RankOutcome::Found;
        // Page and position stay empty unless the check found the item. The head already ends with
        // the comma before the rival columns.
        const std::string head = std::to_string(c.id) + "," + IsoLocalTime(c.startedMs) + ","
            + CsvField(c.keyword) + "," + CsvField(c.itemAddress) + "," + TraitsOf(c.outcome).word
            + "," + (found ? std::to_string(c.page) : "") + ","
            + (found ? std::to_string(c.position) : "") + ",";
        const auto it = rivals.find(c.id);
        // A check with no rivals still gets one row with its three rival columns empty, so every
        // check appears in the CSV.
        if (it == rivals.end() || it->second.empty()) {
            out += head + ",,,\r\n";
            continue;
        }
        // Otherwise there is one row per rival, each repeating the check's columns.
        for (const RivalAtCheck &r : it->second) {
            const bool on = r.place.page > 0;
            out += head + CsvField(r.rival.address) + "," + (r.place.listed ? "yes" : "no") + ","
                + (on ? std::to_string(r.place.page) : "") + ","
                + (on ? std::to_string(r.place.position) : "") + "\r\n";
        }
    }
    return out;
}

} // namespace tallyra::cli
