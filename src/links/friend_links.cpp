/*
 * Pulls a shop's friend links out of its page and judges whether each linked page links back.
 * ExtractFriendLinks cuts the page down to the friend-link block of each layout whose domain
 * occurs in the shop address, then runs that layout's pattern over what is left. LinkBackAddress
 * and LinkBackMark then decide the mark each linked page earns.
 */
#include "links/friend_links.h"

#include "text/address.h"
#include "text/pattern.h"

#include <utility>

namespace tallyra {

namespace {

// The block runs from this opening tag to the first closing tag after it.
const Text kPaipaiBlockOpen = "<div class=\"pfhlkd_link\">";
const Text kPaipaiBlockClose = "</div>";
// "<span>友情链接</span>"
const Text kTaobaoBlockOpen = Utf8ToGbk("<span>友情链接</span>");
// Bare line feeds: a page written with CR LF has no such block.
const Text kTaobaoBlockClose = "\n</div>\n</div>";

bool Contains(const Text &t, const Text &sub)
{
    return TextFind(t, sub) != -1;
}

} // namespace

Text PaipaiLinkPattern(const Text &paipaiShopHost)
{
    // Group 1 is the linked shop's address, a path of digits only; group 2 is the link text.
    return "<a href=\"(http://" + paipaiShopHost + "/[0-9]*)\" target=\"_blank\">(.*?)</a>";
}

Text TaobaoLinkPattern(const Text &taobaoDomain)
{
    return "(http://.*?\\." + TextReplace(taobaoDomain, ".", "\\.")
        + ")\"  target=\"_blank\">(.*?)</a>";
}

std::vector<FriendLink> ExtractFriendLinks(
    const Text &page, const std::function<Text()> &shopAddress, const Config &config)
{
    Text block = page;
    Pattern pattern;
    if (Contains(shopAddress(), config.paipaiDomain)) {
        block = TextBetween(
            block, kPaipaiBlockOpen, kPaipaiBlockClose, BetweenMode::FirstOpenToNextClose);
        pattern.Compile(PaipaiLinkPattern(config.paipaiShopHost), false);
    }
    // Both domains can occur in one address; the Taobao cut then works on the Paipai block, not on
    // the whole page.
    if (Contains(shopAddress(), config.taobaoDomain)) {
        block = TextBetween(
            block, kTaobaoBlockOpen, kTaobaoBlockClose, BetweenMode::FirstOpenToNextClose);
        pattern.Compile(TaobaoLinkPattern(config.taobaoDomain), false);
    }

    std::vector<FriendLink> links;
    for (const Match &m : pattern.SearchAll(block))
        links.push_back({SubmatchText(m, block, 1), SubmatchText(m, block, 2)});
    return links;
}

std::vector<FriendLink> ExtractFriendLinks(
    const Text &page, const Text &shopAddress, const Config &config)
{
    return ExtractFriendLinks(
        page, [&shopAddress] { return shopAddress; }, config);
}

Text LinkBackAddress(const Text &shop)
{
    if (TextRight(shop, 1) == "/")
        return TextBeforeMarker(shop, "/", true);
    return shop;
}

Text LinkBackMark(FetchOutcome linkedPage, const Text &shopForTest)
{
    // A page that could not be read says nothing about its links: marking it "×" would
    // blame a partner for a network fault.
    if (linkedPage.Failed())
        return kLinkedPageUnreachable;
    return Contains(BytesToText(std::move(linkedPage.body)), shopForTest) ? kLinkedBack
                                                                          : kNotLinkedBack;
}

} // namespace tallyra
