#include "store/watch_list_file.h"

#include <cstring>
#include <string_view>

namespace tallyra {
namespace {

// Calls `piece` for each piece of `text` cut at `separator`: a separator counts only
// where a character starts (a byte >= 0x80 followed by a non-zero byte is one
// character); no pieces for an empty text; a non-empty rest after the last cut is
// the last piece.
template <typename PieceFn>
void ForEachPiece(std::string_view text, std::string_view separator, PieceFn piece)
{
    if (text.empty())
        return;
    if (separator.empty()) {
        piece(text);
        return;
    }
    const size_t size = text.size();
    const size_t length = separator.size();
    const char first = separator[0];
    size_t cut = 0;
    size_t at = 0;
    while (size - at >= length) {
        if (text[at] == first && std::memcmp(text.data() + at, separator.data(), length) == 0) {
            piece(text.substr(cut, at - cut));
            at += length;
            cut = at;
            continue;
        }
        const bool twoBytes
            = static_cast<unsigned char>(text[at]) >= 0x80 && at + 1 < size && text[at + 1] != '\0';
        at += twoBytes ? 2 : 1;
    }
    if (cut < size)
        piece(text.substr(cut));
}

} // namespace

Bytes FormatWatchList(const std::vector<WatchRow> &rows)
{
    const std::string_view separator(kWatchListSeparator);
    size_t total = 0;
    for (const WatchRow &row : rows) {
        for (const Text &cell : row)
            total += cell.size();
        total += kWatchListColumns * separator.size() + 2;
    }

    Bytes out;
    out.reserve(total);
    for (const WatchRow &row : rows) {
        // The list always has its six columns; a short row has empty cells.
        for (size_t column = 0; column < static_cast<size_t>(kWatchListColumns); ++column) {
            if (column < row.size())
                out += row[column];
            out += separator;
        }
        out += kLineBreak;
    }
    return out;
}

std::vector<WatchRow> ParseWatchList(const Bytes &fileBytes)
{
    std::string_view text(fileBytes);
    text = text.substr(0, text.find('\0'));

    std::vector<WatchRow> rows;
    ForEachPiece(text, kLineBreak, [&rows](std::string_view line) {
        WatchRow row;
        row.reserve(kWatchListColumns);
        ForEachPiece(line, kWatchListSeparator, [&row](std::string_view cell) {
            if (row.size() < static_cast<size_t>(kWatchListColumns))
                row.emplace_back(cell);
        });
        row.resize(kWatchListColumns);
        rows.push_back(std::move(row));
    });
    return rows;
}

std::vector<Text> SplitWatchText(const Text &text, const Text &separator)
{
    std::vector<Text> pieces;
    ForEachPiece(
        text, separator, [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
    return pieces;
}

} // namespace tallyra
