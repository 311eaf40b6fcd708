/*
 * Qt Test cases that start the main window through AppFixture and check it against fixed
 * expectations: each named control exists once with its widget class, sits at a given rectangle
 * inside its container, and the window has its outer geometry and an icon. A first start fills in
 * default texts, choices and column layouts, and leaves its directory empty. Data-driven slots add
 * one row per control or page, and the matching test slot fetches that row and starts a fresh
 * fixture, so no window state carries between rows. Further cases cover browser addresses,
 * independent radio sets, clearing inputs, the help page, GBK conversion of typed text, posting
 * work to the UI from a thread, and Qt's own translated texts.
 */
#include "app/controls/controls.h"
#include "app/controls/tab_control.h"
#include "app/lists/list_view.h"
#include "app/shell/browser.h"
#include "app/shell/qt_translations.h"
#include "app_fixture.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <thread>

using namespace tallyra;
using namespace tallyra::test;

// Lets QRect serve as the column type of placesMatchTheTable_data.
Q_DECLARE_METATYPE(QRect)

namespace {

// Shows the tab pages that hold `control`, so that it is laid out where the user would see it.
void ShowPagesOf(QWidget *control)
{
    // A QTabWidget keeps its pages inside an internal stack, so a page's parent is that stack and
    // the tab widget is its grandparent. Looking there at each level selects every enclosing page,
    // innermost first, and the walk ends at the top-level widget.
    for (QWidget *w = control; w && w->parentWidget(); w = w->parentWidget()) {
        if (auto *tabs = qobject_cast<QTabWidget *>(w->parentWidget()->parentWidget())) {
            // indexOf gives -1 for a child that is not a page, such as the stack itself, and the
            // current page is then left alone.
            if (const int page = tabs->indexOf(w); page >= 0)
                tabs->setCurrentIndex(page);
        }
    }
}

} // namespace

class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Slots ending in _data feed the slot of the same name, which QtTest runs once per row they
    // add.
    void everyControlExistsWithItsKind_data();
    void everyControlExistsWithItsKind();
    void placesMatchTheTable_data();
    void placesMatchTheTable();
    void windowPositionAndOuterSize();
    void firstStartInEmptyDirectory();
    void browserViewsShowConfiguredAddresses();
    void radioSetsAreIndependent();
    void clearInputsOnEveryPage_data();
    void clearInputsOnEveryPage();
    void helpOpensShippedPageWithoutMessage();
    void typedTextGbkCannotHoldBecomesQuestionMark();
    void workerWritesArriveInOrderAndNeverInAnotherRow();
    void closedPosterRunsNothing();
    void qtOwnTextsSpeakChinese();
};

