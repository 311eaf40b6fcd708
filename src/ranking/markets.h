#pragma once

#include "config/config.h"
#include "text/pattern.h"
#include "text/text.h"
#include "threads/shared_text.h"

#include <array>
#include <vector>

namespace tallyra {

// What a marketplace gives the ranking run.
class RankingMarket
{
public:
    virtual ~RankingMarket() = default;

    // On the front end's thread. The identifier of the watched item; *extracted is
    // false when the address holds none this marketplace accepts (the run then tells
    // the user, and still searches the row, where no result matches).
    virtual Text TargetOf(const Text &itemAddress, bool *extracted) const = 0;

    // On pool threads. Reads the sort choice as published at the moment of the call.
    virtual Text PageAddress(const Text &keyword, int page) const = 0;

    // On pool threads. The result identifiers of a page, in page order, repeats included.
    virtual std::vector<Text> ResultIds(const Text &pageText) const = 0;

    // How its pages are read: the markers of result, blocked and item pages.
    virtual const MarketProfile &Profile() const = 0;
};

// Whether an item can be identified from the address on that marketplace's list (the code
// a ranking run looks for can be taken from it).
bool ItemCodeTakes(const Config &config, bool taobao, const Text &itemAddress);
// The form of item address that marketplace's list takes, for people.
const char *ItemAddressFormOf(bool taobao);

// The sort radio buttons of the Paipai tab, checked or not.
struct PaipaiSortButtons
{
    bool defaultOrder = false; // 默认
    bool popularity = false; // 人气
    bool sales = false; // 销量
    bool price = false; // 价格
    bool credit = false; // 信用
};

// The last checked button in the order above wins; none checked gives "77".
Text PaipaiSortCode(const PaipaiSortButtons &buttons);

// The sort radio buttons of the Taobao tab.
struct TaobaoSortButtons
{
    bool defaultOrder = false; // 默认1
    bool popularity = false; // 人气1
    bool totalPrice = false; // 总价
    bool sales = false; // 销量1
    bool price = false; // 价格1
    bool credit = false; // 信用1
};

// The last checked of 总价, 销量1, 价格1, 信用1 wins. With none of them checked,
// 人气1 gives "&tab=coefp", and 默认1 or no choice at all the empty text.
Text TaobaoSortParameter(const TaobaoSortButtons &buttons);

// The Paipai search for a keyword as the web browser shows it (the "打开" button).
Text PaipaiSearchAddress(const Config &config, const Text &keyword);

// Item codes: the one match of the profile's item-code pattern in the item address (by
// default the one 32-character run of A-Z and 0-9).
// Result pages: searched with the configuration's pieces 1 to 3 and the published
// sort code, which the front end keeps equal to PaipaiSortCode() of its buttons.
class PaipaiMarket : public RankingMarket
{
public:
    PaipaiMarket(const Config &config, const SharedText &sortCode);

    Text TargetOf(const Text &itemAddress, bool *extracted) const override;
    Text PageAddress(const Text &keyword, int page) const override;
    std::vector<Text> ResultIds(const Text &pageText) const override;
    const MarketProfile &Profile() const override { return m_profile; }

private:
    std::array<Text, 3> m_pieces;
    const SharedText &m_sortCode;
    MarketProfile m_profile;
    Pattern m_resultPattern;
    Pattern m_itemCodePattern;
};

// Item ids: the "id" query value of the item address; an address without one is refused
// like a Paipai address without an item code.
// Result pages: 40 results apart, framed by the configuration's pieces 4 and 5, and
// ending with the published sort parameter (TaobaoSortParameter() of the buttons).
class TaobaoMarket : public RankingMarket
{
public:
    TaobaoMarket(const Config &config, const SharedText &sortParameter);

    Text TargetOf(const Text &itemAddress, bool *extracted) const override;
    Text PageAddress(const Text &keyword, int page) const override;
    std::vector<Text> ResultIds(const Text &pageText) const override;
    const MarketProfile &Profile() const override { return m_profile; }

private:
    std::array<Text, 2> m_pieces;
    const SharedText &m_sortParameter;
    MarketProfile m_profile;
    Pattern m_resultPattern;
};

} // namespace tallyra
