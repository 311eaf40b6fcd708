#pragma once

#include "app/history/rank_chart_model.h"
#include "history/history_db.h"

#include <vector>

namespace tallyra {

// One chart line per rival followed on the row, its places at the row's checks read from their
// stored lists (never fetched): where a check's list does not hold it, it is not found, as the
// row's own item would be; a check that kept no list has no point. Each point is the row's
// check with the rival's place, so the chart draws it as it draws the row.
std::vector<ChartLineInput> RivalLines(
    HistoryDb &db, const RankRow &row, const std::vector<RankCheck> &checks);

} // namespace tallyra
