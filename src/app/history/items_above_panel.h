#pragma once

#include "history/history_db.h"
#include "history/items_above.h"

#include <QWidget>

#include <string>

class QLabel;
class QTableWidget;

namespace tallyra {

// Beside a row's chart: for one check, the items ranked above the row's item in order, each
// with its place, its id as a link that opens in the browser, and its move since the row's
// previous check; above them one line on why the row fell.
class ItemsAbovePanel : public QWidget
{
    Q_OBJECT

public:
    explicit ItemsAbovePanel(std::string historyPath, QWidget *parent = nullptr);

    // Reads the check's list and the one before it and shows them.
    void ShowCheck(const RankCheck &check);

    QLabel *WhyLabel() const { return m_why; }
    QTableWidget *Table() const { return m_table; }
    const AboveAtCheck &Shown() const { return m_shown; }

private:
    const std::string m_historyPath;
    QLabel *m_title = nullptr;
    QLabel *m_why = nullptr;
    QTableWidget *m_table = nullptr;
    AboveAtCheck m_shown;
};

// Opens a stored item address in the platform's browser, only when it is http or https.
bool OpenItemAddress(const std::string &address);

} // namespace tallyra
