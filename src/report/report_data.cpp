/*
 * Builds a Report from rank and link checks. Rank checks are put in time order, grouped into one
 * row per market, keyword and item, once for the period and once for the equally long period
 * before, and reduced to per-row standings, day scores and page buckets. The rows are then sorted,
 * and the biggest movers are kept as indexes into them. Link checks, preceded by each shop's last
 * check before the period, are replayed to find linked shops whose link back changed. BuildReport
 * reads the history; ComputeReport works only on the checks it is given.
 */
#include "report/report_data.h"

#include "history/alerts.h"
#include "links/friend_links.h"
#include "report/check_reading.h"
#include "text/gbk.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace tallyra {

namespace {

using RowKey = std::tuple<std::string, std::string, std::string>;

// A row as the period is read, with the days on which it had only checks without a result.
struct RowWork
{
    ReportRow row;
    // Marks each day on which the row had any check, with or without a result; Buckets uses it to
    // tell a day of failed checks from a day with none.
    std::vector<bool> checkedOn;
};

// The searched places use the market's page size, or kAssumedResultsPerPage when it is unknown: 3
// pages at 40 per page give 120. A not-found check keeps page and place at 0, so Rank() becomes
// searched + 1.
Standing StandingOf(const RankCheck &check, bool found)
{
    const int known = ResultsPerPage(check.market);
    const int perPage = known > 0 ? known : kAssumedResultsPerPage;
    Standing s;
    s.page = found ? check.page : 0;
    s.place = found ? OverallPlace(check) : 0;
    s.searched = std::max(check.pages, 0) * perPage;
    s.rankText = check.rankText;
    s.atMs = check.startedMs;
    return s;
}

// Fills counts as a side effect and returns the rows in first-seen order. The checks must come
// oldest first, because first, latest and each day's standing are simply the last ones written.
std::vector<RowWork> RowsOf(const ReportPeriod &period, const std::string &market,
    const std::vector<const RankCheck *> &checks, PeriodCounts &counts)
{
    std::map<RowKey, size_t> index;
    std::vector<RowWork> rows;
    std::map<std::string, int> withoutResult;
    const auto days = static_cast<size_t>(period.DayCount());
    for (const RankCheck *c : checks) {
        const std::optional<int> day = period.DayOf(c->startedMs);
        // Skips checks outside the period and, when a market is asked for, checks of other
        // markets; an empty market keeps both.
        if (!day || (!market.empty() && c->market != market))
            continue;
        // try_emplace stores rows.size() only for a new key, which is the index the row pushed
        // just below gets.
        const auto [at, added]
            = index.try_emplace({c->market, c->keyword, c->itemAddress}, rows.size());
        if (added) {
            RowWork w;
            w.row.market = c->market;
            w.row.keyword = c->keyword;
            w.row.itemAddress = c->itemAddress;
            w.row.days.resize(days);
            w.checkedOn.resize(days);
            rows.push_back(std::move(w));
        }
        RowWork &w = rows[at->second];
        ReportRow &r = w.row;
        const CheckReading reading = ReadCheck(*c);
        ++counts.checks;
        ++r.checks;
        // An empty item code never clears one seen earlier.
        if (!c->itemCode.empty())
            r.itemCode = c->itemCode;
        r.latestIsResult = reading.isResult;
        // The latest check sets the text whether it had a result or not: its own rank text if any,
        // else the outcome's name.
        r.latestText = c->rankText.empty() ? reading.name : c->rankText;
        w.checkedOn[static_cast<size_t>(*day)] = true;
        // A check without a result still counts and marks its day as checked, but it leaves the
        // standings untouched.
        if (!reading.isResult) {
            ++counts.checksWithoutResult;
            ++withoutResult[reading.name];
            continue;
        }
        const Standing s = StandingOf(*c, reading.found);
        if (!r.first)
            r.first = s;
        r.latest = s;
        // Rank() puts not found just past the last searched place, so a not-found standing is
        // worse than any found one at the same depth.
        if (!r.best || s.Rank() < r.best->Rank())
            r.best = s;
        if (!r.worst || s.Rank() > r.worst->Rank())
            r.worst = s;
        r.days[static_cast<size_t>(*day)] = s;
    }
    counts.rows = static_cast<int>(rows.size());
    // Each row lands in exactly one of none, not found or found by its latest result; a page-1 row
    // adds to both pageOne and firstThreePages.
    for (const RowWork &w : rows) {
        const std::optional<Standing> &latest = w.row.latest;
        if (!latest)
            ++counts.withoutResult;
        else if (!latest->Found())
            ++counts.notFound;
        else {
            counts.pageOne += latest->page == 1;
            counts.firstThreePages += latest->page <= 3;
        }
    }
    // The map yields names in byte order, and the stable sort by descending count keeps that order
    // among equal counts.
    counts.withoutResultByName.assign(withoutResult.begin(), withoutResult.end());
    std::stable_sort(counts.withoutResultByName.begin(), counts.withoutResultByName.end(),
        [](const auto &a, const auto &b) { return a.second > b.second; });
    return rows;
}

// A day's score is the mean Score() of the rows with a standing that day (100 and 50 give 75); a
// day with none stays empty rather than 0.
std::vector<std::optional<double>> DayScores(const std::vector<RowWork> &rows, int days)
{
    std::vector<std::optional<double>> scores(static_cast<size_t>(days));
    for (size_t d = 0; d < scores.size(); ++d) {
        double sum = 0;
        int n = 0;
        for (const RowWork &w : rows) {
            if (const auto &s = w.row.days[d]) {
                sum += s->Score();
                ++n;
            }
        }
        if (n > 0)
            scores[d] = sum / n;
    }
    return scores;
}

// Only present values count, in both the sum and n, so empty days do not pull the mean down.
std::optional<double> Mean(const std::vector<std::optional<double>> &values)
{
    double sum = 0;
    int n = 0;
    for (const auto &v : values) {
        if (v) {
            sum += *v;
            ++n;
        }
    }
    return n > 0 ? std::optional<double>(sum / n) : std::nullopt;
}

// A row with a standing falls into exactly one page bucket; a row checked only without a result
// counts as withoutResult; a row not checked that day counts nowhere.
std::vector<DayBuckets> Buckets(const std::vector<RowWork> &rows, int days)
{
    std::vector<DayBuckets> buckets(static_cast<size_t>(days));
    for (const RowWork &w : rows) {
        for (size_t d = 0; d < buckets.size(); ++d) {
            DayBuckets &b = buckets[d];
            if (const auto &s = w.row.days[d]) {
                if (!s->Found())
                    ++b.notFound;
                else if (s->page == 1)
                    ++b.pageOne;
                else if (s->page <= 3)
                    ++b.pagesTwoToThree;
                else
                    ++b.pageFourOn;
            } else if (w.checkedOn[d]) {
                ++b.withoutResult;
            }
        }
    }
    return buckets;
}

// A mark that says whether the shop links back; an unreadable page says neither.
std::optional<bool> LinksBack(const std::string &mark)
{
    // Converted to UTF-8 once, on first call, so that each mark is compared against fixed strings.
    static const std::string yes = GbkToUtf8(kLinkedBack);
    static const std::string no = GbkToUtf8(kNotLinkedBack);
    if (mark == yes)
        return true;
    if (mark == no)
        return false;
    return std::nullopt;
}

// Replays the baseline and then the period's checks, in the order given, for each pair of own shop
// and linked shop. start keeps the first readable state and now the last, and sinceMs is the check
// where now last changed. Yes, no, no is reported as stopped since the second check; yes, no, yes
// is not reported.
std::vector<LinkChange> LinkChanges(
    const std::vector<LinkCheck> &checks, const std::vector<LinkCheck> &baseline)
{
    struct State
    {
        std::optional<bool> start;
        std::optional<bool> now;
        std::int64_t sinceMs = 0;
        std::string name;
    };
    std::map<std::pair<std::string, std::string>, State> states;
    const auto see = [&](const LinkCheck &check) {
        for (const LinkedShop &l : check.linked) {
            const std::optional<bool> back = LinksBack(l.mark);
            if (!back)
                continue;
            State &s = states[{check.shopAddress, l.address}];
            // A later empty name does not clear one seen before.
            if (!l.name.empty())
                s.name = l.name;
            if (!s.start)
                s.start = back;
            if (s.now != back) {
                s.now = back;
                s.sinceMs = check.checkedMs;
            }
        }
    };
    for (const LinkCheck &c : baseline)
        see(c);
    for (const LinkCheck &c : checks)
        see(c);
    std::vector<LinkChange> changes;
    for (const auto &[key, s] : states) {
        if (s.start && s.now && *s.start != *s.now)
            changes.push_back({key.first, key.second, s.name, *s.now, s.sinceMs});
    }
    // Stopped links (false) sort before started ones, each group with the oldest change first.
    std::stable_sort(changes.begin(), changes.end(), [](const LinkChange &a, const LinkChange &b) {
        return std::tie(a.linksBackNow, a.sinceMs) < std::tie(b.linksBackNow, b.sinceMs);
    });
    return changes;
}

// Ties in start time are broken by id, so the order is fixed. The pointers point into checks,
// which must outlive them.
std::vector<const RankCheck *> InTimeOrder(const std::vector<RankCheck> &checks)
{
    std::vector<const RankCheck *> ordered;
    ordered.reserve(checks.size());
    for (const RankCheck &c : checks)
        ordered.push_back(&c);
    std::stable_sort(ordered.begin(), ordered.end(), [](const RankCheck *a, const RankCheck *b) {
        return std::tie(a->startedMs, a->id) < std::tie(b->startedMs, b->id);
    });
    return ordered;
}

} // namespace