void WindowTest::everyControlExistsWithItsKind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    // Each entry pairs an object name with the class it must be or inherit. Namespaced classes
    // carry their namespace because inherits() compares the full class name recorded in the
    // meta-object.
    const char *const controls[][2] = {
        {"互联网浏览器1", "tallyra::BrowserView"},
        {"按钮2", "QPushButton"},
        {"按钮6", "QPushButton"},
        {"按钮8", "QPushButton"},
        {"标签11", "QLabel"},
        {"标签1", "QLabel"},
        {"编辑框1", "QLineEdit"},
        {"标签2", "QLabel"},
        {"编辑框2", "QLineEdit"},
        {"标签3", "QLabel"},
        {"组合框1", "QComboBox"},
        {"标签4", "QLabel"},
        {"按钮1", "QPushButton"},
        {"按钮7", "QPushButton"},
        {"按钮4", "QPushButton"},
        {"按钮3", "QPushButton"},
        {"选择夹1", "QTabWidget"},
        {"进度条1", "QProgressBar"},
        {"进度条2", "QProgressBar"},
        {"标签6", "QLabel"},
        {"默认", "QRadioButton"},
        {"价格", "QRadioButton"},
        {"销量", "QRadioButton"},
        {"人气", "QRadioButton"},
        {"信用", "QRadioButton"},
        {"超级列表框1", "tallyra::ListView"},
        {"标签7", "QLabel"},
        {"人气1", "QRadioButton"},
        {"默认1", "QRadioButton"},
        {"价格1", "QRadioButton"},
        {"销量1", "QRadioButton"},
        {"总价", "QRadioButton"},
        {"信用1", "QRadioButton"},
        {"超级列表框2", "tallyra::ListView"},
        {"店铺地址1", "QLabel"},
        {"店铺地址", "QLineEdit"},
        {"按钮_友情检测", "QPushButton"},
        {"超级列表框3", "tallyra::ListView"},
        {"选择夹2", "QTabWidget"},
        {"超文本浏览框1", "tallyra::BrowserView"},
        {"标签8", "QLabel"},
        {"编_音乐地址", "QLineEdit"},
        {"按钮9", "QPushButton"},
        {"生成的代码", "QPlainTextEdit"},
        {"分组框1", "QGroupBox"},
        {"分组框2", "QGroupBox"},
        {"编辑框_ww生成的代码", "QPlainTextEdit"},
        {"单选框1", "QRadioButton"},
        {"图片框1", "QLabel"},
        {"图片框2", "QLabel"},
        {"单选框2", "QRadioButton"},
        {"图片框3", "QLabel"},
        {"图片框4", "QLabel"},
        {"标签9", "QLabel"},
        {"编辑框_ww号", "QLineEdit"},
        {"标签10", "QLabel"},
        {"编辑框_ww提示", "QLineEdit"},
        {"按钮10", "QPushButton"},
    };
    // The row tag is the control's name, so a failure report says which control broke.
    for (const auto &c : controls)
        QTest::addRow("%s", c[0]) << QString::fromUtf8(c[0]) << QString::fromUtf8(c[1]);
}

void WindowTest::everyControlExistsWithItsKind()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    AppFixture app;
    MainWindow &w = app.Start();
    QWidget *control = w.Control(name.toUtf8().constData());
    QVERIFY(control);
    QCOMPARE(control->objectName(), name);
    // On failure the message shows the class the control actually has.
    QVERIFY2(control->inherits(type.toUtf8().constData()), control->metaObject()->className());
    // findChildren counts every descendant with this object name. Exactly one means the name is
    // unique, so Control cannot pick one of several.
    QCOMPARE(w.findChildren<QWidget *>(name).size(), 1);
}

void WindowTest::placesMatchTheTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("place");
    const auto row = [](const char *name, const char *container, QRect place) {
        QTest::addRow("%s", name) << QString::fromUtf8(name) << QString::fromUtf8(container)
                                  << place;
    };
    // Rectangles are x, y, width and height relative to the container's origin. For example,
    // 超级列表框2 starts 8 px right of and 47 px below 选择夹1's top-left corner and is 688 by 259.
    row("互联网浏览器1", "MainWindow", {0, 0, 728, 71});
    row("组合框1", "MainWindow", {304, 132, 71, 20});
    row("选择夹1", "MainWindow", {8, 159, 704, 316});
    row("进度条2", "MainWindow", {10, 495, 699, 15});
    row("默认", "选择夹1", {416, 28, 54, 16});
    row("标签7", "选择夹1", {253, 24, 51, 16});
    row("超级列表框2", "选择夹1", {8, 47, 688, 259});
    row("超级列表框3", "选择夹1", {32, 63, 528, 228});
    row("选择夹2", "选择夹1", {10, 35, 686, 274});
    row("超文本浏览框1", "选择夹1", {8, 32, 688, 272});
    row("生成的代码", "选择夹2", {8, 81, 672, 184});
    row("分组框2", "选择夹2", {342, 29, 335, 99});
    row("图片框3", "分组框1", {133, 57, 80, 22});
    row("编辑框_ww号", "分组框2", {112, 20, 132, 24});
}

