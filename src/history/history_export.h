#pragma once

#include "history/history_db.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tallyra {

// The checks as UTF-8 CSV (a header line, CRLF line ends); `byteOrderMark` starts it
// with EF BB BF, which spreadsheet programs on Chinese Windows need to read UTF-8.
std::string RankChecksCsv(const std::vector<RankCheck> &checks, bool byteOrderMark);
std::string LinkChecksCsv(const std::vector<LinkCheck> &checks, bool byteOrderMark);
// One JSON object per line.
std::string RankChecksJson(const std::vector<RankCheck> &checks);
std::string LinkChecksJson(const std::vector<LinkCheck> &checks);

// The place counted from the first result, where the page size is known; else 0. Counted
// wide: a damaged or hand-made file may hold any page.
std::int64_t AbsolutePosition(const RankCheck &check);

} // namespace tallyra
