/*
 * Turns a market and a set of check lines into what the rank chart draws: the checks kept per
 * line, page bands on the y axis, a not-found band, a no-result strip, each check's point, the
 * time span and its tick labels. MakeRankChartModel first filters checks by sinceMs. It then scans
 * every line for the deepest page and furthest position, lays out the bands from these, and places
 * each check. TimeTicks picks the finest step in kSteps whose ticks fit kMostTicks. The tooltip
 * and place helpers format single checks.
 */
#include "app/history/rank_chart_model.h"

#include "ranking/page_reading.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace tallyra {

namespace {

constexpr std::int64_t kHourMs = 3600 * 1000;
// More ticks than this crowd a dialog's width with labels.
constexpr std::size_t kMostTicks = 7;
// More page bands than this are grouped, several pages to a band.
constexpr int kMostBands = 12;

enum class Unit { Hour, Day, Month };

// A tick interval of count whole hours, days or months.
struct Step
{
    Unit unit;
    int count;
};

// Tried finest first; TimeTicks keeps the first whose ticks fit.
constexpr Step kSteps[] = {{Unit::Hour, 1}, {Unit::Hour, 2}, {Unit::Hour, 3}, {Unit::Hour, 6},
    {Unit::Hour, 12}, {Unit::Day, 1}, {Unit::Day, 2}, {Unit::Day, 7}, {Unit::Day, 14},
    {Unit::Month, 1}, {Unit::Month, 2}, {Unit::Month, 3}, {Unit::Month, 6}, {Unit::Month, 12}};

// The first whole local hour, day or month at or after `from` that the step lands on.
QDateTime FirstTick(const QDateTime &from, Step step)
{
    const QDate day = from.date();
    QDateTime t;
    switch (step.unit) {
    case Unit::Hour:
        t = QDateTime(day, QTime(from.time().hour(), 0));
        // Walks forward an hour at a time until at or after from and on a multiple of count, so
        // 14:20 with a 3-hour step gives 15:00.
        while (t < from || t.time().hour() % step.count != 0)
            t = t.addSecs(3600);
        return t;
    case Unit::Day:
        t = QDateTime(day, QTime(0, 0));
        // Day steps are not aligned to count: this is simply the first midnight at or after from.
        return t < from ? QDateTime(day.addDays(1), QTime(0, 0)) : t;
    case Unit::Month:
        t = QDateTime(QDate(day.year(), day.month(), 1), QTime(0, 0));
        // Months are aligned from January, so a 3-month step lands on January, April, July and
        // October.
        while (t < from || (t.date().month() - 1) % step.count != 0)
            t = QDateTime(t.date().addMonths(1), QTime(0, 0));
        return t;
    }
    return t;
}

QDateTime NextTick(const QDateTime &t, Step step)
{
    switch (step.unit) {
    case Unit::Hour:
        // Hour steps add seconds, while day and month steps re-anchor at local midnight.
        return t.addSecs(3600LL * step.count);
    case Unit::Day:
        return QDateTime(t.date().addDays(step.count), QTime(0, 0));
    case Unit::Month:
        return QDateTime(t.date().addMonths(step.count), QTime(0, 0));
    }
    return t;
}

std::vector<QDateTime> TicksOf(const QDateTime &from, const QDateTime &to, Step step)
{
    std::vector<QDateTime> ticks;
    // The loop stops at kMostTicks + 1 ticks, which is how the caller sees that a step was too
    // fine.
    for (QDateTime t = FirstTick(from, step); t <= to && ticks.size() <= kMostTicks;
         t = NextTick(t, step))
        ticks.push_back(t);
    return ticks;
}

// y of a found check: its page's band, and inside it the place on the page.
double PageY(const RankCheck &c, double perPage)
{
    // Position 1 at 48 per page gives 0.5/48 ≈ 0.01, so page 2 position 1 sits near y 1.01; the
    // clamp keeps a position beyond perPage inside its own page's band.
    const double within = std::clamp((c.position - 0.5) / perPage, 0.0, 0.999);
    return (c.page - 1.0) + within;
}

} // namespace

