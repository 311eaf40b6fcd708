#pragma once

#include "app/controls/control_table.h"
#include "app/lists/cell_looks.h"
#include "store/watch_list_document.h"
#include "text/text.h"

#include <QAbstractTableModel>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

namespace tallyra {

// A save of a watch list writing on a worker, and the saves asked for after it (see
// watch_list.h); it goes with its list, after waiting for the file being written.
struct WatchListSaving;

// Shows a list document: rows of GBK cells with their keys and, for a watch list, what the
// program changed since the list last matched its file. The bytes are kept as they are;
// only the display decodes them.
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
    const std::vector<KeyedRow> &KeyedRows() const { return m_document.Rows(); }
    RowKey KeyOf(int row) const;
    int RowOf(RowKey key) const;
    std::vector<std::vector<Text>> AllRows() const { return m_document.Cells(); }

    const WatchListDocument &Document() const { return m_document; }
    // Edits of a watch list, remembered for the next save.
    void LogAdd(WatchRow row);
    void LogDelete(int row); // a row that does not exist deletes nothing
    void LogClear();
    // A ranking run wrote the row's result cells.
    void LogResults(RowKey key) { m_document.ResultsWritten(key); }
    // The file's rows appended, and its bytes remembered as matched.
    void Loaded(const Bytes &fileBytes);
    // What the document's Refreshed and TakeIn yield: the rows to show, when they differ.
    std::optional<std::vector<KeyedRow>> Refreshed(const Bytes &fileBytes);
    std::optional<std::vector<KeyedRow>> TakeIn(WatchListSaveDone done);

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

    std::vector<QString> m_titles;
    WatchListDocument m_document;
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
    const std::vector<KeyedRow> &KeyedRows() const;

    // True when the cell's text does not fit its column as shown now.
    bool CellTextIsCut(int row, int column) const;

    TextTableModel &Model() const { return *m_model; }
    // Made by the first background save of the list (see watch_list.h).
    std::shared_ptr<WatchListSaving> &Saving() { return m_saving; }

signals:
    // Double-click on a row, or Enter while a row is selected.
    void rowActivated(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void OnDoubleClicked(const QModelIndex &index);

    TextTableModel *m_model;
    std::shared_ptr<WatchListSaving> m_saving;
};

} // namespace tallyra
