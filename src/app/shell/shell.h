#pragma once

#include "app/shell/main_window.h"
#include "config/config.h"

#include <memory>

namespace tallyra {

class ControlStateStore;

// The objects that live from start-up to shut-down.
struct Globals
{
    std::unique_ptr<ControlStateStore> controlStateStore;
    Globals();
    ~Globals();
};

// Creates the global objects, before any window exists.
std::unique_ptr<Globals> InitGlobals();

// Start-up and shut-down of the program around its window: InitGlobals, the window with all
// its controls, OnMainWindowCreated; ShutDown once at the end (or when destroyed).
class Shell
{
public:
    // Giving up fetches holds for the rest of the process: right for the program, which
    // ends after its window, not for a test that opens one window after another.
    enum class FetchesAtShutDown { Abandon, Keep };

    explicit Shell(const Config &config, MainWindow::Options options = {},
        FetchesAtShutDown fetches = FetchesAtShutDown::Abandon);
    ~Shell();
    Shell(const Shell &) = delete;
    Shell &operator=(const Shell &) = delete;

    MainWindow &Window() const { return *m_window; }
    Globals &GlobalObjects() const { return *m_globals; }

    // The one place the program closes, in this order, none of it waiting for a server:
    //   1. gives up every fetch in flight (AbandonFetches), so no worker waits any more;
    //   2. abandons the ranking run, asks the friend-link check to stop, and waits until
    //      the saves of the watch lists already on a worker have written their files;
    //   3. closes the window's poster, so what the workers still post is dropped;
    //   4. detaches the settings store and destroys the window, which joins the workers;
    //   5. releases the global objects.
    // Starts no save. Runs once; later calls do nothing.
    void ShutDown();

private:
    std::unique_ptr<Globals> m_globals;
    std::unique_ptr<MainWindow> m_window;
    FetchesAtShutDown m_fetches;
    bool m_shutDown = false;
};

} // namespace tallyra
