#include "cli/output/history_table.h"

namespace tallyra::cli {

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

} // namespace tallyra::cli
