/*
 * Reads and writes list files: ParseWatchList turns a file's bytes into rows of six cells,
 * converting to GBK first when the file starts with a byte-order mark. FormatWatchList writes rows
 * back, each cell followed by the separator and each row by CR LF. The two local helpers keep a
 * rewrite from changing how the file reads back.
 */
#include "store/watch_list_file.h"

#include "text/gbk.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace tallyra {
namespace {

// True when the text's last character, by the splitting rule, is a lone lead byte.
bool EndsInHalfCharacter(std::string_view text)
{
    size_t at = 0;
    bool half = false;
    // Walks a character at a time, so only the last step decides: "a\xB0" ends in half a
    // character, a two-byte character at the end does not.
    while (at < text.size()) {
        half = IsGbkLeadByte(text[at]) && at + 1 == text.size();
        at += GbkCharWidth(text, at);
    }
    return half;
}

// The first row without the bytes of a byte-order mark at the start of its first cell:
// a file starting with them would be read as UTF-8 or UTF-16 text.
WatchRow WithoutLeadingMark(const WatchRow &row)
{
    WatchRow kept = row;
    // Loops because marks may be stacked; each pass strips one from the shortened cell.
    while (!kept.empty()) {
        std::string_view id(kept[0]);
        if (id.starts_with("\xEF\xBB\xBF"))
            kept[0].erase(0, 3);
        else if (id.starts_with("\xFF\xFE") || id.starts_with("\xFE\xFF"))
            kept[0].erase(0, 2);
        else
            break;
    }
    return kept;
}

} // namespace

WatchListTrouble TroubleOf(const Bytes &fileBytes)
{
    const std::string_view bytes(fileBytes);
    // Marks are checked before zero bytes, so a marked file, whose UTF-16 text would hold zero
    // bytes, reports its mark.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        return WatchListTrouble::Utf16Mark;
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return WatchListTrouble::Utf8Mark;
    if (bytes.find('\0') != std::string_view::npos)
        return WatchListTrouble::ZeroByte;
    return WatchListTrouble::None;
}

Bytes FormatWatchList(const std::vector<WatchRow> &rows)
{
    const std::string_view separator(kWatchListSeparator);
    size_t total = 0;
    for (const WatchRow &row : rows) {
        for (const Text &cell : row)
            total += cell.size();
        // Six separators and CR LF per row; the sum only sizes the reservation.
        total += kWatchListColumns * separator.size() + 2;
    }

    Bytes out;
    out.reserve(total);
    const WatchRow first = rows.empty() ? WatchRow() : WithoutLeadingMark(rows[0]);
    for (size_t r = 0; r < rows.size(); ++r) {
        const WatchRow &row = r == 0 ? first : rows[r];
        // The list always has its six columns; a short row has empty cells.
        for (size_t column = 0; column < static_cast<size_t>(kWatchListColumns); ++column) {
            if (column >= row.size() || !EndsInHalfCharacter(row[column])) {
                if (column < row.size())
                    out += row[column];
                out += separator;
                continue;
            }
            // Only in the last row, with nothing after this cell, may the lone lead byte end the
            // file: {{"1", "\xB0"}} gives "1", the separator, then "\xB0", with no separator or CR
            // LF.
            const bool restEmpty = r + 1 == rows.size()
                && std::all_of(row.begin() + static_cast<std::ptrdiff_t>(column) + 1, row.end(),
                    [](const Text &cell) { return cell.empty(); });
            if (restEmpty) {
                out += row[column];
                return out;
            }
            // Elsewhere the lone byte is dropped so it cannot pair with the separator's first
            // byte.
            out.append(row[column], 0, row[column].size() - 1);
            out += separator;
        }
        out += kLineBreak;
    }
    return out;
}

std::vector<WatchRow> ParseWatchList(const Bytes &fileBytes)
{
    std::optional<Bytes> decoded;
    switch (TroubleOf(fileBytes)) {
    case WatchListTrouble::Utf16Mark:
        // The two mark bytes are skipped, FE first meaning big-endian; the text goes to UTF-8,
        // then GBK.
        decoded
            = Utf8ToGbk(Utf16ToUtf8(std::string_view(fileBytes).substr(2), fileBytes[0] == '\xFE'));
        break;
    case WatchListTrouble::Utf8Mark:
        decoded = Utf8ToGbk(fileBytes.substr(3));
        break;
    default:
        break;
    }
    std::string_view text(decoded ? *decoded : fileBytes);
    text = text.substr(0, text.find('\0'));

    std::vector<WatchRow> rows;
    ForEachTextPiece(text, kLineBreak, [&rows](std::string_view line) {
        WatchRow row;
        row.reserve(kWatchListColumns);
        ForEachTextPiece(line, kWatchListSeparator, [&row](std::string_view cell) {
            if (row.size() < static_cast<size_t>(kWatchListColumns))
                row.emplace_back(cell);
        });
        // Lines with fewer than six pieces get empty cells.
        row.resize(kWatchListColumns);
        rows.push_back(std::move(row));
    });
    return rows;
}

std::vector<Text> SplitWatchText(const Text &text, const Text &separator)
{
    return TextSplit(text, separator);
}

Text NewWatchRowId(size_t rowsBefore)
{
    return std::to_string(rowsBefore);
}

} // namespace tallyra
