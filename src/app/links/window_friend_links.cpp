/*
 * Drives the friend-link check from the window and serves as the FriendLinkView that the worker
 * reports to. It writes rows and states into the friend-link list and enables the button again
 * when the check is done. The shop address is copied into shared text before each start, because
 * the worker reads only that copy. When history is on, the runner gets the history's recording
 * wrapper around this object instead of the object itself.
 */
#include "app/links/window_friend_links.h"

#include "app/controls/control_table.h"
#include "app/controls/controls.h"
#include "app/history/window_history.h"
#include "app/lists/list_view.h"
#include "app/shell/main_window.h"
#include "app/shell/messages.h"
#include "links/friend_links.h"

#include <QPushButton>

#include <string>

namespace tallyra {

namespace {

// The fourth column holds each link's state, and it is the column coloured by
// FriendLinkStateColour.
constexpr int kStateColumn = 3;

} // namespace

WindowFriendLinks::WindowFriendLinks(MainWindow &window)
    : m_window(window)
{
    m_window.Control<ListView>(kFriendLinkList)
        ->Model()
        .SetColumnColours(kStateColumn, FriendLinkStateColour);
    PublishShopAddress();
}

WindowFriendLinks::~WindowFriendLinks()
{
    // The stop is requested before the members are destroyed; m_runner, declared last, is
    // destroyed first.
    m_runner.RequestStop();
}

void WindowFriendLinks::PublishShopAddress()
{
    m_shopAddress.Set(ControlText(m_window.Control(kShopAddressEdit)));
}

void WindowFriendLinks::Start()
{
    PublishShopAddress();
    // Checked after publishing, so the empty test sees exactly the text the worker would read.
    if (m_shopAddress.Get().empty()) {
        ShowMessage(kShopAddressMissingMessage);
        return;
    }
    // Disabled here, before the worker exists, so that a second click cannot start another.
    m_window.Control<QPushButton>(kFriendLinkButton)->setEnabled(false);
    // Refused only while a check is still running; its Finished enables the button.
    FriendLinkView &view
        = m_window.History() ? m_window.History()->LinkView(*this, m_shopAddress.Get()) : *this;
    // The input carries the shared text rather than a copy of the address, along with the poster
    // the worker uses to reach this view.
    m_runner.Start(view,
        FriendLinkCheckInput {
            .shopAddress = m_shopAddress,
            .config = m_window.Configuration(),
            .tries = m_window.Configuration().fetchTries,
            .post = m_window.Poster(),
        });
}

void WindowFriendLinks::ClearRows()
{
    m_window.Control<ListView>(kFriendLinkList)->DeleteAllRows();
}

void WindowFriendLinks::AppendRow(int id, const Text &address, const Text &name)
{
    // The id goes into column 0 as text, ahead of the address and the name.
    m_window.Control<ListView>(kFriendLinkList)->AppendRows({{std::to_string(id), address, name}});
}

void WindowFriendLinks::SetState(int row, const Text &state)
{
    m_window.Control<ListView>(kFriendLinkList)->SetCellText(row, kStateColumn, state);
}

void WindowFriendLinks::ShowShopPageFailure()
{
    ShowMessage(kShopPageUnreachableMessage);
}

void WindowFriendLinks::Finished()
{
    // Enabling the button again here, in the view's Finished, lets the next click start a new
    // check.
    m_window.Control<QPushButton>(kFriendLinkButton)->setEnabled(true);
}

} // namespace tallyra
