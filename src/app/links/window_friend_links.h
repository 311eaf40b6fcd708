#pragma once

#include "links/friend_link_check.h"
#include "threads/shared_text.h"

namespace tallyra {

class MainWindow;

// The friend-link check as the window drives it: "按钮_友情检测" starts it on its own
// worker, which reaches "超级列表框3" and the button only through the window's poster.
class WindowFriendLinks : private FriendLinkView
{
public:
    explicit WindowFriendLinks(MainWindow &window);
    ~WindowFriendLinks() override;
    WindowFriendLinks(const WindowFriendLinks &) = delete;
    WindowFriendLinks &operator=(const WindowFriendLinks &) = delete;

    // Click of "按钮_友情检测".
    void Start();

    // Publishes the text of "店铺地址" for the worker, which never asks the window.
    void PublishShopAddress();

    // The program is closing: the check ends after the fetch in flight.
    void RequestStop() { m_runner.RequestStop(); }

    bool Running() const { return m_runner.Running(); }

private:
    void ClearRows() override;
    void AppendRow(int id, const Text &address, const Text &name) override;
    void SetState(int row, const Text &state) override;
    void ShowShopPageFailure() override;
    void Finished() override;

    MainWindow &m_window;
    SharedText m_shopAddress;
    // Last, so that its worker is stopped and joined before the rest goes.
    FriendLinkCheckRunner m_runner;
};

} // namespace tallyra
