/*
 * Three dialogs read the history database at historyPath, each opening it itself and showing a
 * failed read as a line of text. RankChartDialog reads its row's checks and rival lines once. Each
 * Redraw builds a chart model from them plus any ticked rows of the same list, which are read
 * lazily and once each, replaces every series and axis, and refills the table from the model's
 * first line. Its table lists checks newest first, so table row i is check size-1-i.
 * LinkHistoryDialog follows one linked shop through a shop's link checks and marks where its mark
 * changed, and AlertLogDialog lists logged alerts.
 */
#include "app/history/history_dialogs.h"

#include "app/history/items_above_panel.h"
#include "app/history/kept_page_view.h"
#include "app/history/rival_lines.h"
#include "history/alerts.h"
#include "history/history_export.h"
#include "ranking/page_reading.h"

#include <QButtonGroup>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tallyra {

namespace {

// Strings from the history code are UTF-8 and are converted without GBK.
QString Utf8(const std::string &text)
{
    return QString::fromStdString(text);
}

QString OutcomeText(const RankCheck &c)
{
    return Utf8(OutcomeLabel(c.outcome, c.page, c.position, c.pages));
}

// A table of `rows` rows under the titles that the user cannot edit.
QTableWidget *ReadOnlyTable(size_t rows, const QStringList &titles)
{
    // The table is created without a parent; the layout it is added to takes ownership.
    auto *table = new QTableWidget(static_cast<int>(rows), static_cast<int>(titles.size()));
    table->setHorizontalHeaderLabels(titles);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// Line colours that stay apart on white and in print.
const QColor kLineColours[]
    = {QColor(31, 119, 180), QColor(214, 39, 40), QColor(44, 160, 44), QColor(148, 103, 189),
        QColor(255, 127, 14), QColor(23, 190, 207), QColor(140, 86, 75), QColor(227, 119, 194)};

// Keeps the end of a long address. Addresses of up to 24 characters show whole; a 30-character one
// shows as an ellipsis plus its last 23 characters, 24 in all.
QString LineName(const RankRow &row)
{
    // The item's id is the address's readable end.
    QString address = Utf8(row.ItemAddress());
    if (address.size() > 24)
        address = QString::fromUtf8("…") + address.right(23);
    return Utf8(row.Keyword()) + QStringLiteral("  ") + address;
}

// Opens the database for each call, and any failure becomes the returned status. Redraw keeps only
// a success, so a failed read draws an empty line.
Expected<std::vector<RankCheck>> ReadChecks(const std::string &historyPath, const RankRow &row)
{
    Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(historyPath, 200);
    if (!db)
        return db.Status();
    return (*db)->RankChecks(RankFilter::OfRow(row));
}

// The file name "导出CSV…" proposes: marketplace, keyword and today's date, without the
// characters file systems refuse.
QString ExportName(const RankRow &row)
{
    QString keyword = Utf8(row.Keyword());
    for (QChar &c : keyword) {
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    // Any market other than "paipai" is named as the second marketplace.
    const QString market = QString::fromUtf8(row.Market() == "paipai" ? "拍拍" : "淘宝");
    return market + QStringLiteral("-") + keyword.left(40) + QStringLiteral("-")
        + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".csv");
}

} // namespace

RankChartDialog::RankChartDialog(const RankRow &row, std::vector<RankRow> sameList,
    const std::string &historyPath, QWidget *parent)
    : QDialog(parent)
    , m_row(row)
    , m_historyPath(historyPath)
{
    setWindowTitle(QString::fromUtf8("排名走势 - ") + Utf8(row.Keyword()));
    resize(1040, 700);
    Result read;
    // If the database cannot be opened, m_checks and m_rivals stay empty and only the error is
    // shown.
    if (Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(historyPath, 200)) {
        if (Expected<std::vector<RankCheck>> checks = (*db)->RankChecks(RankFilter::OfRow(row)))
            m_checks = std::move(*checks);
        else
            read = checks.Status();
        // Rivals are looked up whenever the database opened, even if reading the row's own checks
        // failed.
        m_rivals = RivalLines(**db, row, m_checks);
    } else {
        read = db.Status();
    }
    for (const ChartLineInput &rival : m_rivals)
        m_rivalPoints.push_back(static_cast<int>(rival.checks.size()));
    // sameList is taken by value and moved from. The dialog's own row is dropped by equality, so
    // m_others holds only the other rows.
    for (RankRow &other : sameList) {
        if (!(other == row))
            m_others.push_back(std::move(other));
    }
    // These vectors run parallel to m_others and to the list items, so index i means the same row
    // in each. The flags record whether a row has been read yet.
    m_otherChecks.resize(m_others.size());
    m_otherRead.resize(m_others.size(), false);

    auto *spans = new QHBoxLayout;
    auto *spanGroup = new QButtonGroup(this);
    // Each button's id is its day count, with 0 meaning every check. The button for 0 starts
    // checked, to match the first Redraw.
    for (const auto &[days, label] :
        {std::pair {7, "近7天"}, {30, "近30天"}, {90, "近90天"}, {0, "全部"}}) {
        auto *button = new QPushButton(QString::fromUtf8(label));
        button->setCheckable(true);
        button->setChecked(days == 0);
        spanGroup->addButton(button, days);
        spans->addWidget(button);
    }
    spans->addStretch(1);
    connect(spanGroup, &QButtonGroup::idClicked, this, &RankChartDialog::ShowDays);

    m_chart = new QChart;
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    auto *view = new QChartView(m_chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(320);

    m_otherRows = new QListWidget;
    // List items are added in m_others order, which Redraw relies on when it maps item i to
    // m_others[i].
    for (const RankRow &other : m_others) {
        auto *item = new QListWidgetItem(LineName(other), m_otherRows);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Unchecked);
    }
    m_otherRows->setMaximumHeight(90);
    // Ticking or unticking a row fires itemChanged, which draws again with that row included or
    // left out.
    connect(m_otherRows, &QListWidget::itemChanged, this, [this] { Redraw(); });

    m_table = ReadOnlyTable(0,
        {QString::fromUtf8("检测时间"), QString::fromUtf8("结果"), QString::fromUtf8("名次"),
            QString::fromUtf8("排序"), QString::fromUtf8("页数"), QString::fromUtf8("原因")});

    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);

