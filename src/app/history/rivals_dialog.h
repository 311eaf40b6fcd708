#pragma once

#include "config/config.h"
#include "history/history_db.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;

namespace tallyra {

// "关注竞品…": the rivals followed on one row, kept in the history file. An address typed or
// pasted is added when it names another item of the row's marketplace; the selected one is
// removed.
class RivalsDialog : public QDialog
{
    Q_OBJECT

public:
    RivalsDialog(const RankRow &row, const Config &config, std::string historyPath,
        QWidget *parent = nullptr);

    QLineEdit *AddressEdit() const { return m_address; }
    QListWidget *List() const { return m_list; }
    QLabel *Message() const { return m_message; }
    // What 添加 and 删除 do.
    void Add();
    void RemoveSelected();

private:
    void Reload();

    const RankRow m_row;
    const Config &m_config;
    const std::string m_historyPath;
    QLineEdit *m_address = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_message = nullptr;
};

} // namespace tallyra
