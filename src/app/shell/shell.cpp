/*
 * Builds the program's lifetime objects in order: the globals, then the fetch settings, then the
 * window, which is told once that it was created. ShutDown takes them down in the opposite
 * direction, once, whether it is called directly or from the destructor.
 */
#include "app/shell/shell.h"

#include "app/controls/control_state_store.h"
#include "net/fetch_page.h"

namespace tallyra {

Globals::Globals() = default;
Globals::~Globals() = default;

std::unique_ptr<Globals> InitGlobals()
{
    auto globals = std::make_unique<Globals>();
    globals->controlStateStore = std::make_unique<ControlStateStore>();
    return globals;
}

Shell::Shell(const Config &config, MainWindow::Options options, FetchesAtShutDown fetches)
    : m_globals(InitGlobals())
    , m_fetches(fetches)
{
    // Every fetch of the window: limits, user agent and proxy.
    SetFetchSettings(FetchSettingsOf(config));
    // The window keeps a pointer to the store, which is why ShutDown detaches it before the store
    // is released.
    m_window = std::make_unique<MainWindow>(config, m_globals->controlStateStore.get(), options);
    m_window->OnMainWindowCreated();
}

Shell::~Shell()
{
    ShutDown();
}

void Shell::ShutDown()
{
    // Makes the destructor's call a no-op after an explicit ShutDown.
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (m_fetches == FetchesAtShutDown::Abandon)
        AbandonFetches();
    if (m_window) {
        m_window->AbandonWork();
        m_window->ClosePoster();
        // Detached before the window is destroyed, so its teardown writes no settings into the
        // store released just after.
        m_window->DetachStore();
        m_window.reset();
    }
    m_globals->controlStateStore.reset();
    m_globals.reset();
}

} // namespace tallyra
