/*
 * Implements a Qt table model over a watch-list document, and the tree view that shows it as a
 * flat, report-style list. The model passes row edits to the document and wraps each in the
 * begin/end insert, remove or reset calls Qt needs, so attached views stay in step. It answers
 * display, tooltip and colour queries from the GBK bytes. The view turns row and column calls into
 * model calls and keeps the selection by row key across a replace. Its delegate drops tooltips
 * that would only repeat text already fully visible.
 */
#include "app/lists/list_view.h"

#include "app/shell/gbk_text.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

namespace tallyra {

namespace {

// A list view shows no more of a cell than fits; decoding megabytes on every paint would not.
constexpr size_t kShownCellBytes = 4096;

// Shows a cell's tooltip only where the cell's text is cut off or the tooltip says more than
// the text; a tooltip that repeats what is plainly shown is noise.
class CutTextToolTips : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Swallows a tooltip event only when the tooltip equals the shown text and that text fits.
    // Returning true with the event ignored and the tip hidden keeps the base class from showing
    // it. A model tooltip that differs from the text, and every other event, goes to the base
    // class.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override
    {
        if (event && event->type() == QEvent::ToolTip && index.isValid()
            && index.data(Qt::ToolTipRole) == index.data(Qt::DisplayRole)
            && !TextIsCut(view, option, index)) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

    // Measures the text as the delegate paints it. It fills a copy of the option from the index
    // (text, font), asks the style for the text rectangle, and takes off the focus-frame margin
    // plus one pixel on each side. E.g. a 100-pixel rect with a 2-pixel metric leaves 100 - 2*3 =
    // 94 pixels, so text advancing 95 counts as cut.
    static bool TextIsCut(
        const QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
    {
        QStyleOptionViewItem o = option;
        // initStyleOption is protected and this function is static, so a temporary delegate with
        // no parent calls it; it only fills o from the index's roles.
        CutTextToolTips(nullptr).initStyleOption(&o, index);
        const QWidget *widget = view;
        // With no view, the application style is used, so the measurement still works.
        QStyle *style = widget ? widget->style() : QApplication::style();
        // The text area and margin the style itself draws the text in.
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &o, widget);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const int room = textRect.width() - 2 * margin;
        // o.text is the display text, already limited to the first kShownCellBytes bytes, so a
        // longer cell is measured by that prefix.
        return o.fontMetrics.horizontalAdvance(o.text) > room;
    }
};

} // namespace

// Sizes the document from the column count and keeps one empty colour-rule slot per title, so
// data() can index m_colourRules by any valid column.
TextTableModel::TextTableModel(std::span<const ListColumn> columns, QObject *parent)
    : QAbstractTableModel(parent)
    , m_document(columns.size())
{
    for (const ListColumn &c : columns)
        m_titles.push_back(QString::fromUtf8(c.title));
    m_colourRules.resize(m_titles.size(), nullptr);
}

int TextTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has rows, and any valid parent has none, so the tree
    // view never nests rows.
    return parent.isValid() ? 0 : static_cast<int>(m_document.RowCount());
}

int TextTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_titles.size());
}

QVariant TextTableModel::data(const QModelIndex &index, int role) const
{
    // An index outside the current rows or columns yields an empty QVariant for every role.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const Text &text = Cell(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
        // Only the first kShownCellBytes bytes are decoded, so a huge cell stays cheap to paint.
        return FromGbk(GbkPrefix(text, kShownCellBytes));
    case Qt::ToolTipRole:
        // A tooltip from the SetCellToolTips callback wins. An invalid one falls back to the
        // cell's text, and an empty cell gets no tooltip.
        if (m_cellToolTips) {
            if (const QVariant tip = m_cellToolTips(KeyOf(index.row()), index.column());
                tip.isValid())
                return tip;
        }
        if (text.empty())
            return {};
        return FromGbk(GbkPrefix(text, kShownCellBytes));
    // Order of precedence: a waiting row is muted, then the callback's colour, then the column's
    // rule. E.g. a waiting row whose rule picks red still shows grey.
    case Qt::ForegroundRole: {
        const RowKey key = KeyOf(index.row());
        if (m_waiting.contains(key))
            return kMutedColour;
        if (m_cellColours) {
            if (const QVariant colour = m_cellColours(key, index.column()); colour.isValid())
                return colour;
        }
        const CellColourRule rule = m_colourRules[static_cast<size_t>(index.column())];
        const QColor colour = rule ? rule(text) : QColor();
        // An invalid colour becomes an empty QVariant, so the view's default text colour applies.
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    default:
        return {};
    }
}

void TextTableModel::SetCellColours(CellColours colours)
{
    m_cellColours = std::move(colours);
    CellColoursChanged();
}

// Emits no change; data() asks the callback at the next tooltip request.
void TextTableModel::SetCellToolTips(CellToolTips toolTips)
{
    m_cellToolTips = std::move(toolTips);
}

