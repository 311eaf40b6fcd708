#include "history/history_export.h"

#include <cstdio>

namespace tallyra {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

std::string Csv(const std::string &field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string out = "\"";
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string Json(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Number(int value, bool present)
{
    return present ? std::to_string(value) : std::string();
}

} // namespace

int AbsolutePosition(const RankCheck &check)
{
    const int perPage = ResultsPerPage(check.market);
    if (check.outcome != RankOutcome::Found || perPage == 0)
        return 0;
    return (check.page - 1) * perPage + check.position;
}

std::string RankChecksCsv(const std::vector<RankCheck> &checks, bool byteOrderMark)
{
    std::string out = byteOrderMark ? kByteOrderMark : "";
    out += "started,ended,market,keyword,item_address,item_code,sort,pages,outcome,page,position,"
           "absolute_position,rank_text,front_end\r\n";
    for (const RankCheck &c : checks) {
        const bool found = c.outcome == RankOutcome::Found;
        const int absolute = AbsolutePosition(c);
        out += IsoTime(c.startedMs) + "," + IsoTime(c.endedMs) + "," + Csv(c.market) + ","
            + Csv(c.keyword) + "," + Csv(c.itemAddress) + "," + Csv(c.itemCode) + "," + Csv(c.sort)
            + "," + std::to_string(c.pages) + "," + RankOutcomeName(c.outcome) + ","
            + Number(c.page, found) + "," + Number(c.position, found) + ","
            + Number(absolute, absolute > 0) + "," + Csv(c.rankText) + "," + Csv(c.frontEnd)
            + "\r\n";
    }
    return out;
}

std::string RankChecksJson(const std::vector<RankCheck> &checks)
{
    std::string out;
    for (const RankCheck &c : checks) {
        const bool found = c.outcome == RankOutcome::Found;
        const int absolute = AbsolutePosition(c);
        out += "{\"started\":" + Json(IsoTime(c.startedMs))
            + ",\"ended\":" + Json(IsoTime(c.endedMs)) + ",\"market\":" + Json(c.market)
            + ",\"keyword\":" + Json(c.keyword) + ",\"item_address\":" + Json(c.itemAddress)
            + ",\"item_code\":" + Json(c.itemCode) + ",\"sort\":" + Json(c.sort) + ",\"pages\":"
            + std::to_string(c.pages) + ",\"outcome\":" + Json(RankOutcomeName(c.outcome))
            + ",\"page\":" + (found ? std::to_string(c.page) : "null")
            + ",\"position\":" + (found ? std::to_string(c.position) : "null")
            + ",\"absolute_position\":" + (absolute > 0 ? std::to_string(absolute) : "null")
            + ",\"rank_text\":" + Json(c.rankText) + ",\"front_end\":" + Json(c.frontEnd) + "}\n";
    }
    return out;
}

std::string RankChecksTable(const std::vector<RankCheck> &checks)
{
    std::string out;
    for (const RankCheck &c : checks) {
        const bool found = c.outcome == RankOutcome::Found;
        out += IsoTime(c.startedMs) + "  " + c.market + "  " + c.keyword + "  " + c.itemAddress
            + "  " + RankOutcomeName(c.outcome)
            + (found ? "  page " + std::to_string(c.page) + " #" + std::to_string(c.position)
                     : std::string())
            + "  " + c.rankText + "  (" + std::to_string(c.pages) + " pages, " + c.sort + ", "
            + c.frontEnd + ")\n";
    }
    return out;
}

std::string LinkChecksCsv(const std::vector<LinkCheck> &checks, bool byteOrderMark)
{
    std::string out = byteOrderMark ? kByteOrderMark : "";
    out += "checked,shop_address,linked_address,linked_name,mark,front_end\r\n";
    for (const LinkCheck &c : checks) {
        const std::string head = IsoTime(c.checkedMs) + "," + Csv(c.shopAddress) + ",";
        if (c.linked.empty())
            out += head + ",,," + Csv(c.frontEnd) + "\r\n";
        for (const LinkedShop &l : c.linked)
            out += head + Csv(l.address) + "," + Csv(l.name) + "," + Csv(l.mark) + ","
                + Csv(c.frontEnd) + "\r\n";
    }
    return out;
}

std::string LinkChecksJson(const std::vector<LinkCheck> &checks)
{
    std::string out;
    for (const LinkCheck &c : checks) {
        out += "{\"checked\":" + Json(IsoTime(c.checkedMs)) + ",\"shop_address\":"
            + Json(c.shopAddress) + ",\"front_end\":" + Json(c.frontEnd) + ",\"linked\":[";
        for (size_t i = 0; i < c.linked.size(); ++i) {
            const LinkedShop &l = c.linked[i];
            out += std::string(i ? "," : "") + "{\"address\":" + Json(l.address)
                + ",\"name\":" + Json(l.name) + ",\"mark\":" + Json(l.mark) + "}";
        }
        out += "]}\n";
    }
    return out;
}

std::string LinkChecksTable(const std::vector<LinkCheck> &checks)
{
    std::string out;
    for (const LinkCheck &c : checks) {
        out += IsoTime(c.checkedMs) + "  " + c.shopAddress + "  (" + std::to_string(c.linked.size())
            + " linked shops, " + c.frontEnd + ")\n";
        for (const LinkedShop &l : c.linked)
            out += "    " + l.address + "  " + l.name + "  " + l.mark + "\n";
    }
    return out;
}

} // namespace tallyra
