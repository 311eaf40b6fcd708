#pragma once

#include "text/text.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <functional>

namespace tallyra {

class MainWindow;

// Shows what another program (tallyra-cli, a second window) wrote into a watch-list file
// while the window is idle. Saves replace the file by a rename, which a watch on the file
// alone misses, so the folder is watched too.
class WatchListWatcher : public QObject
{
    Q_OBJECT

public:
    // `busy(page)`: a ranking run of this window works on that page's list; it is left
    // alone then (the run holds the list, and its save at the end merges).
    WatchListWatcher(MainWindow &window, std::function<bool(int)> busy);

    // Looks at both files now instead of after the short pause that gathers a burst of
    // changes into one.
    void RefreshNow();

private:
    void Watch();

    MainWindow &m_window;
    std::function<bool(int)> m_busy;
    QFileSystemWatcher m_watcher;
    QTimer m_pause;
};

} // namespace tallyra
