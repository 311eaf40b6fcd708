#pragma once

#include "ranking/kept_page.h"
#include "ranking/outcome.h"
#include "text/text.h"

#include <cstdint>
#include <vector>

namespace tallyra {

// The item ids of one searched page, in their order on it (place = index + 1).
struct ListedPage
{
    int page = 0;
    std::vector<Text> ids;
};

// A ranking row whose result is final, for keeping its history. Texts are GBK, times
// UTC milliseconds since 1970.
struct RowCheck
{
    int row = 0; // as numbered when the run began
    Text keyword;
    Text itemAddress;
    Text itemCode;
    int pages = 0;
    std::int64_t startedMs = 0;
    std::int64_t endedMs = 0;
    RankOutcome outcome = RankOutcome::NotFound;
    int page = 0;
    int position = 0;
    Text rankText;
    // Why it reached no place (GBK): the first failed page's cause ("refused", "dropped",
    // "time-out", "HTTP status 404", "blocked: ...", "unrecognised"), "item code not taken",
    // "delisted: ..."; empty when found or not found.
    Text cause;
    KeptPage keptPage; // the ranking run fills it; see KeptPage
    // The lists of the pages searched up to the one the item was found on, or of every
    // page that listed items when it was not found; by page number. A page that failed or
    // was skipped has none.
    std::vector<ListedPage> listedPages;
};

// Told of every row a ranking run ends, on the front end's thread. Must return at once.
class RowCheckListener
{
public:
    virtual ~RowCheckListener() = default;
    virtual void RowChecked(const RowCheck &check) = 0;
};

} // namespace tallyra
