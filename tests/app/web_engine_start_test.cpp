// The program's start under a real X server (ctest runs it through xvfb-run): the browser
// views drawn by the processor, with no GL driver in the process.

#include "app/shell/browser.h"
#include "app/shell/web_engine_start.h"
#include "app_fixture.h"

#include <QScreen>
#include <QTest>
#include <QWebEngineView>

#include <fstream>
#include <string>
#include <unistd.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// A GL driver or the compiler Mesa's software renderer brings, among the process's mappings.
std::string GlLibraryMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("_dri.so") != std::string::npos || line.find("libLLVM") != std::string::npos)
            return line;
    }
    return {};
}

} // namespace

class WebEngineStartTest : public QObject
{
    Q_OBJECT

private slots:
    void bannerOnScreenWithoutGl();
};

void WebEngineStartTest::bannerOnScreenWithoutGl()
{
    // Programs started from the window see the environment the user gave it.
    QVERIFY(!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"));
    TempDir dir;
    ScopedCurrentDir cd(dir.Path());
    Shell shell(DefaultConfig());
    MainWindow &w = shell.Window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *banner = w.Control<BrowserView>("互联网浏览器1");
    QTRY_VERIFY(banner->EngineView());
    QTRY_COMPARE_WITH_TIMEOUT(banner->EngineView()->title(), QStringLiteral("Tallyra"), 120000);
    // What the X server shows at the banner's left end.
    const auto orangeOnScreen = [&] {
        const QPoint at = banner->mapTo(&w, QPoint(3, banner->height() / 2));
        const QImage shot = w.screen()->grabWindow(w.winId(), at.x(), at.y(), 1, 1).toImage();
        return IsBannerLeftEnd(shot.pixelColor(0, 0));
    };
    QTRY_VERIFY_WITH_TIMEOUT(orangeOnScreen(), 30000);
    QVERIFY2(GlLibraryMapped().empty(), GlLibraryMapped().c_str());
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "no X server: run through xvfb-run\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The engine's sandbox refuses to run as root (containers); these are our own pages.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    PrepareWebEngine(false);
    QApplication app(argc, argv);
    FinishWebEnginePreparation();
    WebEngineStartTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "web_engine_start_test.moc"
