#include "app/window_friend_links.h"

#include "app/control_table.h"
#include "app/controls.h"
#include "app/list_view.h"
#include "app/main_window.h"
#include "app/messages.h"
#include "links/friend_links.h"

#include <QPushButton>

#include <string>

namespace tallyra {

namespace {

constexpr int kStateColumn = 3;

} // namespace

WindowFriendLinks::WindowFriendLinks(MainWindow &window)
    : m_window(window)
{
    PublishShopAddress();
}

WindowFriendLinks::~WindowFriendLinks()
{
    m_runner.RequestStop();
}

void WindowFriendLinks::PublishShopAddress()
{
    m_shopAddress.Set(ControlText(m_window.control(kShopAddressEdit)));
}

void WindowFriendLinks::Start()
{
    PublishShopAddress();
    if (ShopAddress().empty()) {
        ShowMessage(kShopAddressMissingMessage);
        return;
    }
    // Disabled here, before the worker exists, so that a second click cannot start another.
    m_window.control<QPushButton>(kFriendLinkButton)->setEnabled(false);
    // Refused only while a check is still running; its Finished enables the button.
    m_runner.Start(*this, m_window.config(), m_window.config().fetchTries);
}

// The worker's calls: each one only queues its work for the window's thread.

void WindowFriendLinks::ClearRows()
{
    m_window.Poster().Post(
        [this] { m_window.control<ListView>(kFriendLinkList)->deleteAllRows(); });
}

void WindowFriendLinks::AppendRow(int id, const Text &address, const Text &name)
{
    m_window.Poster().Post([this, id, address, name] {
        m_window.control<ListView>(kFriendLinkList)
            ->appendRows({{std::to_string(id), address, name}});
    });
}

void WindowFriendLinks::SetState(int row, const Text &state)
{
    m_window.Poster().Post([this, row, state] {
        m_window.control<ListView>(kFriendLinkList)->setCellText(row, kStateColumn, state);
    });
}

void WindowFriendLinks::ShowShopPageFailure()
{
    m_window.Poster().Post([] { ShowMessage(kShopPageUnreachableMessage); });
}

void WindowFriendLinks::Finished()
{
    m_window.Poster().Post(
        [this] { m_window.control<QPushButton>(kFriendLinkButton)->setEnabled(true); });
}

} // namespace tallyra
