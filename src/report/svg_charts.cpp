/*
 * Draws the report's charts as SVG markup strings: a daily score line, stacked daily bucket bars
 * and a per-row sparkline of places. The two period charts share one geometry, grid style and date
 * axis. They place day indices with LineX, which puts the first and last day at the plot's edges,
 * or with BandX, which uses the centres of equal bands. The sparkline has its own small box and a
 * log scale. Broken series go through GappedPath and every number through Add.
 */
#include "report/svg_charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

namespace tallyra {

namespace {

// Geometry of the two period charts, in viewBox units.
constexpr double kWidth = 720;
constexpr double kHeight = 260;
constexpr double kLeft = 48;
constexpr double kRight = 16;
constexpr double kTop = 12;
constexpr double kBottom = 30;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPlotHeight = kHeight - kTop - kBottom;
// Up to this many days every day gets its own dot and tooltip.
constexpr int kMostMarkedDays = 62;

void Add(std::string &out, double value)
{
    char buffer[32];
    const double rounded = std::round(value * 10) / 10;
    if (rounded == std::floor(rounded))
        std::snprintf(buffer, sizeof buffer, "%.0f", rounded);
    else
        std::snprintf(buffer, sizeof buffer, "%.1f", rounded);
    out += buffer;
}

// An SVG path through the points there are, broken where one is missing. `point(i)` gives
// the i-th point or nothing.
template <typename Point> std::string GappedPath(int count, Point point)
{
    std::string path;
    bool drawing = false;
    for (int i = 0; i < count; ++i) {
        const std::optional<std::pair<double, double>> p = point(i);
        if (!p) {
            drawing = false;
            continue;
        }
        path += drawing ? 'L' : 'M';
        Add(path, p->first);
        path += ' ';
        Add(path, p->second);
        drawing = true;
    }
    return path;
}

std::string ShortDate(const LocalDate &date)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d-%02d", date.month, date.day);
    return buffer;
}

std::string Open(double width, double height, const char *label)
{
    std::string out = "<svg class=\"chart\" viewBox=\"0 0 ";
    Add(out, width);
    out += ' ';
    Add(out, height);
    out += "\" role=\"img\" aria-label=\"";
    out += label;
    out += "\">";
    return out;
}

void SvgText(std::string &out, double x, double y, const char *anchor, const std::string &text)
{
    out += "<text x=\"";
    Add(out, x);
    out += "\" y=\"";
    Add(out, y);
    out += "\" text-anchor=\"";
    out += anchor;
    out += "\">";
    out += text;
    out += "</text>";
}

void Line(std::string &out, double x1, double y1, double x2, double y2, const char *cls)
{
    out += "<line class=\"";
    out += cls;
    out += "\" x1=\"";
    Add(out, x1);
    out += "\" y1=\"";
    Add(out, y1);
    out += "\" x2=\"";
    Add(out, x2);
    out += "\" y2=\"";
    Add(out, y2);
    out += "\"/>";
}

// Date captions under the plot, at most about eight, the last day always among them.
void DateAxis(std::string &out, const ReportPeriod &period, double (*x)(int, int))
{
    const int days = period.DayCount();
    // step is days/7 rounded up, counted back from the last day: 30 days give step 5 and captions
    // on days 29, 24, 19, 14, 9 and 4.
    const int step = std::max(1, (days + 6) / 7);
    for (int d = days - 1; d >= 0; d -= step) {
        const double at = x(d, days);
        // Captions at the ends stay inside the picture.
        const char *anchor = at > kWidth - kRight - 20 ? "end"
            : at < kLeft + 20                          ? "start"
                                                       : "middle";
        SvgText(out, at, kHeight - 10, anchor, ShortDate(period.DateOf(d)));
    }
}

double LineX(int day, int days)
{
    // A single day sits mid-plot at x 376; otherwise day 0 is at 48 and the last day at 704.
    return days <= 1 ? kLeft + kPlotWidth / 2 : kLeft + kPlotWidth * day / (days - 1);
}

double BandX(int day, int days)
{
    // With 7 days each band is about 93.7 wide, and day 0 is centred at 94.9.
    return kLeft + kPlotWidth * (day + 0.5) / days;
}

} // namespace

