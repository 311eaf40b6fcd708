#pragma once

#include "app/lists/list_view.h"
#include "history/alerts.h"
#include "history/history_recorder.h"
#include "notify/desktop_notification.h"

#include <QColor>
#include <QObject>

#include <map>
#include <memory>
#include <vector>

namespace tallyra {

class MainWindow;

// The window's side of the history: records what the ranking run and the friend-link check
// finish (on the recorder's own thread, so the window never waits for the file), colours
// rank cells by how the row moved since its previous check, and opens the history dialogs
// from the lists' context menus. After a run or check, the alerts it raised (config
// AlertDrop) go to the desktop as one notification while the window is not the active one.
class WindowHistory : public QObject
{
    Q_OBJECT

public:
    explicit WindowHistory(MainWindow &window);
    ~WindowHistory() override;

    // For the run over the list of that page, with the sort choice as it is now.
    RowCheckListener *RankingListener(int page);
    // Wraps the friend-link check's view so that every finished check is recorded.
    FriendLinkView &LinkView(FriendLinkView &inner, const Text &shopAddress);

    // Waits until every check handed over is written (tests, closing).
    void Flush() { m_recorder->Flush(); }

    // A ranking run has ended: its alerts are shown once its rows are written.
    void RankingRunFinished();

    // The history of the row of that list as a dialog; the dialog is returned shown.
    QWidget *OpenRankChart(int page, int row);
    // The result page kept by the row's latest check that kept one, in a dialog of its own;
    // a message when there is none.
    QWidget *OpenResultPage(int page, int row);
    // The rivals followed on that row ("关注竞品…"), shown.
    QWidget *OpenRivals(int page, int row);
    QWidget *OpenLinkHistory(int row);
    QWidget *OpenAlertLog();
    // "定时检测…" of the ranking list of that page, or (kLinksSchedule) of the shop's links.
    static constexpr int kLinksSchedule = 2;
    QWidget *OpenSchedule(int page);
    // "生成报告…" of the ranking list of that page.
    QWidget *OpenReport(int page);

private:
    void Recorded(const RankCheck &check, RankTrend trend);
    void ShowAlerts();
    QVariant RankColour(int page, RowKey key, int column) const;
    // When the rank was checked, and why a check gave no result: the row's newest check.
    QVariant RankToolTip(int page, RowKey key, int column);
    std::string SortCaption(int page) const;

    MainWindow &m_window;
    std::map<RowKey, QColor> m_colours[2]; // per watch-list page
    // Each row's newest check as read or recorded (none: the history has none), by the
    // row's keyword and address as the list holds them.
    std::map<std::pair<Text, Text>, std::optional<RankCheck>> m_newest[2];
    bool m_failureShown = false;
    const int m_alertDrop; // -1: no alerts
    std::vector<Alert> m_alerts; // raised since they were last shown
    // Before the recorder, whose callbacks hand it work: it is ended after it.
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<HistoryRecorder> m_recorder;
    // The same recorder for its own callbacks, which still run while it ends (when
    // m_recorder is already empty).
    HistoryRecorder *m_log = nullptr;
    std::unique_ptr<RankingRecorder> m_rankRecorders[2];
    std::unique_ptr<RecordingLinkView> m_linkView;
};

} // namespace tallyra
