#pragma once

#include "config/config.h"
#include "web/fetch_page.h"
#include "web/text.h"

#include <functional>
#include <vector>

namespace tallyra {

// Texts of the friend-link check, in GBK.
inline const Text kShopAddressMissingMessage
    = "\xC7\xEB\xCF\xC8\xCC\xED\xBC\xD3\xB5\xEA\xC6\xCC\xD0\xC5\xCF\xA2"; // 请先添加店铺信息
inline const Text kShopPageUnreachableMessage
    = "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xB5\xEA\xC6\xCC\xD2\xB3\xC3\xE6"; // 无法打开店铺页面
inline const Text kLinkBackChecking = "\xBC\xEC\xB2\xE2\xD6\xD0"; // 检测中
inline const Text kLinkedBack = "\xA1\xCC"; // √
inline const Text kNotLinkedBack = "\xA1\xC1"; // ×
inline const Text kLinkedPageUnreachable = "\xCE\xDE\xB7\xA8\xB7\xC3\xCE\xCA"; // 无法访问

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
