#pragma once

#include "history/history_db.h"

#include <QDialog>

#include <vector>

class QTableWidget;
class QPushButton;

namespace tallyra {

class ItemsAbovePanel;

// The rank of one watched row over time: a line chart (position 1 at the top) with a line per
// rival followed on the row, beside it the items above the row's item at the check selected
// (the latest at first), the dated checks under it newest first, and "导出CSV…".
class RankChartDialog : public QDialog
{
    Q_OBJECT

public:
    RankChartDialog(const RankRow &row, const std::string &historyPath, QWidget *parent = nullptr);

    const std::vector<RankCheck> &Checks() const { return m_checks; }
    // Points drawn: checks that are results on the line, the others as markers.
    int LinePointCount() const { return m_linePoints; }
    int FailureMarkerCount() const { return m_failureMarkers; }
    QTableWidget *Table() const { return m_table; }
    ItemsAbovePanel *Above() const { return m_above; }
    // Points drawn per rival's line, in the order of the rivals.
    const std::vector<int> &RivalPointCounts() const { return m_rivalPoints; }
    // What "导出CSV…" writes.
    std::string ExportBytes() const;
    bool ExportTo(const QString &fileName) const;

private:
    void Export();

    std::vector<RankCheck> m_checks; // oldest first
    int m_linePoints = 0;
    int m_failureMarkers = 0;
    QTableWidget *m_table = nullptr;
    ItemsAbovePanel *m_above = nullptr;
    std::vector<int> m_rivalPoints;
};

// Every check of the shop's friend links for one linked shop: date, mark, and where the
// mark changed.
class LinkHistoryDialog : public QDialog
{
    Q_OBJECT

public:
    LinkHistoryDialog(const std::string &shopAddress, const std::string &linkedAddress,
        const std::string &linkedName, const std::string &historyPath, QWidget *parent = nullptr);

    QTableWidget *Table() const { return m_table; }

private:
    QTableWidget *m_table = nullptr;
};

} // namespace tallyra
