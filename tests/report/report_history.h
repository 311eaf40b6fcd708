/*
 * Builds history RankCheck records for report tests from a market, keyword, local day, hour and
 * outcome, and fills every other field with fixed values so each test states only what it varies.
 */
#pragma once

#include "history/history_db.h"
#include "report/local_days.h"

#include <string>

namespace tallyra::test {

// A ranking check as the history keeps it, `hour` hours into a local day.
inline RankCheck ReportCheck(const std::string &market, const std::string &keyword,
    const LocalDate &day, double hour, RankOutcome outcome, int page = 0, int position = 0)
{
    RankCheck c;
    c.market = market;
    c.keyword = keyword;
    c.itemAddress = "http://127.0.0.1:9/item.htm?id=" + keyword;
    c.itemCode = "id-" + keyword;
    c.sort = "默认";
    c.pages = 10;
    // Fractional hours count: an hour of 9.5 starts the check 34,200,000 ms after the day's local
    // start, and each check lasts 2 s.
    c.startedMs = LocalDayStartMs(day) + static_cast<std::int64_t>(hour * 3600000);
    c.endedMs = c.startedMs + 2000;
    c.outcome = outcome;
    c.page = page;
    c.position = position;
    // A Found check shows its page and position in the text; other outcomes use their traits'
    // fixed cell text when they have one, else the fallback text.
    if (outcome == RankOutcome::Found)
        c.rankText = std::to_string(page) + "页第" + std::to_string(position) + "个";
    else if (const char *fixed = TraitsOf(outcome).cellText)
        c.rankText = fixed;
    else
        c.rankText = "不在10页内";
    c.frontEnd = "cli";
    return c;
}

} // namespace tallyra::test
