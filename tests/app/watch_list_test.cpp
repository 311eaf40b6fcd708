/*
 * Drives the main window through AppFixture to check its two watch lists: page 0 shows 超级列表框1 and
 * saves to 拍拍排名.txt, page 1 shows 超级列表框2 and saves to 淘宝排名.txt. Each test fills the two edit
 * boxes, clicks 按钮1 to add, 按钮3 to delete the selected row or 按钮6 to clear, then compares the rows
 * on screen and the exact file bytes, built with Line and kSep. Other cases cover loading
 * malformed files, refusing to overwrite files that would lose rows, and saves that wait for
 * another ListLock holder, run off the UI thread and are finished before the window closes.
 */
#include "app/lists/list_view.h"
#include "app/lists/watch_list.h"
#include "app_fixture.h"
#include "store/list_lock.h"
#include "text/gbk.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <chrono>
#include <thread>

using namespace tallyra;
using namespace tallyra::test;

using Rows = std::vector<std::vector<Text>>;
// Registering Rows and std::optional<Bytes> lets QTest::addColumn and QFETCH carry them as
// data-driven columns.
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(std::optional<Bytes>)

namespace {

// Item addresses of the simulator's form: the window refuses one whose item code it cannot take.
const char kAddress[] = "http://127.0.0.1:9/item/9723820700000000040100000C465B4E-8B80.html";
// Same form as kAddress with a different item code, so the two rows can be told apart after a
// restart.
const char kOtherAddress[] = "http://127.0.0.1:9/item/9723820700000000040100000C465B4F-8B80.html";
// kU and kU2 differ only in their item code, so every row added with them is accepted on page 0.
const char kU[] = "http://127.0.0.1:9/item/000000000000000000000000000000U1-8B80.html";
const char kU2[] = "http://127.0.0.1:9/item/000000000000000000000000000000U2-8B80.html";
// Addresses in the form that page 1 expects, with one id each.
const char kTaobaoU[] = "http://127.0.0.1:9/item.htm?id=1";
const char kTaobaoV[] = "http://127.0.0.1:9/item.htm?id=2";
// A copy, so it can be joined with string literals and kLineBreak into raw file bytes.
const Bytes kSep = kWatchListSeparator;

// Fills the keyword box and the address box the way a user would, before a button is clicked.
void Type(MainWindow &w, const char *keyword, const char *address)
{
    w.Control<QLineEdit>("编辑框1")->setText(QString::fromUtf8(keyword));
    w.Control<QLineEdit>("编辑框2")->setText(QString::fromUtf8(address));
}

void Click(MainWindow &w, const char *button)
{
    w.Control<QPushButton>(button)->click();
}

void ShowPage(MainWindow &w, int page)
{
    // Indexes 0 and 1 are the two list pages; the tests use 2 to 4 as pages where the list buttons
    // must do nothing.
    w.Control<QTabWidget>("选择夹1")->setCurrentIndex(page);
}

Rows RowsOf(const ListView *list)
{
    return list->AllRows();
}

// Builds an expected row padded or cut to kWatchListColumns cells, so that Cells({"a"}) compares
// equal to a loaded row whose trailing cells are empty.
std::vector<Text> Cells(std::initializer_list<const char *> cells)
{
    std::vector<Text> row;
    for (const char *c : cells)
        row.push_back(G(c));
    row.resize(kWatchListColumns);
    return row;
}

// The same line in UTF-8, as an editor saving "with BOM" would write it.
Bytes ToUtf8Line(const Bytes &gbk)
{
    // Used only with the UTF-8 mark prepended, to build a file the window must refuse to
    // overwrite.
    return GbkToUtf8(gbk);
}

} // namespace

class WatchListTest : public QObject
{
    Q_OBJECT

private slots:
    void addOnPaipaiPageWritesOneLine();
    void idsStayAsAppendedAfterDelete();
    void clearTaobaoLeavesPaipaiAlone();
    void otherPagesChangeNothing_data();
    void otherPagesChangeNothing();
    void emptyInputIsRefusedOnEveryPage_data();
    void emptyInputIsRefusedOnEveryPage();
    void addressWithoutItemCodeIsRefused_data();
    void addressWithoutItemCodeIsRefused();
    void pickCopiesKeywordAndAddress();
    void load_data();
    void load();
    void oddBytesSurviveLoadAndSave();
    void restartShowsTheSameRows();
    void unwritableDirectoryKeepsOldFile();
    void filesThatWouldLoseRowsAreNeverWritten_data();
    void filesThatWouldLoseRowsAreNeverWritten();
    void everyEditKeepsTheModelContract();
    void editsAreWrittenOffTheUiThreadAndClosingKeepsThem();
    void editsWhileASaveWaitsGoInTheSaveAfterIt();
};