QString LocalTimeLabel(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

std::vector<ChartTick> TimeTicks(std::int64_t fromMs, std::int64_t toMs)
{
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(fromMs);
    // to is never before from, so a reversed span yields at most one tick.
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(std::max(toMs, fromMs));
    // If no step fits, the coarsest step is used with the ticks from that last try.
    Step chosen = kSteps[std::size(kSteps) - 1];
    std::vector<QDateTime> ticks;
    for (const Step step : kSteps) {
        ticks = TicksOf(from, to, step);
        if (ticks.size() <= kMostTicks) {
            chosen = step;
            break;
        }
    }
    // Labels drop the date when the span lies within one day, and the year when it lies within one
    // year.
    const bool oneDay = from.date() == to.date();
    const bool oneYear = from.date().year() == to.date().year();
    QString format;
    switch (chosen.unit) {
    case Unit::Hour:
        format = QString::fromUtf8(oneDay ? "HH:mm" : "M月d日 HH:mm");
        break;
    case Unit::Day:
        format = QString::fromUtf8(oneYear ? "M月d日" : "yyyy年M月d日");
        break;
    case Unit::Month:
        format = QString::fromUtf8(oneYear ? "M月" : "yyyy年M月");
        break;
    }
    std::vector<ChartTick> out;
    for (const QDateTime &t : ticks)
        out.push_back({t.toMSecsSinceEpoch(), t.toString(format)});
    return out;
}

QString AbsolutePlace(const RankCheck &c, int perPage)
{
    // Empty when the page size is unknown, the item was not found, or the page or position is
    // below 1.
    if (perPage <= 0 || c.outcome != RankOutcome::Found || c.page < 1 || c.position < 1)
        return {};
    // In 64 bits: a damaged file may hold any page.
    const std::int64_t place = (c.page - 1LL) * perPage + c.position;
    return QString::fromUtf8("第%1名").arg(place);
}

QString CheckTooltip(const RankCheck &c, int perPage)
{
    QString text = LocalTimeLabel(c.startedMs) + QStringLiteral("  ")
        + QString::fromStdString(OutcomeLabel(c.outcome, c.page, c.position, c.pages));
    if (const QString place = AbsolutePlace(c, perPage); !place.isEmpty())
        text += QString::fromUtf8("（%1）").arg(place);
    text += QString::fromUtf8("\n排序：") + QString::fromStdString(c.sort)
        + QString::fromUtf8("  搜索%1页").arg(c.pages);
    // Only checks with no result get a cause line; an empty cause reads as not recorded.
    if (!TraitsOf(c.outcome).result)
        text += QString::fromUtf8("\n原因：")
            + (c.cause.empty() ? QString::fromUtf8("没有记下")
                               : QString::fromStdString(CauseForPeople(c.cause, true)));
    return text;
}

RankChartModel MakeRankChartModel(const std::string &market, std::vector<ChartLineInput> inputs,
    std::optional<std::int64_t> sinceMs, std::int64_t nowMs)
{
    RankChartModel model;
    // A perPage of 0 or less is handled below by using the furthest position instead.
    model.perPage = ResultsPerPage(market);
    for (ChartLineInput &input : inputs) {
        ChartLine line;
        line.name = std::move(input.name);
        for (RankCheck &c : input.checks) {
            // Without sinceMs every check is kept; with it, checks started earlier are dropped.
            // Kept checks are moved out of inputs.
            if (!sinceMs || c.startedMs >= *sinceMs)
                line.checks.push_back(std::move(c));
        }
        model.lines.push_back(std::move(line));
    }

    // The deepest page any found check reached, and where the page size is not known, the
    // furthest place seen on a page stands for it.
    int deepest = 1;
    int furthest = 1;
    bool notFound = false;
    bool noResult = false;
    // With no checks, last stays below first, which selects the default 24-hour span further down.
    std::int64_t first = nowMs;
    std::int64_t last = 0;
    for (const ChartLine &line : model.lines) {
        for (const RankCheck &c : line.checks) {
            first = std::min(first, c.startedMs);
            last = std::max(last, c.startedMs);
            if (!TraitsOf(c.outcome).result) {
                noResult = true;
            } else if (c.outcome == RankOutcome::Found) {
                // The clamp keeps a damaged page number from producing a huge band count.
                deepest = std::max(deepest, std::clamp(c.page, 1, 100000));
                furthest = std::max(furthest, std::clamp(c.position, 1, 100000));
            } else {
                // Its own band right below the deepest page reached: the pages between would
                // stand empty. Its tooltip says how deep it was searched.
                notFound = true;
            }
        }
    }
    const double perPage = model.perPage > 0 ? model.perPage : furthest;

    // With deepest 30, step is (30+11)/12 = 3, giving ten bands: 1-3, 4-6 and so on up to 28-30.
    const int step = deepest <= kMostBands ? 1 : (deepest + kMostBands - 1) / kMostBands;
    for (int page = 1; page <= deepest; page += step) {
        const int lastPage = std::min(page + step - 1, deepest);
        // A band spans y from page−1 to lastPage, so page n fills [n−1, n).
        model.bands.push_back({page - 1.0, double(lastPage),
            lastPage == page ? QString::fromUtf8("第%1页").arg(page)
                             : QString::fromUtf8("第%1-%2页").arg(page).arg(lastPage)});
    }
    double y = deepest;
    // Not-found points sit mid-band just below the deepest page; this value is used only when such
    // a band exists.
    const double notFoundY = y + 0.5;
    if (notFound) {
        model.bands.push_back({y, y + 1, QString::fromUtf8(TraitsOf(RankOutcome::NotFound).name)});
        y += 1;
    }
    // With deepest 5 and both kinds present, not-found is [5,6) at 5.5, the strip is [6,7) at 6.5,
    // and placeTo is 7.
    const double stripY = y + 0.5;
    if (noResult) {
        model.bands.push_back({y, y + 1, QString::fromUtf8("无结果")});
        y += 1;
    }
    model.placeTo = y;

    for (ChartLine &line : model.lines) {
        for (std::size_t i = 0; i < line.checks.size(); ++i) {
            const RankCheck &c = line.checks[i];
            const double x = static_cast<double>(c.startedMs);
            // The index i lets a drawn point be traced back to its check in line.checks.
            if (!TraitsOf(c.outcome).result)
                line.onStrip.push_back({x, stripY, i});
            else if (c.outcome == RankOutcome::Found)
                line.onScale.push_back({x, PageY(c, perPage), i});
            else
                line.onScale.push_back({x, notFoundY, i});
        }
    }

    // With sinceMs the span runs to now whatever the checks are; with no checks it is the last 24
    // hours.
    if (sinceMs) {
        model.timeFrom = *sinceMs;
        model.timeTo = nowMs;
    } else if (last < first) {
        model.timeFrom = nowMs - 24 * kHourMs;
        model.timeTo = nowMs;
    } else {
        // Room on both sides so the first and last points are not on the frame.
        const std::int64_t margin = std::max<std::int64_t>((last - first) / 30, kHourMs / 2);
        model.timeFrom = first - margin;
        model.timeTo = last + margin;
    }
    model.timeTicks = TimeTicks(model.timeFrom, model.timeTo);
    return model;
}

} // namespace tallyra
