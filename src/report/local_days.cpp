/*
 * Converts between calendar dates, date text and millisecond timestamps in the machine's local
 * zone. Date arithmetic uses std::chrono civil days, and the C time functions handle the zone.
 * ReportPeriod stores the local start of each day plus the start of the day after the last, so day
 * boundaries follow clock changes. DayOf maps a moment back to a day index, and LastDays and
 * Before derive periods from dates.
 */
#include "report/local_days.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace tallyra {

namespace {

std::chrono::sys_days SysDays(const LocalDate &date)
{
    return std::chrono::sys_days(std::chrono::year_month_day {std::chrono::year {date.year},
        std::chrono::month {static_cast<unsigned>(date.month)},
        std::chrono::day {static_cast<unsigned>(date.day)}});
}

LocalDate FromSysDays(std::chrono::sys_days days)
{
    const std::chrono::year_month_day ymd(days);
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
        static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

std::tm LocalTm(std::int64_t ms)
{
    // Rounds down rather than toward zero: -1500 ms gives -1 - 1 = -2 s, the second that contains
    // it.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm tm {};
    localtime_r(&seconds, &tm);
    return tm;
}

} // namespace

std::optional<LocalDate> ParseLocalDate(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    int parts[3] = {0, 0, 0};
    const size_t starts[3] = {0, 5, 8};
    const size_t lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (size_t i = starts[p]; i < starts[p] + lengths[p]; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            parts[p] = parts[p] * 10 + (text[i] - '0');
        }
    }
    const std::chrono::year_month_day ymd {std::chrono::year {parts[0]},
        std::chrono::month {static_cast<unsigned>(parts[1])},
        std::chrono::day {static_cast<unsigned>(parts[2])}};
    if (!ymd.ok())
        return std::nullopt;
    return LocalDate {parts[0], parts[1], parts[2]};
}

std::string DateText(const LocalDate &date)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
    return buffer;
}

LocalDate LocalDateOf(std::int64_t ms)
{
    const std::tm tm = LocalTm(ms);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

LocalDate DaysAfter(const LocalDate &date, int days)
{
    return FromSysDays(SysDays(date) + std::chrono::days {days});
}

int DaysBetween(const LocalDate &from, const LocalDate &to)
{
    return static_cast<int>((SysDays(to) - SysDays(from)).count());
}

std::int64_t LocalDayStartMs(const LocalDate &date)
{
    std::tm tm {};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    // A negative tm_isdst lets mktime decide whether daylight saving is in effect on that date.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

ReportPeriod::ReportPeriod(const LocalDate &first, int days)
    : m_first(first)
{
    // A count below 1 becomes 1, so m_starts always holds at least two entries and front() and
    // back() are valid; the extra start is the exclusive end.
    days = std::max(days, 1);
    m_starts.reserve(static_cast<size_t>(days) + 1);
    for (int d = 0; d <= days; ++d)
        m_starts.push_back(LocalDayStartMs(DaysAfter(first, d)));
}

ReportPeriod ReportPeriod::LastDays(int days, std::int64_t nowMs)
{
    // The first day lies 1 - days days from today: for days = 7 it is six days back, so the period
    // ends with today.
    return ReportPeriod(DaysAfter(LocalDateOf(nowMs), 1 - std::max(days, 1)), days);
}

std::optional<int> ReportPeriod::DayOf(std::int64_t ms) const
{
    if (ms < BeginMs() || ms >= EndMs())
        return std::nullopt;
    // upper_bound finds the first start after ms, and the day is the one before it; with starts
    // s0, s1, s2 and ms == s1 it lands on s2, giving day 1.
    const auto next = std::upper_bound(m_starts.begin(), m_starts.end(), ms);
    return static_cast<int>(next - m_starts.begin()) - 1;
}

ReportPeriod ReportPeriod::Before() const
{
    return ReportPeriod(DaysAfter(m_first, -DayCount()), DayCount());
}

} // namespace tallyra
