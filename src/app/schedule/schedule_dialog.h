#pragma once

#include "schedule/schedules.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;

namespace tallyra {

// "定时检测…": adds, changes or removes the daily or weekly check of one ranking list, or of
// the shop's friend links, as a schedule of tallyra-cli in the current folder. It writes the
// same unit files as `tallyra-cli schedule add` (through WriteSchedule), shows the next run
// and how the last one ended, and where no user service manager runs, the crontab line to
// add instead.
class ScheduleDialog : public QDialog
{
    Q_OBJECT

public:
    // What is checked: a ranking list ("paipai", "taobao") or the shop's links.
    struct Check
    {
        std::string market; // empty for the friend links
        std::string shopAddress; // the friend links' shop, UTF-8
        std::string sort; // the sort the window uses now, proposed for a new schedule
    };

    // `program`: the tallyra-cli the schedule runs (an absolute path).
    ScheduleDialog(Check check, std::string program, QWidget *parent = nullptr);

    // The command the form describes: tallyra-cli's words, as `schedule add` takes them.
    std::vector<std::string> Command() const;
    // "保存计划": writes the schedule; whether it was written (the reason is shown).
    bool Save();
    bool Remove();

    // The controls, for tests.
    QTimeEdit *Time() const { return m_time; }
    QCheckBox *Day(int isoDay) const { return m_days[isoDay - 1]; }
    QSpinBox *Pages() const { return m_pages; }
    QComboBox *Sort() const { return m_sort; }
    QCheckBox *Alert() const { return m_alert; }
    QSpinBox *Drop() const { return m_drop; }
    QCheckBox *Notify() const { return m_notify; }
    QLabel *Current() const { return m_current; }
    QLabel *Status() const { return m_status; }
    QLineEdit *CrontabLine() const { return m_crontab; }
    QPushButton *RemoveButton() const { return m_remove; }

private:
    std::vector<std::string> CheckWords() const;
    void Refresh();
    void TakeFrom(const ScheduleEntry &entry);

    const Check m_check;
    const std::string m_program;
    const std::string m_folder;
    std::optional<ScheduleEntry> m_entry;
    QTimeEdit *m_time = nullptr;
    QCheckBox *m_days[7] = {};
    QSpinBox *m_pages = nullptr;
    QComboBox *m_sort = nullptr;
    QCheckBox *m_alert = nullptr;
    QSpinBox *m_drop = nullptr;
    QCheckBox *m_notify = nullptr;
    QLabel *m_current = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_noManager = nullptr;
    QLineEdit *m_crontab = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_remove = nullptr;
};

// The tallyra-cli a schedule of the window runs: beside the window's program, else the
// build tree's, else the first on PATH; canonical. Empty when there is none.
std::string SchedulableProgram();

} // namespace tallyra
