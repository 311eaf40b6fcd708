#include "app/lists/watch_list_watcher.h"

#include "app/lists/list_view.h"
#include "app/lists/watch_list.h"
#include "app/shell/main_window.h"
#include "store/files.h"

#include <QFile>

namespace tallyra {

namespace {

constexpr int kPages = 2;
constexpr int kPauseMs = 100;

// The native bytes as Qt's file functions take them back.
QString QtPath(const Text &gbkFileName)
{
    return QFile::decodeName(QByteArray::fromStdString(NativePath(gbkFileName)));
}

} // namespace

WatchListWatcher::WatchListWatcher(MainWindow &window, std::function<bool(int)> busy)
    : m_window(window)
    , m_busy(std::move(busy))
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(kPauseMs);
    connect(&m_pause, &QTimer::timeout, this, &WatchListWatcher::RefreshNow);
    connect(
        &m_watcher, &QFileSystemWatcher::directoryChanged, &m_pause, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_pause, qOverload<>(&QTimer::start));
    Watch();
}

void WatchListWatcher::RefreshNow()
{
    m_pause.stop();
    for (int page = 0; page < kPages; ++page) {
        ListView *list = m_window.WatchListOfPage(page);
        if (!list || m_busy(page))
            continue;
        // The list's own save is still writing: look again once it is taken in, rather
        // than wait for it here.
        if (WatchListSavePending(*list))
            m_pause.start();
        else
            RefreshWatchList(*list, m_window.WatchListFileOfPage(page));
    }
    Watch();
}

// A file replaced by a rename drops out of the watch; it is taken up again each time.
void WatchListWatcher::Watch()
{
    QStringList paths {QtPath(CurrentDirectory())};
    for (int page = 0; page < kPages; ++page)
        paths << QtPath(m_window.WatchListFileOfPage(page));
    QStringList missing;
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    for (const QString &path : paths) {
        if (!watched.contains(path) && QFile::exists(path))
            missing << path;
    }
    if (!missing.isEmpty())
        (void)m_watcher.addPaths(missing);
}

} // namespace tallyra