// The divisor is at least place, so a place past the searched ones stays above 0. For 100 searched
// places, place 1 gives 100, place 51 gives 50 and place 100 gives 1.
double Standing::Score() const
{
    if (place <= 0)
        return 0;
    const int places = std::max(searched, place);
    return 100.0 * (1.0 - static_cast<double>(place - 1) / places);
}

// Positive when the rank number shrank, that is, the row moved up: rank 30 to rank 12 gives 18. It
// is 0 when neither end was found; when only one was, Rank() gives searched + 1 for the other.
int ReportRow::Rise() const
{
    if (!first || !latest || (!first->Found() && !latest->Found()))
        return 0;
    return first->Rank() - latest->Rank();
}

Report ComputeReport(const ReportRequest &request, const std::vector<RankCheck> &rankChecks,
    const std::vector<LinkCheck> &linkChecks, const std::vector<LinkCheck> &baseline)
{
    Report report;
    report.request = request;
    const ReportPeriod &period = request.period;
    const std::vector<const RankCheck *> ordered = InTimeOrder(rankChecks);

    // One ordered list serves both periods, because RowsOf drops the checks outside each period.
    const ReportPeriod before = period.Before();
    const std::vector<RowWork> earlier = RowsOf(before, request.market, ordered, report.before);
    report.before.score = Mean(DayScores(earlier, before.DayCount()));

    std::vector<RowWork> rows = RowsOf(period, request.market, ordered, report.counts);
    report.dayScores = DayScores(rows, period.DayCount());
    report.counts.score = Mean(report.dayScores);
    report.dayBuckets = Buckets(rows, period.DayCount());
    // Sorted only after the scores and buckets are taken; risers and fallers then index these
    // sorted rows.
    std::sort(rows.begin(), rows.end(), [](const RowWork &a, const RowWork &b) {
        return std::tie(a.row.market, a.row.keyword, a.row.itemAddress)
            < std::tie(b.row.market, b.row.keyword, b.row.itemAddress);
    });
    report.rows.reserve(rows.size());
    for (RowWork &w : rows)
        report.rows.push_back(std::move(w.row));

    for (size_t i = 0; i < report.rows.size(); ++i) {
        const int rise = report.rows[i].Rise();
        if (rise > 0)
            report.risers.push_back(i);
        else if (rise < 0)
            report.fallers.push_back(i);
    }
    const auto byRise = [&](bool up) {
        return [&report, up](size_t a, size_t b) {
            const int ra = report.rows[a].Rise();
            const int rb = report.rows[b].Rise();
            return up ? ra > rb : ra < rb;
        };
    };
    // The stable sort keeps market, keyword and item order among equal rises before the lists are
    // cut to kMostMovers.
    std::stable_sort(report.risers.begin(), report.risers.end(), byRise(true));
    std::stable_sort(report.fallers.begin(), report.fallers.end(), byRise(false));
    if (report.risers.size() > kMostMovers)
        report.risers.resize(kMostMovers);
    if (report.fallers.size() > kMostMovers)
        report.fallers.resize(kMostMovers);

    // Only link checks inside the period are counted; the baseline is not.
    for (const LinkCheck &c : linkChecks)
        report.linkChecks += period.DayOf(c.checkedMs).has_value();
    report.linkChanges = LinkChanges(linkChecks, baseline);
    return report;
}