void WatchListTest::addOnPaipaiPageWritesOneLine()
{
    AppFixture app;
    MainWindow &w = app.Start();
    // Page 0 is current at start, so this add goes to the first list and its file.
    Type(w, "连衣裙", kAddress);
    Click(w, "按钮1");

    auto *list = w.Control<ListView>("超级列表框1");
    // A row's id is the list's row count before the add, so the first row gets "0"; the three
    // cells after the address stay empty.
    QCOMPARE(RowsOf(list), Rows {Cells({"0", "连衣裙", kAddress})});
    QCOMPARE(app.Read("拍拍排名.txt"), Line({"0", "连衣裙", kAddress, "", "", ""}));
    // Only the current page's file is written; the other list's file is not created.
    QVERIFY(!app.Exists("淘宝排名.txt"));
    QVERIFY(app.Messages().empty());
}

void WatchListTest::idsStayAsAppendedAfterDelete()
{
    AppFixture app;
    MainWindow &w = app.Start();
    ShowPage(w, 1);
    for (const char *keyword : {"a", "b", "c"}) {
        Type(w, keyword, kTaobaoU);
        Click(w, "按钮1");
    }
    auto *list = w.Control<ListView>("超级列表框2");
    // Selecting row 0 (id "0", keyword "a") and deleting it leaves ids 1 and 2, which are not
    // renumbered.
    list->SetCurrentSelection(0);
    Click(w, "按钮3");
    // Deleting clears the selection, which is why the next click has nothing to delete.
    QCOMPARE(list->CurrentSelection(), -1);
    // Nothing selected: nothing goes, the file is written again as it was.
    Click(w, "按钮3");
    QCOMPARE(list->RowCount(), 2);
    Type(w, "d", kTaobaoV);
    Click(w, "按钮1");

    QCOMPARE(app.Read("淘宝排名.txt"),
        Line({"1", "b", kTaobaoU, "", "", ""}) + Line({"2", "c", kTaobaoU, "", "", ""})
            + Line({"2", "d", kTaobaoV, "", "", ""}));
    QVERIFY(!app.Exists("拍拍排名.txt"));
}

void WatchListTest::clearTaobaoLeavesPaipaiAlone()
{
    AppFixture app;
    const Bytes paipai = Line({"0", "p", "q", "", "", ""});
    app.Write("拍拍排名.txt", paipai);
    app.Write(
        "淘宝排名.txt", Line({"0", "t", "u", "", "", ""}) + Line({"1", "x", "y", "", "", ""}));
    MainWindow &w = app.Start();
    ShowPage(w, 1);
    // Clearing on page 1 empties only 超级列表框2 and writes an empty file in place of removing it.
    Click(w, "按钮6");

    QCOMPARE(w.Control<ListView>("超级列表框2")->RowCount(), 0);
    QVERIFY(app.Exists("淘宝排名.txt"));
    // An empty byte string, not a missing file: clearing writes the file.
    QCOMPARE(app.Read("淘宝排名.txt"), Bytes());
    QCOMPARE(w.Control<ListView>("超级列表框1")->RowCount(), 1);
    QCOMPARE(app.Read("拍拍排名.txt"), paipai);
}

void WatchListTest::otherPagesChangeNothing_data()
{
    QTest::addColumn<int>("page");
    // Pages 2, 3 and 4 hold no list, so add, delete and clear must each be ignored there.
    for (int page = 2; page < 5; ++page)
        QTest::addRow("page %d", page) << page;
}

