#include "ranking/markets.h"

#include "web/address.h"
#include "web/pattern.h"

#include <string>

namespace tallyra {

namespace {

constexpr int kTaobaoResultsPerPage = 40;

} // namespace

Text PaipaiSortCode(const PaipaiSortButtons &b)
{
    const char *code = "77";
    if (b.defaultOrder)
        code = "77";
    if (b.popularity)
        code = "21";
    if (b.sales)
        code = "24";
    if (b.price)
        code = "6";
    if (b.credit)
        code = "9";
    return code;
}

Text TaobaoSortParameter(const TaobaoSortButtons &b)
{
    const char *fragment = nullptr;
    if (b.totalPrice)
        fragment = "&sort=total-asc";
    if (b.sales)
        fragment = "&sort=sale-desc";
    if (b.price)
        fragment = "&sort=price-asc";
    if (b.credit)
        fragment = "&sort=credit-desc";
    if (!fragment)
        fragment = b.popularity ? "&tab=coefp" : "";
    return fragment;
}

Text PaipaiSearchAddress(const Config &config, const Text &keyword)
{
    return config.paipaiSearchBase + kPaipaiSearchPath + UrlEncode(keyword) + kPaipaiSearchFilters
        + "&PageNum=1";
}

PaipaiMarket::PaipaiMarket(const Config &config, const SharedText &sortCode)
    : m_pieces {config.searchUrlPieces[0], config.searchUrlPieces[1], config.searchUrlPieces[2]}
    , m_sortCode(sortCode)
{ }

Text PaipaiMarket::TargetOf(const Text &itemAddress, bool *extracted) const
{
    Pattern pattern;
    pattern.Compile("([A-Z0-9]{32})");
    const std::vector<Match> matches = pattern.SearchAll(itemAddress);
    const bool one = matches.size() == 1;
    if (extracted)
        *extracted = one;
    return one ? SubmatchText(matches.front(), itemAddress, 1) : Text();
}

Text PaipaiMarket::PageAddress(const Text &keyword, int page) const
{
    return m_pieces[0] + UrlEncode(keyword) + m_pieces[1] + m_sortCode.Get() + m_pieces[2]
        + std::to_string(page);
}

std::vector<Text> PaipaiMarket::ResultIds(const Text &pageText) const
{
    Pattern pattern;
    pattern.Compile("photo\" onmouseover=\"PP.goodsListProcess.zoomImg\\(this,'([A-Z0-9]+)','");
    std::vector<Text> ids;
    for (const Match &m : pattern.SearchAll(pageText))
        ids.push_back(SubmatchText(m, pageText, 1));
    return ids;
}

TaobaoMarket::TaobaoMarket(const Config &config, const SharedText &sortParameter)
    : m_pieces {config.searchUrlPieces[3], config.searchUrlPieces[4]}
    , m_sortParameter(sortParameter)
{ }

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
    const long long offset = (static_cast<long long>(page) - 1) * kTaobaoResultsPerPage;
    return m_pieces[0] + UrlEncode(keyword) + m_pieces[1] + std::to_string(offset)
        + m_sortParameter.Get();
}

std::vector<Text> TaobaoMarket::ResultIds(const Text &pageText) const
{
    Pattern pattern;
    pattern.Compile("href=\"(.*?)\" target=\"_blank\" class=\"EventCanSelect\"");
    std::vector<Text> ids;
    for (const Match &m : pattern.SearchAll(pageText))
        ids.push_back(QueryValue(SubmatchText(m, pageText, 1), "id"));
    return ids;
}

} // namespace tallyra
