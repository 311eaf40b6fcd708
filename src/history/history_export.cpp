/*
 * Turns checks read from the history into export text: rank and link checks as UTF-8 CSV with CRLF
 * line ends, or as one JSON object per line. Every check is written in a fixed field order, with
 * texts passed through CsvField or JsonString and times through IsoLocalTime. Page, position and
 * absolute place are filled only for a found check and are otherwise left blank in CSV or null in
 * JSON. AbsolutePosition derives the place over all pages from the marketplace's page size.
 */
#include "history/history_export.h"

#include "store/text_formats.h"
#include "text/time_text.h"

namespace tallyra {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// An absent value becomes an empty CSV cell rather than a 0 that would read as a real page or
// place.
std::string Number(std::int64_t value, bool present)
{
    return present ? std::to_string(value) : std::string();
}

} // namespace

std::int64_t AbsolutePosition(const RankCheck &check)
{
    // A page size of 0 means the marketplace's pages are not of a fixed size, so no place over all
    // pages can be counted.
    const int perPage = ResultsPerPage(check.market);
    // Gives 0 for any check that is not found, for an unknown page size, and for a page or
    // position below 1; the exporters treat 0 as absent.
    if (check.outcome != RankOutcome::Found || perPage == 0 || check.page < 1 || check.position < 1)
        return 0;
    // Example: with 40 results per page, page 3 and position 5 give (3 - 1) * 40 + 5 = 85.
    return (std::int64_t {check.page} - 1) * perPage + check.position;
}

std::string RankChecksCsv(const std::vector<RankCheck> &checks, bool byteOrderMark)
{
    // The mark goes before the header line only, once for the whole text.
    std::string out = byteOrderMark ? kByteOrderMark : "";
    out += "started,ended,market,keyword,item_address,item_code,sort,pages,outcome,page,position,"
           "absolute_position,rank_text,front_end,cause\r\n";
    for (const RankCheck &c : checks) {
        const bool found = c.outcome == RankOutcome::Found;
        const std::int64_t absolute = AbsolutePosition(c);
        // Page and position are blank unless the check was found, even when the stored numbers are
        // not zero.
        out += IsoLocalTime(c.startedMs) + "," + IsoLocalTime(c.endedMs) + "," + CsvField(c.market)
            + "," + CsvField(c.keyword) + "," + CsvField(c.itemAddress) + "," + CsvField(c.itemCode)
            + "," + CsvField(c.sort) + "," + std::to_string(c.pages) + ","
            + TraitsOf(c.outcome).word + "," + Number(c.page, found) + ","
            + Number(c.position, found) + "," + Number(absolute, absolute > 0) + ","
            + CsvField(c.rankText) + "," + CsvField(c.frontEnd) + "," + CsvField(c.cause) + "\r\n";
    }
    return out;
}

std::string RankChecksJson(const std::vector<RankCheck> &checks)
{
    std::string out;
    for (const RankCheck &c : checks) {
        const bool found = c.outcome == RankOutcome::Found;
        const std::int64_t absolute = AbsolutePosition(c);
        // Unlike the CSV, the JSON carries the check's id and page_kept. An empty cause is written
        // as null, not as "".
        out += "{\"id\":" + std::to_string(c.id)
            + ",\"started\":" + JsonString(IsoLocalTime(c.startedMs)) + ",\"ended\":"
            + JsonString(IsoLocalTime(c.endedMs)) + ",\"market\":" + JsonString(c.market)
            + ",\"keyword\":" + JsonString(c.keyword) + ",\"item_address\":"
            + JsonString(c.itemAddress) + ",\"item_code\":" + JsonString(c.itemCode)
            + ",\"sort\":" + JsonString(c.sort) + ",\"pages\":" + std::to_string(c.pages)
            + ",\"outcome\":" + JsonString(TraitsOf(c.outcome).word)
            + ",\"page\":" + (found ? std::to_string(c.page) : "null")
            + ",\"position\":" + (found ? std::to_string(c.position) : "null")
            + ",\"absolute_position\":" + (absolute > 0 ? std::to_string(absolute) : "null")
            + ",\"rank_text\":" + JsonString(c.rankText)
            + ",\"front_end\":" + JsonString(c.frontEnd)
            + ",\"cause\":" + (c.cause.empty() ? std::string("null") : JsonString(c.cause))
            + ",\"page_kept\":" + (c.pageKept ? "true" : "false") + "}\n";
    }
    return out;
}

std::string LinkChecksCsv(const std::vector<LinkCheck> &checks, bool byteOrderMark)
{
    std::string out = byteOrderMark ? kByteOrderMark : "";
    out += "checked,shop_address,linked_address,linked_name,mark,front_end\r\n";
    for (const LinkCheck &c : checks) {
        const std::string head = IsoLocalTime(c.checkedMs) + "," + CsvField(c.shopAddress) + ",";
        // A check that found no linked shops still gets one line with its three linked columns
        // empty, so the check itself appears in the export.
        if (c.linked.empty())
            out += head + ",,," + CsvField(c.frontEnd) + "\r\n";
        // Otherwise there is one line per linked shop, each repeating the check's time, shop and
        // front end.
        for (const LinkedShop &l : c.linked)
            out += head + CsvField(l.address) + "," + CsvField(l.name) + "," + CsvField(l.mark)
                + "," + CsvField(c.frontEnd) + "\r\n";
    }
    return out;
}

std::string LinkChecksJson(const std::vector<LinkCheck> &checks)
{
    std::string out;
    for (const LinkCheck &c : checks) {
        out += "{\"checked\":" + JsonString(IsoLocalTime(c.checkedMs))
            + ",\"shop_address\":" + JsonString(c.shopAddress)
            + ",\"front_end\":" + JsonString(c.frontEnd) + ",\"linked\":[";
        // A comma goes before every linked shop except the first, which keeps the array valid
        // JSON.
        for (size_t i = 0; i < c.linked.size(); ++i) {
            const LinkedShop &l = c.linked[i];
            out += std::string(i ? "," : "") + "{\"address\":" + JsonString(l.address)
                + ",\"name\":" + JsonString(l.name) + ",\"mark\":" + JsonString(l.mark) + "}";
        }
        out += "]}\n";
    }
    return out;
}

} // namespace tallyra
