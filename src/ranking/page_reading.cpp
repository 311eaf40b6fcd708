/*
 * Decides what a fetched page is from its transport result, status, host and content. For a result
 * page it tests, in turn, a transport failure, a redirect to another host, 403 or 429, any other
 * status of 400 or more, listed ids, the no-results marker, the blocked markers, and otherwise
 * calls it unrecognised. The item page check is separate and only says yes or no, with a reason.
 * The cause texts it writes begin with a fixed word, which CauseForPeople translates.
 */
#include "ranking/page_reading.h"

#include "text/address.h"

#include <string>

namespace tallyra {

namespace {

const Text *FirstMarkerIn(const Text &pageText, const std::vector<Text> &markers)
{
    // Empty markers are skipped, and the first marker in list order that the page contains wins.
    for (const Text &marker : markers) {
        if (!marker.empty() && TextFind(pageText, marker) > 0)
            return &marker;
    }
    return nullptr;
}

} // namespace

PageReading ReadResultPage(const RankingMarket &market, const FetchOutcome &fetched,
    const Text &asked, const Text &pageText)
{
    PageReading r;
    if (fetched.failure != FetchFailure::None) {
        r.kind = PageKind::Failed;
        r.cause = FetchFailureWord(fetched.failure);
        // Only broken, refused or timed-out connections count towards giving a host up; other
        // failures do not.
        r.unreachable = fetched.failure == FetchFailure::Refused
            || fetched.failure == FetchFailure::Dropped
            || fetched.failure == FetchFailure::TimedOut;
        return r;
    }
    const Text host = AddressHost(fetched.finalAddress);
    // An empty final address means no redirect was recorded, so the host comparison is skipped.
    if (!fetched.finalAddress.empty() && host != AddressHost(asked)) {
        r.kind = PageKind::Blocked;
        r.cause = "blocked: redirect to " + host;
        return r;
    }
    if (fetched.status == 403 || fetched.status == 429) {
        r.kind = PageKind::Blocked;
        r.cause = "blocked: HTTP status " + std::to_string(fetched.status);
        return r;
    }
    if (fetched.status >= 400) {
        r.kind = PageKind::Failed;
        r.cause = "HTTP status " + std::to_string(fetched.status);
        return r;
    }
    // Ids come before every marker, so a page that lists items is a result page even if it also
    // carries a blocked marker.
    r.ids = market.ResultIds(pageText);
    if (!r.ids.empty()) {
        r.kind = PageKind::Results;
        return r;
    }
    const MarketProfile &profile = market.Profile();
    if (!profile.noResultsMarker.empty() && TextFind(pageText, profile.noResultsMarker) > 0) {
        r.kind = PageKind::NoResults;
        r.marker = profile.noResultsMarker;
        return r;
    }
    if (const Text *marker = FirstMarkerIn(pageText, profile.blockedMarkers)) {
        r.kind = PageKind::Blocked;
        r.marker = *marker;
        r.cause = "blocked: " + *marker;
        return r;
    }
    r.kind = PageKind::Unrecognised;
    r.cause = "unrecognised";
    // An empty body is never bare, so it stays unrecognised even after a listing page.
    r.bare = !pageText.empty();
    return r;
}

bool ItemPageSaysDelisted(const FetchOutcome &fetched, const Text &itemAddress,
    const Text &itemCode, const MarketProfile &profile, Text *why)
{
    const auto say = [why](Text reason) {
        if (why)
            *why = std::move(reason);
        return true;
    };
    // A page that never came back is no evidence that the item is gone.
    if (fetched.failure != FetchFailure::None)
        return false;
    if (fetched.status == 404 || fetched.status == 410)
        return say("HTTP status " + std::to_string(fetched.status));
    // Redirect checks run only when a redirect happened: leaving the host, or landing on an
    // address without the item code, counts as delisted.
    if (!fetched.redirects.empty()) {
        if (AddressHost(fetched.finalAddress) != AddressHost(itemAddress))
            return say("redirect to " + AddressHost(fetched.finalAddress));
        if (!itemCode.empty() && fetched.finalAddress.find(itemCode) == Text::npos)
            return say("redirect to " + fetched.finalAddress);
    }
    // Other error statuses say nothing either way, and their bodies are not searched for markers.
    if (fetched.status >= 400)
        return false;
    const Text text = BytesToText(Bytes(fetched.body));
    if (const Text *marker = FirstMarkerIn(text, profile.delistedMarkers))
        return say(*marker);
    return false;
}

std::string CauseForPeople(const std::string &cause, bool chinese)
{
    struct Word
    {
        const char *word;
        const char *chinese;
        const char *english;
    };
    static constexpr Word words[] = {
        {"refused", "连接被拒绝", "connection refused"},
        {"dropped", "连接中断", "connection dropped"},
        {"time-out", "超时", "timed out"},
        {"HTTP status", "HTTP 状态", "HTTP status"},
        {"blocked", "访问受限", "blocked"},
        {"unrecognised", "页面无法识别", "unrecognised page"},
        {"failed", "读取失败", "failed"},
        {"redirect to", "跳转到", "redirect to"},
    };
    // The first word that prefixes the cause wins. For example, "blocked: HTTP status 403" in
    // Chinese becomes "访问受限" plus ": " plus the recursive reading of "HTTP status 403", which is
    // "HTTP 状态 403".
    for (const Word &w : words) {
        const std::string word = w.word;
        if (cause.compare(0, word.size(), word) != 0)
            continue;
        std::string rest = cause.substr(word.size());
        // "blocked: HTTP status 403": what follows is a cause of its own.
        if (rest.starts_with(": "))
            rest = ": " + CauseForPeople(rest.substr(2), chinese);
        return (chinese ? w.chinese : w.english) + rest;
    }
    // A cause that starts with none of the words is returned unchanged.
    return cause;
}

} // namespace tallyra
