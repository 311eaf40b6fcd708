/*
 * Tests what the list model offers for a cell besides its text, and which cells the view reports
 * as cut. Each row of cellRoles_data names a column and a text, says whether rows are waiting, and
 * gives the expected tooltip and foreground colour. The state column is coloured by
 * FriendLinkStateColour. tooltipOnlyWhereTextIsCut shows a 500-wide view and asks which cells of
 * one row are cut.
 */
#include "app/lists/cell_looks.h"
#include "app/lists/list_view.h"
#include "app_fixture.h"

#include <QTest>

using namespace tallyra;
using namespace tallyra::test;

namespace {

constexpr ListColumn kColumns[] = {{"id", 50}, {"网址", 300}, {"状态", 60}};
constexpr int kAddress = 1;
constexpr int kState = 2;

// Wraps a UTF-8 literal as a QString variant, the form the model returns for a tooltip.
QVariant V(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// What a cell offers the view besides its text: the whole text as a tooltip and its colour.
class ListViewTest : public QObject
{
    Q_OBJECT

private slots:
    void cellRoles_data();
    void cellRoles();
    void tooltipOnlyWhereTextIsCut();
};

void ListViewTest::cellRoles_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("waiting"); // the row waits for a running ranking run
    QTest::addColumn<QVariant>("tooltip");
    QTest::addColumn<QVariant>("colour");

    const QString address = QStringLiteral(
        "http://auction1.paipai.com/search/0/9723820700000000040100000C465B4E-8B80.html?x=");
    // Adds 5000 nines, so the text is well past 4096. All of it is ASCII, so the first 4096
    // characters are also the first 4096 bytes.
    const QString longAddress = address + QString(5000, QLatin1Char('9'));
    QTest::addRow("address: whole text")
        << kAddress << address << false << QVariant(address) << QVariant();
    // Tooltips are cut where the cell's text is cut when shown: 4096 bytes.
    QTest::addRow("megabyte cell: shown part")
        << kAddress << longAddress << false << QVariant(longAddress.left(4096)) << QVariant();
    QTest::addRow("empty cell: none") << kAddress << QString() << false << QVariant() << QVariant();
    QTest::addRow("linked back") << kState << "√" << false << V("√") << QVariant(kGoodColour);
    QTest::addRow("not linked back") << kState << "×" << false << V("×") << QVariant(kBadColour);
    QTest::addRow("unreachable") << kState << "无法访问" << false << V("无法访问")
                                 << QVariant(kMutedColour);
    QTest::addRow("other state") << kState << "x" << false << V("x") << QVariant();
    QTest::addRow("waiting row: grey")
        << kAddress << address << true << QVariant(address) << QVariant(kMutedColour);
    // The waiting grey wins even over the state rule's own colour for "√".
    QTest::addRow("waiting row: grey over the rule")
        << kState << "√" << true << V("√") << QVariant(kMutedColour);
}

void ListViewTest::cellRoles()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, waiting);
    QFETCH(QVariant, tooltip);
    QFETCH(QVariant, colour);
    TextTableModel model(kColumns, nullptr);
    model.SetColumnColours(kState, FriendLinkStateColour);
    // Two rows, keyed "0" and "1"; the cell under test is always in row 1.
    model.AppendRows({{"0"}, {"1"}});
    model.SetCell(1, column, GbkOf(text.toUtf8().constData()));
    if (waiting)
        model.SetWaitingRows({model.KeyOf(0), model.KeyOf(1)});
    model.SetRowWaiting(model.KeyOf(0), false);

    const QModelIndex cell = model.index(1, column);
    QCOMPARE(model.data(cell, Qt::ToolTipRole), tooltip);
    QCOMPARE(model.data(cell, Qt::ForegroundRole), colour);
    // The row no longer waiting is back to its own look.
    QCOMPARE(model.data(model.index(0, column), Qt::ForegroundRole), QVariant());
    model.ClearWaitingRows();
    // Once waiting is cleared, the only muted cell left is the "无法访问" state cell, which gets that
    // colour from its own rule.
    QCOMPARE(model.data(cell, Qt::ForegroundRole).value<QColor>() == kMutedColour,
        column == kState && text == QStringLiteral("无法访问"));
}

void ListViewTest::tooltipOnlyWhereTextIsCut()
{
    ListView view(kColumns, nullptr);
    view.resize(500, 200);
    view.show();
    // Waits until the window is exposed, so the columns are laid out before cut text is measured.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.AppendRows({{"0",
        "http://auction1.paipai.com/search/0/9723820700000000040100000C465B4E-8B80.html", "√"}});
    // Only the long address overflows its column; the id and "√" fit.
    QVERIFY(view.CellTextIsCut(0, kAddress));
    QVERIFY(!view.CellTextIsCut(0, 0));
    QVERIFY(!view.CellTextIsCut(0, kState));
    QVERIFY(!view.CellTextIsCut(5, 0)); // no such row
}

TALLYRA_APP_TEST_MAIN(ListViewTest)

#include "list_view_test.moc"
