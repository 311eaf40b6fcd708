/*
 * Builds a dialog for choosing a report period: one of three fixed spans or two dates, plus a
 * status line and buttons. Generate asks for a file name, and WriteTo opens the history database,
 * builds the report for the dialog's market and period, renders it as HTML and writes it. On
 * success the file is opened with the desktop's default handler. Each failure is reported in the
 * status label and the dialog stays open.
 */
#include "app/report/report_dialog.h"

#include "history/history_db.h"
#include "report/report_data.h"
#include "report/report_html.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// As many days as the command line's report takes.
constexpr int kMostReportDays = 3660;

// Copies year, month and day from the QDate into LocalDate field by field.
LocalDate DateOf(const QDate &date)
{
    return LocalDate {date.year(), date.month(), date.day()};
}

} // namespace

ReportDialog::ReportDialog(std::string market, std::string historyPath, QWidget *parent)
    : QDialog(parent)
    , m_market(std::move(market))
    , m_historyPath(std::move(historyPath))
{
    setWindowTitle(
        QString::fromUtf8(m_market == "paipai" ? "生成报告 - 拍拍排名" : "生成报告 - 淘宝排名"));
    resize(420, 220);
    m_period = new QComboBox;
    for (const char *label : {"最近7天", "最近30天", "最近90天", "指定日期"})
        m_period->addItem(QString::fromUtf8(label));
    // The default custom range covers seven days ending today: today minus six, through today.
    m_from = new QDateEdit(QDate::currentDate().addDays(-6));
    m_until = new QDateEdit(QDate::currentDate());
    for (QDateEdit *edit : {m_from, m_until}) {
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setCalendarPopup(true);
    }
    // The date edits are usable only for the fourth entry, index 3; calling it once below sets
    // their starting state before any change.
    const auto periodChanged = [this] {
        m_from->setEnabled(m_period->currentIndex() == 3);
        m_until->setEnabled(m_period->currentIndex() == 3);
    };
    connect(m_period, &QComboBox::currentIndexChanged, this, periodChanged);
    periodChanged();
    auto *form = new QFormLayout;
    form->addRow(QString::fromUtf8("时段："), m_period);
    form->addRow(QString::fromUtf8("从："), m_from);
    form->addRow(QString::fromUtf8("到："), m_until);
    m_status = new QLabel;
    m_status->setWordWrap(true);
    auto *generate = new QPushButton(QString::fromUtf8("生成并打开…"));
    auto *close = new QPushButton(QString::fromUtf8("关闭"));
    connect(generate, &QPushButton::clicked, this, &ReportDialog::Generate);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(generate);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
}

QString ReportDialog::ProposedName() const
{
    return QString::fromUtf8(m_market == "paipai" ? "拍拍排名报告-" : "淘宝排名报告-")
        + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".html");
}

bool ReportDialog::WriteTo(const QString &fileName)
{
    const std::int64_t now = NowMs();
    ReportRequest request;
    request.market = m_market;
    request.madeMs = now;
    // Indices 0 to 2 map to these day counts; index 3 takes the two dates instead.
    static constexpr int kDays[] = {7, 30, 90};
    if (m_period->currentIndex() < 3) {
        request.period = ReportPeriod::LastDays(kDays[m_period->currentIndex()], now);
    } else {
        // Inclusive day count: the same date in both edits gives 0 + 1 = 1 day, while an end date
        // before the start gives 0 or less and is refused.
        const int days = static_cast<int>(m_from->date().daysTo(m_until->date())) + 1;
        if (days < 1 || days > kMostReportDays) {
            m_status->setText(days < 1
                    ? QString::fromUtf8("“到”的日期早于“从”。")
                    : QString::fromUtf8("一份报告最多 %1 天。").arg(kMostReportDays));
            return false;
        }
        request.period = ReportPeriod(DateOf(m_from->date()), days);
    }
    // Starts as a failure so both branches overwrite it; a failed open carries the database's
    // reason on to the same status message as a failed build.
    Expected<Report> report = Expected<Report>::Failure("");
    if (Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(m_historyPath, 1000))
        report = BuildReport(**db, request);
    else
        report = Expected<Report>::Failure(db.Why());
    if (!report) {
        m_status->setText(
            QString::fromUtf8("读不出排名历史：") + QString::fromStdString(report.Why()));
        return false;
    }
    const std::string html = ReportHtml(*report);
    // Truncate replaces any earlier content; a short write or a failed flush both count as
    // failure.
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(html.data(), static_cast<qint64>(html.size()))
            != static_cast<qint64>(html.size())
        || !file.flush()) {
        m_status->setText(QString::fromUtf8("写不进 ") + fileName);
        return false;
    }
    m_status->setText(QString::fromUtf8("已写入 ") + fileName);
    return true;
}

void ReportDialog::Generate()
{
    const QString fileName = QFileDialog::getSaveFileName(
        this, QString::fromUtf8("保存报告"), ProposedName(), QString::fromUtf8("网页 (*.html)"));
    // An empty name means the save dialog was cancelled, so nothing is written or opened.
    if (fileName.isEmpty() || !WriteTo(fileName))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

} // namespace tallyra