std::string ScoreLineSvg(
    const std::vector<std::optional<double>> &scores, const ReportPeriod &period)
{
    const int days = static_cast<int>(scores.size());
    std::string out = Open(kWidth, kHeight, "每日可见度");
    // The y+4 lowers each caption's baseline so that the caption sits level with its grid line.
    for (int v = 0; v <= 100; v += 25) {
        const double y = kTop + kPlotHeight * (100 - v) / 100;
        Line(out, kLeft, y, kWidth - kRight, y, "grid");
        SvgText(out, kLeft - 6, y + 4, "end", std::to_string(v));
    }
    DateAxis(out, period, LineX);
    const auto y = [](double score) { return kTop + kPlotHeight * (100 - score) / 100; };
    const std::string path
        = GappedPath(days, [&](int d) -> std::optional<std::pair<double, double>> {
              if (const auto &s = scores[static_cast<size_t>(d)])
                  return std::pair {LineX(d, days), y(*s)};
              return std::nullopt;
          });
    if (!path.empty())
        out += "<path class=\"score\" d=\"" + path + "\"/>";
    for (int d = 0; d < days; ++d) {
        const auto &s = scores[static_cast<size_t>(d)];
        // A lone point, with no scored neighbour, has no line segment. Beyond 62 days only such
        // points get a dot, so that they still show; up to 62 days every scored day gets a dot and
        // a tooltip.
        const bool alone = (d == 0 || !scores[static_cast<size_t>(d - 1)])
            && (d + 1 == days || !scores[static_cast<size_t>(d + 1)]);
        if (!s || (days > kMostMarkedDays && !alone))
            continue;
        out += "<circle class=\"score\" cx=\"";
        Add(out, LineX(d, days));
        out += "\" cy=\"";
        Add(out, y(*s));
        out += "\" r=\"3.5\"><title>" + DateText(period.DateOf(d)) + " 可见度 ";
        Add(out, *s);
        out += "</title></circle>";
    }
    // The latest score, written beside its point.
    for (int d = days - 1; d >= 0; --d) {
        if (const auto &s = scores[static_cast<size_t>(d)]) {
            std::string value;
            Add(value, *s);
            const double at = LineX(d, days);
            // Above 85 the label goes 22 below the point instead of 10 above, so it stays in the
            // picture: a score of 90 sits at y 33.8 and its label at 55.8.
            const double above = *s > 85 ? y(*s) + 22 : y(*s) - 10;
            // In the right half the label ends left of the point; otherwise it starts right of it.
            SvgText(out, at > kWidth / 2 ? at - 4 : at + 4, above,
                at > kWidth / 2 ? "end" : "start", "<tspan class=\"latest\">" + value + "</tspan>");
            break;
        }
    }
    out += "</svg>";
    return out;
}

