/*
 * Writes a small rank history into a temporary HistoryDb and checks the report built from it.
 * ReportNumbers opens the database once per suite, stores SmallHistory and builds the all-markets
 * report for three days from kFirstDay. The tests read that shared report, or build a single
 * market's report with Built. ReportDays and ReportRows reuse the fixture with tables of day
 * scores and buckets and of row results. Link changes and period arithmetic are tested without the
 * database.
 */
#include "report/check_reading.h"
#include "report/report_data.h"
#include "report_history.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace tallyra {
namespace {

using test::PrintTo;
using test::ReportCheck;
using test::TempDir;

// China's time, eight hours ahead of UTC: a local day starts at 16:00 UTC the day before.
const bool kChinaTime = [] {
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    // Runs during static initialisation, before any test, so every local day below is computed in
    // this zone.
    return true;
}();

constexpr LocalDate kFirstDay {2026, 3, 2};

LocalDate Day(int d)
{
    // Day(0) to Day(2) are the reported days; Day(-2) falls in the period before and Day(3) after
    // it.
    return DaysAfter(kFirstDay, d);
}

// Three days of five rows (the notes say where each place counts), and one check of the
// period before.
std::vector<RankCheck> SmallHistory()
{
    using O = RankOutcome;
    // Each check gives market, keyword, day, local hour, outcome and, for Found, page and place on
    // the page; the numbers fit 40 places a page, so page 5 place 40 is place 200 and page 2 place
    // 1 is place 41.
    return {
        ReportCheck("taobao", "裙子", Day(-2), 10, O::Found, 1, 1),
        // The day's latest check counts: place 1, not the morning's 200.
        ReportCheck("taobao", "裙子", Day(0), 8, O::Found, 5, 40),
        ReportCheck("taobao", "裙子", Day(0), 20, O::Found, 1, 1),
        ReportCheck("taobao", "裙子", Day(1), 12, O::Found, 2, 1),
        // 07:00 local is the day before in UTC.
        ReportCheck("taobao", "裙子", Day(2), 7, O::Found, 1, 1),
        // Ten past midnight after the last day: outside the period.
        ReportCheck("taobao", "裙子", Day(3), 0.17, O::Found, 10, 40),
        ReportCheck("taobao", "T恤", Day(0), 10, O::NotFound),
        ReportCheck("taobao", "T恤", Day(1), 10, O::Found, 3, 1),
        ReportCheck("taobao", "T恤", Day(2), 10, O::Found, 1, 2),
        ReportCheck("paipai", "围巾", Day(0), 10, O::Found, 1, 5),
        ReportCheck("paipai", "围巾", Day(1), 10, O::Found, 1, 5),
        ReportCheck("paipai", "围巾", Day(2), 10, O::NotFound),
        ReportCheck("taobao", "雨靴", Day(0), 10, O::Found, 4, 1),
        ReportCheck("taobao", "雨靴", Day(1), 10, O::Failed),
        ReportCheck("taobao", "雨靴", Day(2), 10, O::Failed),
        ReportCheck("taobao", "台灯", Day(2), 10, O::ItemCodeNotTaken),
    };
}

class ReportNumbers : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        Expected<std::unique_ptr<HistoryDb>> opened = HistoryDb::Open(s_dir->File("h.db"));
        ASSERT_TRUE(opened) << opened.Why();
        // The database leaves its unique_ptr here and is owned through s_db until
        // TearDownTestSuite deletes it; a failed ASSERT only returns from this function.
        s_db = opened->release();
        const Result added = s_db->AddRankChecks(SmallHistory());
        ASSERT_TRUE(added) << added.Why();
        // The empty market string gives the report over all markets, the one holding the paipai
        // row too.
        s_report = new Report(Built(""));
    }
    static void TearDownTestSuite()
    {
        delete s_report;
        delete s_db;
        delete s_dir;
    }
    static Report Built(const std::string &market)
    {
        ReportRequest request;
        request.market = market;
        request.period = ReportPeriod(kFirstDay, 3);
        Expected<Report> built = BuildReport(*s_db, request);
        EXPECT_TRUE(built) << built.Why();
        // On failure an empty Report comes back, so the calling test fails on its own checks.
        return built ? *built : Report {};
    }
    static const ReportRow &Row(const std::string &keyword)
    {
        for (const ReportRow &r : s_report->rows) {
            if (r.keyword == keyword)
                return r;
        }
        ADD_FAILURE() << "no row " << keyword;
        // A missing keyword records a failure and returns a static empty row, so the test carries
        // on.
        static const ReportRow none;
        return none;
    }

    static TempDir *s_dir;
    static HistoryDb *s_db;
    static Report *s_report;
};

TempDir *ReportNumbers::s_dir = nullptr;
HistoryDb *ReportNumbers::s_db = nullptr;
Report *ReportNumbers::s_report = nullptr;

