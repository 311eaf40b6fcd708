#pragma once

#include "report/local_days.h"
#include "report/report_data.h"

#include <optional>
#include <string>
#include <vector>

namespace tallyra {

// The charts of the report as inline SVG elements. Only numbers and dates that the report
// makes go into them.

// A place bucket's caption and colour, page 1 first; the bars stack in this order.
struct BucketLook
{
    const char *caption;
    const char *colour;
};
inline constexpr BucketLook kBucketLooks[] = {
    {"第1页", "#1a7f37"},
    {"第2–3页", "#6cc070"},
    {"第4页及以后", "#e3b341"},
    {"不在搜索页内", "#d1242f"},
    {"没有结果", "#afb8c1"},
};

// The day scores (0 to 100) as a line; days without a score leave a gap.
std::string ScoreLineSvg(
    const std::vector<std::optional<double>> &scores, const ReportPeriod &period);
// The rows per day in each bucket, as stacked bars.
std::string BucketBarsSvg(const std::vector<DayBuckets> &days, const ReportPeriod &period);
// One row's daily places, better higher; days without a result leave a gap.
std::string SparklineSvg(const std::vector<std::optional<Standing>> &days);

} // namespace tallyra
