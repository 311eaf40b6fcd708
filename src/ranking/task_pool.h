#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
// Stop() does not cancel: it appends one end marker per worker behind the entries
// already queued, and those entries still run (seeing State() == Stopping). A worker
// that takes a marker waits for the next Start(); the last one releases the queue, sets
// Stopped, wakes WaitStopped() and then calls the stopped callback on its own thread.
// The threads outlive the stop, so starting again with as many workers costs no thread
// start-up; a start with another count ends them and starts new ones. The destructor
// ends and joins them.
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
    // Stopped: a fresh queue and `workers` threads (0 means 20), the waiting ones when
    // there are as many, else new ones; Running when there is at least one. Returns the
    // number of workers.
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
    // lock of the pool held. It must not block on the pool nor destroy it; it may call
    // Start().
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

    void WorkerLoop(std::uint64_t generation);
    void EndThreads(std::unique_lock<std::mutex> &lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_queueReady;
    std::condition_variable m_started; // a new start, or the threads are to end
    mutable std::condition_variable m_stopped;
    std::deque<Entry> m_queue;
    std::vector<std::thread> m_threads;
    std::function<void()> m_stoppedCallback;
    PoolState m_state = PoolState::Stopped;
    int m_workers = 0;
    int m_parked = 0; // workers that took their end marker
    std::uint64_t m_start = 0; // counts starts that reused the threads
    std::uint64_t m_generation = 0; // threads of an older generation end
};

} // namespace tallyra
