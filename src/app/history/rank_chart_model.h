#pragma once

#include "history/history_db.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// What the rank chart draws, apart from Qt Charts: one line per watched row (more lines, such
// as rivals, are more entries), the place scale as bands of whole pages, a strip of its own for
// checks that gave no result, and time ticks at whole hours, days or months.

struct ChartLineInput
{
    QString name; // for the legend
    std::vector<RankCheck> checks; // oldest first
};

struct ChartPoint
{
    double x = 0; // UTC milliseconds
    double y = 0; // in pages from the top: page 1 spans 0..1
    std::size_t check = 0; // index into the line's checks
};

struct ChartLine
{
    QString name;
    std::vector<RankCheck> checks; // those in the shown span, oldest first
    std::vector<ChartPoint> onScale; // checks that are results (TraitsOf(...).result)
    std::vector<ChartPoint> onStrip; // the others, on the strip below the scale
};

// A stretch of the place axis with its label: "第1页", "第2-5页", "未找到", "无结果".
struct ChartBand
{
    double from = 0;
    double to = 0;
    QString label;
};

struct ChartTick
{
    std::int64_t ms = 0;
    QString label;
};

struct RankChartModel
{
    std::vector<ChartLine> lines;
    std::vector<ChartBand> bands; // top to bottom, each ending where the next begins
    double placeTo = 1; // the axis spans 0..placeTo, reversed (page 1 at the top)
    std::int64_t timeFrom = 0;
    std::int64_t timeTo = 0;
    std::vector<ChartTick> timeTicks; // inside timeFrom..timeTo, each label different
    int perPage = 0; // results per page where the marketplace's is known, else 0
};

// The model of the lines' checks from `sinceMs` (nothing: all) to `nowMs`.
RankChartModel MakeRankChartModel(const std::string &market, std::vector<ChartLineInput> lines,
    std::optional<std::int64_t> sinceMs, std::int64_t nowMs);

// Ticks at whole local hours, days or months between the two times, as many as read well;
// their labels say no more than the span needs ("14:00", "12月3日", "2026年5月").
std::vector<ChartTick> TimeTicks(std::int64_t fromMs, std::int64_t toMs);

// "第47名" where the page size is known and the item was found; else empty.
QString AbsolutePlace(const RankCheck &check, int perPage);

// What hovering a check tells: its local time, outcome, place, sort, depth, and for a check
// without a result why, when the history knows.
QString CheckTooltip(const RankCheck &check, int perPage);

// Local date and time of a check for a person: "2026-12-13 09:30".
QString LocalTimeLabel(std::int64_t ms);

} // namespace tallyra
