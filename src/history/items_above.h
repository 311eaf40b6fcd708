#pragma once

#include "history/history_db.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallyra {

// How an item above the row's own moved since the row's previous check.
enum class ItemMove {
    New, // not above the row's item before
    Up, // above before too, now `places` places higher
    Down, // above before too, now `places` places lower
    Same,
    Left, // above before, not now
};

// One item of a result list, placed as the history counts places: (page - 1) times the
// page size plus its position (see OverallPlace).
struct ListedItem
{
    std::string code;
    int page = 0;
    int position = 0;
    std::int64_t place = 0;
};

struct AboveItem
{
    ListedItem item; // Left: where it stood at the previous check
    ItemMove move = ItemMove::New;
    std::int64_t places = 0; // Up, Down
    bool listedBefore = false; // New: on the previous list, below the row's item
};

// The items ranked above a row's item at one check, in order, with their moves since the
// previous check the lists allow comparing with.
struct ItemsAbove
{
    bool listed = false; // the check kept a list
    // A page before the item's (or any page searched, when it was not found) kept no list:
    // items on it are missing.
    bool gaps = false;
    bool compared = false; // a previous list was there to compare with
    std::vector<AboveItem> above; // the items above now
    std::vector<AboveItem> left; // the items above then and not now
};

// The items above the row's item in `current` (found: every item listed before its place;
// otherwise every item listed), compared with `previous` when given.
ItemsAbove ItemsAboveOf(const RankCheck &current, const std::vector<ResultPage> &currentList,
    const RankCheck *previous, const std::vector<ResultPage> *previousList);

// One line on why the row fell, from the lists ("下降 5 位：3 个新宝贝排到前面，2 个宝贝超过了你"),
// or, when the check reached no result, the item's own state ("没有排名：检测失败"). Empty when
// the row did not fall; Chinese or English.
std::string WhyLine(
    const RankCheck &current, const RankCheck *previous, const ItemsAbove &above, bool chinese);

// The move as a short text: "新", "↑3", "↓2", "=", "离开" (Chinese) or "new", "up 3", "down 2",
// "same", "left".
std::string MoveText(const AboveItem &item, bool chinese);
// The JSON and CSV word: "new", "up", "down", "same", "left".
const char *MoveWord(ItemMove move);

// An address for another item of the row's marketplace: the row's own item address with its
// code replaced (an "id=" value, else the code's last occurrence); empty when the address
// does not hold the code.
std::string ItemAddressLike(
    const std::string &rowAddress, const std::string &rowCode, const std::string &code);

// Reads the check's list and the previous listed check of the row, and compares them.
struct AboveAtCheck
{
    RankCheck check;
    std::optional<RankCheck> previous;
    ItemsAbove above;
};
Expected<AboveAtCheck> ReadItemsAbove(HistoryDb &db, const RankCheck &check);

// The rival's item overtook the row's item between the two checks: below it (or not on the
// searched pages) at the previous check, above it now. Both checks must be results with lists.
bool Overtook(const RankCheck &previous, const std::vector<ResultPage> &previousList,
    const RankCheck &current, const std::vector<ResultPage> &currentList,
    const std::string &rivalCode);

} // namespace tallyra