void WindowTest::placesMatchTheTable()
{
    QFETCH(QString, name);
    QFETCH(QString, container);
    QFETCH(QRect, place);
    AppFixture app;
    MainWindow &w = app.Start();
    // The window must be shown so that layout runs and isVisible can become true.
    w.show();
    QWidget *control = w.Control(name.toUtf8().constData());
    // The word MainWindow stands for the window itself; any other container is looked up as a
    // control.
    QWidget *box
        = container == QLatin1String("MainWindow") ? &w : w.Control(container.toUtf8().constData());
    // A control on a page that is not current is hidden and may not be laid out, so its pages are
    // brought forward first.
    ShowPagesOf(control);
    // QTRY_COMPARE keeps processing events until the geometry settles, because showing and
    // switching pages lay out asynchronously.
    QTRY_COMPARE(QRect(control->mapTo(box, QPoint(0, 0)), control->size()), place);
    QVERIFY(control->isVisible());
}

void WindowTest::windowPositionAndOuterSize()
{
    AppFixture app;
    MainWindow &w = app.Start();
    w.show();
    // frameGeometry includes the window manager's frame, so 731 by 547 is the outer size. It is
    // retried because the frame is placed after show returns.
    QTRY_COMPARE(w.frameGeometry(), QRect(50, 50, 731, 547));
    QVERIFY(!w.windowIcon().isNull());
}

void WindowTest::firstStartInEmptyDirectory()
{
    AppFixture app;
    Config config = DefaultConfig();
    config.contactText = G(" 联系我们");
    MainWindow &w = app.Start(config);

    // The title ends with the contact text from the config, leading space included.
    QCOMPARE(w.windowTitle(),
        QString::fromUtf8(
            "Quorvel软件 淘宝 拍拍 Tallyra(排名查询 友情检测 代码生成)V1.5.1 联系我们"));
    QCOMPARE(w.Control<QLineEdit>("编辑框1")->text(), QString::fromUtf8("连衣裙"));
    // The expected address is built from the configured host, so it follows whatever DefaultConfig
    // holds.
    QCOMPARE(w.Control<QLineEdit>("编辑框2")->text(),
        QString::fromUtf8("http://") + FromGbk(config.paipaiItemHost)
            + QString::fromUtf8("/search/0/9723820700000000040100000C465B4E-8B80.html"));
    auto *pages = w.Control<QComboBox>("组合框1");
    QCOMPARE(pages->currentText(), QString::fromUtf8("10"));
    QStringList items;
    for (int i = 0; i < pages->count(); ++i)
        items << pages->itemText(i);
    // Joining the items compares their order and content in one check.
    QCOMPARE(items.join(QLatin1Char(',')), QString::fromUtf8("5,10,20,30,50,70,100"));
    QCOMPARE(w.CurrentPage(), 0);
    QCOMPARE(w.Control<QTabWidget>("选择夹2")->currentIndex(), 0);

    QStringList selected;
    for (QRadioButton *radio : w.findChildren<QRadioButton *>())
        if (radio->isChecked())
            selected << radio->objectName();
    // Sorting keeps the check independent of child order. The three names mean exactly one checked
    // button in each of three sets.
    selected.sort();
    QCOMPARE(selected.join(QLatin1Char(',')), QString::fromUtf8("单选框1,默认,默认1"));

    // All three lists start empty, with no selection (-1), and select single whole rows.
    for (const char *name : {"超级列表框1", "超级列表框2", "超级列表框3"}) {
        auto *list = w.Control<ListView>(name);
        QCOMPARE(list->RowCount(), 0);
        QCOMPARE(list->CurrentSelection(), -1);
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    }
    auto *list = w.Control<ListView>("超级列表框1");
    QStringList titles;
    // Each title is joined to its width, so "id50" means a column headed "id" that is 50 px wide.
    for (int c = 0; c < list->ColumnCount(); ++c)
        titles << list->model()->headerData(c, Qt::Horizontal).toString()
                + QString::number(list->columnWidth(c));
    QCOMPARE(titles.join(QLatin1Char(',')),
        QString::fromUtf8("id50,关键字80,网址300,排名80,上次排名80,上上次排名80"));

    // After stopping, a first start must have left no files behind in its directory.
    app.Stop();
    QVERIFY(std::filesystem::is_empty(app.Dir()));
}