void WatchListTest::otherPagesChangeNothing()
{
    QFETCH(int, page);
    AppFixture app;
    const Bytes paipai = Line({"0", "p", "q", "", "", ""});
    app.Write("拍拍排名.txt", paipai);
    MainWindow &w = app.Start();
    // A selection on the first list must not let 按钮3 delete from it while another page is current.
    w.Control<ListView>("超级列表框1")->SetCurrentSelection(0);
    ShowPage(w, page);
    Type(w, "k", "u");
    for (const char *button : {"按钮1", "按钮3", "按钮6"})
        Click(w, button);

    QCOMPARE(w.Control<ListView>("超级列表框1")->RowCount(), 1);
    QCOMPARE(w.Control<ListView>("超级列表框2")->RowCount(), 0);
    QCOMPARE(app.Read("拍拍排名.txt"), paipai);
    QVERIFY(!app.Exists("淘宝排名.txt"));
    // No message either: on these pages non-empty input is not checked, unlike empty input.
    QVERIFY(app.Messages().empty());
}

void WatchListTest::emptyInputIsRefusedOnEveryPage_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("address");
    QTest::addRow("no keyword, page 0") << 0 << QString() << QStringLiteral("u");
    QTest::addRow("no address, page 1") << 1 << QStringLiteral("k") << QString();
    // Page 3 is included because the empty-input check runs before any page is considered, so the
    // message appears even where adding does nothing.
    QTest::addRow("neither, page 3") << 3 << QString() << QString();
}

void WatchListTest::emptyInputIsRefusedOnEveryPage()
{
    QFETCH(int, page);
    QFETCH(QString, keyword);
    QFETCH(QString, address);
    AppFixture app;
    MainWindow &w = app.Start();
    ShowPage(w, page);
    Type(w, keyword.toUtf8().constData(), address.toUtf8().constData());
    Click(w, "按钮1");

    // Exactly one information message, and neither list nor file changes.
    QCOMPARE(app.Messages().size(), size_t(1));
    QCOMPARE(app.Messages()[0].title, QString::fromUtf8("提示"));
    QCOMPARE(app.Messages()[0].text, QString::fromUtf8("以上内容不能为空!"));
    QVERIFY(app.Messages()[0].informationIcon);
    QCOMPARE(w.Control<ListView>("超级列表框1")->RowCount(), 0);
    QCOMPARE(w.Control<ListView>("超级列表框2")->RowCount(), 0);
    QVERIFY(!app.Exists("拍拍排名.txt") && !app.Exists("淘宝排名.txt"));
}

void WatchListTest::addressWithoutItemCodeIsRefused_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("form");
    const QString paipaiForm = QStringLiteral("9723820700000000040100000C465B4E");
    const QString taobaoForm = QStringLiteral("item.htm?id=");
    // Each row pairs an address with the page it is typed on and the expected form that the
    // refusal message must quote for that page.
    QTest::addRow("no address at all, Taobao") << 1 << QStringLiteral("abc") << taobaoForm;
    QTest::addRow("Paipai address on Taobao") << 1 << QString::fromUtf8(kAddress) << taobaoForm;
    QTest::addRow("Taobao address on Paipai") << 0 << QString::fromUtf8(kTaobaoU) << paipaiForm;
    // An address holding two item codes is refused too, so a page-0 address must contain exactly
    // one code.
    QTest::addRow("two item codes, Paipai")
        << 0 << QString::fromUtf8(kAddress) + QStringLiteral("?again=") + QString::fromUtf8(kU)
        << paipaiForm;
}

void WatchListTest::addressWithoutItemCodeIsRefused()
{
    QFETCH(int, page);
    QFETCH(QString, address);
    QFETCH(QString, form);
    AppFixture app;
    MainWindow &w = app.Start();
    ShowPage(w, page);
    Type(w, "外套", address.toUtf8().constData());
    Click(w, "按钮1");

    QCOMPARE(app.Messages().size(), size_t(1));
    QCOMPARE(app.Messages()[0].title, QString::fromUtf8("提示"));
    QVERIFY(app.Messages()[0].text.contains(QString::fromUtf8("取不到宝贝特征码")));
    // QVERIFY2 prints the whole message when the expected form is missing from it.
    QVERIFY2(app.Messages()[0].text.contains(form), qPrintable(app.Messages()[0].text));
    QCOMPARE(w.Control<ListView>("超级列表框1")->RowCount(), 0);
    QCOMPARE(w.Control<ListView>("超级列表框2")->RowCount(), 0);
    QVERIFY(!app.Exists("拍拍排名.txt") && !app.Exists("淘宝排名.txt"));
}

