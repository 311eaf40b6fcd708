/*
 * Exercises TaskPool through its public calls only. Start returns the worker count in effect, Post
 * takes a routine and two ints only while running, Stop lets queued entries drain, and WaitStopped
 * waits for Stopped. Several tests hold one worker on a shared_future gate, so Stop or Start lands
 * while the pool is still busy. Others trace which threads serve repeated starts, and check that
 * destroying a running pool still runs its queue.
 */
#include "ranking/task_pool.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tallyra {
namespace {

TEST(TaskPool, StartGivesTheWorkersAskedForAndZeroMeansTwenty)
{
    TaskPool pool;
    EXPECT_EQ(pool.State(), PoolState::Stopped);
    // A fresh pool reads Stopped, and Start(0) returns 20 workers rather than none.
    EXPECT_EQ(pool.Start(0), 20);
    EXPECT_EQ(pool.State(), PoolState::Running);
    pool.Stop();
    // WaitStopped comes before the next Start because, as the next test shows, a Start made while
    // Stopping changes nothing.
    pool.WaitStopped();

    EXPECT_EQ(pool.Start(3), 3);
    EXPECT_EQ(pool.WorkerCount(), 3);
}

TEST(TaskPool, StartWhileRunningOrStoppingChangesNothing)
{
    TaskPool pool;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    ASSERT_EQ(pool.Start(2), 2);
    // The gated entry holds one worker until release is set, so the pool cannot finish stopping in
    // between.
    ASSERT_TRUE(pool.Post([gate](int, int) { gate.wait(); }, 0, 0));

    // Start on a running pool returns the count already in effect, 2, not the 7 asked for.
    EXPECT_EQ(pool.Start(7), 2);
    EXPECT_EQ(pool.State(), PoolState::Running);
    pool.Stop();
    EXPECT_EQ(pool.Start(7), 2);
    EXPECT_EQ(pool.State(), PoolState::Stopping);
    release.set_value();
    pool.WaitStopped();
    EXPECT_EQ(pool.WorkerCount(), 2);
}

TEST(TaskPool, PostNeedsARunningPoolAndARoutine)
{
    TaskPool pool;
    std::atomic<int> runs = 0;
    auto count = [&runs](int, int) { ++runs; };
    EXPECT_FALSE(pool.Post(count, 1, 1)); // never started

    pool.Start(1);
    EXPECT_FALSE(pool.Post(nullptr, 1, 1));
    EXPECT_TRUE(pool.Post(count, 1, 1));
    pool.Stop();
    EXPECT_FALSE(pool.Post(count, 1, 1)); // stopping
    pool.WaitStopped();
    EXPECT_FALSE(pool.Post(count, 1, 1)); // stopped
    // Only the single accepted Post ran; refused posts are dropped, not held for a later start.
    EXPECT_EQ(runs, 1);
}

// Stop queues its exit markers behind the waiting entries: they all still run, in
// order, with their arguments, and see the pool stopping.
TEST(TaskPool, EntriesQueuedBeforeStopStillRunAndSeeStopping)
{
    TaskPool pool;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::mutex mutex;
    std::vector<std::pair<int, int>> seen;
    std::vector<PoolState> states;

    ASSERT_EQ(pool.Start(1), 1);
    // With the only worker blocked on the gate, the five entries are still queued when Stop is
    // called.
    pool.Post([gate](int, int) { gate.wait(); }, 0, 0);
    for (int i = 1; i <= 5; ++i) {
        pool.Post(
            [&](int a, int b) {
                std::lock_guard lock(mutex);
                seen.emplace_back(a, b);
                states.push_back(pool.State());
            },
            i, 10 * i);
    }
    pool.Stop();
    // Release comes after Stop so that every queued entry runs while the pool reads Stopping.
    release.set_value();
    pool.WaitStopped();

    EXPECT_EQ(
        seen, (std::vector<std::pair<int, int>> {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}));
    EXPECT_EQ(states, std::vector<PoolState>(5, PoolState::Stopping));
}

// The callback comes once per stop, from a worker, after the pool reads Stopped; it
// may start the pool again from there (one generation chaining the next).
TEST(TaskPool, StoppedCallbackRunsOnTheLastWorkerAndMayRestart)
{
    TaskPool pool;
    std::mutex mutex;
    std::vector<PoolState> statesSeen;
    std::vector<std::thread::id> callbackThreads;
    std::promise<void> done;
    int generations = 0;

    pool.SetStoppedCallback([&] {
        std::lock_guard lock(mutex);
        statesSeen.push_back(pool.State());
        callbackThreads.push_back(std::this_thread::get_id());
        // Generations one and two restart the pool and post an entry that stops it again from a
        // worker, which leads to the next callback; the third sets done.
        if (++generations < 3) {
            pool.Start(4);
            pool.Post([&pool](int, int) { pool.Stop(); }, 0, 0);
        } else {
            done.set_value();
        }
    });
    pool.Start(4);
    pool.Post([&pool](int, int) { pool.Stop(); }, 0, 0);
    done.get_future().wait();

    std::lock_guard lock(mutex);
    EXPECT_EQ(statesSeen, std::vector<PoolState>(3, PoolState::Stopped));
    for (std::thread::id id : callbackThreads)
        EXPECT_NE(id, std::this_thread::get_id());
}

// A ranking run starts the pool once per row: the same threads serve every start with
// the same count, so a row costs the starting thread no thread start-up.
TEST(TaskPool, StartsWithTheSameCountReuseTheThreads)
{
    TaskPool pool;
    std::mutex mutex;
    const auto threadsOfOneStart = [&](int workers) {
        std::set<std::thread::id> ids;
        EXPECT_EQ(pool.Start(workers), workers);
        // Forty entries that each sleep 2 ms spread the work, so every worker runs at least one
        // and shows up in ids.
        for (int i = 0; i < 40; ++i) {
            pool.Post(
                [&](int, int) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    std::lock_guard lock(mutex);
                    ids.insert(std::this_thread::get_id());
                },
                i, 0);
        }
        pool.Stop();
        pool.WaitStopped();
        return ids;
    };

    const std::set<std::thread::id> first = threadsOfOneStart(3);
    EXPECT_EQ(first.size(), 3u);
    // Five more starts with 3 workers must be served by exactly the same three threads.
    for (int start = 0; start < 5; ++start)
        EXPECT_EQ(threadsOfOneStart(3), first);
    const std::set<std::thread::id> other = threadsOfOneStart(2);
    EXPECT_EQ(other.size(), 2u);
    EXPECT_EQ(pool.WorkerCount(), 2);
}

TEST(TaskPool, DestroyingARunningPoolRunsWhatIsQueuedAndJoins)
{
    std::atomic<int> runs = 0;
    {
        TaskPool pool;
        pool.Start(2);
        // The pool goes out of scope while running; its destruction still runs all 50 queued
        // entries before runs is read.
        for (int i = 0; i < 50; ++i)
            pool.Post([&runs](int, int) { ++runs; }, i, 0);
    }
    EXPECT_EQ(runs, 50);
}

} // namespace
} // namespace tallyra
