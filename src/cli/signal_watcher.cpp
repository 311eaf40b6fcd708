/*
 * Runs a thread that waits for SIGINT and SIGTERM with sigwait and calls the callback there. The
 * destructor sets m_stopping and then wakes the thread with SIGUSR1, which the thread tells apart
 * from a real signal.
 */
#include "cli/signal_watcher.h"

#include <csignal>
#include <pthread.h>

namespace tallyra::cli {

namespace {

// SIGUSR1 only wakes the watcher when it is to stop.
sigset_t WatchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

} // namespace

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal)
    : m_onSignal(std::move(onSignal))
{
    const sigset_t set = WatchedSignals();
    // Blocked before the thread starts, so the new thread inherits the mask and the signals queue
    // up for sigwait.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_thread = std::thread([this, set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0)
                continue;
            if (signal == SIGUSR1) {
                if (m_stopping)
                    return;
                continue;
            }
            m_onSignal(signal);
        }
    });
}

SignalWatcher::~SignalWatcher()
{
    m_stopping = true;
    pthread_kill(m_thread.native_handle(), SIGUSR1);
    m_thread.join();
}

} // namespace tallyra::cli