    auto *pageButton = new QPushButton(QString::fromUtf8("查看结果页…"));
    pageButton->setEnabled(false);
    pageButton->setToolTip(QString::fromUtf8("选中一次保存了结果页的检测"));
    connect(pageButton, &QPushButton::clicked, this, [this] { OpenChosenPage(); });
    // The page button is enabled only while a selected check has its result page kept.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this, pageButton] {
        const RankCheck *c = ChosenCheck();
        pageButton->setEnabled(c && c->pageKept);
    });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { OpenChosenPage(); });
    auto *exportButton = new QPushButton(QString::fromUtf8("导出CSV…"));
    connect(exportButton, &QPushButton::clicked, this, &RankChartDialog::Export);
    auto *buttons = new QHBoxLayout;
    auto *summary = new QLabel(Utf8(row.ItemAddress()));
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    buttons->addWidget(summary, 1);
    buttons->addWidget(pageButton);
    buttons->addWidget(exportButton);
    m_above = new ItemsAbovePanel(historyPath);
    // The first argument is the new current row. It is mapped back through the newest-first order
    // before the panel shows that check.
    connect(m_table, &QTableWidget::currentCellChanged, this, [this](int current) {
        const std::vector<RankCheck> &shown = ShownChecks();
        if (current >= 0 && static_cast<size_t>(current) < shown.size())
            m_above->ShowCheck(shown[shown.size() - 1 - static_cast<size_t>(current)]);
    });
    // The panel starts on the newest check.
    if (!m_checks.empty())
        m_above->ShowCheck(m_checks.back());
    auto *top = new QHBoxLayout;
    top->addWidget(view, 3);
    top->addWidget(m_above, 2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(spans);
    layout->addLayout(top, 3);
    // The list of other rows and its caption appear only when the list holds other rows.
    if (!m_others.empty()) {
        layout->addWidget(new QLabel(QString::fromUtf8("同一列表中的其他行（勾选后一起画出）：")));
        layout->addWidget(m_otherRows);
    } else {
        m_otherRows->hide();
    }
    layout->addWidget(m_table, 2);
    layout->addLayout(buttons);
    m_readError = new QLabel;
    layout->addWidget(m_readError);
    if (!read)
        m_readError->setText(QString::fromUtf8("读不出排名历史：") + Utf8(read.Why()));
    else
        m_readError->hide();
    // The first draw also fills the table.
    Redraw();
}