void TextTableModel::CellColoursChanged()
{
    // With no rows there is no valid range, so nothing is emitted.
    if (rowCount() > 0)
        emit dataChanged(
            index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::ForegroundRole});
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display titles are given; vertical headers and other roles get nothing.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= columnCount())
        return {};
    return m_titles[static_cast<size_t>(section)];
}

// Returns the index the first new row gets. E.g. 3 rows plus 2 announces rows 3..4 and returns 3.
// An empty batch returns the count and signals nothing, since a zero-row insert range is invalid.
int TextTableModel::AppendRows(std::vector<std::vector<Text>> rows)
{
    const int first = rowCount();
    if (rows.empty())
        return first;
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    m_document.AppendRows(std::move(rows));
    endInsertRows();
    return first;
}

const Text &TextTableModel::Cell(int row, int column) const
{
    // A static empty Text lets a negative row or column return a reference that outlives the call.
    static const Text empty;
    if (row < 0 || column < 0)
        return empty;
    return m_document.Cell(static_cast<size_t>(row), static_cast<size_t>(column));
}

// Signals only when the document reports a write, covering all three roles data() derives from the
// text.
void TextTableModel::SetCell(int row, int column, const Text &text)
{
    if (row < 0 || column < 0
        || !m_document.SetCell(static_cast<size_t>(row), static_cast<size_t>(column), text))
        return;
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::ToolTipRole, Qt::ForegroundRole});
}

void TextTableModel::DeleteRowAt(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows({}, row, row);
    // The key is read before the row is erased, while KeyOf still maps it, so no waiting mark
    // stays behind for the deleted row.
    m_waiting.erase(KeyOf(row));
    m_document.EraseRow(static_cast<size_t>(row));
    endRemoveRows();
}

void TextTableModel::DeleteEveryRow()
{
    // A reset rather than a removal range: views drop every index and their selection at once.
    beginResetModel();
    m_document.EraseAllRows();
    m_waiting.clear();
    endResetModel();
}

void TextTableModel::ReplaceRows(std::vector<KeyedRow> rows)
{
    // A reset, since rows may come reordered or with other keys; ListView::ReplaceRows restores
    // the selection by key afterwards.
    beginResetModel();
    m_document.ReplaceRows(std::move(rows));
    endResetModel();
}

RowKey TextTableModel::KeyOf(int row) const
{
    // A negative row maps to key 0, which callers read as no row.
    return row < 0 ? 0 : m_document.KeyOf(static_cast<size_t>(row));
}

int TextTableModel::RowOf(RowKey key) const
{
    const std::optional<size_t> row = m_document.RowOf(key);
    // -1 when the document no longer holds the key.
    return row ? static_cast<int>(*row) : -1;
}

void TextTableModel::LogAdd(WatchRow row)
{
    // The insert is announced at the current end, so the document's Add must place the row there
    // for views to stay consistent.
    const int first = rowCount();
    beginInsertRows({}, first, first);
    m_document.Add(std::move(row));
    endInsertRows();
}

// Like DeleteRowAt, but goes through the document's Remove, so the deletion is kept for the next
// save.
void TextTableModel::LogDelete(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows({}, row, row);
    m_waiting.erase(KeyOf(row));
    m_document.Remove(static_cast<size_t>(row));
    endRemoveRows();
}

void TextTableModel::LogClear()
{
    beginResetModel();
    m_document.Clear();
    m_waiting.clear();
    endResetModel();
}

void TextTableModel::Loaded(const Bytes &fileBytes)
{
    // Parses first so the insert range matches the rows handed over, e.g. 5 parsed rows after 2
    // existing are announced as rows 2..6. With none, the document still takes the bytes and no
    // insert is signalled.
    std::vector<WatchRow> rows = ParseWatchList(fileBytes);
    const int first = rowCount();
    if (rows.empty()) {
        m_document.Loaded(fileBytes, {});
        return;
    }
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    m_document.Loaded(fileBytes, std::move(rows));
    endInsertRows();
}

std::optional<std::vector<KeyedRow>> TextTableModel::Refreshed(const Bytes &fileBytes)
{
    // Sends no model signal; a caller shows the returned rows through ListView::ReplaceRows, which
    // resets the model.
    return m_document.Refreshed(fileBytes);
}

std::optional<std::vector<KeyedRow>> TextTableModel::TakeIn(WatchListSaveDone done)
{
    return m_document.TakeIn(std::move(done));
}

void TextTableModel::SetColumnColours(int column, CellColourRule rule)
{
    // An out-of-range column is ignored, and only that column's foreground is repainted.
    if (column < 0 || column >= columnCount())
        return;
    m_colourRules[static_cast<size_t>(column)] = rule;
    if (rowCount() > 0)
        emit dataChanged(index(0, column), index(rowCount() - 1, column), {Qt::ForegroundRole});
}

void TextTableModel::SetWaitingRows(const std::vector<RowKey> &keys)
{
    // Replaces the whole set, so keys not listed lose their grey. Any row may have changed, hence
    // the full foreground repaint.
    m_waiting = {keys.begin(), keys.end()};
    if (rowCount() > 0) {
        emit dataChanged(
            index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::ForegroundRole});
    }
}

