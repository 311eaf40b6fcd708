/*
 * Maps a check's outcome, through its traits, to a result with a found flag, or to a display name.
 */
#include "report/check_reading.h"

namespace tallyra {

CheckReading ReadCheck(const RankCheck &check)
{
    const RankOutcomeTraits &traits = TraitsOf(check.outcome);
    if (traits.result)
        return {true, check.outcome == RankOutcome::Found, {}};
    return {false, false, traits.cellText ? traits.cellText : traits.name};
}

} // namespace tallyra
