#include "cli/output/cli_output.h"

#include "cli/cli_locale.h"
#include "ranking/rank_texts.h"
#include "ranking/ranking_run.h"
#include "text/gbk.h"

#include <algorithm>
#include <numeric>

namespace tallyra::cli {

namespace {

// Decodes the character at `i` and moves past it; invalid bytes read as themselves.
char32_t NextCodePoint(std::string_view s, size_t &i)
{
    const auto byte = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + length > s.size())
        length = 1;
    char32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t k = 1; k < length; ++k)
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    i += length;
    return cp;
}

bool Wide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E)
        || (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF)
        || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

constexpr std::string_view kEllipsis = "…";
constexpr int kColumnGap = 2;

// One character of a UTF-8 text: where its bytes are and the columns it takes.
struct Glyph
{
    size_t begin;
    size_t end;
    int width;
};

std::vector<Glyph> Glyphs(std::string_view utf8)
{
    std::vector<Glyph> glyphs;
    for (size_t i = 0; i < utf8.size();) {
        const size_t begin = i;
        const int width = Wide(NextCodePoint(utf8, i)) ? 2 : 1;
        glyphs.push_back({begin, i, width});
    }
    return glyphs;
}

// The text's start up to `width` columns with "…" as its last column.
std::string CutEnd(std::string_view utf8, int width)
{
    if (DisplayWidth(utf8) <= width)
        return std::string(utf8);
    int used = 0;
    size_t end = 0;
    for (const Glyph &g : Glyphs(utf8)) {
        if (used + g.width > width - 1)
            break;
        used += g.width;
        end = g.end;
    }
    return std::string(utf8.substr(0, end)) + std::string(kEllipsis);
}

// The text's start and a longer end around "…", in `width` columns: an address keeps the
// start of its host and, before all, its end, where the item's id is.
std::string CutMiddle(std::string_view utf8, int width)
{
    if (DisplayWidth(utf8) <= width)
        return std::string(utf8);
    if (width < 3)
        return CutEnd(utf8, width);
    const std::vector<Glyph> glyphs = Glyphs(utf8);
    const int room = width - 1;
    const int headRoom = room / 4;
    int used = 0;
    size_t head = 0; // glyphs kept at the start
    while (head < glyphs.size() && used + glyphs[head].width <= headRoom)
        used += glyphs[head++].width;
    size_t tail = glyphs.size(); // first glyph kept at the end
    while (tail > head && used + glyphs[tail - 1].width <= room)
        used += glyphs[--tail].width;
    const size_t headEnd = head == 0 ? 0 : glyphs[head - 1].end;
    const size_t tailBegin = tail == glyphs.size() ? utf8.size() : glyphs[tail].begin;
    return std::string(utf8.substr(0, headEnd)) + std::string(kEllipsis)
        + std::string(utf8.substr(tailBegin));
}

int LineWidth(const std::vector<int> &widths)
{
    return std::accumulate(widths.begin(), widths.end(), 0)
        + kColumnGap * static_cast<int>(widths.size() - 1);
}

// Column widths whose line fits `maxColumns`: the address gives way first, down to room
// for a host and an item id, then the keyword, then both further; the rank columns only
// when nothing else is left to take from.
std::vector<int> FittedWidths(std::vector<int> widths, int maxColumns)
{
    struct Step
    {
        WatchColumn column;
        int floor;
    };
    static constexpr Step steps[]
        = {{ColumnAddress, 16}, {ColumnKeyword, 12}, {ColumnAddress, 8}, {ColumnKeyword, 4}};
    for (const Step &step : steps) {
        const int excess = LineWidth(widths) - maxColumns;
        if (excess <= 0)
            return widths;
        int &width = widths[static_cast<size_t>(step.column)];
        width = std::max(std::min(width, step.floor), width - excess);
    }
    while (LineWidth(widths) > maxColumns) {
        const auto widest = std::ranges::max_element(widths);
        if (*widest <= 1)
            break;
        --*widest;
    }
    return widths;
}

std::vector<std::string> RowCells(const WatchRow &row)
{
    std::vector<std::string> cells;
    for (size_t c = 0; c < static_cast<size_t>(kWatchListColumns); ++c)
        cells.push_back(GbkToUtf8(c < row.size() ? row[c] : Text()));
    return cells;
}

} // namespace

