#pragma once

#include "config/config.h"
#include "web/text.h"

#include <atomic>
#include <stop_token>
#include <thread>

namespace tallyra {

// What the check needs of the window. ShopAddress is read at any moment from any thread;
// the other calls come from the check's worker and must only queue their work onto the UI
// thread, in order, and return (never wait for the UI thread).
class FriendLinkView
{
public:
    virtual ~FriendLinkView() = default;

    // The current text of the shop address box.
    virtual Text ShopAddress() const = 0;

    virtual void ClearRows() = 0;
    // `id` is the row's 0-based index.
    virtual void AppendRow(int id, const Text &address, const Text &name) = 0;
    virtual void SetState(int row, const Text &state) = 0;
    // The message kShopPageUnreachableMessage.
    virtual void ShowShopPageFailure() = 0;
    // Always the last call of a check: the button can be enabled again.
    virtual void Finished() = 0;
};

// The whole check, on the calling (worker) thread: fetches the shop page, refills the list
// with its friend links and marks each linked page in turn. `tries` goes to the fetcher
// (0: its default). A stop request ends the check after the fetch in flight, leaving the
// row being tested unmarked; Finished is called all the same.
void RunFriendLinkCheck(
    FriendLinkView &view, const Config &config, int tries, std::stop_token stop = {});

// Owns the check's worker thread, so that the window can end a running check when it
// closes instead of leaving a thread behind that outlives it.
class FriendLinkCheckRunner
{
public:
    FriendLinkCheckRunner() = default;
    // Stops a running check and waits for it: call AbandonFetches before, when closing,
    // so that a fetch in flight ends at once.
    ~FriendLinkCheckRunner();
    FriendLinkCheckRunner(const FriendLinkCheckRunner &) = delete;
    FriendLinkCheckRunner &operator=(const FriendLinkCheckRunner &) = delete;

    // UI thread, once the button is disabled: runs the check on a new worker and returns at
    // once. `view` must outlive the runner. False, and nothing started, while a check runs.
    bool Start(FriendLinkView &view, Config config, int tries);

    // True from Start until the check has called Finished.
    bool Running() const { return m_running; }

    // Asks a running check to stop; does not wait.
    void RequestStop() { m_worker.request_stop(); }

private:
    class FinishingView;

    std::atomic<bool> m_running = false;
    std::jthread m_worker; // last: joined before the members it uses go
};

} // namespace tallyra
