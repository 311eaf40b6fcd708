#pragma once

#include "app/shell/gbk_text.h"
#include "app/shell/main_window.h"
#include "app/shell/messages.h"
#include "app/shell/shell.h"
#include "app/shell/web_engine_start.h"
#include "config/config.h"
#include "store/list_lock.h"
#include "store/watch_list_file.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QColor>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// Widget tests run without a display unless one is asked for.
#define TALLYRA_APP_TEST_MAIN(TestClass)                                                           \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

namespace tallyra::test {

inline Text G(const char *utf8)
{
    return GbkOf(utf8);
}

// One file line of the given cells (UTF-8 in the test, GBK in the file).
inline Bytes Line(std::initializer_list<const char *> cells)
{
    Bytes line;
    for (const char *c : cells)
        line += G(c) + kWatchListSeparator;
    return line + kLineBreak;
}

// Takes a watch list's save lock as another program's save would, until `lock` lets go.
inline bool HoldSaveLock(ListLock &lock, const Text &fileName)
{
    return lock.Take(fileName, ListLock::Part::Save, std::chrono::milliseconds(0))
        == ListLock::State::Held;
}

// The shipped banner page's gradient at its left end, #e04a00, where no text is drawn: a view
// showing it has drawn the page, not an empty or black rectangle.
inline bool IsBannerLeftEnd(const QColor &c)
{
    return qAbs(c.red() - 0xe0) < 24 && qAbs(c.green() - 0x4a) < 24 && c.blue() < 40;
}

// main() of a test that shows web pages offscreen: the engine started as the program starts it,
// without GL, and without its sandbox as root (containers); the pages are our own.
template <class TestObject> int RunWebPageTest(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    PrepareWebEngine(false);
    QApplication app(argc, argv);
    FinishWebEnginePreparation();
    TestObject test;
    return QTest::qExec(&test, argc, argv);
}

// How often a 10 ms timer fired on the UI thread while the test waited `ms`: about ms / 10
// unless something blocks the thread.
inline int UiTicksDuring(int ms)
{
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(10);
    QTest::qWait(ms);
    return ticks;
}

// Starts a ranking run of the shown list and tells whether it ended within `timeoutMs`.
inline bool RunRanking(MainWindow &w, int timeoutMs)
{
    auto *button = w.Control<QPushButton>("按钮2");
    button->click();
    return QTest::qWaitFor([&] { return button->isEnabled() && !w.RankingRunning(); }, timeoutMs);
}

// Shows the friend-link tab with `shop` as the shop address; the call returned starts a
// check and tells whether it ended within `timeoutMs`.
inline std::function<bool()> FriendLinkCheck(MainWindow &w, const std::string &shop, int timeoutMs)
{
    w.Control<QTabWidget>("选择夹1")->setCurrentIndex(2);
    QTest::keyClicks(w.Control<QLineEdit>("店铺地址"), QString::fromStdString(shop));
    auto *button = w.Control<QPushButton>("按钮_友情检测");
    return [&w, button, timeoutMs] {
        button->click();
        return QTest::qWaitFor(
            [&] { return button->isEnabled() && !w.FriendLinkCheckRunning(); }, timeoutMs);
    };
}

// The program started in a fresh, empty current directory, with messages recorded instead
// of shown and browser views that load nothing.
class AppFixture
{
public:
    AppFixture()
        : m_cd(m_dir.Path())
    { }

    // Fetches are given up at shut-down only when asked: that holds for the whole process.
    MainWindow &Start(const Config &config = DefaultConfig(),
        Shell::FetchesAtShutDown fetches = Shell::FetchesAtShutDown::Keep)
    {
        m_shell.reset();
        m_shell = std::make_unique<Shell>(
            config, MainWindow::Options {.browserEngine = false}, fetches);
        return m_shell->Window();
    }
    MainWindow &Restart() { return Start(); }
    void Stop() { m_shell.reset(); }

    MainWindow &Window() { return m_shell->Window(); }
    Shell &RunningShell() { return *m_shell; }
    const std::filesystem::path &Dir() const { return m_dir.Path(); }
    std::filesystem::path File(const char *name) const { return m_dir.Path() / name; }
    // These first take in the saves of list edits still writing on a worker, so that a
    // test sees what the window wrote and said for the clicks before.
    Bytes Read(const char *name) const
    {
        FinishSaves();
        return ReadFileBytes(File(name));
    }
    void Write(const char *name, const Bytes &bytes) const
    {
        FinishSaves();
        WriteFileBytes(File(name), bytes);
    }
    bool Exists(const char *name) const
    {
        FinishSaves();
        return std::filesystem::exists(File(name));
    }
    const std::vector<Message> &Messages() const
    {
        FinishSaves();
        return m_messages.Messages();
    }
    void FinishSaves() const
    {
        if (m_shell)
            m_shell->Window().FinishPendingSaves();
    }

private:
    TempDir m_dir;
    ScopedCurrentDir m_cd;
    MessageRecorder m_messages;
    std::unique_ptr<Shell> m_shell;
};

// Makes a directory unwritable for this thread while it lives, even as root: the mode
// loses its write bits and the capability that lets root ignore them is dropped.
class UnwritableDir
{
public:
    explicit UnwritableDir(const std::filesystem::path &dir)
        : m_dir(dir)
    {
        ::chmod(m_dir.c_str(), 0555);
        __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
        if (::syscall(SYS_capget, &header, m_saved) == 0) {
            __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
            lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
            m_dropped = ::syscall(SYS_capset, &header, lowered) == 0;
        }
    }
    ~UnwritableDir()
    {
        if (m_dropped) {
            __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
            ::syscall(SYS_capset, &header, m_saved);
        }
        ::chmod(m_dir.c_str(), 0755);
    }
    UnwritableDir(const UnwritableDir &) = delete;
    UnwritableDir &operator=(const UnwritableDir &) = delete;

    // False when this system still lets the process write there.
    bool Holds() const
    {
        const std::filesystem::path probe = m_dir / ".probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return true;
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }

private:
    std::filesystem::path m_dir;
    __user_cap_data_struct m_saved[2] = {};
    bool m_dropped = false;
};

// Stands in for the web browser: QDesktopServices::setUrlHandler(scheme, &recorder, "Open").
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void Open(const QUrl &url) { urls.append(url); }
};

} // namespace tallyra::test
