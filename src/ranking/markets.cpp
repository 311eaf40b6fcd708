/*
 * Turns the sort buttons of two marketplaces into the text their search addresses carry, and reads
 * those searches for a ranking run. Each market is built from the configuration's address pieces
 * and profile, compiles its patterns once, and keeps only a reference to the shared sort text. It
 * reads that text each time it builds a page address. TargetOf takes the watched item's identifier
 * from its address, and ResultIds takes the identifiers from a fetched page in the same form, so
 * the run can compare them.
 */
#include "ranking/markets.h"

#include "text/address.h"
#include "text/pattern.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace tallyra {

namespace {

constexpr int kTaobaoResultsPerPage = 40;

// The value of the last button in the list that is chosen; null when none is.
const char *LastChosen(std::initializer_list<std::pair<bool, const char *>> buttons)
{
    const char *value = nullptr;
    for (const auto &[chosen, buttonValue] : buttons) {
        if (chosen)
            value = buttonValue;
    }
    return value;
}

// Group 1 of every match of `pattern` in the page, in order.
std::vector<Text> FirstGroups(const Pattern &pattern, const Text &pageText)
{
    std::vector<Text> groups;
    for (const Match &m : pattern.SearchAll(pageText))
        groups.push_back(SubmatchText(m, pageText, 1));
    return groups;
}

} // namespace

Text PaipaiSortCode(const PaipaiSortButtons &b)
{
    const char *code = LastChosen({{b.defaultOrder, "77"}, {b.popularity, "21"}, {b.sales, "24"},
        {b.price, "6"}, {b.credit, "9"}});
    // No button chosen falls back to the default order's code.
    return code ? code : "77";
}

Text TaobaoSortParameter(const TaobaoSortButtons &b)
{
    if (const char *fragment
        = LastChosen({{b.totalPrice, "&sort=total-asc"}, {b.sales, "&sort=sale-desc"},
            {b.price, "&sort=price-asc"}, {b.credit, "&sort=credit-desc"}}))
        return fragment;
    // Popularity counts only when none of the four sort fragments is chosen.
    return b.popularity ? "&tab=coefp" : "";
}

Text PaipaiSearchAddress(const Config &config, const Text &keyword)
{
    return config.paipaiSearchBase + kPaipaiSearchPath + UrlEncode(keyword) + kPaipaiSearchFilters
        + "&PageNum=1";
}

PaipaiMarket::PaipaiMarket(const Config &config, const SharedText &sortCode)
    : m_pieces {config.searchUrlPieces[0], config.searchUrlPieces[1], config.searchUrlPieces[2]}
    , m_sortCode(sortCode)
    , m_profile(config.paipai)
{
    // The configuration kept the default of a pattern that does not compile.
    m_resultPattern.Compile(m_profile.resultPattern);
    // Both patterns are compiled here so that the const lookups on pool threads never compile.
    m_itemCodePattern.Compile(m_profile.itemCodePattern);
}

Text PaipaiMarket::TargetOf(const Text &itemAddress, bool *extracted) const
{
    const std::vector<Match> matches = m_itemCodePattern.SearchAll(itemAddress);
    // Two or more matches are as unusable as none: the item is then not identified and the text is
    // empty.
    const bool one = matches.size() == 1;
    if (extracted)
        *extracted = one;
    return one ? SubmatchText(matches.front(), itemAddress, 1) : Text();
}

Text PaipaiMarket::PageAddress(const Text &keyword, int page) const
{
    // The sort code sits between pieces 1 and 2, and the page number ends the address.
    return m_pieces[0] + UrlEncode(keyword) + m_pieces[1] + m_sortCode.Get() + m_pieces[2]
        + std::to_string(page);
}

std::vector<Text> PaipaiMarket::ResultIds(const Text &pageText) const
{
    return FirstGroups(m_resultPattern, pageText);
}

TaobaoMarket::TaobaoMarket(const Config &config, const SharedText &sortParameter)
    : m_pieces {config.searchUrlPieces[3], config.searchUrlPieces[4]}
    , m_sortParameter(sortParameter)
    , m_profile(config.taobao)
{
    m_resultPattern.Compile(m_profile.resultPattern);
}

bool ItemCodeTakes(const Config &config, bool taobao, const Text &itemAddress)
{
    // The markets keep a reference to the sort text, so the empty one must outlive the temporary
    // market; only TargetOf is called, which never reads it.
    const SharedText noSort;
    bool taken = false;
    if (taobao)
        TaobaoMarket(config, noSort).TargetOf(itemAddress, &taken);
    else
        PaipaiMarket(config, noSort).TargetOf(itemAddress, &taken);
    return taken;
}

const char *ItemAddressFormOf(bool taobao)
{
    return taobao ? "http://item.taobao.com/item.htm?id=123456789"
                  : "http://auction1.paipai.com/9723820700000000040100000C465B4E";
}

Text TaobaoMarket::TargetOf(const Text &itemAddress, bool *extracted) const
{
    // Without an id the item is not identified: the empty text would equal the id of every
    // result link that has none.
    Text id = QueryValue(itemAddress, "id");
    if (extracted)
        *extracted = !id.empty();
    return id;
}

Text TaobaoMarket::PageAddress(const Text &keyword, int page) const
{
    // A page becomes a result offset, e.g. page 3 gives (3 − 1) × 40 = 80. It is computed in long
    // long so a huge page count cannot overflow int.
    const long long offset = (static_cast<long long>(page) - 1) * kTaobaoResultsPerPage;
    return m_pieces[0] + UrlEncode(keyword) + m_pieces[1] + std::to_string(offset)
        + m_sortParameter.Get();
}

std::vector<Text> TaobaoMarket::ResultIds(const Text &pageText) const
{
    // Each group is a result link; its "id" query value stands in its place, in the same form
    // TargetOf gives.
    std::vector<Text> ids = FirstGroups(m_resultPattern, pageText);
    for (Text &id : ids)
        id = QueryValue(id, "id");
    return ids;
}

} // namespace tallyra