int DisplayWidth(std::string_view utf8)
{
    int width = 0;
    for (size_t i = 0; i < utf8.size();)
        width += Wide(NextCodePoint(utf8, i)) ? 2 : 1;
    return width;
}

std::string OneLine(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
            continue; // the LF that follows gives the space
        if (c == '\t' || c == '\r' || c == '\n')
            out += ' ';
        else if (c >= 0x20 && c != 0x7F)
            out += static_cast<char>(c);
    }
    return out;
}

std::string FormatRankTable(const RankReport &report, int maxColumns)
{
    std::vector<std::vector<std::string>> lines {
        {"id", "关键字", "网址", "排名", "上次排名", "上上次排名"}};
    for (const WatchRow &row : report.rows) {
        std::vector<std::string> cells = RowCells(row);
        for (std::string &cell : cells)
            cell = OneLine(cell);
        lines.push_back(std::move(cells));
    }
    std::vector<int> widths(static_cast<size_t>(kWatchListColumns), 0);
    for (const auto &line : lines) {
        for (size_t c = 0; c < line.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(line[c]));
    }
    if (maxColumns != kWholeTable && LineWidth(widths) > maxColumns) {
        widths = FittedWidths(widths, maxColumns);
        for (auto &line : lines) {
            for (size_t c = 0; c < line.size(); ++c)
                line[c] = c == ColumnAddress ? CutMiddle(line[c], widths[c])
                                             : CutEnd(line[c], widths[c]);
        }
    }
    std::string out;
    for (const auto &line : lines) {
        std::string text;
        for (size_t c = 0; c < line.size(); ++c) {
            text += line[c];
            if (c + 1 < line.size())
                text.append(static_cast<size_t>(widths[c] - DisplayWidth(line[c]) + 2), ' ');
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out += text + "\n";
    }
    return out;
}

std::string FormatRankJson(const RankReport &report)
{
    static const char *const keys[]
        = {"id", "keyword", "address", "rank", "lastRank", "rankBefore"};
    std::string out = "{\"market\":" + JsonString(report.market)
        + ",\"time\":" + JsonString(report.time) + ",\"pages\":" + JsonString(report.pages)
        + ",\"sort\":" + JsonString(report.sort) + ",\"rows\":[";
    for (size_t r = 0; r < report.rows.size(); ++r) {
        const std::vector<std::string> cells = RowCells(report.rows[r]);
        out += r == 0 ? "\n{" : ",\n{";
        for (size_t c = 0; c < cells.size(); ++c) {
            out += c == 0 ? "\"" : ",\"";
            out += keys[c];
            out += "\":";
            out += JsonString(cells[c]);
        }
        out += "}";
    }
    return out + "]}\n";
}

std::string FormatRankCsv(const RankReport &report, bool header)
{
    std::string out;
    if (header)
        out += "time,market,id,keyword,address,rank,last_rank,rank_before,sort,pages,page,"
               "position\r\n";
    const int pages = std::min(ParsePageCount(Utf8ToGbk(report.pages)), kMostPagesPerRow);
    const std::string searched = pages > 0 ? std::to_string(pages) : std::string();
    for (const WatchRow &row : report.rows) {
        out += CsvField(report.time) + "," + CsvField(report.market);
        for (const std::string &cell : RowCells(row)) {
            out += ',';
            out += CsvField(cell);
        }
        out += "," + CsvField(report.sort) + "," + searched + ",";
        const std::optional<RankPlace> place
            = row.size() > ColumnRank ? ParseRankText(row[ColumnRank]) : std::nullopt;
        if (place)
            out += std::to_string(place->page) + "," + std::to_string(place->position);
        else
            out += ",";
        out += "\r\n";
    }
    return out;
}

std::string FormatLinkLine(int id, const Text &address, const Text &name, const Text &mark)
{
    return std::to_string(id) + "\t" + OneLine(GbkToUtf8(address)) + "\t" + OneLine(GbkToUtf8(name))
        + "\t" + GbkToUtf8(mark) + "\n";
}

std::string TroubleText(WatchListTrouble trouble)
{
    return trouble == WatchListTrouble::ZeroByte
        ? Said(" holds a zero byte and what follows it cannot be read",
            " 含有零字节，其后的内容无法读取")
        : Said(" starts with a Unicode byte-order mark instead of GBK text",
            " 以 Unicode 字节顺序标记开头，而不是 GBK 文本");
}

} // namespace tallyra::cli
