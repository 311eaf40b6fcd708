#include "app/history/rival_lines.h"

#include <QColor>
#include <QLineSeries>
#include <QPen>

#include <algorithm>
#include <map>

namespace tallyra {

std::vector<RivalLine> RivalLines(HistoryDb &db, const RankRow &row,
    const std::vector<RankCheck> &checks,
    const std::function<std::optional<double>(const RankCheck &)> &position)
{
    static const QColor kColours[] = {QColor(230, 120, 0), QColor(140, 60, 170),
        QColor(0, 150, 150), QColor(190, 40, 120), QColor(100, 100, 30)};
    std::vector<RivalLine> lines;
    const Expected<std::vector<Rival>> rivals = db.Rivals(row);
    if (!rivals)
        return lines;
    std::map<std::int64_t, const RankCheck *> byId;
    for (const RankCheck &c : checks)
        byId.emplace(c.id, &c);
    for (const Rival &rival : *rivals) {
        const Expected<std::vector<ItemPlace>> places = db.PlacesOf(row, rival.code);
        if (!places)
            continue;
        RivalLine line {rival, new QLineSeries, 0, 0};
        line.series->setName(QString::fromUtf8("竞品 ") + QString::fromStdString(rival.code));
        line.series->setPointsVisible(true);
        QPen pen(kColours[lines.size() % std::size(kColours)]);
        pen.setWidth(2);
        pen.setStyle(Qt::DashLine);
        line.series->setPen(pen);
        QList<QPointF> points;
        for (const ItemPlace &p : *places) {
            const auto it = byId.find(p.checkId);
            if (!p.listed || it == byId.end())
                continue;
            // The rival's place as if it were the row's item at that check.
            RankCheck as = *it->second;
            as.outcome = p.page > 0 ? RankOutcome::Found : RankOutcome::NotFound;
            as.page = p.page;
            as.position = p.position;
            if (const std::optional<double> at = position(as)) {
                points.append({static_cast<qreal>(p.startedMs), *at});
                line.deepest = std::max(line.deepest, *at);
            }
        }
        line.series->replace(points);
        line.points = static_cast<int>(points.size());
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace tallyra
