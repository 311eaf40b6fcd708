/*
 * Lets a test run its own D-Bus session bus and notification service, apart from the desktop's.
 * PrivateSessionBus starts dbus-daemon as a child process and keeps the address it prints.
 * NotificationStub connects to that address on a worker thread, exports the Notify interface and
 * asks for the well-known name. Build the bus first, pass its Address to the stub and check Ready;
 * then WaitFor and Received read the list that the worker's Call fills under a shared mutex and
 * condition variable.
 */
#pragma once

// A private session bus for a test, and a stand-in for the desktop's notification service on
// it that records every notification it is sent. Needs dbus-daemon and GIO.

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// GIO names struct members "signals", a keyword Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace tallyra::test {

// dbus-daemon with a session bus of its own, listening in `dir`, ended with the object.
class PrivateSessionBus
{
public:
    // Writes a config that listens on a socket named bus in dir and lets any client send,
    // eavesdrop and own any name, then runs dbus-daemon with that config.
    explicit PrivateSessionBus(const std::filesystem::path &dir)
    {
        const std::filesystem::path config = dir / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                                 "Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/"
                                 "busconfig.dtd\">\n<busconfig><type>session</type>"
                              << "<listen>unix:path=" << (dir / "bus").string() << "</listen>"
                              << "<auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                                 "</busconfig>\n";
        int out[2];
        // If the pipe cannot be made, no daemon starts and the address stays empty. Both ends
        // close on exec; dup2 in the child gives stdout a copy without that flag, so only stdout
        // reaches the daemon.
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        const std::string option = "--config-file=" + config.string();
        // If fork fails, m_pid is -1, the write end is closed below, the read sees end of file and
        // the address stays empty; a failed exec, where the child exits with 127, ends the same
        // way.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            // It complains about the file limit it may not raise.
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDERR_FILENO);
            ::execlp("dbus-daemon", "dbus-daemon", option.c_str(), "--print-address", "--nofork",
                static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The address is the first line; a daemon that does not start gives none in time.
        pollfd wait {out[0], POLLIN, 0};
        char buffer[512];
        // Reads until a line break has arrived, waiting up to 5 seconds each time; end of file or
        // a read error stops the loop.
        while (m_address.find('\n') == std::string::npos && ::poll(&wait, 1, 5000) > 0) {
            const ssize_t got = ::read(out[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            m_address.append(buffer, static_cast<size_t>(got));
        }
        ::close(out[0]);
        m_address = m_address.substr(0, m_address.find('\n'));
    }
    ~PrivateSessionBus()
    {
        // Terminates and reaps the daemon only when fork succeeded; the child never reaches this
        // point, because it either execs or exits.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // Empty when the daemon did not start.
    const std::string &Address() const { return m_address; }

private:
    pid_t m_pid = -1;
    std::string m_address;
};

// org.freedesktop.Notifications on the bus at `address`, answering on a thread of its own.
class NotificationStub
{
public:
    struct Notification
    {
        std::string appName;
        std::string summary;
        std::string body;
    };

    // Starts Serve on its own thread and waits up to 10 seconds for it to report whether it owns
    // the name. On timeout the stub is simply not ready, and the thread is still joined at
    // destruction.
    explicit NotificationStub(const std::string &address)
    {
        std::future<bool> started = m_started.get_future();
        m_thread = std::thread([this, address] { Serve(address); });
        m_ready = started.wait_for(std::chrono::seconds(10)) == std::future_status::ready
            && started.get();
    }
    ~NotificationStub()
    {
        {
            // Setting m_stopping and waking the context under the lock pairs with Serve clearing
            // m_context under that same lock, so a context is never woken after Serve let it go.
            // The loop checks m_stopping before each blocking iteration, so a stop that comes
            // first is also seen.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            if (m_context)
                g_main_context_wakeup(m_context);
        }
        m_thread.join();
    }
    NotificationStub(const NotificationStub &) = delete;
    NotificationStub &operator=(const NotificationStub &) = delete;

    // Owns the service's name on the bus.
    bool Ready() const { return m_ready; }

    std::vector<Notification> Received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    // True once `count` notifications are in, false when they are not within the time.
    bool WaitFor(size_t count, std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_received.size() >= count; });
    }

private:
    // Introspection data for the two methods served: Notify takes the notification's eight
    // arguments and returns its id, and GetCapabilities returns a string list.
    static constexpr const char *kInterface
        = "<node><interface name='org.freedesktop.Notifications'>"
          "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
          "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
          "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
          "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
          "<arg type='u' direction='out'/></method>"
          "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
          "</interface></node>";

    static void Call(GDBusConnection *, const gchar *, const gchar *, const gchar *,
        const gchar *method, GVariant *parameters, GDBusMethodInvocation *invocation, gpointer self)
    {
        // self is the this pointer given at registration; Call runs on the serving thread while
        // that thread iterates its context.
        auto *stub = static_cast<NotificationStub *>(self);
        if (g_strcmp0(method, "GetCapabilities") == 0) {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@as)", g_variant_new_strv(nullptr, 0)));
            return;
        }
        const gchar *app = nullptr;
        const gchar *summary = nullptr;
        const gchar *body = nullptr;
        // &s borrows the strings from parameters for the length of this call, and the push copies
        // them into std::string; nullptr skips the arguments that are not kept.
        g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, nullptr, nullptr, &summary, &body,
            nullptr, nullptr, nullptr);
        guint id = 0;
        {
            std::lock_guard lock(stub->m_mutex);
            stub->m_received.push_back({app, summary, body});
            // The id is the count after the push, so the first notification gets 1 and the second
            // gets 2.
            id = static_cast<guint>(stub->m_received.size());
        }
        stub->m_changed.notify_all();
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    }

    void Serve(const std::string &address)
    {
        // A main context of its own, pushed as this thread's default, so the connection's calls
        // are dispatched here.
        GMainContext *context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GError *error = nullptr;
        GDBusConnection *bus = g_dbus_connection_new_for_address_sync(address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        // Each step runs only when the step before it succeeded; any failure leaves answer at 0,
        // so the stub reports not ready and goes straight to cleanup.
        GDBusNodeInfo *node = bus ? g_dbus_node_info_new_for_xml(kInterface, nullptr) : nullptr;
        static const GDBusInterfaceVTable vtable {&NotificationStub::Call, nullptr, nullptr, {}};
        const guint object = node
            ? g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                node->interfaces[0], &vtable, this, nullptr, nullptr)
            : 0;
        // RequestName with flag 4, do-not-queue, so a name already held elsewhere gives a refusal
        // rather than a place in the queue; the call waits up to 5 seconds.
        GVariant *owned = object ? g_dbus_connection_call_sync(bus, "org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                              g_variant_new("(su)", "org.freedesktop.Notifications", 4U),
                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)
                                 : nullptr;
        guint answer = 0;
        if (owned) {
            g_variant_get(owned, "(u)", &answer);
            g_variant_unref(owned);
        }
        {
            std::lock_guard lock(m_mutex);
            // Published before the promise is set, so once the constructor has seen the result,
            // the destructor can wake this context.
            m_context = context;
        }
        m_started.set_value(answer == 1); // the primary owner
        while (answer == 1) {
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    break;
            }
            g_main_context_iteration(context, TRUE);
        }
        {
            std::lock_guard lock(m_mutex);
            // Cleared before the context is unreferenced, so the destructor cannot wake it
            // afterwards.
            m_context = nullptr;
        }
        if (object)
            g_dbus_connection_unregister_object(bus, object);
        if (node)
            g_dbus_node_info_unref(node);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_clear_error(&error);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Notification> m_received; // guarded by m_mutex
    GMainContext *m_context = nullptr; // guarded by m_mutex
    std::promise<bool> m_started;
    bool m_stopping = false; // guarded by m_mutex
    // Written only in the constructor, so Ready reads it without the lock.
    bool m_ready = false;
    std::thread m_thread;
};

} // namespace tallyra::test
