/*
 * Checks how the main window saves control values to its settings file and restores them. The file
 * is INI-like: a bracketed section per kind of control and key=value lines ending in CRLF. Each
 * test writes a starting file into the AppFixture directory, starts or restarts the window,
 * changes controls by simulated keys or by code, and then reads back the file or the restored
 * controls. Together the tests pin down the restore order, the file naming, which control kinds
 * persist, how stored radio values are read and how long values are cut. They also require
 * foreign, duplicate or malformed lines to survive a save in their original order.
 */
#include "app/controls/control_state_store.h"
#include "app/lists/list_view.h"
#include "app_fixture.h"
#include "store/files.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// Settings file of the running window, relative to the fixture directory.
constexpr char kSettings[] = "排名.txt";

// Joins the object names with commas, so a whole ordered list can be compared in one QCOMPARE.
QString Names(const std::vector<QWidget *> &controls)
{
    QStringList names;
    for (const QWidget *c : controls)
        names << c->objectName();
    return names.join(QLatin1Char(','));
}

// Replaces the text with select-all, Delete and typed keys, so the change arrives as user input
// and not as a setText call.
void Retype(QLineEdit *edit, const char *text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromUtf8(text));
}

// Splits on '\n' only, so each line keeps its '\r' and matches the CRLF lines of the saved file. A
// final newline adds no empty line because the loop stops once start reaches the size, and an
// empty file gives no lines.
std::vector<Bytes> LinesOf(const Bytes &bytes)
{
    std::vector<Bytes> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == Bytes::npos)
            end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace

class ControlStateTest : public QObject
{
    Q_OBJECT

private slots:
    void restoresInTheWindowsDefinitionOrder();
    void fileNames();
    void typedValuesComeBackAfterRestart();
    void textsThatTheProgramPutsInAreSavedToo();
    void radioButtonsStartFromDefaults();
    void radioButtonsFollowStoredKeys_data();
    void radioButtonsFollowStoredKeys();
    void longValuesComeBackCut();
    void unknownKeysAreIgnoredAndKept();
    void oddSettingsFilesKeepTheirLines_data();
    void oddSettingsFilesKeepTheirLines();
    void unwritableDirectoryKeepsTypedText();
};

void ControlStateTest::restoresInTheWindowsDefinitionOrder()
{
    AppFixture app;
    MainWindow &w = app.Start();
    // The expected strings give the restore order. Radio buttons come back in a fixed order as
    // well, and there are no check boxes to restore.
    QCOMPARE(Names(FindControlsOfKind(&w, EditBoxSection())),
        QString::fromUtf8("编辑框_ww生成的代码,编辑框_ww提示,编辑框_ww号,生成的代码,编_音乐地址,"
                          "店铺地址,编辑框2,编辑框1"));
    QCOMPARE(Names(FindControlsOfKind(&w, RadioButtonSection())),
        QString::fromUtf8(
            "人气1,单选框2,单选框1,价格1,默认1,销量1,总价,信用1,默认,价格,销量,人气,信用"));
    QCOMPARE(Names(FindControlsOfKind(&w, ComboBoxSection())), QString::fromUtf8("组合框1"));
    QCOMPARE(Names(FindControlsOfKind(&w, CheckBoxSection())), QString());
}

void ControlStateTest::fileNames()
{
    AppFixture app;
    // Default name when no path was given: the current directory, a backslash, the program file
    // name and ".ini".
    const Text made = CurrentDirectory() + "\\" + ProgramFileName() + ".ini";
    QCOMPARE(QString::fromStdString(ProgramFileName()),
        QStringLiteral("tallyra_app_control_state_tests"));
    ControlStateStore store;
    QCOMPARE(store.FileName(), made);
    store.Init(G("/x/排名.txt"), nullptr);
    QCOMPARE(store.FileName(), G("/x/排名.txt"));
    // Init with an empty path goes back to the default name instead of keeping the previous path.
    store.Init({}, nullptr);
    QCOMPARE(store.FileName(), made);

    MainWindow &w = app.Start();
    const ControlStateStore &running = *app.RunningShell().GlobalObjects().controlStateStore;
    // The running window's store uses the settings file in the current directory and holds a
    // pointer to that window.
    QCOMPARE(running.FileName(), CurrentDirectory() + G("/排名.txt"));
    QCOMPARE(running.Window(), &w);
}