Expected<Report> BuildReport(HistoryDb &db, const ReportRequest &request)
{
    const ReportPeriod &period = request.period;
    RankFilter rankFilter;
    rankFilter.market = request.market;
    // Rank checks are read from the start of the period before, so that the comparison counts can
    // be made.
    rankFilter.sinceMs = period.Before().BeginMs();
    rankFilter.untilMs = period.EndMs();
    Expected<std::vector<RankCheck>> ranks = db.RankChecks(rankFilter);
    if (!ranks)
        return ranks.Status();
    LinkFilter linkFilter;
    linkFilter.sinceMs = period.BeginMs();
    linkFilter.untilMs = period.EndMs();
    Expected<std::vector<LinkCheck>> links = db.LinkChecks(linkFilter);
    if (!links)
        return links.Status();
    std::vector<LinkCheck> baseline;
    std::set<std::string> shops;
    for (const LinkCheck &c : *links) {
        // Each shop's baseline is read once, however many checks it has in the period; any failed
        // read returns its status at once.
        if (!shops.insert(c.shopAddress).second)
            continue;
        Expected<std::optional<LinkCheck>> previous
            = db.PreviousLinkCheck(c.shopAddress, period.BeginMs());
        if (!previous)
            return previous.Status();
        if (*previous)
            baseline.push_back(std::move(**previous));
    }
    return ComputeReport(request, *ranks, *links, baseline);
}

} // namespace tallyra
