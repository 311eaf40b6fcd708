#pragma once

// What keeps the UI thread from its events: the gaps between the ticks of a 10 ms timer
// with the thread's own CPU time inside each gap (a long gap with little CPU time is the
// thread waiting or not scheduled; with much CPU time, one of its own tasks), and the
// longest single events the application delivered.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaEnum>
#include <QTimer>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

namespace tallyra::bench {

inline std::int64_t ThreadCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline std::int64_t MonotonicNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Times every event delivered outside another one: the UI thread's tasks.
class TaskTimingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    struct Task
    {
        double ms;
        double cpuMs;
        std::string what;
    };

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0 || !m_recording)
            return Deliver(receiver, event);
        const std::int64_t start = MonotonicNs();
        const std::int64_t cpu = ThreadCpuNs();
        const int type = event->type();
        const char *cls = receiver->metaObject()->className();
        const std::string name = receiver->objectName().toStdString();
        const bool handled = Deliver(receiver, event);
        const double ms = static_cast<double>(MonotonicNs() - start) / 1e6;
        if (ms >= 2) {
            const char *typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
            m_tasks.push_back({ms, static_cast<double>(ThreadCpuNs() - cpu) / 1e6,
                std::string(typeName ? typeName : std::to_string(type).c_str()) + " to " + cls
                    + (name.empty() ? "" : " " + name)});
        }
        return handled;
    }

    void Record(bool on)
    {
        m_recording = on;
        if (on)
            m_tasks.clear();
    }

    // The longest tasks, longest first.
    std::vector<Task> Longest(size_t count) const
    {
        std::vector<Task> tasks = m_tasks;
        std::sort(
            tasks.begin(), tasks.end(), [](const Task &a, const Task &b) { return a.ms > b.ms; });
        tasks.resize(std::min(count, tasks.size()));
        return tasks;
    }

    static TaskTimingApplication *Instance()
    {
        return dynamic_cast<TaskTimingApplication *>(QCoreApplication::instance());
    }

private:
    bool Deliver(QObject *receiver, QEvent *event)
    {
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        return handled;
    }

    int m_depth = 0;
    bool m_recording = false;
    std::vector<Task> m_tasks;
};

// A 10 ms timer on the UI thread and what happened between its ticks.
class UiTicks
{
public:
    UiTicks()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
    }

    // `onTick` runs after each tick is recorded.
    template <class F> void Start(F onTick)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, onTick] {
            Tick();
            onTick();
        });
        m_lastNs = MonotonicNs();
        m_lastCpuNs = ThreadCpuNs();
        m_timer.start();
        if (auto *app = TaskTimingApplication::Instance())
            app->Record(true);
    }

    void Stop()
    {
        m_timer.stop();
        if (auto *app = TaskTimingApplication::Instance())
            app->Record(false);
    }

    // gap_p50_ms, gap_p99_ms, gap_max_ms; busy_in_max_gap_ms: the UI thread's CPU time in the
    // longest gap; busy_max_ms: the most CPU time in any one gap; longest_task_ms: the longest
    // single event. The longest tasks go to standard error.
    void Report(benchmark::State &state, const char *label) const
    {
        if (m_gaps.empty())
            return;
        std::vector<size_t> order(m_gaps.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
            [this](size_t a, size_t b) { return m_gaps[a].ns < m_gaps[b].ns; });
        const auto at = [&](double q) {
            const size_t i = std::min(order.size() - 1, static_cast<size_t>(q * order.size()));
            return static_cast<double>(m_gaps[order[i]].ns) / 1e6;
        };
        state.counters["gap_p50_ms"] = at(0.50);
        state.counters["gap_p99_ms"] = at(0.99);
        state.counters["gap_max_ms"] = static_cast<double>(m_gaps[order.back()].ns) / 1e6;
        state.counters["busy_in_max_gap_ms"]
            = static_cast<double>(m_gaps[order.back()].cpuNs) / 1e6;
        std::int64_t busiest = 0;
        for (const Gap &g : m_gaps)
            busiest = std::max(busiest, g.cpuNs);
        state.counters["busy_max_ms"] = static_cast<double>(busiest) / 1e6;
        std::cerr << label << ": the five longest gaps (ms, UI-thread CPU ms):";
        for (size_t k = 0; k < 5 && k < order.size(); ++k) {
            const Gap &g = m_gaps[order[order.size() - 1 - k]];
            std::cerr << " " << g.ns / 1000000 << "/" << g.cpuNs / 1000000;
        }
        std::cerr << "\n";
        if (auto *app = TaskTimingApplication::Instance()) {
            const std::vector<TaskTimingApplication::Task> tasks = app->Longest(8);
            state.counters["longest_task_ms"] = tasks.empty() ? 0 : tasks.front().ms;
            for (const TaskTimingApplication::Task &t : tasks) {
                std::cerr << "  task " << t.ms << " ms (CPU " << t.cpuMs << " ms): " << t.what
                          << "\n";
            }
        }
    }

private:
    void Tick()
    {
        const std::int64_t now = MonotonicNs();
        const std::int64_t cpu = ThreadCpuNs();
        m_gaps.push_back({now - m_lastNs, cpu - m_lastCpuNs});
        m_lastNs = now;
        m_lastCpuNs = cpu;
    }

    struct Gap
    {
        std::int64_t ns;
        std::int64_t cpuNs;
    };
    QTimer m_timer;
    std::int64_t m_lastNs = 0;
    std::int64_t m_lastCpuNs = 0;
    std::vector<Gap> m_gaps;
};

} // namespace tallyra::bench
