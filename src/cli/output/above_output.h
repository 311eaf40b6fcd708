#pragma once

#include "history/history_db.h"
#include "history/items_above.h"

#include <map>
#include <string>
#include <vector>

namespace tallyra::cli {

// `history above`: the check, the one it is compared with, the why line and the items
// above with their moves, then those that left. For a person, or one JSON object per line
// (the check first), or CSV (one line per item).
std::string ItemsAboveTable(const AboveAtCheck &above);
std::string ItemsAboveJson(const AboveAtCheck &above);
std::string ItemsAboveCsv(const AboveAtCheck &above, bool byteOrderMark);

// A rival's place at one check, for `history rank --rivals`.
struct RivalAtCheck
{
    Rival rival;
    ItemPlace place;
};
using RivalsByCheck = std::map<std::int64_t, std::vector<RivalAtCheck>>;

// The checks as `history rank` prints them, each with its rivals' places.
std::string RankChecksWithRivalsTable(
    const std::vector<RankCheck> &checks, const RivalsByCheck &rivals);
std::string RankChecksWithRivalsJson(
    const std::vector<RankCheck> &checks, const RivalsByCheck &rivals);
std::string RankChecksWithRivalsCsv(
    const std::vector<RankCheck> &checks, const RivalsByCheck &rivals, bool byteOrderMark);

} // namespace tallyra::cli
