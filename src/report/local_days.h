#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra {

// A calendar day in the machine's time zone: what a shop owner means by "Monday".
struct LocalDate
{
    int year = 1970;
    int month = 1;
    int day = 1;
    auto operator<=>(const LocalDate &) const = default;
};

// "YYYY-MM-DD", a day that exists.
std::optional<LocalDate> ParseLocalDate(std::string_view text);
std::string DateText(const LocalDate &date); // "2026-03-08"
LocalDate LocalDateOf(std::int64_t ms);
LocalDate DaysAfter(const LocalDate &date, int days); // negative: before
// How many days from `from` to `to`; negative when `to` is earlier.
int DaysBetween(const LocalDate &from, const LocalDate &to);
// The first moment of the day, UTC milliseconds; a day whose midnight a clock change skips
// starts at the first moment it has.
std::int64_t LocalDayStartMs(const LocalDate &date);
// Whole local days, the first to the last, each day with its own start (days around a
// clock change are 23 or 25 hours long).
class ReportPeriod
{
public:
    ReportPeriod(const LocalDate &first, int days);
    // The `days` days that end with the day of `nowMs`.
    static ReportPeriod LastDays(int days, std::int64_t nowMs);

    int DayCount() const { return static_cast<int>(m_starts.size()) - 1; }
    const LocalDate &FirstDate() const { return m_first; }
    LocalDate LastDate() const { return DateOf(DayCount() - 1); }
    LocalDate DateOf(int day) const { return DaysAfter(m_first, day); }
    std::int64_t BeginMs() const { return m_starts.front(); }
    std::int64_t EndMs() const { return m_starts.back(); } // exclusive
    // The day a moment falls on, counted from 0; nothing outside the period.
    std::optional<int> DayOf(std::int64_t ms) const;
    // As many days, ending the day before this period begins.
    ReportPeriod Before() const;

private:
    LocalDate m_first;
    std::vector<std::int64_t> m_starts; // DayCount() + 1 entries
};

} // namespace tallyra
