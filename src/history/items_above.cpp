/*
 * Works out which listed items ranked above a check's item, how each moved since the row's
 * previous listed check, and a short reason for a drop. Above walks one check's result pages up to
 * the item's own place, keeping each code once and noting page gaps. ItemsAboveOf compares two
 * such lists by overall place, and WhyLine counts newcomers and passers from that result.
 * ReadItemsAbove reads both lists from the history, and Overtook asks whether one rival code moved
 * from below the item to above it.
 */
#include "history/items_above.h"

#include "history/alerts.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace tallyra {

namespace {

// Overall place across pages, falling back to kAssumedResultsPerPage when the market's count is
// not positive; with 40 per page, page 3 position 5 gives 2*40+5 = 85. The 64-bit page keeps the
// product from overflowing.
std::int64_t PlaceOn(const std::string &market, int page, int position)
{
    const int known = ResultsPerPage(market);
    const int perPage = known > 0 ? known : kAssumedResultsPerPage;
    return (std::int64_t {page} - 1) * perPage + position;
}

// The listed items ranked above the check's item, each code once at its best place, and
// whether an earlier page has no list.
std::vector<ListedItem> Above(
    const RankCheck &check, const std::vector<ResultPage> &list, bool *gaps = nullptr)
{
    // For a found check only earlier pages and earlier positions on its own page count; otherwise
    // every listed page does.
    const bool found = check.outcome == RankOutcome::Found;
    std::vector<ListedItem> above;
    std::set<std::string> seen;
    // The next page number the list should hold; a list starting at page 2, or skipping from 1 to
    // 3, marks a gap.
    int expected = 1;
    bool missing = false;
    for (const ResultPage &page : list) {
        if (found && page.page > check.page)
            break;
        if (page.page != expected)
            missing = true;
        expected = page.page + 1;
        for (size_t i = 0; i < page.items.size(); ++i) {
            const int position = static_cast<int>(i) + 1;
            if (found && page.page == check.page && position >= check.position)
                break;
            const std::string &code = page.items[i];
            // The check's own item is skipped wherever it appears, and a repeated code keeps its
            // first place in list order.
            if (code == check.itemCode || !seen.insert(code).second)
                continue;
            above.push_back(
                {code, page.page, position, PlaceOn(check.market, page.page, position)});
        }
    }
    // The item was found on a page beyond the last listed one, so pages up to its own are missing.
    if (found && expected <= check.page)
        missing = true;
    // A row that reached no result may have lost any page; one that was not found lists
    // every page that had items, and the rest listed nothing.
    if (!TraitsOf(check.outcome).result)
        missing = true;
    else if (!found)
        missing = false;
    if (gaps)
        *gaps = missing;
    return above;
}

std::string Counted(
    std::int64_t n, const char *chinese, const char *one, const char *many, bool inChinese)
{
    if (inChinese)
        return std::to_string(n) + " " + chinese;
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

ItemsAbove ItemsAboveOf(const RankCheck &current, const std::vector<ResultPage> &currentList,
    const RankCheck *previous, const std::vector<ResultPage> *previousList)
{
    ItemsAbove out;
    out.listed = !currentList.empty();
    const std::vector<ListedItem> now = Above(current, currentList, &out.gaps);
    // Pointers into `then`, which is not changed after this, so they stay valid.
    std::unordered_map<std::string, const ListedItem *> before;
    // Every code on the previous list, including those below the item, so a new entry above can be
    // told apart as one that passed it.
    std::unordered_map<std::string, bool> listedBefore;
    std::vector<ListedItem> then;
    if (previous && previousList && !previousList->empty()) {
        out.compared = true;
        then = Above(*previous, *previousList);
        for (const ListedItem &item : then)
            before.emplace(item.code, &item);
        for (const ResultPage &page : *previousList) {
            for (const std::string &code : page.items)
                listedBefore.emplace(code, true);
        }
    }
    std::set<std::string> nowCodes;
    for (const ListedItem &item : now) {
        nowCodes.insert(item.code);
        AboveItem a {item, ItemMove::New, 0, false};
        if (const auto it = before.find(item.code); it != before.end()) {
            const std::int64_t was = it->second->place;
            // A smaller place is higher: 12 before and 7 now is Up by 5.
            a.move = was > item.place ? ItemMove::Up
                : was < item.place    ? ItemMove::Down
                                      : ItemMove::Same;
            a.places = was > item.place ? was - item.place : item.place - was;
        } else {
            // Only meaningful when a previous list was compared; otherwise every entry stays a
            // plain newcomer.
            a.listedBefore = out.compared && listedBefore.contains(item.code);
        }
        out.above.push_back(std::move(a));
    }
    // Items above before but not now are reported as Left, with listedBefore set.
    for (const ListedItem &item : then) {
        if (!nowCodes.contains(item.code))
            out.left.push_back({item, ItemMove::Left, 0, true});
    }
    return out;
}

std::string WhyLine(
    const RankCheck &current, const RankCheck *previous, const ItemsAbove &above, bool chinese)
{
    const RankOutcomeTraits &traits = TraitsOf(current.outcome);
    // Without a result the line only names the outcome, whatever the earlier check was.
    if (!traits.result)
        return chinese ? std::string("没有排名：")
                + OutcomeLabel(current.outcome, current.page, current.position, current.pages)
                       : std::string("no rank: ") + traits.word;
    // A reason is given only for a fall from a found place.
    if (!previous || previous->outcome != RankOutcome::Found)
        return {};
    std::string head;
    if (current.outcome == RankOutcome::Found) {
        // Overall place 10 before and 14 now gives a fall of 4; a rise or no change gives no line.
        const std::int64_t fell = OverallPlace(current) - OverallPlace(*previous);
        if (fell <= 0)
            return {};
        head = chinese ? "下降 " + std::to_string(fell) + " 位"
                       : "fell " + std::to_string(fell) + (fell == 1 ? " place" : " places");
    } else {
        head = chinese ? "不在前 " + std::to_string(current.pages) + " 页内"
                       : "not on the first " + std::to_string(current.pages) + " pages";
    }
    if (!above.compared)
        return head;
    std::int64_t newcomers = 0;
    std::int64_t passers = 0;
    for (const AboveItem &a : above.above) {
        if (a.move == ItemMove::New)
            ++(a.listedBefore ? passers : newcomers);
    }
    std::vector<std::string> parts;
    if (newcomers > 0)
        parts.push_back(Counted(newcomers, "个新宝贝排到前面", "new item came in above",
            "new items came in above", chinese));
    if (passers > 0)
        parts.push_back(
            Counted(passers, "个宝贝超过了你", "item passed yours", "items passed yours", chinese));
    if (parts.empty())
        return head;
    std::string line = head + (chinese ? "：" : ": ");
    for (size_t i = 0; i < parts.size(); ++i)
        line += (i ? (chinese ? "，" : ", ") : "") + parts[i];
    return line;
}

std::string MoveText(const AboveItem &item, bool chinese)
{
    switch (item.move) {
    case ItemMove::New:
        return chinese ? "新" : "new";
    case ItemMove::Up:
        return (chinese ? "↑" : "up ") + std::to_string(item.places);
    case ItemMove::Down:
        return (chinese ? "↓" : "down ") + std::to_string(item.places);
    case ItemMove::Same:
        return chinese ? "=" : "same";
    case ItemMove::Left:
        return chinese ? "离开" : "left";
    }
    return {};
}

const char *MoveWord(ItemMove move)
{
    switch (move) {
    case ItemMove::New:
        return "new";
    case ItemMove::Up:
        return "up";
    case ItemMove::Down:
        return "down";
    case ItemMove::Same:
        return "same";
    case ItemMove::Left:
        return "left";
    }
    return "";
}

// Builds another item's address from the row's by swapping in its code. An "id=" parameter that
// holds exactly the row code is replaced first: "?id=123&x=1" with code 456 gives "?id=456&x=1".
// Otherwise the last occurrence of the code anywhere is replaced.
std::string ItemAddressLike(
    const std::string &rowAddress, const std::string &rowCode, const std::string &code)
{
    if (rowCode.empty())
        return {};
    for (size_t at = rowAddress.find("id=" + rowCode); at != std::string::npos;
         at = rowAddress.find("id=" + rowCode, at + 1)) {
        // Three is the length of "id=".
        const size_t end = at + 3 + rowCode.size();
        const bool starts = at > 0 && (rowAddress[at - 1] == '?' || rowAddress[at - 1] == '&');
        const bool ends
            = end == rowAddress.size() || rowAddress[end] == '&' || rowAddress[end] == '#';
        // The match must be a whole query parameter, so "uid=123" or "id=1234" is passed over.
        if (starts && ends)
            return rowAddress.substr(0, at + 3) + code + rowAddress.substr(end);
    }
    const size_t at = rowAddress.rfind(rowCode);
    // Empty when the row code is empty or does not appear in the address.
    if (at == std::string::npos)
        return {};
    return rowAddress.substr(0, at) + code + rowAddress.substr(at + rowCode.size());
}

Expected<AboveAtCheck> ReadItemsAbove(HistoryDb &db, const RankCheck &check)
{
    AboveAtCheck out;
    out.check = check;
    Expected<std::vector<ResultPage>> list = db.ResultList(check.id);
    if (!list)
        return list.Status();
    // The row's listed check before this one, located by the check's start time and id.
    Expected<std::optional<RankCheck>> previous
        = db.PreviousListedCheck(check.Row(), check.startedMs, check.id);
    if (!previous)
        return previous.Status();
    out.previous = std::move(*previous);
    std::vector<ResultPage> previousList;
    if (out.previous) {
        Expected<std::vector<ResultPage>> read = db.ResultList(out.previous->id);
        if (!read)
            return read.Status();
        previousList = std::move(*read);
    }
    // Without an earlier listed check both pointers are null, so the result is left uncompared.
    out.above = ItemsAboveOf(check, *list, out.previous ? &*out.previous : nullptr,
        out.previous ? &previousList : nullptr);
    return out;
}

bool Overtook(const RankCheck &previous, const std::vector<ResultPage> &previousList,
    const RankCheck &current, const std::vector<ResultPage> &currentList,
    const std::string &rivalCode)
{
    // Only an item found before, now checked with a result, can be overtaken, and both lists must
    // hold pages.
    if (previous.outcome != RankOutcome::Found || !TraitsOf(current.outcome).result
        || previousList.empty() || currentList.empty())
        return false;
    const auto isAbove = [&](const RankCheck &check, const std::vector<ResultPage> &list) {
        const std::vector<ListedItem> above = Above(check, list);
        return std::ranges::any_of(
            above, [&](const ListedItem &item) { return item.code == rivalCode; });
    };
    // The rival counts only when it was not above the item before but is above it now.
    return !isAbove(previous, previousList) && isAbove(current, currentList);
}

} // namespace tallyra