int RankChartDialog::LinePointCount() const
{
    // Both counts read lines[0], the dialog's own row, and give 0 before any model has lines.
    return m_model.lines.empty() ? 0 : static_cast<int>(m_model.lines[0].onScale.size());
}

int RankChartDialog::FailureMarkerCount() const
{
    return m_model.lines.empty() ? 0 : static_cast<int>(m_model.lines[0].onStrip.size());
}

void RankChartDialog::ShowDays(int days)
{
    // A negative day count is treated as 0, which shows every check.
    m_days = std::max(days, 0);
    Redraw();
}

void RankChartDialog::Redraw()
{
    // The dialog's own row goes first, so ShownChecks and the point counts can read lines[0] as
    // this row.
    std::vector<ChartLineInput> inputs {{LineName(m_row), m_checks}};
    inputs.insert(inputs.end(), m_rivals.begin(), m_rivals.end());
    for (size_t i = 0; i < m_others.size(); ++i) {
        if (m_otherRows->item(static_cast<int>(i))->checkState() != Qt::Checked)
            continue;
        // A row is marked as read before reading. A failed read stays an empty vector and is not
        // tried again on later redraws.
        if (!m_otherRead[i]) {
            m_otherRead[i] = true;
            if (auto checks = ReadChecks(m_historyPath, m_others[i]))
                m_otherChecks[i] = std::move(*checks);
        }
        inputs.push_back({LineName(m_others[i]), m_otherChecks[i]});
    }
    const std::int64_t now = NowMs();
    const std::optional<std::int64_t> since
        = m_days > 0 ? std::optional<std::int64_t>(now - m_days * 86400000LL) : std::nullopt;
    m_model = MakeRankChartModel(m_row.Market(), std::move(inputs), since, now);

    // removeAllSeries deletes the series, but removeAxis only detaches an axis, so each old axis
    // is deleted here.
    m_chart->removeAllSeries();
    for (QAbstractAxis *axis : m_chart->axes()) {
        m_chart->removeAxis(axis);
        delete axis;
    }

    // Whole pages as bands, place 1 at the top; "未找到" and "无结果" below the pages.
    auto *place = new QCategoryAxis;
    place->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    place->setStartValue(0);
    // Each band's end value closes a category that starts where the previous one ended, starting
    // from 0.
    for (const ChartBand &band : m_model.bands)
        place->append(band.label, band.to);
    place->setRange(0, m_model.placeTo);
    place->setReverse(true);
    place->setTitleText(QString::fromUtf8("排名（第1页在上）"));
    auto *time = new QCategoryAxis;
    time->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    time->setStartValue(static_cast<qreal>(m_model.timeFrom));
    for (const ChartTick &tick : m_model.timeTicks)
        time->append(tick.label, static_cast<qreal>(tick.ms));
    time->setRange(static_cast<qreal>(m_model.timeFrom), static_cast<qreal>(m_model.timeTo));
    m_chart->addAxis(time, Qt::AlignBottom);
    m_chart->addAxis(place, Qt::AlignLeft);

    // With more than one line, the legend shows and each tooltip starts with the line's name.
    const bool several = m_model.lines.size() > 1;
    for (size_t l = 0; l < m_model.lines.size(); ++l) {
        const ChartLine &line = m_model.lines[l];
        // Colours repeat after eight lines: the ninth line (l = 8) gets the first colour again.
        const QColor colour = kLineColours[l % std::size(kLineColours)];
        auto *scale = new QLineSeries;
        scale->setName(line.name);
        scale->setColor(colour);
        scale->setPointsVisible(true);
        for (const ChartPoint &p : line.onScale)
            scale->append(p.x, p.y);
        auto *strip = new QScatterSeries;
        strip->setName(line.name);
        strip->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
        strip->setMarkerSize(9);
        strip->setColor(colour);
        // A removed item is news, not a check that failed: a marker of its own on the strip.
        auto *delisted = new QScatterSeries;
        delisted->setName(line.name);
        delisted->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        delisted->setMarkerSize(11);
        delisted->setColor(Qt::black);
        // Strip points are split by outcome, so delisted checks get the black circles and other
        // failures get the line-coloured squares.
        for (const ChartPoint &p : line.onStrip) {
            if (line.checks[p.check].outcome == RankOutcome::Delisted)
                delisted->append(p.x, p.y);
            else
                strip->append(p.x, p.y);
        }
        for (QXYSeries *s : {static_cast<QXYSeries *>(scale), static_cast<QXYSeries *>(strip),
                 static_cast<QXYSeries *>(delisted)}) {
            m_chart->addSeries(s);
            s->attachAxis(time);
            s->attachAxis(place);
            // The lambda captures the line's index, not the line, and checks it against the
            // current model when the hover happens.
            connect(
                s, &QXYSeries::hovered, this, [this, l, several](const QPointF &at, bool shown) {
                    if (!shown || l >= m_model.lines.size()) {
                        QToolTip::hideText();
                        return;
                    }
                    const ChartLine &hovered = m_model.lines[l];
                    const ChartPoint *nearest = nullptr;
                    double best = 0;
                    for (const auto *points : {&hovered.onScale, &hovered.onStrip}) {
                        for (const ChartPoint &p : *points) {
                            // The y gap is weighted by 1e9, so any point on another level loses to
                            // one on the same level. Two points at the same y that are 1 and 2
                            // hours away give 3.6e6 and 7.2e6, and the nearer one in time wins.
                            const double d = std::abs(p.x - at.x()) + std::abs(p.y - at.y()) * 1e9;
                            if (!nearest || d < best) {
                                nearest = &p;
                                best = d;
                            }
                        }
                    }
                    if (nearest)
                        QToolTip::showText(QCursor::pos(),
                            (several ? hovered.name + QStringLiteral("\n") : QString())
                                + CheckTooltip(hovered.checks[nearest->check], m_model.perPage));
                });
        }
        // One legend entry per row: the strip shares the line's colour.
        for (QAbstractSeries *s :
            {static_cast<QAbstractSeries *>(strip), static_cast<QAbstractSeries *>(delisted)}) {
            for (QLegendMarker *marker : m_chart->legend()->markers(s))
                marker->setVisible(false);
        }
    }
    m_chart->legend()->setVisible(several);
    FillTable();
}

