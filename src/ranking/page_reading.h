#pragma once

#include "config/config.h"
#include "net/fetch_page.h"
#include "ranking/kept_page.h"
#include "ranking/markets.h"
#include "text/text.h"

#include <vector>

namespace tallyra {

// What one fetched result page is, as far as the page alone tells.
struct PageReading
{
    PageKind kind = PageKind::Failed;
    std::vector<Text> ids; // the results it lists, in page order
    // Why it is no result page (GBK): "refused", "dropped", "time-out", "HTTP status 404",
    // "blocked: HTTP status 403", "blocked: redirect to HOST", "blocked: MARKER",
    // "unrecognised"; empty for a result page.
    Text cause;
    // The marker that decided its kind (no results or blocked), if one did.
    Text marker;
    // It lists nothing and carries no marker: past the end when it comes after a page of
    // the same row that listed items, else unrecognised (which it is until the row decides).
    bool bare = false;
    // The connection broke, was refused or timed out: counts towards giving the host up.
    bool unreachable = false;
};

// Reads a result page fetched from `asked`. A page that lists items is a result page
// whatever else it carries; a redirect to another host, 403 and 429 are blocked pages.
PageReading ReadResultPage(const RankingMarket &market, const FetchOutcome &fetched,
    const Text &asked, const Text &pageText);

// The item page fetched from `itemAddress` says the item is gone: 404 or 410, a redirect
// away from the item (another host, or an address without `itemCode`), or a delisted
// marker. The marker found, or the reason, in `why` (GBK).
bool ItemPageSaysDelisted(const FetchOutcome &fetched, const Text &itemAddress,
    const Text &itemCode, const MarketProfile &profile, Text *why = nullptr);

// "refused" and its like as people read them, Chinese or English; `cause` as ReadResultPage
// writes it (UTF-8 or GBK, it is passed through past its first word).
std::string CauseForPeople(const std::string &cause, bool chinese);

} // namespace tallyra