void WatchListTest::pickCopiesKeywordAndAddress()
{
    AppFixture app;
    // The first row has rank text in its fourth cell, which picking must neither copy nor change.
    const Bytes taobao = Line({"0", "毛衣", "http://a/1", "1页第2个", "", ""})
        + Line({"1", "围巾", "http://b/2", "", "", ""});
    app.Write("淘宝排名.txt", taobao);
    MainWindow &w = app.Start();
    // Mouse events need a shown widget with laid-out rows for visualRect to give a real position.
    w.show();
    ShowPage(w, 1);
    auto *list = w.Control<ListView>("超级列表框2");
    auto *keyword = w.Control<QLineEdit>("编辑框1");
    auto *address = w.Control<QLineEdit>("编辑框2");

    // A single click only selects.
    const QRect second = list->visualRect(list->model()->index(1, 1));
    // Clicks column 1 of row 1, the keyword cell.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(list->CurrentSelection(), 1);
    // The keyword box still holds its starting text, so a single click copied nothing.
    QCOMPARE(keyword->text(), QString::fromUtf8("连衣裙"));

    // Double-clicking copies the row's keyword and address into the two edit boxes.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(keyword->text(), QString::fromUtf8("围巾"));
    QCOMPARE(address->text(), QStringLiteral("http://b/2"));

    list->SetCurrentSelection(0);
    // Return on the selected row picks it the same way as a double-click.
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(keyword->text(), QString::fromUtf8("毛衣"));
    QCOMPARE(address->text(), QStringLiteral("http://a/1"));

    QCOMPARE(list->RowCount(), 2);
    // Picking never saves: the file is still byte-for-byte what was written.
    QCOMPARE(app.Read("淘宝排名.txt"), taobao);
}

void WatchListTest::load_data()
{
    QTest::addColumn<std::optional<Bytes>>("file");
    QTest::addColumn<Rows>("rows");
    const Bytes crlf = kLineBreak;
    // A missing file and an empty file both load as an empty list without a message.
    QTest::addRow("missing") << std::optional<Bytes>() << Rows {};
    QTest::addRow("empty") << std::optional<Bytes>(Bytes()) << Rows {};
    // The last line is read even though the file ends without kLineBreak.
    QTest::addRow("last line without CR LF")
        << std::optional<Bytes>("a" + kSep + "b" + kSep + crlf + "c" + kSep)
        << Rows {Cells({"a", "b"}), Cells({"c"})};
    // An empty line becomes an all-empty row rather than being skipped, so row positions match
    // file lines.
    QTest::addRow("blank line in the middle")
        << std::optional<Bytes>("a" + kSep + crlf + crlf + "b" + kSep + crlf)
        << Rows {Cells({"a"}), Cells({}), Cells({"b"})};
    // Text after the zero byte is dropped: "c" never appears, while "b" before it is kept as a
    // row.
    QTest::addRow("zero byte ends the text")
        << std::optional<Bytes>("a" + kSep + crlf + "b" + Bytes(1, '\0') + "c" + kSep + crlf)
        << Rows {Cells({"a"}), Cells({"b"})};
    // Cells past the column count are dropped on load.
    QTest::addRow("more cells than columns")
        << std::optional<Bytes>(Line({"1", "2", "3", "4", "5", "6", "7", "8"}))
        << Rows {Cells({"1", "2", "3", "4", "5", "6"})};
    // B0 A1 DC A1 D5 A1 DD A1: the separator's bytes start inside the first character.
    const Bytes twoByte = "\xB0\xA1\xDC\xA1\xD5\xA1\xDD\xA1";
    // Splitting steps over whole GBK characters, so separator bytes inside them do not cut the
    // cell.
    QTest::addRow("separator bytes across characters") << std::optional<Bytes>(
        twoByte + kSep + "x" + kSep + crlf) << Rows {{twoByte, "x", "", "", "", ""}};
    // Bytes that are not valid GBK are kept unchanged in the cell rather than rejected or
    // replaced.
    QTest::addRow("invalid GBK") << std::optional<Bytes>("\xFF\x80" + kSep + "\x80\x30" + kSep
        + crlf) << Rows {{"\xFF\x80", "\x80\x30", "", "", "", ""}};
    // One cell of 1 << 20 = 1048576 bytes checks that long lines are neither cut nor refused.
    const Bytes megabyte(1 << 20, 'x');
    QTest::addRow("line of a megabyte")
        << std::optional<Bytes>(megabyte + kSep + crlf) << Rows {{megabyte, "", "", "", "", ""}};
}

