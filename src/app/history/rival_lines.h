#pragma once

#include "history/history_db.h"

#include <functional>
#include <optional>
#include <vector>

class QLineSeries;

namespace tallyra {

// One line per rival followed on the row, its places at the row's checks read from their
// stored lists (never fetched): where a check's list does not hold it, it stands where the
// row's own item stands when not found; a check that kept no list has no point.
// `position` places a check on the chart as the row's own line does.
struct RivalLine
{
    Rival rival;
    QLineSeries *series = nullptr; // owned by whoever adds it to a chart
    int points = 0;
    double deepest = 0;
};
std::vector<RivalLine> RivalLines(HistoryDb &db, const RankRow &row,
    const std::vector<RankCheck> &checks,
    const std::function<std::optional<double>(const RankCheck &)> &position);

} // namespace tallyra