void ControlStateTest::typedValuesComeBackAfterRestart()
{
    AppFixture app;
    MainWindow &w = app.Start();
    Retype(w.Control<QLineEdit>("编辑框1"), "dress");
    Retype(w.Control<QLineEdit>("编辑框2"), "http://item/1");
    Retype(w.Control<QLineEdit>("店铺地址"), "http://shop/9");
    auto *pages = w.Control<QComboBox>("组合框1");
    // The combo box is editable, and typing into its line edit is saved like a plain edit.
    Retype(pages->lineEdit(), "25");

    MainWindow &again = app.Restart();
    QCOMPARE(again.Control<QLineEdit>("编辑框1")->text(), QStringLiteral("dress"));
    QCOMPARE(again.Control<QLineEdit>("编辑框2")->text(), QStringLiteral("http://item/1"));
    QCOMPARE(again.Control<QLineEdit>("店铺地址")->text(), QStringLiteral("http://shop/9"));
    QCOMPARE(again.Control<QComboBox>("组合框1")->currentText(), QStringLiteral("25"));

    // Choosing from the list is saved as well.
    auto *combo = again.Control<QComboBox>("组合框1");
    combo->setFocus();
    // Down arrow picks another list entry, and that choice must survive a restart just as typed
    // text does.
    QTest::keyClick(combo, Qt::Key_Down);
    const QString chosen = combo->currentText();
    QVERIFY(chosen != QStringLiteral("25"));
    QCOMPARE(app.Restart().Control<QComboBox>("组合框1")->currentText(), chosen);

    const Bytes file = app.Read(kSettings);
    QVERIFY(file.find("[" + G("编辑框") + "]\r\n") != Bytes::npos);
    QVERIFY(file.find(G("编辑框1") + "=dress\r\n") != Bytes::npos);
    QVERIFY(file.find("[" + G("组合框") + "]\r\n" + G("组合框1") + "=" + ToGbk(chosen) + "\r\n")
        != Bytes::npos);
    // No radio button section is written at all when only edits and the combo box changed.
    QVERIFY(file.find(G("单选框")) == Bytes::npos);
}

void ControlStateTest::textsThatTheProgramPutsInAreSavedToo()
{
    AppFixture app;
    app.Write("淘宝排名.txt", Line({"0", "毛衣", "http://a/1", "", "", ""}));
    MainWindow &w = app.Start();
    w.Control<QPushButton>("按钮7")->click();
    // 按钮7 empties 编辑框1 from code, and the empty value is still written as the key with nothing
    // after '='.
    QVERIFY(app.Read(kSettings).find(G("编辑框1") + "=\r\n") != Bytes::npos);
    MainWindow &cleared = app.Restart();
    QCOMPARE(cleared.Control<QLineEdit>("编辑框1")->text(), QString());
    QCOMPARE(cleared.Control<QLineEdit>("编辑框2")->text(), QString());

    auto *list = cleared.Control<ListView>("超级列表框2");
    list->SetCurrentSelection(0);
    // Picking the watch row fills both edits from the list row's keyword and address, and those
    // values are saved as well.
    cleared.PickWatchRow(list);
    MainWindow &picked = app.Restart();
    QCOMPARE(picked.Control<QLineEdit>("编辑框1")->text(), QString::fromUtf8("毛衣"));
    QCOMPARE(picked.Control<QLineEdit>("编辑框2")->text(), QStringLiteral("http://a/1"));
}