void WatchListTest::load()
{
    QFETCH(std::optional<Bytes>, file);
    QFETCH(Rows, rows);
    AppFixture app;
    if (file)
        app.Write("拍拍排名.txt", *file);
    MainWindow &w = app.Start();
    QCOMPARE(RowsOf(w.Control<ListView>("超级列表框1")), rows);
    QCOMPARE(w.Control<ListView>("超级列表框2")->RowCount(), 0);
    w.show();
    // Lets the event loop paint the loaded rows once, so odd bytes are also drawn and not only
    // parsed.
    QTest::qWait(1); // painted without trouble
}

void WatchListTest::oddBytesSurviveLoadAndSave()
{
    AppFixture app;
    // Invalid GBK, separator bytes inside characters, and a hundred thousand lines.
    Bytes file = Line({"0", "a"});
    // A row with invalid GBK and a two-byte cell, then 100000 rows "0" to "99999", for 100002 rows
    // in all.
    file += "\xFF\x80" + kSep + "\xB0\xA1\xDC\xA1\xD5\xA1\xDD\xA1" + kSep + kSep + kSep + kSep
        + kSep + kLineBreak;
    for (int i = 0; i < 100000; ++i)
        file += std::to_string(i) + kSep + "k" + kSep + kSep + kSep + kSep + kSep + kLineBreak;
    app.Write("拍拍排名.txt", file);
    MainWindow &w = app.Start();
    QCOMPARE(w.Control<ListView>("超级列表框1")->RowCount(), 100002);
    Click(w, "按钮3"); // no row selected: written back as it is
    // The short first row comes back padded with empty cells, and everything after it is
    // byte-identical; QVERIFY avoids QCOMPARE printing a file this large on failure.
    QVERIFY(app.Read("拍拍排名.txt")
        == Line({"0", "a", "", "", "", ""}) + file.substr(Line({"0", "a"}).size()));
}

void WatchListTest::restartShowsTheSameRows()
{
    AppFixture app;
    MainWindow &w = app.Start();
    Type(w, "连衣裙", kAddress);
    Click(w, "按钮1");
    Type(w, "毛衣", kOtherAddress);
    Click(w, "按钮1");
    auto *list = w.Control<ListView>("超级列表框1");
    // Rank text goes into columns 3 and 5, then SaveWatchList writes the list directly so those
    // cells reach the file before restarting.
    list->SetCellText(0, 3, G("3页第12个"));
    list->SetCellText(0, 5, G("不在10页内"));
    const Result saved = SaveWatchList(*list, w.WatchListFileOfPage(0));
    QVERIFY2(saved.Ok(), saved.Why().c_str());
    const Rows before = RowsOf(list);

    // Restarting reloads both files, so the rows must match cell for cell, including the rank
    // text.
    MainWindow &again = app.Restart();
    QCOMPARE(RowsOf(again.Control<ListView>("超级列表框1")), before);
    QCOMPARE(again.Control<ListView>("超级列表框2")->RowCount(), 0);
}

void WatchListTest::unwritableDirectoryKeepsOldFile()
{
    AppFixture app;
    const Bytes old = Line({"0", "p", "q", "", "", ""});
    app.Write("拍拍排名.txt", old);
    MainWindow &w = app.Start();
    Type(w, "k", kU);
    {
        // While this object lives the folder cannot be written; some systems ignore that, so the
        // test is skipped when the lock does not hold.
        UnwritableDir locked(app.Dir());
        if (!locked.Holds())
            QSKIP("this system lets the test write into a read-only directory");
        Click(w, "按钮1");
        Click(w, "按钮6");
        // Both saves fail and the old file is left untouched rather than truncated.
        QCOMPARE(app.Read("拍拍排名.txt"), old);
    }
    // The screen keeps the clear even though it was not saved, so the list and the file differ
    // until the next save.
    QCOMPARE(w.Control<ListView>("超级列表框1")->RowCount(), 0);
    // One message for the file, however many saves fail.
    QCOMPARE(app.Messages().size(), size_t(1));
    QCOMPARE(app.Messages()[0].title, QString::fromUtf8("提示"));
    QVERIFY(app.Messages()[0].text.contains(QString::fromUtf8("拍拍排名.txt")));
    QVERIFY(app.Messages()[0].text.contains(QString::fromUtf8("屏幕上的列表没有保存")));

    // The next save that succeeds writes the whole list.
    Click(w, "按钮1");
    // The add after the failures writes the whole current list; the clear left it empty, so the
    // new row gets id "0".
    QCOMPARE(app.Read("拍拍排名.txt"), Line({"0", "k", kU, "", "", ""}));
}

