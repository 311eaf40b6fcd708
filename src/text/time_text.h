#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tallyra {

// The time now, in milliseconds since 1970-01-01 00:00 UTC.
std::int64_t NowMs();

// For files and programs: local time with its offset from UTC, ISO 8601
// ("2026-12-14T07:30:00+08:00"; "Z" where local time is UTC).
std::string IsoLocalTime(std::int64_t ms);

// For a person: local time to the second ("2026-12-14 07:30:00").
std::string LocalTimeText(std::int64_t ms);
// The same to the minute ("2026-12-14 07:30").
std::string LocalMinuteText(std::int64_t ms);

// The first millisecond of a local calendar day (its midnight, or the first moment after a
// clock change that skips it); nullopt for a day that does not exist.
std::optional<std::int64_t> LocalDayStartMs(int year, unsigned month, unsigned day);

} // namespace tallyra
