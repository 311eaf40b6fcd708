/*
 * Renders stored checks as terminal text, one line per check, with each piece of fixed text given
 * in an English and a Chinese form through Said. RankChecksTable writes a rank check's start time,
 * market, keyword, item address, outcome, cause, place, page count, sort and front end.
 * LinkChecksTable writes a shop's line, followed by one indented line for each of its linked
 * shops.
 */
#include "cli/output/history_table.h"

#include "cli/cli_locale.h"
#include "ranking/outcome.h"
#include "ranking/page_reading.h"
#include "text/time_text.h"

namespace tallyra::cli {

namespace {

// The outcome table's word, or its Chinese name.
std::string OutcomeWords(RankOutcome outcome)
{
    return Said(TraitsOf(outcome).word, TraitsOf(outcome).name);
}

// "cli" and "window" as the history keeps them.
std::string FrontEndWords(const std::string &frontEnd)
{
    // Any other stored value is printed as it is.
    if (frontEnd == "cli")
        return Said("command line", "命令行");
    if (frontEnd == "window")
        return Said("window", "窗口");
    return frontEnd;
}

} // namespace

std::string RankChecksTable(const std::vector<RankCheck> &checks)
{
    std::string out;
    for (const RankCheck &c : checks) {
        const bool found = c.outcome == RankOutcome::Found;
        // The place is added only for a found item: page 2, position 5 reads "  page 2 #5" or "  第
        // 2 页第 5 个". A cause, when present, goes in brackets after the outcome, and a kept page
        // adds the check's id.
        out += LocalTimeText(c.startedMs) + "  " + c.market + "  " + c.keyword + "  "
            + c.itemAddress + "  " + OutcomeWords(c.outcome)
            + (c.cause.empty() ? std::string()
                               : Said(" (", "（")
                        + Said(CauseForPeople(c.cause, false), CauseForPeople(c.cause, true))
                        + Said(")", "）"))
            + (found ? Said("  page ", "  第 ") + std::to_string(c.page) + Said(" #", " 页第 ")
                        + std::to_string(c.position) + Said("", " 个")
                     : std::string())
            + "  " + c.rankText + Said("  (", "  （") + std::to_string(c.pages)
            + Said(" pages, ", " 页，") + c.sort + Said(", ", "，") + FrontEndWords(c.frontEnd)
            + (c.pageKept ? Said(", page kept: #", "，结果页：#") + std::to_string(c.id)
                          : std::string())
            + Said(")\n", "）\n");
    }
    return out;
}

std::string LinkChecksTable(const std::vector<LinkCheck> &checks)
{
    std::string out;
    for (const LinkCheck &c : checks) {
        out += LocalTimeText(c.checkedMs) + "  " + c.shopAddress + Said("  (", "  （")
            + std::to_string(c.linked.size()) + Said(" linked shops, ", " 个链接店铺，")
            + FrontEndWords(c.frontEnd) + Said(")\n", "）\n");
        for (const LinkedShop &l : c.linked)
            out += "    " + l.address + "  " + l.name + "  " + l.mark + "\n";
    }
    return out;
}

} // namespace tallyra::cli