void ControlStateTest::radioButtonsStartFromDefaults()
{
    AppFixture app;
    MainWindow &w = app.Start();
    for (const char *name : {"价格", "总价", "单选框2"})
        w.Control<QRadioButton>(name)->click();
    // This forces a save after the clicks, so any radio state would be in the file if it were
    // stored.
    Retype(w.Control<QLineEdit>("编辑框1"), "x");

    MainWindow &again = app.Restart();
    for (const char *name : {"默认", "默认1", "单选框1"})
        QVERIFY2(again.Control<QRadioButton>(name)->isChecked(), name);
    for (const char *name : {"价格", "总价", "单选框2"})
        QVERIFY2(!again.Control<QRadioButton>(name)->isChecked(), name);
}

void ControlStateTest::radioButtonsFollowStoredKeys_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("selected");
    // Per these rows, "true" counts in any letter case and 是 and 真 count as selected. "yes" counts
    // only in lower case, and every other value, empty included, clears the button.
    QTest::addRow("yes") << QByteArray("yes") << true;
    QTest::addRow("Yes") << QByteArray("Yes") << false;
    QTest::addRow("1") << QByteArray("1") << true;
    QTest::addRow("2") << QByteArray("2") << false;
    QTest::addRow("shi") << QByteArray(G("是").c_str()) << true;
    QTest::addRow("zhen") << QByteArray(G("真").c_str()) << true;
    QTest::addRow("jia") << QByteArray(G("假").c_str()) << false;
    QTest::addRow("TRUE") << QByteArray("TRUE") << true;
    QTest::addRow("tRuE") << QByteArray("tRuE") << true;
    QTest::addRow("empty") << QByteArray() << false;
}

void ControlStateTest::radioButtonsFollowStoredKeys()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, selected);
    AppFixture app;
    // A button that starts cleared and one that starts selected.
    app.Write(kSettings,
        "[" + G("单选框") + "]\r\n" + G("价格") + "=" + value.toStdString() + "\r\n" + G("默认1")
            + "=" + value.toStdString() + "\r\n");
    MainWindow &w = app.Start();
    QCOMPARE(w.Control<QRadioButton>("价格")->isChecked(), selected);
    // A key changes its own button only: "默认" has none and stays selected.
    QVERIFY(w.Control<QRadioButton>("默认")->isChecked());
    QCOMPARE(w.Control<QRadioButton>("默认1")->isChecked(), selected);
    // Cleared that way, the Taobao set has none selected.
    if (!selected) {
        for (const char *name : {"人气1", "默认1", "价格1", "销量1", "总价", "信用1"})
            QVERIFY2(!w.Control<QRadioButton>(name)->isChecked(), name);
    }
}

void ControlStateTest::longValuesComeBackCut()
{
    AppFixture app;
    app.Write(
        kSettings, "[" + G("编辑框") + "]\r\n" + G("编辑框2") + "=" + Bytes(20000, 'a') + "\r\n");
    MainWindow &w = app.Start();
    // A stored value of 20000 characters comes back cut to 10239.
    QCOMPARE(w.Control<QLineEdit>("编辑框2")->text().size(), qsizetype(10239));
}

void ControlStateTest::unknownKeysAreIgnoredAndKept()
{
    AppFixture app;
    const Bytes original = "[Other]\r\nx=1\r\n[" + G("编辑框") + "]\r\n" + G("未知") + "=abc\r\n"
        + G("编辑框_WW号") + "=ww\r\n" + G("编辑框1") + "=old\r\n";
    app.Write(kSettings, original);
    MainWindow &w = app.Start();
    // The file spells the key with upper-case WW while the control's name uses lower case, so the
    // lookup ignores ASCII letter case here.
    QCOMPARE(w.Control<QLineEdit>("编辑框_ww号")->text(), QStringLiteral("ww"));
    QCOMPARE(w.Control<QLineEdit>("编辑框1")->text(), QStringLiteral("old"));
    QCOMPARE(app.Read(kSettings), original); // starting writes nothing

    Retype(w.Control<QLineEdit>("编辑框1"), "new");
    // After one edit only the 编辑框1 value changes. The foreign section, the unknown key and the
    // upper-case key spelling stay byte for byte.
    QCOMPARE(app.Read(kSettings),
        "[Other]\r\nx=1\r\n[" + G("编辑框") + "]\r\n" + G("未知") + "=abc\r\n" + G("编辑框_WW号")
            + "=ww\r\n" + G("编辑框1") + "=new\r\n");
}

