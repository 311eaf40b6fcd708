#include "links/friend_link_check.h"

#include "links/friend_links.h"
#include "net/fetch_page.h"
#include "threads/thread_priority.h"

#include <utility>
#include <vector>

namespace tallyra {

namespace {

FetchOutcome Fetch(const Text &address, int tries)
{
    return FetchPageOutcome({.address = address, .tries = tries});
}

void CheckLinks(
    FriendLinkView &view, const FriendLinkCheckInput &input, const std::stop_token &stop)
{
    const auto post = [&input, &view](auto call) {
        input.post([&view, call = std::move(call)] { call(view); });
    };
    FetchOutcome shopPage = Fetch(input.shopAddress.Get(), input.tries);
    if (stop.stop_requested())
        return;
    if (shopPage.Failed()) {
        // An empty list alone would claim that the shop has no friend links.
        post([](FriendLinkView &v) {
            v.ClearRows();
            v.ShowShopPageFailure();
        });
        return;
    }

    const std::vector<FriendLink> links = ExtractFriendLinks(
        BytesToText(std::move(shopPage.body)), [&input] { return input.shopAddress.Get(); },
        input.config);
    post([links](FriendLinkView &v) {
        v.ClearRows();
        for (size_t i = 0; i < links.size(); ++i)
            v.AppendRow(static_cast<int>(i), links[i].address, links[i].name);
    });

    const Text shop = LinkBackAddress(input.shopAddress.Get());
    for (size_t i = 0; i < links.size(); ++i) {
        const int row = static_cast<int>(i);
        post([row](FriendLinkView &v) { v.SetState(row, kLinkBackChecking); });
        FetchOutcome linked = Fetch(links[i].address, input.tries);
        // An abandoned fetch is no verdict on the linked shop.
        if (stop.stop_requested())
            return;
        post([row, mark = LinkBackMark(std::move(linked), shop)](
                 FriendLinkView &v) { v.SetState(row, mark); });
    }
}

} // namespace

void RunFriendLinkCheck(
    FriendLinkView &view, const FriendLinkCheckInput &input, std::stop_token stop)
{
    CheckLinks(view, input, stop);
    input.post([&view] { view.Finished(); });
}

FriendLinkCheckRunner::~FriendLinkCheckRunner()
{
    m_worker.request_stop();
    if (m_worker.joinable())
        m_worker.join();
}

bool FriendLinkCheckRunner::Start(FriendLinkView &view, FriendLinkCheckInput input)
{
    if (m_running)
        return false;
    // The previous check's Finished has run; its thread is at most returning.
    if (m_worker.joinable())
        m_worker.join();
    m_running = true;
    m_worker = std::jthread([this, &view, input = std::move(input)](std::stop_token stop) {
        LowerThisThreadPriority();
        CheckLinks(view, input, stop);
        // Cleared just before the front end learns that the check is over, so a new Start
        // made in answer to Finished never finds the old check still marked as running.
        input.post([this, &view] {
            m_running = false;
            view.Finished();
        });
    });
    return true;
}

} // namespace tallyra
