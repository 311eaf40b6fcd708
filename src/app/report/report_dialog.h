#pragma once

#include <QDialog>

#include <string>

class QComboBox;
class QDateEdit;
class QLabel;

namespace tallyra {

// "生成报告…": the report of a ranking list's history over a period the user picks, written
// to a file the user names and opened in the browser.
class ReportDialog : public QDialog
{
    Q_OBJECT

public:
    ReportDialog(std::string market, std::string historyPath, QWidget *parent = nullptr);

    // The period: the last 7, 30 or 90 days, or (index 3) the dates below.
    QComboBox *Period() const { return m_period; }
    QDateEdit *From() const { return m_from; }
    QDateEdit *Until() const { return m_until; }
    QLabel *Status() const { return m_status; }
    // Writes the report of the chosen period to the file; whether it did (why not is shown).
    bool WriteTo(const QString &fileName);
    QString ProposedName() const;

private:
    void Generate();

    const std::string m_market;
    const std::string m_historyPath;
    QComboBox *m_period = nullptr;
    QDateEdit *m_from = nullptr;
    QDateEdit *m_until = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace tallyra
