/*
 * Turns millisecond counts since the Unix epoch into local-time strings, and a calendar date into
 * the count for its local midnight, using the system clock and the process's time zone. Every
 * formatter goes through LocalParts, which splits the count into whole seconds before localtime_r
 * breaks them into fields.
 */
#include "text/time_text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tallyra {

namespace {

std::tm LocalParts(std::int64_t ms)
{
    // Rounds toward minus infinity so times before the epoch land in the right second: -1 ms gives
    // -1 s, not 0, and -1000 ms gives exactly -1 s.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm local {};
    localtime_r(&seconds, &local);
    return local;
}

} // namespace

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string IsoLocalTime(std::int64_t ms)
{
    const std::tm local = LocalParts(ms);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is the zone's offset east of UTC in seconds; an offset of zero is written as "Z".
    const long offset = local.tm_gmtoff;
    if (offset == 0)
        return std::string(text) + "Z";
    // Seconds are dropped and hours kept under 24, so the zone fits in seven bytes: 28800 gives
    // "+08:00", and -12600 gives "-03:30".
    const int minutes = static_cast<int>((offset < 0 ? -offset : offset) / 60 % (24 * 60));
    char zone[8];
    std::snprintf(
        zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return std::string(text) + zone;
}

std::string LocalTimeText(std::int64_t ms)
{
    const std::tm local = LocalParts(ms);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string LocalMinuteText(std::int64_t ms)
{
    const std::tm local = LocalParts(ms);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

std::optional<std::int64_t> LocalDayStartMs(int year, unsigned month, unsigned day)
{
    const std::chrono::year_month_day ymd {
        std::chrono::year {year}, std::chrono::month {month}, std::chrono::day {day}};
    // Rejects dates such as February 30, which mktime would otherwise roll over into March.
    if (!ymd.ok())
        return std::nullopt;
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = static_cast<int>(month) - 1;
    parts.tm_mday = static_cast<int>(day);
    // -1 lets mktime decide whether daylight saving time applies at that day's local midnight.
    parts.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&parts);
    if (seconds == static_cast<std::time_t>(-1))
        return std::nullopt;
    return static_cast<std::int64_t>(seconds) * 1000;
}

} // namespace tallyra
