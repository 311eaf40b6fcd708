#pragma once

#include "config/config.h"
#include "net/fetch_page.h"
#include "text/gbk.h"
#include "text/text.h"

#include <functional>
#include <vector>

namespace tallyra {

// Texts of the friend-link check, written in UTF-8 and held as GBK.
inline const Text kShopAddressMissingMessage = Utf8ToGbk("请先添加店铺信息");
inline const Text kShopPageUnreachableMessage = Utf8ToGbk("无法打开店铺页面");
inline const Text kLinkBackChecking = Utf8ToGbk("检测中");
inline const Text kLinkedBack = Utf8ToGbk("√");
inline const Text kNotLinkedBack = Utf8ToGbk("×");
inline const Text kLinkedPageUnreachable = Utf8ToGbk("无法访问");

struct FriendLink
{
    Text address; // exactly as in the page
    Text name; // everything between the anchor's opening tag and "</a>"
};

// The host goes in unescaped: its full stops match any character.
Text PaipaiLinkPattern(const Text &paipaiShopHost);
// The domain's full stops are escaped.
Text TaobaoLinkPattern(const Text &taobaoDomain);

// The links of the shop page's friend-link block. Each layout whose domain occurs in the
// shop address cuts the page left by the one before; a later layout's pattern replaces an
// earlier one. `shopAddress` is asked again for each layout, so a changed address counts.
std::vector<FriendLink> ExtractFriendLinks(
    const Text &page, const std::function<Text()> &shopAddress, const Config &config);
std::vector<FriendLink> ExtractFriendLinks(
    const Text &page, const Text &shopAddress, const Config &config);

// The shop address as the linked pages are searched for it: one trailing slash removed.
Text LinkBackAddress(const Text &shop);

// The state a linked page earns: unreachable when it could not be read, otherwise linked
// back when it holds `shopForTest` (bytes compared exactly).
Text LinkBackMark(FetchOutcome linkedPage, const Text &shopForTest);

} // namespace tallyra