void RankChartDialog::FillTable()
{
    const std::vector<RankCheck> &shown = ShownChecks();
    m_table->setRowCount(static_cast<int>(shown.size()));
    for (size_t i = 0; i < shown.size(); ++i) {
        // The table lists checks newest first.
        const RankCheck &c = shown[shown.size() - 1 - i]; // newest first
        const int row = static_cast<int>(i);
        auto *when = new QTableWidgetItem(LocalTimeLabel(c.startedMs));
        when->setToolTip(CheckTooltip(c, m_model.perPage));
        m_table->setItem(row, 0, when);
        m_table->setItem(row, 1, new QTableWidgetItem(OutcomeText(c)));
        m_table->setItem(row, 2, new QTableWidgetItem(AbsolutePlace(c, m_model.perPage)));
        m_table->setItem(row, 3, new QTableWidgetItem(Utf8(c.sort)));
        m_table->setItem(row, 4, new QTableWidgetItem(QString::number(c.pages)));
        m_table->setItem(
            row, 5, new QTableWidgetItem(QString::fromStdString(CauseForPeople(c.cause, true))));
    }
    // The absolute place is known only where the page size is.
    m_table->setColumnHidden(2, m_model.perPage <= 0);
    m_table->resizeColumnsToContents();
}

const std::vector<RankCheck> &RankChartDialog::ShownChecks() const
{
    // Before a model has lines, the table falls back to the row's own checks.
    return m_model.lines.empty() ? m_checks : m_model.lines[0].checks;
}

const RankCheck *RankChartDialog::ChosenCheck() const
{
    const std::vector<RankCheck> &shown = ShownChecks();
    const int row = m_table->currentRow();
    // A current row can remain after the selection is cleared, so an empty selection also means no
    // check is chosen.
    if (row < 0 || static_cast<size_t>(row) >= shown.size() || m_table->selectedItems().isEmpty())
        return nullptr;
    return &shown[shown.size() - 1 - static_cast<size_t>(row)]; // newest first
}