void WatchListTest::filesThatWouldLoseRowsAreNeverWritten_data()
{
    QTest::addColumn<Bytes>("file");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("why");
    const Bytes first = Line({"0", "连衣裙", "u"});
    // Each case is a file that loads only in part, the rows that survive, and the reason the one
    // message must name.
    QTest::addRow("zero byte") << first + "1" + kSep + Bytes(1, '\0') + "x" + kSep + kLineBreak
                               << Rows {Cells({"0", "连衣裙", "u"}), Cells({"1"})}
                               << QString::fromUtf8("零字节");
    // The whole first line converted to UTF-8 behind the UTF-8 mark.
    QTest::addRow("UTF-8 mark") << "\xEF\xBB\xBF" + ToUtf8Line(first)
                                << Rows {Cells({"0", "连衣裙", "u"})}
                                << QString::fromUtf8("字节顺序标记");
    // "0≤≌≥" and CR LF in UTF-16LE.
    const Bytes utf16 = Bytes("\xFF\xFE\x30\0\x64\x22\x4C\x22\x65\x22\r\0\n\0", 14);
    QTest::addRow("UTF-16 mark") << utf16 << Rows {Cells({"0"})}
                                 << QString::fromUtf8("字节顺序标记");
}

void WatchListTest::filesThatWouldLoseRowsAreNeverWritten()
{
    QFETCH(Bytes, file);
    QFETCH(Rows, rows);
    QFETCH(QString, why);
    AppFixture app;
    app.Write("拍拍排名.txt", file);
    MainWindow &w = app.Start();
    auto *list = w.Control<ListView>("超级列表框1");
    QCOMPARE(RowsOf(list), rows);
    QCOMPARE(app.Messages().size(), size_t(1));
    QVERIFY(app.Messages()[0].text.contains(why));
    QVERIFY(app.Messages()[0].text.contains(QString::fromUtf8("拍拍排名.txt")));

    Type(w, "k", kU);
    Click(w, "按钮1");
    Click(w, "按钮6");
    // Neither the add nor the clear rewrites the file, so the rows that could not be shown are
    // kept on disk.
    QCOMPARE(app.Read("拍拍排名.txt"), file);
    // Refused saves raise no further messages beyond the one shown at load.
    QCOMPARE(app.Messages().size(), size_t(1));
}

