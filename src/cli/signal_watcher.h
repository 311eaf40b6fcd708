#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace tallyra::cli {

// Takes SIGINT and SIGTERM away from their default action and hands them to a callback
// on a thread of its own, where it may take locks. Create it before any other thread, so
// that every thread started later inherits the blocked signals.
class SignalWatcher
{
public:
    explicit SignalWatcher(std::function<void(int signal)> onSignal);
    // Stops the watching thread; the two signals stay blocked until the process ends.
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher &) = delete;
    SignalWatcher &operator=(const SignalWatcher &) = delete;

private:
    std::function<void(int)> m_onSignal;
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};

} // namespace tallyra::cli