QWidget *RankChartDialog::OpenChosenPage()
{
    const RankCheck *c = ChosenCheck();
    // Returns the window opened for the kept page, or null when no check is chosen.
    return c ? OpenKeptPage(*c, m_historyPath, this) : nullptr;
}

std::string RankChartDialog::ExportBytes() const
{
    // The export always holds all of the row's checks, whatever day span the chart shows.
    return RankChecksCsv(m_checks, true);
}

bool RankChartDialog::ExportTo(const QString &fileName) const
{
    QFile file(fileName);
    const std::string bytes = ExportBytes();
    // Success needs the open, a write of every byte and the flush. A short write counts as
    // failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes.data(), static_cast<qint64>(bytes.size()))
        == static_cast<qint64>(bytes.size())
        && file.flush();
}

QString RankChartDialog::ProposedExportName() const
{
    return ExportName(m_row);
}

void RankChartDialog::Export()
{
    const QString fileName = QFileDialog::getSaveFileName(this, QString::fromUtf8("导出CSV"),
        ProposedExportName(), QString::fromUtf8("CSV 文件 (*.csv)"));
    // An empty name means the user cancelled the dialog.
    if (fileName.isEmpty())
        return;
    if (!ExportTo(fileName))
        QToolTip::showText(QCursor::pos(), QString::fromUtf8("写不进 ") + fileName);
}

LinkHistoryDialog::LinkHistoryDialog(const std::string &shopAddress,
    const std::string &linkedAddress, const std::string &linkedName, const std::string &historyPath,
    QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("链接历史 - ") + Utf8(linkedName));
    resize(560, 420);
    Result read;
    std::vector<LinkCheck> checks;
    if (Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(historyPath, 200)) {
        // Only the shop address filters the checks; the linked shop is picked out of each check
        // below.
        LinkFilter filter;
        filter.shopAddress = shopAddress;
        if (Expected<std::vector<LinkCheck>> found = (*db)->LinkChecks(filter))
            checks = std::move(*found);
        else
            read = found.Status();
    } else {
        read = db.Status();
    }
    struct Line
    {
        std::int64_t time;
        QString mark;
        QString change; // "√ → 无法访问" where the mark changed
    };
    std::vector<Line> lines;
    std::optional<QString> previous;
    for (const LinkCheck &c : checks) {
        // The linked shop is matched by exact address. A check that does not list it shows a fixed
        // mark in its place.
        const auto it = std::find_if(c.linked.begin(), c.linked.end(),
            [&](const LinkedShop &l) { return l.address == linkedAddress; });
        const QString mark
            = it == c.linked.end() ? QString::fromUtf8("（不在友情链接中）") : Utf8(it->mark);
        // A change is written only when a previous mark exists and differs. For marks A, A, B in
        // the order the database returns them, the changes are "", "" and "A → B", and the first
        // check never shows one.
        lines.push_back({c.checkedMs, mark,
            previous && *previous != mark ? *previous + QString::fromUtf8(" → ") + mark
                                          : QString()});
        previous = mark;
    }
    m_checks = std::move(checks);
    m_exportName = QString::fromUtf8("链接历史-") + Utf8(linkedName).left(40) + QStringLiteral("-")
        + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".csv");
    // The pattern runs on the whole proposed name. It turns the reserved file-name characters and
    // control characters into '_'.
    m_exportName.replace(
        QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]")), QStringLiteral("_"));
    m_table = ReadOnlyTable(lines.size(),
        {QString::fromUtf8("检测时间"), QString::fromUtf8("标记"), QString::fromUtf8("变化")});
    for (size_t i = 0; i < lines.size(); ++i) {
        // Rows are filled from the end of the list, so the newest check comes first.
        const Line &l = lines[lines.size() - 1 - i]; // newest first
        const int row = static_cast<int>(i);
        m_table->setItem(row, 0, new QTableWidgetItem(LocalTimeLabel(l.time)));
        m_table->setItem(row, 1, new QTableWidgetItem(l.mark));
        m_table->setItem(row, 2, new QTableWidgetItem(l.change));
    }
    m_table->resizeColumnsToContents();
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(Utf8(linkedName) + QStringLiteral("  ") + Utf8(linkedAddress));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(title);
    layout->addWidget(m_table);
    auto *exportButton = new QPushButton(QString::fromUtf8("导出CSV…"));
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString fileName = QFileDialog::getSaveFileName(this, QString::fromUtf8("导出CSV"),
            m_exportName, QString::fromUtf8("CSV 文件 (*.csv)"));
        if (!fileName.isEmpty() && !ExportTo(fileName))
            QToolTip::showText(QCursor::pos(), QString::fromUtf8("写不进 ") + fileName);
    });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(exportButton);
    layout->addLayout(buttons);
    // The error line goes below the export button and table, and it appears only when the read
    // failed.
    if (!read)
        layout->addWidget(new QLabel(QString::fromUtf8("读不出链接历史：") + Utf8(read.Why())));
}

