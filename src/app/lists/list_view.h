#pragma once

#include "app/controls/control_table.h"
#include "app/lists/cell_looks.h"
#include "store/watch_list_changes.h"
#include "store/watch_list_document.h"
#include "text/text.h"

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

    int AppendRows(std::vector<std::vector<Text>> rows);
    const Text &Cell(int row, int column) const;
    void SetCell(int row, int column, const Text &text);
    void DeleteRowAt(int row);
    void DeleteEveryRow();
    // Rows with the keys they had (or a fresh key for 0), e.g. after a merge with the file.
    void ReplaceRows(std::vector<KeyedRow> rows);
    std::vector<KeyedRow> KeyedRows() const;
    RowKey KeyOf(int row) const;
    int RowOf(RowKey key) const;
    std::vector<std::vector<Text>> AllRows() const;

    void SetColumnColours(int column, CellColourRule rule);
    // Rows that a running ranking run has not reached yet; their old results are greyed.
    void SetWaitingRows(const std::vector<RowKey> &keys);
    void SetRowWaiting(RowKey key, bool waiting);
    void ClearWaitingRows();
    // A cell's text colour by row key and column; an invalid QVariant leaves the default.
    using CellColours = std::function<QVariant(RowKey key, int column)>;
    void SetCellColours(CellColours colours);
    // A cell's tooltip by row key and column; an invalid QVariant leaves the cell's text.
    using CellToolTips = std::function<QVariant(RowKey key, int column)>;
    void SetCellToolTips(CellToolTips toolTips);
    // The cell colours changed: repaints the view.
    void CellColoursChanged();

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
    CellToolTips m_cellToolTips;
};

// A report-style list view: column header, whole-row single selection, no grid lines.
// Rows and columns are 0-based; cell texts are GBK.
class ListView : public QTreeView
{
    Q_OBJECT

public:
    ListView(std::span<const ListColumn> columns, QWidget *parent);

    int RowCount() const;
    int ColumnCount() const;

    // Appends many rows at once (cells beyond the last column are dropped); yields the
    // index of the first.
    int AppendRows(std::vector<std::vector<Text>> rows);

    // Empty for a row or column that does not exist.
    Text CellText(int row, int column) const;
    // A row or column that does not exist is left alone.
    void SetCellText(int row, int column, const Text &text);

    // -1 (or any other row that does not exist) removes nothing.
    void DeleteRow(int row);
    void DeleteAllRows();

    // The selected row, -1 when none is.
    int CurrentSelection() const;
    void SetCurrentSelection(int row);

    RowKey KeyOfRow(int row) const; // 0 for a row that does not exist
    int RowOfKey(RowKey key) const; // -1 when the row is gone
    // False when the row is gone; nothing is written then.
    bool SetCellTextOfKey(RowKey key, int column, const Text &text);

    std::vector<std::vector<Text>> AllRows() const;

    // The rows as given; a row keeps its selection if its key is among them.
    void ReplaceRows(std::vector<KeyedRow> rows);
    std::vector<KeyedRow> KeyedRows() const;

    // True when the cell's text does not fit its column as shown now.
    bool CellTextIsCut(int row, int column) const;

    WatchListLog &ChangeLog() { return m_changeLog; }
    TextTableModel &Model() const { return *m_model; }

signals:
    // Double-click on a row, or Enter while a row is selected.
    void rowActivated(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void OnDoubleClicked(const QModelIndex &index);

    TextTableModel *m_model;
    WatchListLog m_changeLog;
};

} // namespace tallyra
