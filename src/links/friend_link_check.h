#pragma once

#include "config/config.h"
#include "text/text.h"
#include "threads/post_to_front_end.h"
#include "threads/shared_text.h"

#include <atomic>
#include <stop_token>
#include <thread>

namespace tallyra {

// What the check shows. Every call comes on the front end's thread: the check posts them
// there, in order, through the front end's PostToFrontEnd.
class FriendLinkView
{
public:
    virtual ~FriendLinkView() = default;

    virtual void ClearRows() = 0;
    // `id` is the row's 0-based index.
    virtual void AppendRow(int id, const Text &address, const Text &name) = 0;
    virtual void SetState(int row, const Text &state) = 0;
    // The message kShopPageUnreachableMessage.
    virtual void ShowShopPageFailure() = 0;
    // Always the last call of a check: the button can be enabled again.
    virtual void Finished() = 0;
};

// What a check needs besides its view. shopAddress is the text of the shop address box,
// published by the front end whenever it changes and read by the check at any moment.
struct FriendLinkCheckInput
{
    const SharedText &shopAddress;
    Config config;
    int tries = 0; // goes to the fetcher (0: its default)
    PostToFrontEnd post;
};

// The whole check, on the calling (worker) thread: fetches the shop page, refills the list
// with its friend links and marks each linked page in turn, posting each view call. A stop
// request ends the check after the fetch in flight, leaving the row being tested unmarked;
// Finished is posted all the same.
void RunFriendLinkCheck(
    FriendLinkView &view, const FriendLinkCheckInput &input, std::stop_token stop = {});

// Owns the check's worker thread, so that the window can end a running check when it
// closes instead of leaving a thread behind that outlives it.
class FriendLinkCheckRunner
{
public:
    FriendLinkCheckRunner() = default;
    // Stops a running check and waits for the fetch in flight; when closing, fetches are
    // given up first so that this is at once.
    ~FriendLinkCheckRunner();
    FriendLinkCheckRunner(const FriendLinkCheckRunner &) = delete;
    FriendLinkCheckRunner &operator=(const FriendLinkCheckRunner &) = delete;

    // Front end's thread, once the button is disabled: runs the check on a new worker and
    // returns at once. `view` and the shop address must outlive the runner. False, and
    // nothing started, while a check runs.
    bool Start(FriendLinkView &view, FriendLinkCheckInput input);

    // True from Start until the check's Finished runs on the front end's thread.
    bool Running() const { return m_running; }

    // Asks a running check to stop; does not wait.
    void RequestStop() { m_worker.request_stop(); }

private:
    std::atomic<bool> m_running = false;
    std::jthread m_worker; // last: joined before the members it uses go
};

} // namespace tallyra
