#include "app/shell/browser.h"
#include "app/shell/web_engine_start.h"
#include "app_fixture.h"

#include <QSignalSpy>
#include <QTabWidget>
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
    void updatePageViewMadeWhenItsTabIsShown();
    void bannerDrawn();
};

void BrowserTest::shippedPagesLoad()
{
    TempDir dir;
    ScopedCurrentDir cd(dir.Path());
    MessageRecorder messages;
    Shell shell(DefaultConfig());
    MainWindow &w = shell.Window();
    w.show();
    w.Control<QTabWidget>("选择夹1")->setCurrentIndex(4);
    for (const auto &[name, title] :
        {std::pair {"互联网浏览器1", "Tallyra"}, {"超文本浏览框1", "官方更新"}}) {
        // Made once the view has been painted.
        QTRY_VERIFY(w.Control<BrowserView>(name)->EngineView());
        QWebEngineView *view = w.Control<BrowserView>(name)->EngineView();
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), QString::fromUtf8(title), 120000);
        QVERIFY(view->url().isLocalFile());
    }
    QVERIFY(messages.Messages().empty());
}

// The update page sits on a tab that most starts never open: its engine view, with its own
// renderer process, waits for the tab. The banner is there from the start.
void BrowserTest::updatePageViewMadeWhenItsTabIsShown()
{
    TempDir dir;
    ScopedCurrentDir cd(dir.Path());
    MessageRecorder messages;
    Shell shell(DefaultConfig());
    MainWindow &w = shell.Window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *update = w.Control<BrowserView>("超文本浏览框1");
    QTRY_VERIFY(w.Control<BrowserView>("互联网浏览器1")->EngineView());
    QTest::qWait(100);
    QVERIFY(!update->EngineView());
    QCOMPARE(w.findChildren<QWebEngineView *>().size(), 1);

    w.Control<QTabWidget>("选择夹1")->setCurrentIndex(3);
    QTest::qWait(100);
    QVERIFY(!update->EngineView());
    w.Control<QTabWidget>("选择夹1")->setCurrentIndex(4);
    QTRY_VERIFY(update->EngineView());
    QWebEngineView *view = update->EngineView();
    QVERIFY(view->isVisible());
    QCOMPARE(view->url(), update->Address());
    QCOMPARE(view->size(), update->size());
}

// Drawn as the program draws it, the banner's gradient reaches the view's pixels, not an
// empty or black rectangle.
void BrowserTest::bannerDrawn()
{
    TempDir dir;
    ScopedCurrentDir cd(dir.Path());
    Shell shell(DefaultConfig());
    MainWindow &w = shell.Window();
    w.show();
    auto *banner = w.Control<BrowserView>("互联网浏览器1");
    QTRY_VERIFY(banner->EngineView());
    QTRY_COMPARE_WITH_TIMEOUT(banner->EngineView()->title(), QStringLiteral("Tallyra"), 120000);
    const auto orangeShown = [&] {
        const QImage shot = banner->grab().toImage();
        return IsBannerLeftEnd(shot.pixelColor(3, shot.height() / 2));
    };
    QTRY_VERIFY_WITH_TIMEOUT(orangeShown(), 30000);
}

int main(int argc, char **argv)
{
    return RunWebPageTest<BrowserTest>(argc, argv);
}

#include "browser_test.moc"