TEST_F(ReportNumbers, SummaryCountsEachRowByItsLatestResultAgainstThePeriodBefore)
{
    const PeriodCounts &c = s_report->counts;
    EXPECT_EQ(c.rows, 5);
    EXPECT_EQ(c.pageOne, 2); // 裙子, T恤
    // firstThreePages includes page one; 雨靴 counts in neither, since its latest result is place
    // 121 on page 4.
    EXPECT_EQ(c.firstThreePages, 2);
    EXPECT_EQ(c.notFound, 1); // 围巾
    EXPECT_EQ(c.withoutResult, 1); // 台灯
    // Fourteen of the sixteen checks fall inside the period; the three without result are the two
    // Failed and the one ItemCodeNotTaken.
    EXPECT_EQ(c.checks, 14);
    EXPECT_EQ(c.checksWithoutResult, 3);
    // Named as the outcome table names them.
    RankCheck notTaken;
    notTaken.outcome = RankOutcome::ItemCodeNotTaken;
    const std::vector<std::pair<std::string, int>> byName {
        {"检测失败", 2}, {ReadCheck(notTaken).name, 1}};
    EXPECT_EQ(c.withoutResultByName, byName);
    ASSERT_TRUE(c.score);
    // The score is the mean of the three day scores: day 0 sums 269 over four scored rows, giving
    // 67.25, while days 1 and 2 each have three.
    EXPECT_NEAR(*c.score, (67.25 + 269.0 / 3 + 199.75 / 3) / 3, 1e-9);

    const PeriodCounts &b = s_report->before;
    EXPECT_EQ(b.rows, 1);
    EXPECT_EQ(b.pageOne, 1);
    EXPECT_EQ(b.checks, 1);
    ASSERT_TRUE(b.score);
    // The one earlier check, at place 1, scores the period before at 100.
    EXPECT_DOUBLE_EQ(*b.score, 100);
}

TEST_F(ReportNumbers, RisersAndFallersByPlacesMoved)
{
    std::vector<std::string> risers;
    for (const size_t i : s_report->risers)
        risers.push_back(s_report->rows[i].keyword);
    std::vector<std::string> fallers;
    for (const size_t i : s_report->fallers)
        fallers.push_back(s_report->rows[i].keyword);
    // T恤 moved 399 places and 裙子 199, so risers are ordered by places moved, largest first.
    EXPECT_EQ(risers, (std::vector<std::string> {"T恤", "裙子"}));
    EXPECT_EQ(fallers, (std::vector<std::string> {"围巾"}));
}

TEST_F(ReportNumbers, AMarketHasOnlyItsRows)
{
    const Report paipai = Built("paipai");
    ASSERT_EQ(paipai.rows.size(), 1u);
    EXPECT_EQ(paipai.rows[0].keyword, "围巾");
    EXPECT_EQ(paipai.counts.checks, 3);
    EXPECT_EQ(paipai.before.checks, 0);
}

// Buckets are listed as pageOne, pagesTwoToThree, pageFourOn, notFound, withoutResult; on day 0,
// 雨靴 at place 121 scores 100 * (1 - 120 / 400) = 70, and not found scores 0.
struct DayCase
{
    std::string name;
    int day;
    double score;
    DayBuckets buckets;
};

class ReportDays : public ReportNumbers, public ::testing::WithParamInterface<DayCase>
{ };

TEST_P(ReportDays, ScoreAndPlacesOfTheDay)
{
    const DayCase &c = GetParam();
    const auto day = static_cast<size_t>(c.day);
    ASSERT_EQ(s_report->dayScores.size(), 3u);
    ASSERT_TRUE(s_report->dayScores[day]);
    EXPECT_NEAR(*s_report->dayScores[day], c.score, 1e-9);
    const DayBuckets &b = s_report->dayBuckets[day];
    EXPECT_EQ(b.pageOne, c.buckets.pageOne);
    EXPECT_EQ(b.pagesTwoToThree, c.buckets.pagesTwoToThree);
    EXPECT_EQ(b.pageFourOn, c.buckets.pageFourOn);
    EXPECT_EQ(b.notFound, c.buckets.notFound);
    EXPECT_EQ(b.withoutResult, c.buckets.withoutResult);
}

// Scores out of 400 places searched: place p gives 100 * (1 - (p - 1) / 400).
INSTANTIATE_TEST_SUITE_P(Days, ReportDays,
    ::testing::Values(DayCase {"first_day_latest_check_of_the_day", 0, (100 + 0 + 99 + 70) / 4.0,
                          {2, 0, 1, 1, 0}},
        DayCase {"failed_check_left_out_of_the_score", 1, (90 + 80 + 99) / 3.0, {1, 2, 0, 0, 1}},
        DayCase {"morning_check_on_its_local_day", 2, (100 + 99.75 + 0) / 3.0, {2, 0, 0, 1, 2}}),
    [](const auto &info) { return info.param.name; });

struct RowCase
{
    std::string name;
    std::string keyword;
    std::string latest;
    bool latestIsResult;
    std::string best;
    std::string worst;
    int rise;
};

class ReportRows : public ReportNumbers, public ::testing::WithParamInterface<RowCase>
{ };

