#pragma once

#include <functional>
#include <memory>
#include <utility>

class QObject;

namespace tallyra {

// Hands work from any thread to the thread of a context object (the UI thread for the
// window) as queued calls. Calls posted from one thread run in the order they were posted.
// Posting never waits for the UI thread. Once closed, posted and pending calls are dropped,
// so a worker that is still running when the window goes away touches nothing.
class UiPoster
{
public:
    UiPoster() = default; // posts nothing
    explicit UiPoster(QObject *context);

    void Post(std::function<void()> call) const;
    // The same, so that a copy serves as the core's PostToFrontEnd.
    void operator()(std::function<void()> call) const { Post(std::move(call)); }

    // On the context's thread, before the context is destroyed. Copies share the state.
    void Close() const;

private:
    struct Gate;
    std::shared_ptr<Gate> m_gate;
};

} // namespace tallyra