void TextTableModel::SetRowWaiting(RowKey key, bool waiting)
{
    // insert().second and erase() > 0 report a real change, so setting the same state again
    // repaints nothing.
    const bool changed = waiting ? m_waiting.insert(key).second : m_waiting.erase(key) > 0;
    if (changed)
        RowLookChanged(RowOf(key));
}

void TextTableModel::ClearWaitingRows()
{
    SetWaitingRows({});
}

void TextTableModel::RowLookChanged(int row)
{
    // RowOf yields -1 for a key with no row, which this range check drops.
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::ForegroundRole});
}

// The model is parented to the view and goes with it. The settings make the tree view act as a
// flat read-only list: no root decoration or expanding, one whole row selected at a time, no
// editing, and text elided on the right.
ListView::ListView(std::span<const ListColumn> columns, QWidget *parent)
    : QTreeView(parent)
    , m_model(new TextTableModel(columns, this))
{
    setModel(m_model);
    setItemDelegate(new CutTextToolTips(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideRight);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    // Widths come from the column table, and the last section is not stretched, so the widths hold
    // as given.
    for (size_t i = 0; i < columns.size(); ++i)
        header()->resizeSection(static_cast<int>(i), columns[i].width);
    connect(this, &QAbstractItemView::doubleClicked, this, &ListView::OnDoubleClicked);
}

int ListView::RowCount() const
{
    return m_model->rowCount();
}

int ListView::ColumnCount() const
{
    return m_model->columnCount();
}

int ListView::AppendRows(std::vector<std::vector<Text>> rows)
{
    return m_model->AppendRows(std::move(rows));
}

Text ListView::CellText(int row, int column) const
{
    return m_model->Cell(row, column);
}

void ListView::SetCellText(int row, int column, const Text &text)
{
    m_model->SetCell(row, column, text);
}

void ListView::DeleteRow(int row)
{
    m_model->DeleteRowAt(row);
    // Nothing stays selected after a delete, so a second click cannot take the next row too.
    clearSelection();
}

void ListView::DeleteAllRows()
{
    m_model->DeleteEveryRow();
}

int ListView::CurrentSelection() const
{
    // Whole-row single selection leaves at most one fully selected row, which selectedRows()
    // lists.
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ListView::SetCurrentSelection(int row)
{
    // An out-of-range row, including -1 from RowOfKey, clears the selection; otherwise the row
    // becomes current and the only one selected.
    if (row < 0 || row >= RowCount()) {
        clearSelection();
        return;
    }
    selectionModel()->setCurrentIndex(
        m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

RowKey ListView::KeyOfRow(int row) const
{
    return m_model->KeyOf(row);
}

int ListView::RowOfKey(RowKey key) const
{
    return m_model->RowOf(key);
}

bool ListView::SetCellTextOfKey(RowKey key, int column, const Text &text)
{
    // The key is resolved to its row at call time, so a write follows a row that moved and is
    // dropped for a deleted one.
    const int row = m_model->RowOf(key);
    if (row < 0)
        return false;
    m_model->SetCell(row, column, text);
    return true;
}

std::vector<std::vector<Text>> ListView::AllRows() const
{
    return m_model->AllRows();
}

void ListView::ReplaceRows(std::vector<KeyedRow> rows)
{
    // Both keys are read before the reset discards selection and current index; a missing row
    // gives key 0.
    const RowKey selected = KeyOfRow(CurrentSelection());
    const RowKey current = KeyOfRow(currentIndex().row());
    m_model->ReplaceRows(std::move(rows));
    // The current index comes back first without touching the selection; then the selection is
    // restored by key. E.g. selected key 7 moving from row 2 to row 5 is reselected at 5. If key 7
    // is gone, RowOfKey yields -1 and the selection is cleared.
    if (current != 0 && RowOfKey(current) >= 0)
        selectionModel()->setCurrentIndex(
            m_model->index(RowOfKey(current), 0), QItemSelectionModel::NoUpdate);
    if (selected != 0)
        SetCurrentSelection(RowOfKey(selected));
}

const std::vector<KeyedRow> &ListView::KeyedRows() const
{
    return m_model->KeyedRows();
}

bool ListView::CellTextIsCut(int row, int column) const
{
    // Builds the view's own style option with the cell's on-screen rect and measures as the
    // delegate does; an index outside the model yields false.
    const QModelIndex index = m_model->index(row, column);
    if (!index.isValid())
        return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return CutTextToolTips::TextIsCut(this, option, index);
}

void ListView::keyPressEvent(QKeyEvent *event)
{
    // Enter or Return with a selected row is consumed as an activation; without a selection, or
    // for any other key, the tree view's own handling runs.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (const int row = CurrentSelection(); row >= 0) {
            emit rowActivated(row);
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void ListView::OnDoubleClicked(const QModelIndex &index)
{
    // Only a valid index activates a row.
    if (index.isValid())
        emit rowActivated(index.row());
}

} // namespace tallyra
