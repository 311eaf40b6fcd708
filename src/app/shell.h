#pragma once

#include "app/main_window.h"
#include "config/config.h"

#include <functional>
#include <memory>
#include <vector>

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
    explicit Shell(const Config &config, MainWindow::Options options = {});
    ~Shell();
    Shell(const Shell &) = delete;
    Shell &operator=(const Shell &) = delete;

    MainWindow &window() const { return *m_window; }
    Globals &globals() const { return *m_globals; }

    // Runs at shut-down, first, in the order added: e.g. abandoning transfers, stopping workers.
    // The window's own work (a ranking run, a friend-link check) is abandoned by the first step.
    void AddShutDownStep(std::function<void()> step);

    // Runs the shut-down steps, drops what workers still post, destroys the window and
    // releases the global objects. Saves nothing. Runs once; later calls do nothing.
    void ShutDown();

private:
    std::unique_ptr<Globals> m_globals;
    std::unique_ptr<MainWindow> m_window;
    std::vector<std::function<void()>> m_shutDownSteps;
    bool m_shutDown = false;
};

} // namespace tallyra
