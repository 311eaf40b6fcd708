#pragma once

#include "cli/output/terminal_text.h"
#include "store/text_formats.h"
#include "store/watch_list_file.h"
#include "text/text.h"

#include <string>
#include <string_view>
#include <vector>

namespace tallyra::cli {

enum class OutputFormat { Table, Json, Csv };

// The results of a ranking run, ready for printing. The rows are GBK, as the file holds them.
struct RankReport
{
    std::string market; // "paipai" or "taobao"
    std::string time; // when the run began: local time with its offset, ISO 8601
    std::string pages; // the page-count text, UTF-8
    std::string sort; // the sort caption, UTF-8
    std::vector<WatchRow> rows;
    // By row, once the row was checked: its outcome's word and its cause (UTF-8, empty when
    // none).
    struct RowOutcome
    {
        std::string word;
        std::string cause;
    };
    std::vector<RowOutcome> outcomes;
};

// The width of the terminal the table is made for, and the width that leaves it whole.
inline constexpr int kTableColumns = 80;
inline constexpr int kWholeTable = 0;

// Aligned columns under the list's own titles (id, 关键字, 网址, 排名, 上次排名, 上上次排名),
// aligned by display width. A table wider than `maxColumns` shows its addresses without
// their scheme, then shortened in the middle with "…" (their host and their end, where the
// item's id is, stay), then its keywords cut at the end, then whatever still does not fit;
// kWholeTable shortens nothing.
std::string FormatRankTable(const RankReport &report, int maxColumns = kTableColumns);

// {"market":..,"time":..,"pages":..,"sort":..,"rows":[{"id":..,"keyword":..,"address":..,
//  "rank":..,"lastRank":..,"rankBefore":..,"outcome":..,"cause":..}, ...]}; outcome and
//  cause null for a row not checked, cause null when there is none.
std::string FormatRankJson(const RankReport &report);

// time,market,id,keyword,address,rank,last_rank,rank_before,sort,pages,page,position,outcome,
// cause;
// CR LF line ends. pages is the count searched; page and position are empty unless the
// item was found. With the header, `byteOrderMark` puts UTF-8's before it.
std::string FormatRankCsv(const RankReport &report, bool header, bool byteOrderMark = false);

// Why a list file is never rewritten, in the user's language: " holds a zero byte and what
// follows it cannot be read" or " starts with a Unicode byte-order mark instead of GBK text".
std::string TroubleText(WatchListTrouble trouble);

// One checked friend link: "id<TAB>address<TAB>name<TAB>mark\n", GBK in, UTF-8 out.
std::string FormatLinkLine(int id, const Text &address, const Text &name, const Text &mark);

} // namespace tallyra::cli
