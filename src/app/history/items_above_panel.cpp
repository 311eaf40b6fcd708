/*
 * Builds the panel that lists, for one chosen check, the items ranked above the row's item and
 * those that left the list, and opens an item's address in the browser. ShowCheck clears what was
 * shown, opens the history database, reads the check through ReadItemsAbove, and then fills a
 * three-column table. On any read failure it stops with the reason in the red label and leaves the
 * table empty. m_shown holds what was read, so the row-filling lambda and callers of Shown() see
 * the same check.
 */
#include "app/history/items_above_panel.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace tallyra {

namespace {

QString Utf8(const std::string &text)
{
    return QString::fromStdString(text);
}

QString PlaceText(const ListedItem &item)
{
    // Page and position as stored, so page 2 position 5 gives 第2页第5个; this is not turned into an
    // absolute place.
    return QString::fromUtf8("第%1页第%2个").arg(item.page).arg(item.position);
}

} // namespace

bool OpenItemAddress(const std::string &address)
{
    // Addresses come from stored lists: nothing but a web page is opened from them.
    const QUrl url(Utf8(address), QUrl::StrictMode);
    // A malformed address, or any scheme other than http or https such as file or javascript,
    // returns false and opens nothing.
    if (!url.isValid()
        || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")))
        return false;
    return QDesktopServices::openUrl(url);
}

ItemsAbovePanel::ItemsAbovePanel(std::string historyPath, QWidget *parent)
    : QWidget(parent)
    , m_historyPath(std::move(historyPath))
{
    m_title = new QLabel;
    m_why = new QLabel;
    m_why->setWordWrap(true);
    m_why->setStyleSheet(QStringLiteral("color: #b00000;"));
    m_table = new QTableWidget(0, 3);
    m_table->setHorizontalHeaderLabels(
        {QString::fromUtf8("位置"), QString::fromUtf8("宝贝"), QString::fromUtf8("变化")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_title);
    layout->addWidget(m_why);
    layout->addWidget(m_table, 1);
    setMinimumWidth(260);
}

void ItemsAbovePanel::ShowCheck(const RankCheck &check)
{
    // Cleared before any read, so a failed read leaves no rows, reason or data from the previous
    // check.
    m_table->setRowCount(0);
    m_why->clear();
    m_shown = {};
    m_title->setText(QString::fromUtf8("排在前面的宝贝（%1）")
                         .arg(QDateTime::fromMSecsSinceEpoch(check.startedMs)
                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    // The database is opened anew on each call and released when db goes out of scope.
    Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(m_historyPath, 200);
    if (!db) {
        m_why->setText(QString::fromUtf8("读不出排名历史：") + Utf8(db.Why()));
        return;
    }
    Expected<AboveAtCheck> read = ReadItemsAbove(**db, check);
    if (!read) {
        m_why->setText(QString::fromUtf8("读不出结果列表：") + Utf8(read.Why()));
        return;
    }
    m_shown = std::move(*read);
    const ItemsAbove &above = m_shown.above;
    // A check that kept no list is told apart from a read error: m_shown is already filled and
    // only the table stays empty.
    if (!above.listed) {
        m_why->setText(QString::fromUtf8("这次检测没有保存结果列表"));
        return;
    }
    // WhyLine is given the previous check when one was read, and null otherwise.
    QString why = Utf8(
        WhyLine(m_shown.check, m_shown.previous ? &*m_shown.previous : nullptr, above, true));
    // Missing pages add a second line, or the only line when WhyLine gave nothing.
    if (above.gaps)
        why += QString(why.isEmpty() ? QString() : QStringLiteral("\n"))
            + QString::fromUtf8("有页面没有读到，其中的宝贝没有列出");
    m_why->setText(why);
    const auto add = [this](const AboveItem &item, bool left) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        m_table->setItem(row, 0, new QTableWidgetItem(PlaceText(item.item)));
        // The listed item's code is put in place of the row's own in the row's address; an empty
        // result shows the code as plain text with no link.
        const std::string address
            = ItemAddressLike(m_shown.check.itemAddress, m_shown.check.itemCode, item.item.code);
        auto *link = new QLabel;
        link->setTextFormat(Qt::RichText);
        link->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // Both parts are HTML-escaped so a stored code or address cannot add markup to the
        // rich-text label.
        link->setText(address.empty()
                ? Utf8(item.item.code).toHtmlEscaped()
                : QStringLiteral("<a href=\"%1\">%2</a>")
                      .arg(Utf8(address).toHtmlEscaped(), Utf8(item.item.code).toHtmlEscaped()));
        link->setToolTip(Utf8(address));
        // Clicks go through OpenItemAddress, so only http and https links open.
        connect(link, &QLabel::linkActivated, this,
            [](const QString &href) { OpenItemAddress(href.toStdString()); });
        m_table->setCellWidget(row, 1, link);
        auto *move
            = new QTableWidgetItem(m_shown.above.compared ? Utf8(MoveText(item, true)) : QString());
        // Items that left are grey, new or risen items red, and the rest keep the default colour.
        if (left)
            move->setForeground(QColor(120, 120, 120));
        else if (item.move == ItemMove::New || item.move == ItemMove::Up)
            move->setForeground(QColor(200, 0, 0));
        m_table->setItem(row, 2, move);
    };
    // Items above come first in their stored order, then the ones that left.
    for (const AboveItem &item : above.above)
        add(item, false);
    for (const AboveItem &item : above.left)
        add(item, true);
    m_table->resizeColumnsToContents();
}

} // namespace tallyra
