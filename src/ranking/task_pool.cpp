#include "ranking/task_pool.h"

#include "web/thread_priority.h"

#include <system_error>
#include <utility>

namespace tallyra {

namespace {

constexpr int kDefaultWorkers = 20;

// A thread cannot join itself: the stopped callback may start or destroy the pool
// on the last worker's own thread, whose loop touches nothing of the pool afterwards.
void JoinOrDetach(std::vector<std::thread> &threads)
{
    for (std::thread &t : threads) {
        if (!t.joinable())
            continue;
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
    threads.clear();
}

} // namespace

TaskPool::~TaskPool()
{
    std::unique_lock lock(m_mutex);
    if (m_state == PoolState::Running) {
        m_state = PoolState::Stopping;
        for (int i = 0; i < m_workers; ++i)
            m_queue.push_back(Entry {});
        m_queueReady.notify_all();
    }
    m_stopped.wait(lock, [this] { return m_state == PoolState::Stopped; });
    std::vector<std::thread> threads = std::move(m_threads);
    lock.unlock();
    JoinOrDetach(threads);
}

void TaskPool::JoinEndedThreads(std::unique_lock<std::mutex> &lock)
{
    // Joined without the lock: the last worker may still be in the stopped callback,
    // and that callback may itself call into the pool.
    std::vector<std::thread> threads = std::move(m_threads);
    m_threads.clear();
    lock.unlock();
    JoinOrDetach(threads);
    lock.lock();
}

int TaskPool::Start(int workers)
{
    std::unique_lock lock(m_mutex);
    if (m_state != PoolState::Stopped)
        return m_workers;
    JoinEndedThreads(lock);
    if (m_state != PoolState::Stopped) // another thread started it meanwhile
        return m_workers;

    std::deque<Entry>().swap(m_queue);
    m_ended = 0;
    m_workers = 0;
    const int wanted = workers == 0 ? kDefaultWorkers : workers;
    for (int i = 0; i < wanted; ++i) {
        try {
            m_threads.emplace_back(&TaskPool::WorkerLoop, this);
        } catch (const std::system_error &) {
            break;
        }
        ++m_workers;
    }
    if (m_workers > 0)
        m_state = PoolState::Running;
    return m_workers;
}

bool TaskPool::Post(Routine routine, int page, int row)
{
    if (!routine)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_state != PoolState::Running)
        return false;
    m_queue.push_back(Entry {std::move(routine), page, row});
    m_queueReady.notify_one();
    return true;
}

PoolState TaskPool::State() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

void TaskPool::Stop()
{
    std::lock_guard lock(m_mutex);
    if (m_state != PoolState::Running)
        return;
    m_state = PoolState::Stopping;
    for (int i = 0; i < m_workers; ++i)
        m_queue.push_back(Entry {});
    m_queueReady.notify_all();
}

void TaskPool::WaitStopped() const
{
    std::unique_lock lock(m_mutex);
    m_stopped.wait(lock, [this] { return m_state == PoolState::Stopped; });
}

void TaskPool::SetStoppedCallback(std::function<void()> callback)
{
    std::lock_guard lock(m_mutex);
    m_stoppedCallback = std::move(callback);
}

int TaskPool::WorkerCount() const
{
    std::lock_guard lock(m_mutex);
    return m_workers;
}

void TaskPool::WorkerLoop()
{
    LowerThisThreadPriority();
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_queueReady.wait(lock, [this] { return !m_queue.empty(); });
        Entry entry = std::move(m_queue.front());
        m_queue.pop_front();
        if (!entry.routine)
            break;
        lock.unlock();
        entry.routine(entry.page, entry.row);
        entry.routine = nullptr; // whatever it captured goes before the lock is taken
        lock.lock();
    }
    if (++m_ended < m_workers)
        return;
    std::deque<Entry>().swap(m_queue);
    m_state = PoolState::Stopped;
    std::function<void()> callback = m_stoppedCallback;
    m_stopped.notify_all();
    lock.unlock();
    // From here on the pool may be started again or destroyed by another thread.
    if (callback)
        callback();
}

} // namespace tallyra
