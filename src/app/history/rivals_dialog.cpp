/*
 * A dialog that lists, adds and removes the rivals followed on one row, all kept in the history
 * file. Each action opens the file for itself and holds the handle only for that call. Add and
 * RemoveSelected write to the file and then call Reload, which rebuilds the list from what the
 * file now holds. Every failure or refusal is reported in the message label rather than a message
 * box.
 */
#include "app/history/rivals_dialog.h"

#include "history/rivals.h"
#include "text/time_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

QString Utf8(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

RivalsDialog::RivalsDialog(
    const RankRow &row, const Config &config, std::string historyPath, QWidget *parent)
    : QDialog(parent)
    , m_row(row)
    , m_config(config)
    , m_historyPath(std::move(historyPath))
{
    setWindowTitle(QString::fromUtf8("关注竞品 - ") + Utf8(row.Keyword()));
    resize(520, 320);
    m_list = new QListWidget;
    m_address = new QLineEdit;
    m_address->setPlaceholderText(QString::fromUtf8("粘贴竞品的宝贝地址（同一市场）"));
    m_message = new QLabel;
    m_message->setWordWrap(true);
    auto *add = new QPushButton(QString::fromUtf8("添加"));
    auto *remove = new QPushButton(QString::fromUtf8("删除"));
    connect(add, &QPushButton::clicked, this, &RivalsDialog::Add);
    connect(m_address, &QLineEdit::returnPressed, this, &RivalsDialog::Add);
    connect(remove, &QPushButton::clicked, this, &RivalsDialog::RemoveSelected);
    auto *entry = new QHBoxLayout;
    entry->addWidget(m_address, 1);
    entry->addWidget(add);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(Utf8(row.ItemAddress()));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(title);
    layout->addWidget(m_list, 1);
    layout->addWidget(remove, 0, Qt::AlignRight);
    layout->addLayout(entry);
    layout->addWidget(m_message);
    // Filled at once so the list shows the rivals already in the file before any click.
    Reload();
}

void RivalsDialog::Reload()
{
    // Cleared first, so that when the file or the rivals can't be read the list is empty rather
    // than stale, and the message says why.
    m_list->clear();
    Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(m_historyPath, 200);
    if (!db) {
        m_message->setText(QString::fromUtf8("读不出排名历史：") + Utf8(db.Why()));
        return;
    }
    const Expected<std::vector<Rival>> rivals = (*db)->Rivals(m_row);
    if (!rivals) {
        m_message->setText(QString::fromUtf8("读不出竞品：") + Utf8(rivals.Why()));
        return;
    }
    for (const Rival &r : *rivals) {
        auto *item = new QListWidgetItem(Utf8(r.address));
        // The address is kept in the item's data as well as its text; RemoveSelected reads the
        // data to name the rival to remove.
        item->setData(Qt::UserRole, Utf8(r.address));
        m_list->addItem(item);
    }
}

void RivalsDialog::Add()
{
    // Whitespace around a pasted address is trimmed; an empty entry does nothing and leaves the
    // last message in place.
    const std::string address = m_address->text().trimmed().toStdString();
    if (address.empty())
        return;
    Rival rival;
    // The two refusals return before the file is opened, so only a Ok result is ever written to
    // the history.
    switch (CheckRival(m_config, m_row, address, &rival, NowMs())) {
    case RivalCheck::NoItemCode:
        m_message->setText(QString::fromUtf8("这个地址里没有该市场的宝贝编号"));
        return;
    case RivalCheck::OwnItem:
        m_message->setText(QString::fromUtf8("这是本行自己的宝贝"));
        return;
    case RivalCheck::Ok:
        break;
    }
    Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(m_historyPath, 200);
    // A failed open is turned into its own status, so one branch reports a failure either to open
    // or to add.
    const Result added = db ? (*db)->AddRival(m_row, rival) : db.Status();
    if (!added) {
        m_message->setText(QString::fromUtf8("竞品没有记下：") + Utf8(added.Why()));
        return;
    }
    // The edit is cleared only on success, so a refused or failed address stays there to be
    // corrected.
    m_address->clear();
    m_message->setText(QString::fromUtf8("已关注，重新打开“排名走势…”即可看到它的走势"));
    Reload();
}

void RivalsDialog::RemoveSelected()
{
    QListWidgetItem *item = m_list->currentItem();
    // With no selected item there is nothing to remove, and no message is shown.
    if (!item)
        return;
    Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(m_historyPath, 200);
    // As in Add, a failed open is folded into the same Expected so that one check covers both
    // failures.
    const Expected<bool> removed = db
        ? (*db)->RemoveRival(m_row, item->data(Qt::UserRole).toString().toStdString())
        : Expected<bool>(db.Status());
    if (!removed) {
        m_message->setText(QString::fromUtf8("竞品没有删掉：") + Utf8(removed.Why()));
        return;
    }
    m_message->setText(QString::fromUtf8("已不再关注"));
    Reload();
}

} // namespace tallyra