bool LinkHistoryDialog::ExportTo(const QString &fileName) const
{
    QFile file(fileName);
    const std::string bytes = LinkChecksCsv(m_checks, true);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes.data(), static_cast<qint64>(bytes.size()))
        == static_cast<qint64>(bytes.size())
        && file.flush();
}

AlertLogDialog::AlertLogDialog(const std::string &historyPath, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("提醒记录"));
    resize(760, 460);
    Result read;
    std::vector<LoggedAlert> alerts;
    if (Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(historyPath, 200)) {
        if (Expected<std::vector<LoggedAlert>> found = (*db)->Alerts(kMostShown))
            alerts = std::move(*found);
        else
            read = found.Status();
    } else {
        read = db.Status();
    }
    m_table = ReadOnlyTable(alerts.size(),
        {QString::fromUtf8("时间"), QString::fromUtf8("来自"), QString::fromUtf8("行"),
            QString::fromUtf8("发生了什么")});
    for (size_t i = 0; i < alerts.size(); ++i) {
        const LoggedAlert &a = alerts[i];
        const int row = static_cast<int>(i);
        // Any front end other than "cli" is shown as the window.
        const QString from = a.frontEnd == "cli" ? QString::fromUtf8("命令行（含定时检测）")
                                                 : QString::fromUtf8("窗口");
        // An alert without a subject is named by its address. A market prefix is added only when
        // the alert has a market.
        QString what = Utf8(a.subject.empty() ? a.address : a.subject);
        if (!a.market.empty())
            what = QString::fromUtf8(a.market == "paipai" ? "拍拍 " : "淘宝 ") + what;
        auto *whatItem = new QTableWidgetItem(what);
        // Alerts without a market show the shop address and the linked address in their tooltip.
        whatItem->setToolTip(
            Utf8(a.market.empty() ? a.shopAddress + " → " + a.address : a.address));
        // The line's own words after the row's name: "1页第3个 -> 2页第5个（下降42名）".
        const std::string line = AlertLine(AlertOf(a), true);
        // Skips the alert's name plus two bytes, in UTF-8 bytes. With the subject "abc", the first
        // 5 bytes of the line are dropped. std::min keeps substr in range when the line is
        // shorter.
        const size_t named = (a.subject.empty() ? a.address : a.subject).size() + 2;
        const std::string happened = line.substr(std::min(line.size(), named));
        m_table->setItem(row, 0, new QTableWidgetItem(LocalTimeLabel(a.raisedMs)));
        m_table->setItem(row, 1, new QTableWidgetItem(from));
        m_table->setItem(row, 2, whatItem);
        m_table->setItem(row, 3,
            new QTableWidgetItem(
                Utf8(happened).replace(QStringLiteral(" -> "), QString::fromUtf8(" → "))));
    }
    m_table->resizeColumnsToContents();
    auto *layout = new QVBoxLayout(this);
    // The "no alerts yet" note appears only when the read succeeded, so a failed read is not shown
    // as an empty log.
    if (alerts.empty() && read)
        layout->addWidget(new QLabel(QString::fromUtf8("还没有提醒。")));
    layout->addWidget(m_table);
    if (!read)
        layout->addWidget(new QLabel(QString::fromUtf8("读不出提醒记录：") + Utf8(read.Why())));
}

} // namespace tallyra