void WatchListTest::everyEditKeepsTheModelContract()
{
    AppFixture app;
    app.Write("拍拍排名.txt", Line({"0", "p", "q", "", "", ""}));
    MainWindow &w = app.Start();
    auto *list = w.Control<ListView>("超级列表框1");
    // Checks every signal the model sends from here on and fails the test on a broken one.
    QAbstractItemModelTester tester(
        list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    Type(w, "连衣裙", kAddress);
    Click(w, "按钮1");
    // A save shows the file as written, replacing the rows in one go.
    list->SetCurrentSelection(0);
    Click(w, "按钮3");
    // The file row and the added row made 2; deleting row 0 leaves 1.
    QCOMPARE(list->RowCount(), 1);
    // A short row is padded and a row with an extra cell is cut, then an empty append must send no
    // bad signals.
    list->AppendRows({{"2", "a"}, {"3", "b", "c", "d", "e", "f", "beyond the last column"}});
    list->AppendRows({});
    list->SetCellText(1, 3, G("3页第12个"));
    // Row 9 does not exist, so this must change nothing and send no signals.
    list->SetCellText(9, 3, G("no such row"));
    QVERIFY(list->SetCellTextOfKey(list->KeyOfRow(2), 5, G("不在10页内")));
    // Index -1 deletes nothing, so 1 + 2 rows remain.
    list->DeleteRow(-1);
    QCOMPARE(list->RowCount(), 3);
    QCOMPARE(list->CellText(1, 3), G("3页第12个"));
    Click(w, "按钮6");
    QCOMPARE(list->RowCount(), 0);
    // The tester reports through QtTest, so a contract break marks the test failed without
    // stopping it.
    QVERIFY(!QTest::currentTestFailed());
}

// A large list: the click returns while the file waits for another program's save, the
// window keeps ticking, and the row is written once that save is done. A close right
// after the next edit waits for it.
void WatchListTest::editsAreWrittenOffTheUiThreadAndClosingKeepsThem()
{
    AppFixture app;
    Bytes old;
    for (int i = 0; i < 10000; ++i)
        old += Line({std::to_string(i).c_str(), "连衣裙", kAddress, "3页第12个", "", ""});
    app.Write("拍拍排名.txt", old);
    MainWindow &w = app.Start();
    auto *list = w.Control<ListView>("超级列表框1");
    QCOMPARE(list->RowCount(), 10000);
    // Reads the file directly, not through the window, to see what is on disk.
    const auto onDisk = [&app] { return ReadFileBytes(app.File("拍拍排名.txt")); };
    ListLock otherSave;
    // Holding the save lock as another program would makes the window's save wait.
    QVERIFY(HoldSaveLock(otherSave, w.WatchListFileOfPage(0)));

    Type(w, "k1", kU);
    Click(w, "按钮1");
    // The row shows at once although its save is still blocked.
    QCOMPARE(list->RowCount(), 10001);
    // At least 5 UI ticks in 300 ms show that the blocked save does not hold the UI thread.
    QVERIFY(UiTicksDuring(300) >= 5);
    QCOMPARE(onDisk(), old);
    otherSave.Release();
    const Bytes first = old + Line({"10000", "k1", kU, "", "", ""});
    // Once the lock is released the waiting save runs; QTRY_COMPARE polls until the file holds the
    // new row with id 10000.
    QTRY_COMPARE(onDisk(), first);

    QVERIFY(HoldSaveLock(otherSave, w.WatchListFileOfPage(0)));
    Type(w, "k2", kU2);
    Click(w, "按钮1");
    // Releases the lock 300 ms later from another thread, while the main thread is inside Stop.
    std::thread other([&otherSave] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        otherSave.Release();
    });
    // Stopping waits for the pending save, so the k2 row with id 10001 is on disk once it returns.
    app.Stop();
    other.join();
    QCOMPARE(onDisk(), first + Line({"10001", "k2", kU2, "", "", ""}));
    QVERIFY(app.Messages().empty());
}

// Another program holds the save for a while: edits made meanwhile neither wait for the
// first save (it would wait for the lock, and fail) nor get lost; they are written by the
// save after it.
void WatchListTest::editsWhileASaveWaitsGoInTheSaveAfterIt()
{
    AppFixture app;
    const Bytes old = Line({"0", "连衣裙", kAddress, "3页第12个", "", ""});
    app.Write("拍拍排名.txt", old);
    MainWindow &w = app.Start();
    auto *list = w.Control<ListView>("超级列表框1");
    const auto onDisk = [&app] { return ReadFileBytes(app.File("拍拍排名.txt")); };
    ListLock otherSave;
    QVERIFY(HoldSaveLock(otherSave, w.WatchListFileOfPage(0)));

    Type(w, "k1", kU);
    Click(w, "按钮1");
    Type(w, "k2", kU2);
    Click(w, "按钮1");
    list->SetCurrentSelection(0);
    Click(w, "按钮3");
    // Ids 1 and 2 come from row counts 1 and 2 at each add; deleting row 0 then removes the old
    // row.
    QCOMPARE(RowsOf(list), (Rows {Cells({"1", "k1", kU}), Cells({"2", "k2", kU2})}));
    // At least 3 ticks in 200 ms: the edits did not wait for the blocked save.
    QVERIFY(UiTicksDuring(200) >= 3);
    QCOMPARE(onDisk(), old);

    otherSave.Release();
    const Bytes both = Line({"1", "k1", kU, "", "", ""}) + Line({"2", "k2", kU2, "", "", ""});
    // The save after the release writes the latest list, holding both added rows and not the
    // deleted old row.
    QTRY_COMPARE(onDisk(), both);
    QCOMPARE(RowsOf(list), (Rows {Cells({"1", "k1", kU}), Cells({"2", "k2", kU2})}));
    QVERIFY(app.Messages().empty());
}

TALLYRA_APP_TEST_MAIN(WatchListTest)
#include "watch_list_test.moc"
