/*
 * Sends desktop notifications over the session D-Bus to the freedesktop Notifications service,
 * cutting each attempt short at a deadline or on a stop token. The bus address is found without
 * launching a bus. A Deadline thread cancels a shared GCancellable once time runs out, and every
 * connect, call and close uses that cancellable. Errors become a short reason through Why.
 * DesktopNotifier queues notifications from any thread and sends them one at a time on its own
 * worker, passing each non-empty reason to its failure callback.
 */
#include "notify/desktop_notification.h"

#include <algorithm>
#include <cstdlib>
#include <gio/gio.h>
#include <optional>
#include <sys/stat.h>

namespace tallyra {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kAppName[] = "Tallyra";

// The session bus as the desktop publishes it. GIO's own lookup would fall back to
// launching a bus, which may start programs or wait on an X display.
std::optional<std::string> SessionBusAddress()
{
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0')
        return std::string(address);
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return std::nullopt;
    // The fallback is $XDG_RUNTIME_DIR/bus, used only when it exists and is a socket; the path is
    // escaped before it goes into the D-Bus address.
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info;
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return std::nullopt;
    gchar *escaped = g_dbus_address_escape_value(socket.c_str());
    std::string result = std::string("unix:path=") + escaped;
    g_free(escaped);
    return result;
}

// Cancels the operations given its cancellable once the time is up.
class Deadline
{
public:
    explicit Deadline(std::chrono::milliseconds timeout)
        : m_cancellable(g_cancellable_new())
        , m_end(std::chrono::steady_clock::now() + timeout)
        , m_thread([this](std::stop_token stop) {
            std::unique_lock lock(m_mutex);
            // The predicate never holds, so the wait ends only at m_end or when the destructor
            // requests a stop.
            m_changed.wait_until(lock, stop, m_end, [] { return false; });
            // A stop requested by the destructor leaves the cancellable uncancelled.
            if (!stop.stop_requested())
                g_cancellable_cancel(m_cancellable);
        })
    { }
    // The thread is stopped and joined before the cancellable is released, so it never cancels a
    // freed object.
    ~Deadline()
    {
        m_thread.request_stop();
        m_thread.join();
        g_object_unref(m_cancellable);
    }
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

    GCancellable *Cancellable() const { return m_cancellable; }
    int MillisecondsLeft() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_end - std::chrono::steady_clock::now());
        // Clamped to at least 1 ms, so a deadline already past never passes -1, which GDBus reads
        // as its default timeout.
        return static_cast<int>(std::max<long long>(left.count(), 1));
    }

private:
    GCancellable *const m_cancellable;
    const std::chrono::steady_clock::time_point m_end;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::jthread m_thread;
};

std::string Why(GError *error)
{
    // Why takes ownership of the error and clears it.
    std::string why = error != nullptr ? error->message : "unknown error";
    // Cancellation from either the deadline or the stop token is reported as kNoAnswerInTime.
    if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        why = kNoAnswerInTime;
    else if (error != nullptr && g_dbus_error_is_remote_error(error)) {
        gchar *name = g_dbus_error_get_remote_error(error);
        const bool missing = name != nullptr
            && (g_str_equal(name, "org.freedesktop.DBus.Error.ServiceUnknown")
                || g_str_equal(name, "org.freedesktop.DBus.Error.NameHasNoOwner"));
        g_free(name);
        if (missing)
            why = kNoNotificationService;
    }
    g_clear_error(&error);
    return why;
}

} // namespace

std::string SendDesktopNotification(const DesktopNotification &notification,
    std::chrono::milliseconds timeout, std::stop_token stop)
{
    const std::optional<std::string> address = SessionBusAddress();
    if (!address)
        return kNoSessionBus;
    Deadline deadline(timeout);
    // If a stop was already requested, this cancels at once; being declared after deadline, it is
    // destroyed first.
    const std::stop_callback giveUp(
        stop, [&deadline] { g_cancellable_cancel(deadline.Cancellable()); });
    GError *error = nullptr;
    GDBusConnection *bus = g_dbus_connection_new_for_address_sync(address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
            | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, deadline.Cancellable(), &error);
    if (bus == nullptr)
        return "session bus: " + Why(error);
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    GVariant *reply = g_dbus_connection_call_sync(bus, kService, kPath, kService, "Notify",
        g_variant_new("(susssasa{sv}i)", kAppName, 0U, "", notification.summary.c_str(),
            notification.body.c_str(), nullptr, nullptr, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, deadline.MillisecondsLeft(),
        deadline.Cancellable(), &error);
    std::string why;
    if (reply != nullptr)
        g_variant_unref(reply);
    else
        why = Why(error);
    // Close errors are ignored; the connection is released either way.
    g_dbus_connection_close_sync(bus, deadline.Cancellable(), nullptr);
    g_object_unref(bus);
    return why;
}

DesktopNotifier::DesktopNotifier(Failed failed)
    : m_failed(std::move(failed))
    , m_thread([this](std::stop_token stop) { Work(stop); })
{ }

DesktopNotifier::~DesktopNotifier()
{
    // Stopping the jthread also cancels any send in progress through the stop_callback in
    // SendDesktopNotification.
    m_thread.request_stop();
    m_changed.notify_all();
    m_thread.join();
}

void DesktopNotifier::Send(DesktopNotification notification)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(notification));
    }
    // Notified after the lock is released, so the worker wakes without contending for the mutex.
    m_changed.notify_all();
}

void DesktopNotifier::Work(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (m_changed.wait(lock, stop, [this] { return !m_queue.empty(); })) {
        const DesktopNotification next = std::move(m_queue.front());
        m_queue.pop_front();
        // Unlocked during the D-Bus call and the failure callback, so Send never blocks behind a
        // slow bus.
        lock.unlock();
        const std::string why = SendDesktopNotification(next, kNotificationTimeout, stop);
        if (!why.empty() && m_failed)
            m_failed(why);
        lock.lock();
    }
}

} // namespace tallyra
