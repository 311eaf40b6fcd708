/*
 * Builds one chart line per rival followed on the row, using the places stored in the history
 * file. Each point copies one of the row's own checks and swaps in the rival's place, so it keeps
 * that check's time and sort. If the rivals can't be read, the result is empty. If one rival's
 * places can't be read, only that rival is skipped.
 */
#include "app/history/rival_lines.h"

#include <map>

namespace tallyra {

std::vector<ChartLineInput> RivalLines(
    HistoryDb &db, const RankRow &row, const std::vector<RankCheck> &checks)
{
    std::vector<ChartLineInput> lines;
    const Expected<std::vector<Rival>> rivals = db.Rivals(row);
    if (!rivals)
        return lines;
    // Indexed by check id so each stored place finds its check in one lookup; places whose check
    // is not in `checks` are dropped.
    std::map<std::int64_t, const RankCheck *> byId;
    for (const RankCheck &c : checks)
        byId.emplace(c.id, &c);
    for (const Rival &rival : *rivals) {
        const Expected<std::vector<ItemPlace>> places = db.PlacesOf(row, rival.code);
        if (!places)
            continue;
        ChartLineInput line {QString::fromUtf8("竞品 ") + QString::fromStdString(rival.code), {}};
        for (const ItemPlace &p : *places) {
            const auto it = byId.find(p.checkId);
            if (!p.listed || it == byId.end())
                continue;
            RankCheck as = *it->second;
            // A listed place on page 0 becomes NotFound and any other page Found, so page 3 draws
            // on the scale and page 0 on the strip.
            as.outcome = p.page > 0 ? RankOutcome::Found : RankOutcome::NotFound;
            as.page = p.page;
            as.position = p.position;
            as.cause.clear();
            line.checks.push_back(std::move(as));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace tallyra
