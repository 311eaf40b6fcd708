#pragma once

#include "app/history/rank_chart_model.h"
#include "history/history_db.h"

#include <QDialog>

#include <vector>

class QChart;
class QLabel;
class QListWidget;
class QTableWidget;
class QPushButton;

namespace tallyra {

class ItemsAbovePanel;

// The rank of watched rows over time: a line per row (place 1 at the top, whole pages as
// bands, checks without a result on a strip of their own) and a line per rival followed on the
// row; beside it the items above the row's item at the check selected (the latest at first);
// the first row's dated checks under it newest first, "查看结果页…" for a chosen check that
// kept its page, and "导出CSV…". Other rows of the same list are ticked in to add lines.
class RankChartDialog : public QDialog
{
    Q_OBJECT

public:
    // `row` is drawn first; `sameList` are the rows that may be ticked in (row among them or not).
    RankChartDialog(const RankRow &row, std::vector<RankRow> sameList,
        const std::string &historyPath, QWidget *parent = nullptr);

    const std::vector<RankCheck> &Checks() const { return m_checks; }
    const RankChartModel &Model() const { return m_model; }
    // Points of the first line: checks that are results on the scale, the others on the strip.
    int LinePointCount() const;
    int FailureMarkerCount() const;
    QTableWidget *Table() const { return m_table; }
    QListWidget *OtherRows() const { return m_otherRows; }
    QChart *Chart() const { return m_chart; }
    // The last `days` days; 0: every check.
    void ShowDays(int days);
    ItemsAbovePanel *Above() const { return m_above; }
    // Points drawn per rival's line, in the order of the rivals.
    const std::vector<int> &RivalPointCounts() const { return m_rivalPoints; }
    // What "导出CSV…" writes, and the name it proposes.
    std::string ExportBytes() const;
    bool ExportTo(const QString &fileName) const;
    QString ProposedExportName() const;
    // The kept page of the check chosen in the table, as "查看结果页…" opens it.
    QWidget *OpenChosenPage();

private:
    void Export();
    const std::vector<RankCheck> &ShownChecks() const; // the first line's, in the span
    const RankCheck *ChosenCheck() const;
    void Redraw();
    void FillTable();

    RankRow m_row;
    std::vector<RankRow> m_others; // in the order of m_otherRows
    std::string m_historyPath;
    std::vector<RankCheck> m_checks; // oldest first
    std::vector<std::vector<RankCheck>> m_otherChecks; // read when first ticked
    std::vector<bool> m_otherRead;
    int m_days = 0;
    RankChartModel m_model;
    QChart *m_chart = nullptr;
    QTableWidget *m_table = nullptr;
    QListWidget *m_otherRows = nullptr;
    QLabel *m_readError = nullptr;
    ItemsAbovePanel *m_above = nullptr;
    std::vector<ChartLineInput> m_rivals; // a line per rival, after the row's own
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
    // "导出CSV…": the shop's friend-link checks, and the name it proposes.
    bool ExportTo(const QString &fileName) const;
    QString ProposedExportName() const { return m_exportName; }

private:
    QTableWidget *m_table = nullptr;
    std::vector<LinkCheck> m_checks;
    QString m_exportName;
};

// Every alert either front end raised, scheduled runs' too, newest first: when, from where,
// which row or shop, and what happened.
class AlertLogDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMostShown = 2000;

    explicit AlertLogDialog(const std::string &historyPath, QWidget *parent = nullptr);

    QTableWidget *Table() const { return m_table; }

private:
    QTableWidget *m_table = nullptr;
};

} // namespace tallyra
