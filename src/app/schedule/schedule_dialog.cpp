/*
 * Lets the user set, change or remove a timed check run by tallyra-cli: a rank check for one
 * market, or a links check for a shop address. The constructor builds the form, looks up the entry
 * already saved for this folder and check, and fills the form from it with TakeFrom. Command turns
 * the form into program arguments. Save passes them with the time and days to WriteSchedule, and
 * Remove deletes the saved entry; both then reload m_entry before Refresh redraws the current-plan
 * text. Where no systemd user manager runs, Refresh also shows a crontab line to copy.
 */
#include "app/schedule/schedule_dialog.h"

#include "schedule/crontab_line.h"
#include "schedule/systemctl.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace tallyra {

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString Utf8(const std::string &text)
{
    return QString::fromStdString(text);
}

// The words of a command line as ShellWord writes them: plain, or single-quoted with '\''
// for a quote.
std::vector<std::string> ShellWords(const std::string &line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    // Walks the line once. For example 'it'\''s' gives one word, it's: the first quote copies it,
    // the backslash copies the quote after it, and the last quoted part copies s.
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A run of spaces yields no empty words, because a word is pushed only once inWord is set;
        // a pair of quotes with nothing between them still makes an empty word.
        if (c == ' ') {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '\'') {
            inWord = true;
            // An unclosed quote takes the rest of the line into the word and ends the walk.
            const size_t end = line.find('\'', i + 1);
            word += line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? line.size() : end;
        } else if (c == '\\' && i + 1 < line.size()) {
            inWord = true;
            word += line[++i];
        } else {
            inWord = true;
            word += c;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

// "每天 07:30", "每周一、周四 07:30".
QString WhenText(const std::string &days, const std::string &at)
{
    // Days run from 1 for Monday to 7 for Sunday, so each name is found at the day number minus
    // one.
    static const char *const kChinese[] = {"一", "二", "三", "四", "五", "六", "日"};
    // A day string that ParseDays rejects, or one that gives no days, reads as every day.
    const std::vector<int> parsed = ParseDays(days).value_or(std::vector<int> {});
    if (parsed.empty())
        return QString::fromUtf8("每天 ") + Utf8(at);
    QString text = QString::fromUtf8("每");
    for (size_t i = 0; i < parsed.size(); ++i)
        text += (i ? QString::fromUtf8("、") : QString()) + QString::fromUtf8("周")
            + QString::fromUtf8(kChinese[parsed[i] - 1]);
    return text + QStringLiteral(" ") + Utf8(at);
}

} // namespace

// Returns the first candidate that resolves, through links, to an existing regular file: beside
// the running program first, then in the build tree when one is compiled in, then on PATH. Returns
// an empty string when none does.
std::string SchedulableProgram()
{
    QStringList candidates {
        QCoreApplication::applicationDirPath() + QStringLiteral("/tallyra-cli")};
#ifdef TALLYRA_BUILD_TREE
    candidates << QString::fromUtf8(TALLYRA_BUILD_TREE "/src/cli/tallyra-cli");
#endif
    candidates << QStandardPaths::findExecutable(QStringLiteral("tallyra-cli"));
    for (const QString &candidate : candidates) {
        std::error_code ec;
        const fs::path path = fs::canonical(candidate.toStdString(), ec);
        if (!candidate.isEmpty() && !ec && fs::is_regular_file(path, ec))
            return path.string();
    }
    return {};
}

ScheduleDialog::ScheduleDialog(Check check, std::string program, QWidget *parent)
    : QDialog(parent)
    , m_check(std::move(check))
    , m_program(std::move(program))
    , m_folder(CurrentFolder())
{
    // An empty market marks a links check. The pages, sort and drop widgets are still created, so
    // Command and TakeFrom can use them, but they stay hidden for it.
    const bool links = m_check.market.empty();
    setWindowTitle(QString::fromUtf8("定时检测 - ")
        + QString::fromUtf8(links            ? "友情链接"
                : m_check.market == "paipai" ? "拍拍排名"
                                             : "淘宝排名"));
    resize(600, 480);

    m_current = new QLabel;
    m_current->setWordWrap(true);
    m_current->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_time = new QTimeEdit(QTime(7, 30));
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    auto *days = new QHBoxLayout;
    static const char *const kDayNames[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
    // All seven days start checked, which is the form's way of saying every day.
    for (int d = 0; d < 7; ++d) {
        m_days[d] = new QCheckBox(QString::fromUtf8(kDayNames[d]));
        m_days[d]->setChecked(true);
        days->addWidget(m_days[d]);
    }
    auto *form = new QFormLayout;
    form->addRow(QString::fromUtf8("时间："), m_time);
    form->addRow(QString::fromUtf8("日子（全选为每天）："), days);
    m_pages = new QSpinBox;
    m_pages->setRange(1, 100);
    m_pages->setValue(10);
    m_sort = new QComboBox;
    m_drop = new QSpinBox;
    m_drop->setRange(1, 1000000);
    m_drop->setValue(10);
    m_drop->setSuffix(QString::fromUtf8(" 名"));
    if (!links) {
        for (const char *sort : {"默认", "人气", "销量", "价格", "信用"})
            m_sort->addItem(QString::fromUtf8(sort));
        if (m_check.market == "taobao")
            m_sort->addItem(QString::fromUtf8("总价"));
        // A saved sort is selected by its shown text; an empty one is taken as 默认.
        m_sort->setCurrentText(Utf8(m_check.sort.empty() ? "默认" : m_check.sort));
        form->addRow(QString::fromUtf8("页数："), m_pages);
        form->addRow(QString::fromUtf8("排序："), m_sort);
        m_alert = new QCheckBox(QString::fromUtf8("排名下降时提醒（掉出所搜页也提醒）"));
        form->addRow(m_alert);
        form->addRow(QString::fromUtf8("下降至少："), m_drop);
    } else {
        m_pages->hide();
        m_sort->hide();
        m_drop->hide();
        m_alert = new QCheckBox(QString::fromUtf8("链接的店铺不再链接本店时提醒"));
        form->addRow(m_alert);
    }
    m_notify = new QCheckBox(QString::fromUtf8("有提醒时发桌面通知"));
    form->addRow(m_notify);
    // The threshold and notification boxes matter only when alerts are on; calling it once below
    // sets their starting state.
    const auto alertChanged = [this] {
        m_drop->setEnabled(m_alert->isChecked());
        m_notify->setEnabled(m_alert->isChecked());
    };
    connect(m_alert, &QCheckBox::toggled, this, alertChanged);
    alertChanged();

    m_noManager = new QLabel(QString::fromUtf8(
        "这台电脑上没有运行 systemd 用户服务管理器，计划不会自动运行。请在终端运行 crontab -e，"
        "把下面一行加进去："));
    m_noManager->setWordWrap(true);
    m_crontab = new QLineEdit;
    m_crontab->setReadOnly(true);
    m_copy = new QPushButton(QString::fromUtf8("复制"));
    connect(m_copy, &QPushButton::clicked, this,
        [this] { QGuiApplication::clipboard()->setText(m_crontab->text()); });
    auto *crontab = new QHBoxLayout;
    crontab->addWidget(m_crontab, 1);
    crontab->addWidget(m_copy);

    m_status = new QLabel;
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *save = new QPushButton(QString::fromUtf8("保存计划"));
    m_remove = new QPushButton(QString::fromUtf8("删除计划"));
    auto *close = new QPushButton(QString::fromUtf8("关闭"));
    connect(save, &QPushButton::clicked, this, [this] { Save(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { Remove(); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(m_remove);
    buttons->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_current);
    layout->addLayout(form);
    layout->addWidget(m_noManager);
    layout->addLayout(crontab);
    layout->addStretch(1);
    layout->addWidget(m_status);
    layout->addLayout(buttons);

    // Looks up the saved entry by folder and check words, so a plan already saved for this list
    // replaces the form's defaults.
    m_entry = ScheduleOf(m_folder, CheckWords());
    if (m_entry)
        TakeFrom(*m_entry);
    Refresh();
}

// These words identify the check: they locate its saved entry and also begin its command.
std::vector<std::string> ScheduleDialog::CheckWords() const
{
    if (m_check.market.empty())
        return {"links", m_check.shopAddress};
    return {"rank", m_check.market};
}

std::vector<std::string> ScheduleDialog::Command() const
{
    // Example: Taobao with 5 pages, sort 销量 and a drop alert of 10 gives rank taobao --pages 5
    // --sort 销量 --alert-drop 10.
    std::vector<std::string> words = CheckWords();
    if (!m_check.market.empty()) {
        words.insert(words.end(),
            {"--pages", std::to_string(m_pages->value()), "--sort",
                m_sort->currentText().toStdString()});
        if (m_alert->isChecked())
            words.insert(words.end(), {"--alert-drop", std::to_string(m_drop->value())});
    } else if (m_alert->isChecked()) {
        words.push_back("--alert-lost");
    }
    // Notify without an alert is left out, matching its disabled box.
    if (m_alert->isChecked() && m_notify->isChecked())
        words.push_back("--notify");
    return words;
}

void ScheduleDialog::TakeFrom(const ScheduleEntry &entry)
{
    if (const QTime at = QTime::fromString(Utf8(entry.at), QStringLiteral("HH:mm")); at.isValid())
        m_time->setTime(at);
    const std::vector<int> days = ParseDays(entry.days).value_or(std::vector<int> {});
    // When no days are parsed, every box is checked, matching how Save stores every day as an
    // empty list.
    for (int d = 1; d <= 7; ++d)
        m_days[d - 1]->setChecked(days.empty() || std::ranges::find(days, d) != days.end());
    const std::vector<std::string> words = ShellWords(entry.runs);
    // Alert and notify are cleared first because only their flags turn them on; pages, sort and
    // drop keep their current values when their flags are absent.
    m_alert->setChecked(false);
    m_notify->setChecked(false);
    for (size_t i = 0; i < words.size(); ++i) {
        // A flag that is the last word has no value and is ignored; atoi gives 0 for a non-number,
        // which the spin box raises to its minimum.
        const bool valued = i + 1 < words.size();
        if (words[i] == "--pages" && valued)
            m_pages->setValue(std::atoi(words[i + 1].c_str()));
        else if (words[i] == "--sort" && valued)
            m_sort->setCurrentText(Utf8(words[i + 1]));
        else if (words[i] == "--alert-drop" && valued) {
            m_alert->setChecked(true);
            m_drop->setValue(std::atoi(words[i + 1].c_str()));
        } else if (words[i] == "--alert-lost")
            m_alert->setChecked(true);
        else if (words[i] == "--notify")
            m_notify->setChecked(true);
    }
}

void ScheduleDialog::Refresh()
{
    const bool manager = UserManagerRuns();
    m_remove->setEnabled(m_entry.has_value());
    if (!m_entry) {
        m_current->setText(
            QString::fromUtf8("这份列表还没有定时检测。设好下面的选项后点“保存计划”。"));
    } else {
        QString text = QString::fromUtf8("当前计划：") + WhenText(m_entry->days, m_entry->at)
            + QString::fromUtf8(" 运行 ") + Utf8(m_entry->runs);
        // Asks the timer for its next run only when a manager runs.
        std::optional<std::string> next = manager ? NextRunOfTimer(m_entry->name) : std::nullopt;
        // systemd starts with an English day name ("Mon 2026-12-14 07:30:00 CST").
        if (next && next->size() > 4 && (*next)[3] == ' ')
            next = next->substr(4);
        // Without a manager, the next run is worked out from the saved time and days from now;
        // with a manager and no answer, the text reads 定时器未启用.
        if (!next && !manager) {
            const QTime at = QTime::fromString(Utf8(m_entry->at), QStringLiteral("HH:mm"));
            if (at.isValid())
                next = NextRunAt(at.hour(), at.minute(),
                    ParseDays(m_entry->days).value_or(std::vector<int> {}), std::time(nullptr));
        }
        text += QString::fromUtf8("\n下次运行：")
            + (next ? Utf8(*next) : QString::fromUtf8("定时器未启用"));
        // The last run is looked up in the folder's log by the entry's command line.
        if (const std::optional<LastRun> last = LastRunOf(m_folder, m_entry->runs))
            text += QString::fromUtf8("\n上次运行：")
                + QString::fromUtf8(last->ok ? "正常结束  " : "没有正常结束  ")
                + Utf8(last->endLine);
        else
            text += QString::fromUtf8("\n上次运行：还没有运行过（日志 ") + Utf8(kScheduleLogName)
                + QString::fromUtf8("）");
        m_current->setText(text);
    }
    // Where no manager runs, the crontab line is the way: shown for the schedule as saved,
    // else for the one the form describes.
    m_noManager->setVisible(!manager);
    m_crontab->setVisible(!manager);
    m_copy->setVisible(!manager);
    if (!manager) {
        Job job;
        job.command = Command();
        job.check = CheckWords();
        job.hour = m_time->time().hour();
        job.minute = m_time->time().minute();
        job.folder = m_folder;
        job.program = m_program;
        // A saved entry's own crontab line wins over one built from the current form.
        m_crontab->setText(Utf8(
            m_entry && !m_entry->crontab.empty() ? m_entry->crontab : tallyra::CrontabLine(job)));
    }
}

bool ScheduleDialog::Save()
{
    Job job;
    job.command = Command();
    job.check = CheckWords();
    job.hour = m_time->time().hour();
    job.minute = m_time->time().minute();
    for (int d = 1; d <= 7; ++d) {
        if (m_days[d - 1]->isChecked())
            job.weekdays.push_back(d);
    }
    if (job.weekdays.empty()) {
        m_status->setText(QString::fromUtf8("请至少选一天。"));
        return false;
    }
    // All seven checked is stored as no weekdays, meaning every day; none checked was refused
    // above.
    if (job.weekdays.size() == 7)
        job.weekdays.clear();
    job.folder = m_folder;
    job.program = m_program;
    if (m_program.empty()) {
        m_status->setText(QString::fromUtf8("找不到 tallyra-cli，无法定时检测。请先安装它。"));
        return false;
    }
    const Expected<WrittenSchedule> written = WriteSchedule(job);
    if (!written) {
        m_status->setText(QString::fromUtf8("计划没有保存：") + Utf8(written.Why()));
        return false;
    }
    // Reloads the entry as stored rather than keeping the form's values, so Refresh shows what was
    // actually written.
    m_entry = ScheduleOf(m_folder, CheckWords());
    // Reports whether an earlier plan was replaced and whether the timer was enabled, and, when it
    // was enabled without lingering, that it runs only while the user is logged in.
    m_status->setText(QString::fromUtf8(written->replaced ? "计划已更改" : "计划已保存")
        + QString::fromUtf8(written->enabled ? "，定时器已启用。" : "，但定时器未启用（见上）。")
        + (written->enabled && !written->lingering
                ? QString::fromUtf8("只在你登录时运行；要在无人登录时也运行，请在终端运行 "
                                    "loginctl enable-linger。")
                : QString()));
    Refresh();
    return true;
}

bool ScheduleDialog::Remove()
{
    if (!m_entry)
        return false;
    // Removal goes by the entry's name; on failure the entry is kept, so the remove button stays
    // enabled.
    const Expected<RemovedSchedule> removed = RemoveSchedule(m_entry->name);
    if (!removed) {
        m_status->setText(QString::fromUtf8("计划没有删除：") + Utf8(removed.Why()));
        return false;
    }
    m_entry.reset();
    // A crontab line returned by the removal is shown so the user can delete it by hand.
    m_status->setText(removed->crontab.empty()
            ? QString::fromUtf8("计划已删除。")
            : QString::fromUtf8("计划已删除。如果加入过它的 crontab 行，也请删除：")
                + Utf8(removed->crontab));
    Refresh();
    return true;
}

} // namespace tallyra
