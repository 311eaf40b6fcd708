#include "ranking/task_pool.h"

#include "threads/thread_priority.h"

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
    EndThreads(lock);
}

void TaskPool::EndThreads(std::unique_lock<std::mutex> &lock)
{
    ++m_generation;
    m_started.notify_all();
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
    const int wanted = workers == 0 ? kDefaultWorkers : workers;
    std::deque<Entry>().swap(m_queue);
    m_parked = 0;
    if (wanted == m_workers && std::ssize(m_threads) == m_workers) {
        // Every worker waits for this: the stop that parked the last one made the state Stopped.
        ++m_start;
        m_state = PoolState::Running;
        m_started.notify_all();
        return m_workers;
    }
    EndThreads(lock);
    if (m_state != PoolState::Stopped) // another thread started it meanwhile
        return m_workers;

    m_workers = 0;
    for (int i = 0; i < wanted; ++i) {
        try {
            m_threads.emplace_back(&TaskPool::WorkerLoop, this, m_generation);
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

void TaskPool::WorkerLoop(std::uint64_t generation)
{
    LowerThisThreadPriority();
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_queueReady.wait(lock, [this] { return !m_queue.empty(); });
        Entry entry = std::move(m_queue.front());
        m_queue.pop_front();
        if (entry.routine) {
            lock.unlock();
            entry.routine(entry.page, entry.row);
            entry.routine = nullptr; // whatever it captured goes before the lock is taken
            lock.lock();
            continue;
        }
        // An end marker: no more entries for this worker until the next start.
        const std::uint64_t start = m_start;
        if (++m_parked == m_workers) {
            std::deque<Entry>().swap(m_queue);
            m_state = PoolState::Stopped;
            std::function<void()> callback = m_stoppedCallback;
            m_stopped.notify_all();
            lock.unlock();
            // From here on the pool may be started again by another thread.
            if (callback)
                callback();
            callback = nullptr;
            lock.lock();
        }
        m_started.wait(lock, [&] { return m_start != start || m_generation != generation; });
        if (m_generation != generation)
            return;
    }
}

} // namespace tallyra
