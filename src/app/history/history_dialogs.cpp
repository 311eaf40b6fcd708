#include "app/history/history_dialogs.h"

#include "app/history/items_above_panel.h"
#include "app/history/rival_lines.h"
#include "history/history_export.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace tallyra {

namespace {

QString Utf8(const std::string &text)
{
    return QString::fromStdString(text);
}

QString LocalTime(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString OutcomeText(const RankCheck &c)
{
    return Utf8(OutcomeLabel(c.outcome, c.page, c.position, c.pages));
}

// Where the check stands on the chart's axis: the place from the first result where the page
// size is known, else the page with the place as its fraction. A result without a place:
// below the depth searched. Nothing for a check that is no result.
std::optional<double> ChartPosition(const RankCheck &c)
{
    if (!TraitsOf(c.outcome).result)
        return std::nullopt;
    const int perPage = ResultsPerPage(c.market);
    if (c.outcome != RankOutcome::Found)
        return perPage > 0 ? c.pages * double(perPage) + perPage / 2.0 : c.pages + 1.0;
    // In double: a damaged file may hold any page.
    if (perPage > 0)
        return (c.page - 1.0) * perPage + c.position;
    return c.page + std::min(c.position - 1, 99) / 100.0;
}

QString Tooltip(const RankCheck &c)
{
    return LocalTime(c.startedMs) + QStringLiteral("  ") + OutcomeText(c)
        + QString::fromUtf8("\n排序：") + Utf8(c.sort)
        + QString::fromUtf8("  搜索%1页  ").arg(c.pages) + Utf8(c.rankText);
}

// A table of `rows` rows under the titles that the user cannot edit.
QTableWidget *ReadOnlyTable(size_t rows, const QStringList &titles)
{
    auto *table = new QTableWidget(static_cast<int>(rows), static_cast<int>(titles.size()));
    table->setHorizontalHeaderLabels(titles);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

} // namespace

RankChartDialog::RankChartDialog(
    const RankRow &row, const std::string &historyPath, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("排名走势 - ") + Utf8(row.Keyword()));
    resize(1040, 620);
    Result read;
    std::vector<RivalLine> rivals;
    if (Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(historyPath, 200)) {
        if (Expected<std::vector<RankCheck>> checks = (*db)->RankChecks(RankFilter::OfRow(row)))
            m_checks = std::move(*checks);
        else
            read = checks.Status();
        rivals = RivalLines(**db, row, m_checks, ChartPosition);
    } else {
        read = db.Status();
    }

    auto *line = new QLineSeries;
    line->setName(QString::fromUtf8("排名"));
    line->setPointsVisible(true);
    auto *failures = new QScatterSeries;
    failures->setName(QString::fromUtf8("检测失败"));
    failures->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    failures->setMarkerSize(9);
    failures->setColor(QColor(200, 0, 0));
    auto *missing = new QScatterSeries;
    missing->setName(QString::fromUtf8("未找到"));
    missing->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    missing->setMarkerSize(9);
    missing->setColor(QColor(120, 120, 120));
    QList<QPointF> points;
    QList<QPointF> failed;
    QList<QPointF> notFound;
    points.reserve(static_cast<qsizetype>(m_checks.size()));
    double deepest = 1;
    std::optional<double> lastKnown;
    for (const RankCheck &c : m_checks) {
        const auto at = ChartPosition(c);
        const auto x = static_cast<qreal>(c.startedMs);
        if (at) {
            points.append({x, *at});
            if (c.outcome != RankOutcome::Found)
                notFound.append({x, *at});
            lastKnown = at;
            deepest = std::max(deepest, *at);
        } else {
            // Beside the last known rank, which stays on the line.
            failed.append({x, lastKnown.value_or(1)});
        }
    }
    line->replace(points);
    failures->replace(failed);
    missing->replace(notFound);
    m_linePoints = static_cast<int>(points.size());
    m_failureMarkers = static_cast<int>(failed.size());

    auto *chart = new QChart;
    chart->addSeries(line);
    chart->addSeries(missing);
    chart->addSeries(failures);
    for (const RivalLine &r : rivals) {
        chart->addSeries(r.series);
        deepest = std::max(deepest, r.deepest);
        m_rivalPoints.push_back(r.points);
    }
    auto *time = new QDateTimeAxis;
    time->setFormat(QStringLiteral("yyyy-MM-dd"));
    time->setTitleText(QString::fromUtf8("日期"));
    // Ranks spread over a log scale: the places that matter, near the top, keep their room
    // when a not-found check sits below hundreds of searched results.
    QAbstractAxis *place = nullptr;
    if (ResultsPerPage(row.Market()) > 0) {
        auto *axis = new QLogValueAxis;
        axis->setBase(10);
        axis->setReverse(true);
        axis->setRange(0.8, std::max(10.0, deepest * 1.3));
        axis->setLabelFormat(QStringLiteral("%d"));
        axis->setMinorTickCount(8);
        axis->setTitleText(QString::fromUtf8("名次（第1名在上）"));
        place = axis;
    } else {
        auto *axis = new QValueAxis;
        axis->setReverse(true);
        axis->setRange(0.8, std::ceil(deepest) + 0.5);
        axis->setLabelFormat(QStringLiteral("%.2f"));
        axis->setTitleText(QString::fromUtf8("页（小数为页内位置）"));
        place = axis;
    }
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(place, Qt::AlignLeft);
    for (QAbstractSeries *s : {static_cast<QAbstractSeries *>(line),
             static_cast<QAbstractSeries *>(missing), static_cast<QAbstractSeries *>(failures)}) {
        s->attachAxis(time);
        s->attachAxis(place);
    }
    for (const RivalLine &r : rivals) {
        r.series->attachAxis(time);
        r.series->attachAxis(place);
    }
    if (!m_checks.empty()) {
        const qint64 first = m_checks.front().startedMs;
        const qint64 last = std::max<qint64>(m_checks.back().startedMs, first + 3600 * 1000);
        const qint64 margin = (last - first) / 40 + 60 * 1000;
        time->setRange(QDateTime::fromMSecsSinceEpoch(first - margin),
            QDateTime::fromMSecsSinceEpoch(last + margin));
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    const auto tip = [this](const QPointF &point, bool shown) {
        if (!shown || m_checks.empty()) {
            QToolTip::hideText();
            return;
        }
        const auto nearest = std::min_element(
            m_checks.begin(), m_checks.end(), [&point](const RankCheck &a, const RankCheck &b) {
                return std::abs(a.startedMs - point.x()) < std::abs(b.startedMs - point.x());
            });
        QToolTip::showText(QCursor::pos(), Tooltip(*nearest));
    };
    connect(line, &QXYSeries::hovered, this, tip);
    connect(failures, &QXYSeries::hovered, this, tip);
    connect(missing, &QXYSeries::hovered, this, tip);

    auto *view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(300);

    m_table = ReadOnlyTable(m_checks.size(),
        {QString::fromUtf8("检测时间"), QString::fromUtf8("结果"), QString::fromUtf8("排名"),
            QString::fromUtf8("排序"), QString::fromUtf8("页数")});
    for (size_t i = 0; i < m_checks.size(); ++i) {
        const RankCheck &c = m_checks[m_checks.size() - 1 - i]; // newest first
        const int row = static_cast<int>(i);
        m_table->setItem(row, 0, new QTableWidgetItem(LocalTime(c.startedMs)));
        m_table->setItem(row, 1, new QTableWidgetItem(OutcomeText(c)));
        m_table->setItem(row, 2, new QTableWidgetItem(Utf8(c.rankText)));
        m_table->setItem(row, 3, new QTableWidgetItem(Utf8(c.sort)));
        m_table->setItem(row, 4, new QTableWidgetItem(QString::number(c.pages)));
    }
    m_table->resizeColumnsToContents();

    auto *exportButton = new QPushButton(QString::fromUtf8("导出CSV…"));
    connect(exportButton, &QPushButton::clicked, this, &RankChartDialog::Export);
    auto *buttons = new QHBoxLayout;
    auto *summary = new QLabel(Utf8(row.ItemAddress()));
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    buttons->addWidget(summary, 1);
    buttons->addWidget(exportButton);
    m_above = new ItemsAbovePanel(historyPath);
    connect(m_table, &QTableWidget::currentCellChanged, this, [this](int current) {
        if (current >= 0 && static_cast<size_t>(current) < m_checks.size())
            m_above->ShowCheck(m_checks[m_checks.size() - 1 - static_cast<size_t>(current)]);
    });
    if (!m_checks.empty())
        m_above->ShowCheck(m_checks.back());
    auto *top = new QHBoxLayout;
    top->addWidget(view, 3);
    top->addWidget(m_above, 2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 3);
    layout->addWidget(m_table, 2);
    layout->addLayout(buttons);
    if (!read)
        layout->addWidget(new QLabel(QString::fromUtf8("读不出排名历史：") + Utf8(read.Why())));
}

std::string RankChartDialog::ExportBytes() const
{
    return RankChecksCsv(m_checks, true);
}

bool RankChartDialog::ExportTo(const QString &fileName) const
{
    QFile file(fileName);
    const std::string bytes = ExportBytes();
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes.data(), static_cast<qint64>(bytes.size()))
        == static_cast<qint64>(bytes.size())
        && file.flush();
}

void RankChartDialog::Export()
{
    const QString fileName = QFileDialog::getSaveFileName(this, QString::fromUtf8("导出CSV"),
        QString::fromUtf8("排名历史.csv"), QString::fromUtf8("CSV 文件 (*.csv)"));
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
        bool changed;
    };
    std::vector<Line> lines;
    std::optional<QString> previous;
    for (const LinkCheck &c : checks) {
        const auto it = std::find_if(c.linked.begin(), c.linked.end(),
            [&](const LinkedShop &l) { return l.address == linkedAddress; });
        const QString mark
            = it == c.linked.end() ? QString::fromUtf8("（不在友情链接中）") : Utf8(it->mark);
        lines.push_back({c.checkedMs, mark, previous && *previous != mark});
        previous = mark;
    }
    m_table = ReadOnlyTable(lines.size(),
        {QString::fromUtf8("检测时间"), QString::fromUtf8("标记"), QString::fromUtf8("变化")});
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line &l = lines[lines.size() - 1 - i]; // newest first
        const int row = static_cast<int>(i);
        m_table->setItem(row, 0, new QTableWidgetItem(LocalTime(l.time)));
        m_table->setItem(row, 1, new QTableWidgetItem(l.mark));
        m_table->setItem(
            row, 2, new QTableWidgetItem(l.changed ? QString::fromUtf8("变了") : QString()));
    }
    m_table->resizeColumnsToContents();
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(Utf8(linkedName) + QStringLiteral("  ") + Utf8(linkedAddress));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(title);
    layout->addWidget(m_table);
    if (!read)
        layout->addWidget(new QLabel(QString::fromUtf8("读不出链接历史：") + Utf8(read.Why())));
}

} // namespace tallyra
