#include "links/friend_link_check.h"

#include "links/friend_links.h"
#include "web/fetch_page.h"
#include "web/thread_priority.h"

#include <utility>
#include <vector>

namespace tallyra {

namespace {

FetchOutcome Fetch(const Text &address, int tries)
{
    return FetchPageOutcome(address, {}, {}, 0, {}, {}, {}, {}, {}, tries);
}

void CheckLinks(FriendLinkView &view, const Config &config, int tries, const std::stop_token &stop)
{
    FetchOutcome shopPage = Fetch(view.ShopAddress(), tries);
    if (stop.stop_requested())
        return;
    if (shopPage.failed()) {
        // An empty list alone would claim that the shop has no friend links.
        view.ClearRows();
        view.ShowShopPageFailure();
        return;
    }

    const std::vector<FriendLink> links = ExtractFriendLinks(
        BytesToText(std::move(shopPage.body)), [&view] { return view.ShopAddress(); }, config);
    view.ClearRows();
    for (size_t i = 0; i < links.size(); ++i)
        view.AppendRow(static_cast<int>(i), links[i].address, links[i].name);

    const Text shop = LinkBackAddress(view.ShopAddress());
    for (size_t i = 0; i < links.size(); ++i) {
        const int row = static_cast<int>(i);
        view.SetState(row, kLinkBackChecking);
        FetchOutcome linked = Fetch(links[i].address, tries);
        // An abandoned fetch is no verdict on the linked shop.
        if (stop.stop_requested())
            return;
        view.SetState(row, LinkBackMark(std::move(linked), shop));
    }
}

} // namespace

void RunFriendLinkCheck(FriendLinkView &view, const Config &config, int tries, std::stop_token stop)
{
    CheckLinks(view, config, tries, stop);
    view.Finished();
}

// Clears the running flag just before the window learns that the check is over, so a new
// Start made in answer to Finished never finds the old check still marked as running.
class FriendLinkCheckRunner::FinishingView : public FriendLinkView
{
public:
    FinishingView(FriendLinkView &view, std::atomic<bool> &running)
        : m_view(view)
        , m_running(running)
    { }

    Text ShopAddress() const override { return m_view.ShopAddress(); }
    void ClearRows() override { m_view.ClearRows(); }
    void AppendRow(int id, const Text &address, const Text &name) override
    {
        m_view.AppendRow(id, address, name);
    }
    void SetState(int row, const Text &state) override { m_view.SetState(row, state); }
    void ShowShopPageFailure() override { m_view.ShowShopPageFailure(); }
    void Finished() override
    {
        m_running = false;
        m_view.Finished();
    }

private:
    FriendLinkView &m_view;
    std::atomic<bool> &m_running;
};

FriendLinkCheckRunner::~FriendLinkCheckRunner()
{
    m_worker.request_stop();
    if (m_worker.joinable())
        m_worker.join();
}

bool FriendLinkCheckRunner::Start(FriendLinkView &view, Config config, int tries)
{
    if (m_running)
        return false;
    // The previous check has called Finished; its thread is at most returning.
    if (m_worker.joinable())
        m_worker.join();
    m_running = true;
    m_worker = std::jthread([this, &view, config = std::move(config), tries](std::stop_token stop) {
        LowerThisThreadPriority();
        FinishingView finishing(view, m_running);
        RunFriendLinkCheck(finishing, config, tries, stop);
    });
    return true;
}

} // namespace tallyra
