#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tallyra {

enum class PoolState : int {
    Stopped = 0,
    Running = 1,
    Stopping = 2,
};

// A fixed set of worker threads taking (routine, page, row) entries from one first-in
// first-out queue. Every operation may be called from any thread.
//
// Stop() does not cancel: it appends one exit marker per worker behind the entries
// already queued, and those entries still run (seeing State() == Stopping). The last
// worker to end releases the queue, sets Stopped, wakes WaitStopped() and then calls
// the stopped callback on its own thread. The ended threads are joined by the next
// Start() or by the destructor.
class TaskPool
{
public:
    using Routine = std::function<void(int page, int row)>;

    TaskPool() = default;
    // Stops the pool, lets the queued entries run and joins every worker.
    ~TaskPool();
    TaskPool(const TaskPool &) = delete;
    TaskPool &operator=(const TaskPool &) = delete;

    // Running or Stopping: nothing changes and the current worker count is returned.
    // Stopped: a fresh queue and `workers` threads (0 means 20); Running when at
    // least one thread started. Returns the number of threads started.
    int Start(int workers);

    // Queues the entry only while Running and with a routine.
    bool Post(Routine routine, int page, int row);

    PoolState State() const;

    // Only while Running; see the class comment.
    void Stop();

    // Blocks until the pool is Stopped (at once when it is). Not for a thread that
    // must stay responsive, and never from a routine of this pool.
    void WaitStopped() const;

    // Called on the last worker's thread after the state became Stopped, without any
    // lock of the pool held. It must not block on the pool; it may call Start().
    void SetStoppedCallback(std::function<void()> callback);

    // Threads of the current (or last) start.
    int WorkerCount() const;

private:
    struct Entry
    {
        Routine routine; // empty: exit marker
        int page = 0;
        int row = 0;
    };

    void WorkerLoop();
    void JoinEndedThreads(std::unique_lock<std::mutex> &lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_queueReady;
    mutable std::condition_variable m_stopped;
    std::deque<Entry> m_queue;
    std::vector<std::thread> m_threads;
    std::function<void()> m_stoppedCallback;
    PoolState m_state = PoolState::Stopped;
    int m_workers = 0;
    int m_ended = 0;
};

} // namespace tallyra
