#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace tallyra {

// One notification for the desktop's notification service (org.freedesktop.Notifications on
// the session bus). Texts are UTF-8; the body is plain text, one line per item.
struct DesktopNotification
{
    std::string summary;
    std::string body;
};

// How long a notification may take, connecting to the bus included.
inline constexpr std::chrono::milliseconds kNotificationTimeout {5000};

// Why a notification was not shown, when it is none of what the bus said.
inline constexpr char kNoSessionBus[] = "no session bus";
inline constexpr char kNoNotificationService[] = "no notification service on the session bus";
inline constexpr char kNoAnswerInTime[] = "no answer in time";

// Sends it and waits for the service's answer, never longer than `timeout` and no longer
// once `stop` is requested. Empty when sent; else why not, for one line of a message: one of
// the reasons above, or "session bus: " and what the bus said.
std::string SendDesktopNotification(const DesktopNotification &notification,
    std::chrono::milliseconds timeout = kNotificationTimeout, std::stop_token stop = {});

// Sends notifications on a thread of its own, so whoever asks never waits for the bus.
// A failure is passed to `failed` on that thread. Destruction waits for the notification
// being sent, which it cuts short, and drops the ones not yet begun.
class DesktopNotifier
{
public:
    using Failed = std::function<void(const std::string &why)>;
    explicit DesktopNotifier(Failed failed = {});
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier &) = delete;
    DesktopNotifier &operator=(const DesktopNotifier &) = delete;

    // Any thread; returns at once.
    void Send(DesktopNotification notification);

private:
    void Work(std::stop_token stop);

    const Failed m_failed;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<DesktopNotification> m_queue; // guarded by m_mutex
    std::jthread m_thread; // last: started once the rest exists
};

} // namespace tallyra
