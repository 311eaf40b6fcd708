/*
 * Looks outcomes up in kRankOutcomes by their stored number or word, and fills a label's
 * placeholders with a check's numbers. Each lookup walks the table in order, so an unknown number
 * or word yields nothing rather than a default.
 */
#include "ranking/outcome.h"

#include <initializer_list>
#include <utility>

namespace tallyra {

std::optional<RankOutcome> RankOutcomeOfStored(std::int64_t stored)
{
    for (const RankOutcomeTraits &t : kRankOutcomes) {
        if (t.stored == stored)
            return t.outcome;
    }
    return std::nullopt;
}

std::optional<RankOutcome> RankOutcomeOfWord(std::string_view word)
{
    for (const RankOutcomeTraits &t : kRankOutcomes) {
        if (word == t.word)
            return t.outcome;
    }
    return std::nullopt;
}

std::string OutcomeLabel(RankOutcome outcome, int page, int position, int pages)
{
    std::string label = TraitsOf(outcome).label;
    for (const auto &[name, value] : {std::pair {std::string_view("{page}"), page},
             std::pair {std::string_view("{position}"), position},
             std::pair {std::string_view("{pages}"), pages}}) {
        // Every occurrence is replaced, and the search goes on from where the number was written,
        // e.g. Found with page 2 and position 7 gives "第2页第7位".
        for (size_t at = label.find(name); at != std::string::npos; at = label.find(name, at))
            label.replace(at, name.size(), std::to_string(value));
    }
    return label;
}

} // namespace tallyra
