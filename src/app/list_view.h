#pragma once

#include "app/cell_looks.h"
#include "app/control_table.h"
#include "store/watch_list_changes.h"
#include "web/text.h"

#include <QAbstractTableModel>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <unordered_set>
#include <vector>

namespace tallyra {

// Identifies a row for as long as it exists; never reused, so a late write for a row that
// was deleted in the meantime finds nothing instead of landing in another row.
using RowKey = std::uint64_t;

// A row's key (0: a new row) and its cells.
using KeyedRow = std::pair<RowKey, std::vector<Text>>;

// What the program changed in a watch list since the list last matched its file; a save
// replays it on the file as the file is then (see watch_list.h).
struct PendingWatchListSave;

struct WatchListLog
{
    WatchListChanges rows; // rows added and removed
    std::set<RowKey> results; // rows whose result cells a ranking run wrote
    Bytes fileBytes; // the file as it was when the list last matched it
    // A save writing on a worker (see SaveWatchListInBackground); its end is waited for
    // before the list goes.
    std::shared_ptr<PendingWatchListSave> pendingSave;
};

// Rows of GBK cells. The bytes are kept as they are; only the display decodes them.
// Besides the text, a cell offers its whole text as a tooltip (the view shows it only where
// the text is cut off) and a text colour: grey for a row that waits for a running ranking
// run, else what its column's colour rule picks.
class TextTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    TextTableModel(std::span<const ListColumn> columns, QObject *parent);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int appendRows(std::vector<std::vector<Text>> rows);
    const Text &cell(int row, int column) const;
    void setCell(int row, int column, const Text &text);
    void removeRow(int row);
    void removeAll();
    // Rows with the keys they had (or a fresh key for 0), e.g. after a merge with the file.
    void replaceRows(std::vector<KeyedRow> rows);
    std::vector<KeyedRow> keyedRows() const;
    RowKey keyOf(int row) const;
    int rowOf(RowKey key) const;
    std::vector<std::vector<Text>> allRows() const;

    void SetColumnColours(int column, CellColourRule rule);
    // Rows that a running ranking run has not reached yet; their old results are greyed.
    void SetWaitingRows(const std::vector<RowKey> &keys);
    void SetRowWaiting(RowKey key, bool waiting);
    void ClearWaitingRows();
    // A cell's text colour by row key and column; an invalid QVariant leaves the default.
    using CellColours = std::function<QVariant(RowKey key, int column)>;
    void setCellColours(CellColours colours);
    // The cell colours changed: repaints the view.
    void cellColoursChanged();

private:
    void RowLookChanged(int row);

    struct Row
    {
        RowKey key;
        std::vector<Text> cells;
    };
    std::vector<QString> m_titles;
    std::vector<Row> m_rows;
    RowKey m_nextKey = 1;
    bool m_keysAscend = true; // until rows kept their keys through a merge
    std::vector<CellColourRule> m_colourRules;
    std::unordered_set<RowKey> m_waiting;
    CellColours m_cellColours;
};

// A report-style list view: column header, whole-row single selection, no grid lines.
// Rows and columns are 0-based; cell texts are GBK.
class ListView : public QTreeView
{
    Q_OBJECT

public:
    ListView(std::span<const ListColumn> columns, QWidget *parent);

    int rowCount() const;
    int columnCount() const;

    // Appends many rows at once (cells beyond the last column are dropped); yields the
    // index of the first.
    int appendRows(std::vector<std::vector<Text>> rows);

    // Empty for a row or column that does not exist.
    Text cellText(int row, int column) const;
    // A row or column that does not exist is left alone.
    void setCellText(int row, int column, const Text &text);

    // -1 (or any other row that does not exist) removes nothing.
    void deleteRow(int row);
    void deleteAllRows();

    // The selected row, -1 when none is.
    int currentSelection() const;
    void setCurrentSelection(int row);

    RowKey rowKey(int row) const; // 0 for a row that does not exist
    int rowOfKey(RowKey key) const; // -1 when the row is gone
    // False when the row is gone; nothing is written then.
    bool setCellTextOfKey(RowKey key, int column, const Text &text);

    std::vector<std::vector<Text>> allRows() const;

    // The rows as given; a row keeps its selection if its key is among them.
    void replaceRows(std::vector<KeyedRow> rows);
    std::vector<KeyedRow> keyedRows() const;

    // True when the cell's text does not fit its column as shown now.
    bool CellTextIsCut(int row, int column) const;

    WatchListLog &changeLog() { return m_changeLog; }
    TextTableModel &Model() const { return *m_model; }

signals:
    // Double-click on a row, or Enter while a row is selected.
    void rowActivated(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void onDoubleClicked(const QModelIndex &index);

    TextTableModel *m_model;
    WatchListLog m_changeLog;
};

} // namespace tallyra