void WindowTest::browserViewsShowConfiguredAddresses()
{
    AppFixture app;
    MainWindow &w = app.Start();
    // By default both views show local pages that ship with the program; each address must be a
    // file that exists.
    for (const auto &[name, page] :
        {std::pair {"互联网浏览器1", "banner.html"}, {"超文本浏览框1", "update.html"}}) {
        const QUrl address = w.Control<BrowserView>(name)->Address();
        QVERIFY(address.isLocalFile());
        QCOMPARE(QFileInfo(address.toLocalFile()).fileName(), QString::fromUtf8(page));
        QVERIFY(QFileInfo::exists(address.toLocalFile()));
    }

    Config config = DefaultConfig();
    config.bannerPageAddress = "http://127.0.0.1:9/banner?id=1";
    config.updatePageAddress = "http://127.0.0.1:9/" + G("更新");
    // A second window is started from the same fixture with addresses taken from the config.
    MainWindow &other = app.Start(config);
    // A plain ASCII address passes through as given.
    QCOMPARE(other.Control<BrowserView>("互联网浏览器1")->Address(),
        QUrl(QStringLiteral("http://127.0.0.1:9/banner?id=1")));
    // GBK bytes of an address travel percent-encoded, unchanged.
    QCOMPARE(other.Control<BrowserView>("超文本浏览框1")->Address().toEncoded(),
        QByteArray("http://127.0.0.1:9/%B8%FC%D0%C2"));
}

void WindowTest::radioSetsAreIndependent()
{
    AppFixture app;
    MainWindow &w = app.Start();
    w.show();
    const auto checked
        = [&](const char *name) { return w.Control<QRadioButton>(name)->isChecked(); };

    // Three radio sets are in play. A click changes only its own set: choosing 价格 unchecks 默认,
    // while 默认1 and 单选框1 stay checked.
    w.Control<QRadioButton>("价格")->click();
    QVERIFY(checked("价格") && !checked("默认"));
    QVERIFY(checked("默认1") && checked("单选框1"));

    w.Control<QRadioButton>("总价")->click();
    QVERIFY(checked("总价") && !checked("默认1"));
    QVERIFY(checked("价格") && checked("单选框1"));

    w.Control<QRadioButton>("单选框2")->click();
    QVERIFY(checked("单选框2") && !checked("单选框1"));
    QVERIFY(checked("价格") && checked("总价"));
}

void WindowTest::clearInputsOnEveryPage_data()
{
    QTest::addColumn<int>("page");
    // One row for each page index from 0 to 4.
    for (int page = 0; page < 5; ++page)
        QTest::addRow("page %d", page) << page;
}

void WindowTest::clearInputsOnEveryPage()
{
    QFETCH(int, page);
    AppFixture app;
    // The list file holds one row before the start, so the test can check that clearing leaves the
    // list and the file alone.
    app.Write("拍拍排名.txt", Line({"0", "a", "b", "", "", ""}));
    MainWindow &w = app.Start();
    w.Control<QTabWidget>("选择夹1")->setCurrentIndex(page);
    // 按钮7 empties both edit boxes. The current page, the row loaded from the file and the file's
    // bytes must all stay as they were.
    w.Control<QPushButton>("按钮7")->click();
    QCOMPARE(w.Control<QLineEdit>("编辑框1")->text(), QString());
    QCOMPARE(w.Control<QLineEdit>("编辑框2")->text(), QString());
    QCOMPARE(w.CurrentPage(), page);
    QCOMPARE(w.Control<ListView>("超级列表框1")->RowCount(), 1);
    QCOMPARE(app.Read("拍拍排名.txt"), Line({"0", "a", "b", "", "", ""}));
}

