/*
 * Drives the main window's two HTML code generators through their controls and checks the exact
 * text they produce. One button builds a background-sound tag from the music address edit. Another
 * builds a link-and-image snippet from an account, a hover text, the chosen style radio button and
 * the configured status host. Each test starts a fresh AppFixture window, fills controls through
 * the helpers, clicks a button by object name and compares the output control. Empty required
 * fields must raise exactly one information message and leave earlier output untouched.
 */
#include "app/controls/controls.h"
#include "app_fixture.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace tallyra;
using namespace tallyra::test;

class CodeGeneratorsTest : public QObject
{
    Q_OBJECT

private slots:
    void musicCodeReplacesTheOutput();
    void wangwangCodeForTheChosenStyle_data();
    void wangwangCodeForTheChosenStyle();
    void emptyInputShowsMessageAndKeepsTheOutput_data();
    void emptyInputShowsMessageAndKeepsTheOutput();
};

namespace {

// Reads the whole plain text of the named QPlainTextEdit, so each comparison covers every
// character the generator wrote.
QString Output(MainWindow &w, const char *name)
{
    return w.Control<QPlainTextEdit>(name)->toPlainText();
}

// Sets the text directly through SetControlText after ToGbk, with no key events, so it fills a
// field the same way in every row, an empty value included.
void Type(MainWindow &w, const char *name, const QString &text)
{
    SetControlText(w.Control(name), ToGbk(text));
}

} // namespace

void CodeGeneratorsTest::musicCodeReplacesTheOutput()
{
    AppFixture app;
    MainWindow &w = app.Start();
    // The two addresses go in turn, and the second comparison only passes if the new tag replaced
    // the first one instead of being added to it.
    for (const char *address : {"http://127.0.0.1:9/a.mp3", "http://127.0.0.1:9/b.mp3"}) {
        Type(w, "编_音乐地址", QString::fromUtf8(address));
        w.Control<QPushButton>("按钮9")->click();
        QCOMPARE(Output(w, "生成的代码"),
            QString::fromUtf8("<bgsound balance=\"0\" src=\"") + QString::fromUtf8(address)
                + QString::fromUtf8("\" volume=\"0\" loop=\"infinite\"></bgsound>"));
    }
    QVERIFY(app.Messages().empty());
}

void CodeGeneratorsTest::wangwangCodeForTheChosenStyle_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("style");
    QTest::addRow("单选框1") << "单选框1"
                             << "1";
    QTest::addRow("单选框2") << "单选框2"
                             << "2";
}

// Two clicks with different accounts: the second output replaces the first.
void CodeGeneratorsTest::wangwangCodeForTheChosenStyle()
{
    QFETCH(QString, radio);
    QFETCH(QString, style);
    Config config = DefaultConfig();
    config.wangwangStatusHost = "ww.example";
    AppFixture app;
    MainWindow &w = app.Start(config);
    w.Control<QRadioButton>(radio.toUtf8().constData())->click();
    Type(w, "编辑框_ww提示", QString::fromUtf8("有事点我"));
    // The '&' in the first account and the non-ASCII second account both appear verbatim in the
    // expected output, so the generator does no escaping of the account.
    for (const char *account : {"shop&1", "店主"}) {
        Type(w, "编辑框_ww号", QString::fromUtf8(account));
        w.Control<QPushButton>("按钮10")->click();
        const QString a = QString::fromUtf8(account);
        // Only the image's s= parameter follows the chosen radio button; the link's s=1 stays
        // fixed, and alt is the hover text typed above.
        QCOMPARE(Output(w, "编辑框_ww生成的代码"),
            QString::fromUtf8("<a target=\"_blank\" href=\"http://ww.example/msg.aw?v=2&uid=") + a
                + QString::fromUtf8("&site=cntaobao&s=1&charset=utf-8\" ><img border=\"0\" "
                                    "src=\"http://ww.example/online.aw?v=2&uid=")
                + a + QString::fromUtf8("&site=cntaobao&s=") + style
                + QString::fromUtf8("&charset=utf-8\" alt=\"有事点我\" /></a>"));
    }
    QVERIFY(app.Messages().empty());
}

void CodeGeneratorsTest::emptyInputShowsMessageAndKeepsTheOutput_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("message");
    QTest::addRow("no music address") << "按钮9"
                                      << ""
                                      << "音乐地址不能为空";
    // Both fields are empty here, yet only the account message is expected, so the account is
    // checked before the hover text. The hover edit is never filled in any row.
    QTest::addRow("no account nor hover text") << "按钮10"
                                               << ""
                                               << "旺旺地址不能为空";
    QTest::addRow("no hover text") << "按钮10"
                                   << "shop"
                                   << "旺旺提示不能为空";
}

void CodeGeneratorsTest::emptyInputShowsMessageAndKeepsTheOutput()
{
    QFETCH(QString, button);
    QFETCH(QString, account);
    QFETCH(QString, message);
    AppFixture app;
    MainWindow &w = app.Start();
    // Seeding both outputs lets the final comparisons catch a write by either button, not only by
    // the one clicked.
    SetControlText(w.Control("生成的代码"), "earlier");
    SetControlText(w.Control("编辑框_ww生成的代码"), "earlier");
    Type(w, "编辑框_ww号", account);

    w.Control<QPushButton>(button.toUtf8().constData())->click();

    QCOMPARE(app.Messages().size(), size_t(1));
    QCOMPARE(app.Messages()[0].text, message);
    QCOMPARE(app.Messages()[0].title, QString::fromUtf8("提示"));
    QVERIFY(app.Messages()[0].informationIcon);
    QCOMPARE(Output(w, "生成的代码"), QString::fromUtf8("earlier"));
    QCOMPARE(Output(w, "编辑框_ww生成的代码"), QString::fromUtf8("earlier"));
}

TALLYRA_APP_TEST_MAIN(CodeGeneratorsTest)
#include "code_generators_test.moc"