TEST_P(ReportRows, LatestBestWorstAndRise)
{
    const RowCase &c = GetParam();
    const ReportRow &row = Row(c.keyword);
    EXPECT_EQ(row.latestText, c.latest);
    EXPECT_EQ(row.latestIsResult, c.latestIsResult);
    // A row with no result has no best or worst, compared here as an empty string, as for 台灯.
    EXPECT_EQ(row.best ? row.best->rankText : "", c.best);
    EXPECT_EQ(row.worst ? row.worst->rankText : "", c.worst);
    EXPECT_EQ(row.Rise(), c.rise);
}

// The rises equal the first place in the period minus the latest, with not found counted as place
// 401: T恤 goes from 401 to 2, 围巾 from 5 to 401.
INSTANTIATE_TEST_SUITE_P(Rows, ReportRows,
    ::testing::Values(
        RowCase {"rose_from_place_200", "裙子", "1页第1个", true, "1页第1个", "5页第40个", 199},
        RowCase {"entered_the_pages", "T恤", "1页第2个", true, "1页第2个", "不在10页内", 401 - 2},
        RowCase {"left_the_pages", "围巾", "不在10页内", true, "1页第5个", "不在10页内", 5 - 401},
        RowCase {
            "failed_since_its_one_result", "雨靴", "检测失败", false, "4页第1个", "4页第1个", 0},
        RowCase {"never_a_result", "台灯", "提取宝贝特征码失败", false, "", "", 0}),
    [](const auto &info) { return info.param.name; });

TEST(ReportLinks, ShopsThatStoppedOrStartedLinkingBackSinceBeforeThePeriod)
{
    const auto check = [](int day, std::vector<LinkedShop> linked) {
        LinkCheck c;
        c.shopAddress = "http://127.0.0.1:9/shop/me";
        // Each link check is stamped at 09:00 local on its day.
        c.checkedMs = LocalDayStartMs(Day(day)) + 9 * 3600000;
        c.frontEnd = "cli";
        c.linked = std::move(linked);
        return c;
    };
    const LinkedShop a {"http://127.0.0.1:9/a", "甲店", "√"};
    const LinkedShop b {"http://127.0.0.1:9/b", "乙店", "×"};
    const LinkedShop c {"http://127.0.0.1:9/c", "丙店", "√"};
    const auto marked = [](LinkedShop shop, const char *mark) {
        shop.mark = mark;
        return shop;
    };
    // The baseline from before the period marks 甲店 and 丙店 √ and 乙店 ×, so the later × and √ for the
    // first two are the changes.
    const std::vector<LinkCheck> baseline {check(-5, {a, b, c})};
    // An unreadable page says nothing: 丙店 links back all along.
    const std::vector<LinkCheck> checks {
        check(1, {marked(a, "×"), marked(b, "√"), marked(c, "无法访问")}),
        check(2, {marked(a, "×"), marked(b, "√"), c}),
    };
    ReportRequest request;
    request.period = ReportPeriod(kFirstDay, 3);
    const Report report = ComputeReport(request, {}, checks, baseline);
    EXPECT_EQ(report.linkChecks, 2);
    ASSERT_EQ(report.linkChanges.size(), 2u);
    EXPECT_EQ(report.linkChanges[0].linkedName, "甲店");
    EXPECT_FALSE(report.linkChanges[0].linksBackNow);
    // sinceMs is the first period check that showed the new mark, not the later one.
    EXPECT_EQ(report.linkChanges[0].sinceMs, checks[0].checkedMs);
    EXPECT_EQ(report.linkChanges[1].linkedName, "乙店");
    EXPECT_TRUE(report.linkChanges[1].linksBackNow);
}

TEST(ReportPeriods, DaysAreLocalAndAsLongAsTheClockMakesThem)
{
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // The clocks go forward on 2026-03-29: that day has 23 hours.
    const ReportPeriod spring(LocalDate {2026, 3, 28}, 3);
    EXPECT_EQ(spring.BeginMs(), LocalDayStartMs(LocalDate {2026, 3, 28}));
    // Three days across the shorter day last 71 hours, so a period is not three fixed 24-hour
    // days.
    EXPECT_EQ(spring.EndMs() - spring.BeginMs(), (3 * 24 - 1) * 3600000LL);
    // The last millisecond before the third day's start still belongs to day index 1.
    EXPECT_EQ(spring.DayOf(LocalDayStartMs(LocalDate {2026, 3, 30}) - 1), 1);
    EXPECT_EQ(spring.Before().LastDate(), (LocalDate {2026, 3, 27}));
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    // The zone is set back to CST-8 first because kChinaTime runs only once; LastDays(7, t) ends
    // on t's local day, so it begins six days before kFirstDay.
    EXPECT_EQ(ReportPeriod::LastDays(7, LocalDayStartMs(kFirstDay) + 1).FirstDate(),
        (LocalDate {2026, 2, 24}));
}

} // namespace
} // namespace tallyra
