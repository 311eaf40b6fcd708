#pragma once

#include "text/text.h"

#include <vector>

namespace tallyra {

// "≤≌≥" in GBK: every cell of a line is followed by it.
inline constexpr char kWatchListSeparator[] = "\xA1\xDC\xA1\xD5\xA1\xDD";
inline constexpr char kLineBreak[] = "\r\n";
inline constexpr int kWatchListColumns = 6;

enum WatchColumn {
    ColumnId = 0,
    ColumnKeyword,
    ColumnAddress,
    ColumnRank,
    ColumnLastRank,
    ColumnRankBefore
};

using WatchRow = std::vector<Text>;

// The id of a row added to a list of `rowsBefore` rows: that count, as the lists have always
// been numbered; ids repeat once rows were deleted.
Text NewWatchRowId(size_t rowsBefore);

// Every cell followed by the separator, every row by CR LF; no rows gives no bytes.
// Half a character at the end of a cell (a file cut short) would swallow the separator:
// at the very end of the list it is stored as the file's last byte, else dropped. The bytes
// of a byte-order mark at the start of the first cell are dropped: the file would read
// as UTF-8 or UTF-16 text.
Bytes FormatWatchList(const std::vector<WatchRow> &rows);

// Rows as the file holds them, each exactly kWatchListColumns cells: text up to the
// first zero byte, lines at CR LF, cells at the separator, extra pieces dropped. A file
// with a UTF-8 or UTF-16 byte-order mark is turned into GBK first, so its rows show.
std::vector<WatchRow> ParseWatchList(const Bytes &fileBytes);

// Why a list file cannot be rewritten without losing what it holds: a zero byte ends
// what a read takes, and a file with a byte-order mark is not in the list's GBK form.
enum class WatchListTrouble { None, ZeroByte, Utf8Mark, Utf16Mark };
WatchListTrouble TroubleOf(const Bytes &fileBytes);

// Splitting rule of the format: a separator counts only where a character starts.
std::vector<Text> SplitWatchText(const Text &text, const Text &separator);

} // namespace tallyra