std::string BucketBarsSvg(const std::vector<DayBuckets> &days, const ReportPeriod &period)
{
    const int count = static_cast<int>(days.size());
    // most starts at 1 so that an empty or all-zero period still has a scale and nothing divides
    // by zero.
    int most = 1;
    for (const DayBuckets &b : days)
        most = std::max(
            most, b.pageOne + b.pagesTwoToThree + b.pageFourOn + b.notFound + b.withoutResult);
    std::string out = Open(kWidth, kHeight, "每日名次分布");
    // step is most/4 rounded up, which gives at most five grid lines. The top line is drawn only
    // when step divides most: a most of 10 gives lines at 0, 3, 6 and 9.
    const int step = std::max(1, (most + 3) / 4);
    for (int v = 0; v <= most; v += step) {
        const double y = kTop + kPlotHeight * (most - v) / most;
        Line(out, kLeft, y, kWidth - kRight, y, "grid");
        SvgText(out, kLeft - 6, y + 4, "end", std::to_string(v));
    }
    DateAxis(out, period, BandX);
    const double band = kPlotWidth / std::max(count, 1);
    // Bars take 72% of their band, but are at least 0.8 wide: 7 days give bands of about 93.7 and
    // bars of 67.5.
    const double width = std::max(band * 0.72, 0.8);
    for (int d = 0; d < count; ++d) {
        const DayBuckets &b = days[static_cast<size_t>(d)];
        // parts must keep the order of kBucketLooks, because its captions and colours are read by
        // the same index.
        const int parts[]
            = {b.pageOne, b.pagesTwoToThree, b.pageFourOn, b.notFound, b.withoutResult};
        const int total = parts[0] + parts[1] + parts[2] + parts[3] + parts[4];
        if (total == 0)
            continue;
        out += "<g>";
        if (count <= kMostMarkedDays) {
            out += "<title>" + DateText(period.DateOf(d));
            for (size_t i = 0; i < std::size(parts); ++i)
                out += std::string(i ? "，" : " ") + kBucketLooks[i].caption + " "
                    + std::to_string(parts[i]);
            out += "</title>";
        }
        int below = 0;
        // Segments stack up from the plot's bottom in bucket order, and below counts the rows
        // already drawn. With most 20, a page-one count of 5 spans y 175.5 to 230.
        for (size_t i = 0; i < std::size(parts); ++i) {
            if (parts[i] == 0)
                continue;
            const double top = kTop + kPlotHeight * (most - below - parts[i]) / most;
            out += "<rect x=\"";
            Add(out, BandX(d, count) - width / 2);
            out += "\" y=\"";
            Add(out, top);
            out += "\" width=\"";
            Add(out, width);
            out += "\" height=\"";
            Add(out, kPlotHeight * parts[i] / most);
            out += "\" fill=\"";
            out += kBucketLooks[i].colour;
            out += "\"/>";
            below += parts[i];
        }
        out += "</g>";
    }
    out += "</svg>";
    return out;
}

std::string SparklineSvg(const std::vector<std::optional<Standing>> &days)
{
    constexpr double width = 120;
    constexpr double height = 28;
    constexpr double pad = 3;
    // Places on a log scale, so that 3 -> 8 shows beside 8 -> 300.
    double best = 1e9;
    double worst = -1e9;
    for (const auto &s : days) {
        if (s) {
            best = std::min(best, std::log(s->Rank()));
            worst = std::max(worst, std::log(s->Rank()));
        }
    }
    std::string out = "<svg class=\"spark\" viewBox=\"0 0 120 "
                      "28\" width=\"120\" height=\"28\" role=\"img\" aria-label=\"走势\">";
    if (best > worst)
        return out + "</svg>";
    const auto count = static_cast<int>(days.size());
    const auto x
        = [&](int d) { return count <= 1 ? width / 2 : pad + (width - 2 * pad) * d / (count - 1); };
    // The best place goes to the top (y 3) and the worst to the bottom (y 25), by log distance.
    // For places 3, 8 and 300, place 8 lands at y 7.7, where a linear scale would put it at 3.4.
    // Equal places all sit at mid-height.
    const auto y = [&](const Standing &s) {
        if (worst - best < 1e-9)
            return height / 2;
        return pad + (height - 2 * pad) * (std::log(s.Rank()) - best) / (worst - best);
    };
    // GappedPath asks for each day once and in order, so last ends as the latest day with a place;
    // the check above ensures such a day exists.
    int last = -1;
    const std::string path
        = GappedPath(count, [&](int d) -> std::optional<std::pair<double, double>> {
              if (const auto &s = days[static_cast<size_t>(d)]) {
                  last = d;
                  return std::pair {x(d), y(*s)};
              }
              return std::nullopt;
          });
    out += "<path d=\"" + path + "\"/>";
    const Standing &end = *days[static_cast<size_t>(last)];
    out += std::string("<circle class=\"") + (end.Found() ? "end" : "lost") + "\" cx=\"";
    Add(out, x(last));
    out += "\" cy=\"";
    Add(out, y(end));
    out += "\" r=\"2.5\"/></svg>";
    return out;
}

} // namespace tallyra
