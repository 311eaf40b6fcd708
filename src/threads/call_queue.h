#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tallyra {

// The event loop of a front end without a window (the command line, tests, the
// benchmark): calls posted from any thread run in order on the thread in Run().
class CallQueue
{
public:
    void Post(std::function<void()> call)
    {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        m_ready.notify_one();
    }

    // Runs posted calls until one of them (or another thread) calls Quit(). A Quit()
    // made before Run() ends the next Run() at once.
    void Run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            m_ready.wait(lock, [this] { return m_quit || !m_calls.empty(); });
            while (!m_quit && !m_calls.empty()) {
                std::function<void()> call = std::move(m_calls.front());
                m_calls.pop_front();
                lock.unlock();
                call();
                lock.lock();
            }
        }
        m_quit = false;
    }

    void Quit()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_ready.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_calls;
    bool m_quit = false;
};

} // namespace tallyra
