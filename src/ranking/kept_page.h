#pragma once

#include "text/text.h"

namespace tallyra {

// What a fetched result page turned out to be for the row that asked for it.
enum class PageKind {
    Results, // lists at least one item
    NoResults, // carries the marketplace's "no results" marker
    PastTheEnd, // lists nothing, after a page of the same row that listed items
    Unrecognised, // none of the above: a changed layout, an empty or foreign page
    Blocked, // a login wall, a captcha or slider, 403 or 429
    Failed, // no page came back
};

// The page a row's check keeps so that a person can see what was read: the page the item
// was found on; when it was not found, page 1; the first unrecognised or blocked page of the
// row. An empty body keeps nothing.
struct KeptPage
{
    int page = 0;
    Text address;
    PageKind kind = PageKind::Results;
    Bytes body;
};

} // namespace tallyra
