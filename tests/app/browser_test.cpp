#include "app/browser.h"
#include "app_fixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <unistd.h>

using namespace tallyra;
using namespace tallyra::test;

// The program's own browser views, with the real engine, on the pages shipped with it.
class BrowserTest : public QObject
{
    Q_OBJECT

private slots:
    void shippedPagesLoad();
};

void BrowserTest::shippedPagesLoad()
{
    TempDir dir;
    ScopedCurrentDir cd(dir.path());
    MessageRecorder messages;
    Shell shell(DefaultConfig());
    MainWindow &w = shell.window();
    w.show();
    for (const auto &[name, title] :
        {std::pair {"互联网浏览器1", "Tallyra"}, {"超文本浏览框1", "官方更新"}}) {
        QWebEngineView *view = w.control<BrowserView>(name)->engineView();
        QVERIFY(view);
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), QString::fromUtf8(title), 120000);
        QVERIFY(view->url().isLocalFile());
    }
    QVERIFY(messages.messages().empty());
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine's sandbox refuses to run as root (containers); these are our own local pages.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    BrowserTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "browser_test.moc"