void ControlStateTest::oddSettingsFilesKeepTheirLines_data()
{
    QTest::addColumn<QByteArray>("file");
    const Bytes edits = "[" + G("编辑框") + "]\r\n";
    Bytes binary;
    // The step 7919 is odd, so across 4096 bytes each of the 256 byte values appears 16 times,
    // zero, newline and carriage return among them.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919) % 256);
    Bytes enormous;
    // Lines of a little over 100 bytes are added until the text reaches 16 MiB (16 << 20 bytes),
    // and the real edit section follows them.
    while (enormous.size() < (16u << 20))
        enormous += "key" + std::to_string(enormous.size()) + "=" + Bytes(100, 'v') + "\r\n";
    const auto row = [](const char *name, const Bytes &file) {
        QTest::addRow("%s", name) << QByteArray(file.data(), static_cast<qsizetype>(file.size()));
    };
    row("empty", {});
    row("binary", binary);
    row("enormous", "[big]\r\n" + enormous + edits + G("编辑框2") + "=kept\r\n");
    row("line of a megabyte", edits + G("编辑框2") + "=" + Bytes(1 << 20, 'm') + "\r\n");
    // One key appears three times, spread over two copies of the same section, and all three lines
    // must still be there after the save.
    row("duplicate sections and keys",
        edits + G("编辑框2") + "=first\r\n" + edits + G("编辑框2") + "=second\r\n" + G("编辑框2")
            + "=third\r\n");
    row("keys without =", edits + "no equals here\r\n" + G("编辑框2") + "\r\n");
}

void ControlStateTest::oddSettingsFilesKeepTheirLines()
{
    QFETCH(QByteArray, file);
    const Bytes original = file.toStdString();
    AppFixture app;
    app.Write(kSettings, original);
    MainWindow &w = app.Start();
    // setText is used here instead of Retype, so a change made by code must also trigger the save.
    w.Control<QLineEdit>("编辑框1")->setText(QStringLiteral("typed"));

    const Bytes now = app.Read(kSettings);
    QVERIFY(now.find(G("编辑框1") + "=typed") != Bytes::npos);
    size_t at = 0; // the lines keep their order
    // Each original line must be found after the end of the previous match. That proves no line
    // was dropped or moved, while the new key may sit anywhere.
    for (const Bytes &line : LinesOf(original)) {
        at = now.find(line, at);
        QVERIFY2(at != Bytes::npos, "a line of the file was lost");
        at += line.size();
    }
    QCOMPARE(app.Restart().Control<QLineEdit>("编辑框1")->text(), QStringLiteral("typed"));
}

void ControlStateTest::unwritableDirectoryKeepsTypedText()
{
    AppFixture app;
    const Bytes original = "[" + G("编辑框") + "]\r\n" + G("编辑框1") + "=old\r\n";
    app.Write(kSettings, original);
    MainWindow &w = app.Start();
    auto *keyword = w.Control<QLineEdit>("编辑框1");
    {
        // UnwritableDir makes the directory read-only until the end of this block, and Holds
        // reports whether that took effect on this system.
        UnwritableDir locked(app.Dir());
        if (!locked.Holds())
            QSKIP("this system lets the test write into a read-only directory");
        Retype(keyword, "typed");
    }
    QCOMPARE(keyword->text(), QStringLiteral("typed"));
    // The failed save leaves the file as it was and shows no message, while the control keeps what
    // was typed.
    QCOMPARE(app.Read(kSettings), original);
    QVERIFY(app.Messages().empty());
}

TALLYRA_APP_TEST_MAIN(ControlStateTest)
#include "control_state_test.moc"