void WindowTest::helpOpensShippedPageWithoutMessage()
{
    AppFixture app;
    MainWindow &w = app.Start();
    test::UrlRecorder recorder;
    // The recorder's Open slot receives file URLs instead of the desktop, so nothing really opens.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "Open");
    w.Control<QPushButton>("按钮8")->click();
    // Unset straight after the click so the handler cannot outlive the recorder.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    QCOMPARE(recorder.urls.size(), 1);
    QCOMPARE(QFileInfo(recorder.urls[0].toLocalFile()).fileName(), QStringLiteral("help.html"));
    QVERIFY(QFileInfo::exists(recorder.urls[0].toLocalFile()));
    // No message box may appear when the page opens.
    QVERIFY(app.Messages().empty());

    // Nowhere to open it: false, and still nothing shown.
    QVERIFY(!OpenInBrowser({}));
    QVERIFY(app.Messages().empty());
}

void WindowTest::typedTextGbkCannotHoldBecomesQuestionMark()
{
    AppFixture app;
    MainWindow &w = app.Start();
    auto *keyword = w.Control<QLineEdit>("编辑框1");
    keyword->clear();
    // Text beyond ASCII arrives from the input method.
    const auto commit = [&](const char *text) {
        // An input method commit is needed here because keyClicks sends only key presses.
        QInputMethodEvent event;
        event.setCommitString(QString::fromUtf8(text));
        QApplication::sendEvent(keyword, &event);
    };
    commit("裙");
    QTest::keyClicks(keyword, QStringLiteral("a"));
    commit("한b😀€");
    QCOMPARE(keyword->text(), QString::fromUtf8("裙a한b😀€"));
    // The euro sign too: its lone byte 0x80 would read back as half a character.
    QCOMPARE(ControlText(keyword), G("裙") + "a?b??");
}

void WindowTest::workerWritesArriveInOrderAndNeverInAnotherRow()
{
    AppFixture app;
    MainWindow &w = app.Start();
    auto *list = w.Control<ListView>("超级列表框1");
    // Keys are taken before any deletion, so they keep naming the same rows after rows shift.
    list->AppendRows({{"0"}, {"1"}, {"2"}});
    const RowKey keys[] = {list->KeyOfRow(0), list->KeyOfRow(1), list->KeyOfRow(2)};

    const UiPoster poster = w.Poster();
    std::thread worker([&] {
        for (int i = 0; i < 300; ++i) {
            // Each write names its row by key, not by index. Once row 1 is deleted, its 100 writes
            // find no row instead of landing in the row that moved up.
            poster.Post([list, key = keys[i % 3], i] {
                list->SetCellTextOfKey(key, 3, std::to_string(i));
            });
        }
    });
    // Joining first means all 300 writes are posted before the deletion.
    worker.join();
    // The middle row goes before the queued writes are carried out.
    list->DeleteRow(1);
    // The last write for key 2 is i = 299 (299 % 3 = 2), and that row is now at index 1. The test
    // waits until the queue has drained.
    QTRY_COMPARE(list->CellText(1, 3), Text("299"));
    QCOMPARE(list->RowCount(), 2);
    // Key 0's last write is i = 297.
    QCOMPARE(list->CellText(0, 3), Text("297"));
    QCOMPARE(list->CellText(1, 0), Text("2"));
    // The deleted row's key no longer maps to any row.
    QCOMPARE(list->RowOfKey(keys[1]), -1);
}

void WindowTest::closedPosterRunsNothing()
{
    AppFixture app;
    MainWindow &w = app.Start();
    int ran = 0;
    // This write is posted before closing, yet it must not run either: closing drops work that is
    // already queued.
    w.Poster().Post([&] { ++ran; });
    w.ClosePoster();
    w.Poster().Post([&] { ++ran; });
    // Delivers anything still queued before counting.
    QCoreApplication::processEvents();
    QCOMPARE(ran, 0);
}

// Under an English locale too: the window is Chinese, so are the standard buttons.
void WindowTest::qtOwnTextsSpeakChinese()
{
    // The English locale is deliberate: the load must succeed, and the texts must still come out
    // Chinese.
    QVERIFY(LoadQtTranslations(QLocale(QLocale::English, QLocale::UnitedStates)));
    QCOMPARE(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(),
        QString::fromUtf8("取消"));
}

TALLYRA_APP_TEST_MAIN(WindowTest)
#include "window_test.moc"
