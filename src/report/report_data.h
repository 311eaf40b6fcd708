#pragma once

#include "history/history_db.h"
#include "report/local_days.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallyra {

// What a report covers: the market ("paipai", "taobao"; empty for both) and the days.
struct ReportRequest
{
    std::string market;
    ReportPeriod period {LocalDate {}, 1};
    std::int64_t madeMs = 0; // when the report is made, for its heading
};

// Where a row stood at one check that gave a result. Texts are UTF-8.
struct Standing
{
    int page = 0; // 0: not in the searched pages
    int place = 0; // counted from the first result of page 1; 0 when not found
    int searched = 0; // result places searched
    std::string rankText;
    std::int64_t atMs = 0;

    bool Found() const { return place > 0; }
    // 100 at place 1, falling evenly to 0 past the last place searched; 0 when not found.
    double Score() const;
    // The place used to compare standings: not found counts as just past the last one.
    int Rank() const { return place > 0 ? place : searched + 1; }
};

// One watched row over the period.
struct ReportRow
{
    std::string market;
    std::string keyword;
    std::string itemAddress;
    std::string itemCode;
    int checks = 0;
    // The latest check, whether it gave a result or not.
    std::string latestText;
    bool latestIsResult = false;
    std::optional<Standing> first; // the first and latest checks that gave a result
    std::optional<Standing> latest;
    std::optional<Standing> best;
    std::optional<Standing> worst;
    // Per day of the period, the standing of the day's latest check that gave a result.
    std::vector<std::optional<Standing>> days;

    // Places risen from the first to the latest standing; negative when it fell.
    int Rise() const;
};

// The counts of one period, for the summary and its change since the period before.
struct PeriodCounts
{
    int rows = 0; // rows with at least one check
    // By each row's latest check that gave a result.
    int pageOne = 0;
    int firstThreePages = 0; // page 1 included
    int notFound = 0;
    int withoutResult = 0; // rows none of whose checks gave a result
    int checks = 0;
    int checksWithoutResult = 0;
    // Checks without a result by their outcome's name, most frequent first.
    std::vector<std::pair<std::string, int>> withoutResultByName;
    // The mean of the day scores; nothing when no day has one.
    std::optional<double> score;
};

// How many rows stood where on one day, by each row's latest check of that day.
struct DayBuckets
{
    int pageOne = 0;
    int pagesTwoToThree = 0;
    int pageFourOn = 0;
    int notFound = 0;
    int withoutResult = 0;
};

// A linked shop whose link back changed between the start and the end of the period.
struct LinkChange
{
    std::string shopAddress; // the user's shop
    std::string linkedAddress;
    std::string linkedName;
    bool linksBackNow = false; // started linking back; false: stopped
    std::int64_t sinceMs = 0; // the check that first saw the new state
};

struct Report
{
    ReportRequest request;
    PeriodCounts counts;
    PeriodCounts before; // the same number of days right before
    std::vector<std::optional<double>> dayScores; // per day; nothing on days without a result
    std::vector<DayBuckets> dayBuckets;
    std::vector<ReportRow> rows; // by market, keyword, item
    std::vector<size_t> risers; // indexes into rows, the biggest rise first
    std::vector<size_t> fallers; // the biggest fall first
    std::vector<LinkChange> linkChanges;
    int linkChecks = 0;
};

// The rows shown as risers and as fallers, at most.
inline constexpr size_t kMostMovers = 5;

// Reads the period and the one before it from the history; why it could not, on failure.
Expected<Report> BuildReport(HistoryDb &db, const ReportRequest &request);

// The same from checks already read: `rankChecks` may hold those of the period before too;
// `baseline` holds each shop's latest link check before the period.
Report ComputeReport(const ReportRequest &request, const std::vector<RankCheck> &rankChecks,
    const std::vector<LinkCheck> &linkChecks, const std::vector<LinkCheck> &baseline);

} // namespace tallyra
