/*
 * Formats a ranking run's report as an aligned table, as JSON or as CSV. It also formats the line
 * for one checked friend link and the text for a list file's trouble. Rows arrive as GBK WatchRow
 * cells. RowCells turns each row into exactly kWatchListColumns UTF-8 cells before any format uses
 * it. The table measures cells by display width; when the table is wider than maxColumns, it drops
 * address schemes, then narrows columns with FittedWidths and cuts cells to fit.
 */
#include "cli/output/cli_output.h"

#include "cli/cli_locale.h"
#include "cli/output/terminal_text.h"
#include "ranking/rank_texts.h"
#include "ranking/ranking_run.h"
#include "text/gbk.h"

#include <algorithm>
#include <numeric>

namespace tallyra::cli {

namespace {

constexpr int kColumnGap = 2;

int LineWidth(const std::vector<int> &widths)
{
    // The widths plus a gap of 2 between neighbours. Widths 2, 6 and 20 give 28 + 4 = 32.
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
        // The excess is measured again at each step, because earlier steps have already narrowed
        // the line.
        const int excess = LineWidth(widths) - maxColumns;
        if (excess <= 0)
            return widths;
        int &width = widths[static_cast<size_t>(step.column)];
        // The column keeps the larger of its floor (or its width, if already below the floor) and
        // the width that removes the whole excess. For an address of 40 with excess 30: max(16,
        // 10) = 16, and the remaining 6 goes to the keyword step.
        width = std::max(std::min(width, step.floor), width - excess);
    }
    // Only after every step: the widest column loses one at a time until the line fits or every
    // column is down to 1.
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
    const auto columnWidths = [&lines] {
        std::vector<int> widths(static_cast<size_t>(kWatchListColumns), 0);
        for (const auto &line : lines) {
            for (size_t c = 0; c < line.size(); ++c)
                widths[c] = std::max(widths[c], DisplayWidth(line[c]));
        }
        return widths;
    };
    std::vector<int> widths = columnWidths();
    // kWholeTable skips all shortening.
    if (maxColumns != kWholeTable && LineWidth(widths) > maxColumns) {
        // The scheme tells the reader nothing: it goes before anything that does.
        for (size_t l = 1; l < lines.size(); ++l)
            lines[l][ColumnAddress] = std::string(WithoutScheme(lines[l][ColumnAddress]));
        widths = columnWidths();
    }
    if (maxColumns != kWholeTable && LineWidth(widths) > maxColumns) {
        widths = FittedWidths(widths, maxColumns);
        for (auto &line : lines) {
            for (size_t c = 0; c < line.size(); ++c)
                line[c] = c == ColumnAddress ? CutAddress(line[c], widths[c])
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
        // The outcomes list can be shorter than the rows. A row past its end, or with an empty
        // word, gets null for both outcome and cause.
        const bool checked = r < report.outcomes.size() && !report.outcomes[r].word.empty();
        out += ",\"outcome\":"
            + (checked ? JsonString(report.outcomes[r].word) : std::string("null"));
        out += ",\"cause\":"
            + (checked && !report.outcomes[r].cause.empty() ? JsonString(report.outcomes[r].cause)
                                                            : std::string("null"));
        out += "}";
    }
    return out + "]}\n";
}

std::string FormatRankCsv(const RankReport &report, bool header, bool byteOrderMark)
{
    std::string out;
    if (header && byteOrderMark)
        out += kUtf8ByteOrderMark;
    if (header)
        out += "time,market,id,keyword,address,rank,last_rank,rank_before,sort,pages,page,"
               "position,outcome,cause\r\n";
    // The searched page count is capped at kMostPagesPerRow. A count of 0 or less leaves the field
    // empty.
    const int pages = std::min(ParsePageCount(Utf8ToGbk(report.pages)), kMostPagesPerRow);
    const std::string searched = pages > 0 ? std::to_string(pages) : std::string();
    for (size_t r = 0; r < report.rows.size(); ++r) {
        const WatchRow &row = report.rows[r];
        out += CsvField(report.time) + "," + CsvField(report.market);
        for (const std::string &cell : RowCells(row)) {
            out += ',';
            out += CsvField(cell);
        }
        out += "," + CsvField(report.sort) + "," + searched + ",";
        // Page and position come from parsing the rank cell. If there is no rank cell or it does
        // not parse, both fields are empty.
        const std::optional<RankPlace> place
            = row.size() > ColumnRank ? ParseRankText(row[ColumnRank]) : std::nullopt;
        if (place)
            out += std::to_string(place->page) + "," + std::to_string(place->position);
        else
            out += ",";
        // A row without an outcome gets empty outcome and cause fields.
        if (r < report.outcomes.size())
            out += "," + CsvField(report.outcomes[r].word) + ","
                + CsvField(report.outcomes[r].cause);
        else
            out += ",,";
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
    // Any trouble other than ZeroByte gets the byte-order-mark text.
    return trouble == WatchListTrouble::ZeroByte
        ? Said(" holds a zero byte and what follows it cannot be read",
            " 含有零字节，其后的内容无法读取")
        : Said(" starts with a Unicode byte-order mark instead of GBK text",
            " 以 Unicode 字节顺序标记开头，而不是 GBK 文本");
}

} // namespace tallyra::cli
