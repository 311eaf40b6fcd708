#pragma once

#include "app/lists/list_view.h"
#include "ranking/markets.h"
#include "ranking/ranking_run.h"
#include "store/list_lock.h"
#include "threads/shared_text.h"

#include <vector>

class QProgressBar;

namespace tallyra {

class MainWindow;

// The ranking run as the window drives it: "按钮2" runs over the watch list of the current
// tab, the list's cells and the two progress bars follow the run, and the list is saved
// when it ends. Rows are followed by their keys from the moment the run begins, so a row
// deleted meanwhile is skipped instead of being mistaken for the row that moved up.
class WindowRanking : private RankingView
{
public:
    explicit WindowRanking(MainWindow &window);
    ~WindowRanking() override;
    WindowRanking(const WindowRanking &) = delete;
    WindowRanking &operator=(const WindowRanking &) = delete;

    // Click of "按钮2".
    void Start();

    // Publishes both tabs' sort choices for the page tasks, which never ask the window.
    void PublishSortChoices();

    // The program is closing: no cell, bar or file is touched any more.
    void Abandon();

    bool Running() const { return m_run.Active(); }
    // Running, or the list of the run that ended is still being written.
    bool Busy() const { return m_run.Active() || m_saving; }
    // True while a run works on the list of that page of "选择夹1".
    bool RunningOn(int page) const { return Running() && m_page == page; }

private:
    void RunList(int page);

    std::optional<RowInput> BeginRow(int row) override;
    void SetRankHistory(int row, const RankHistory &history) override;
    Text PageCountText() override;
    void ShowTargetFailure() override;
    void SetRankCell(int row, const Text &text) override;
    void SetRowProgress(int position, int maximum) override;
    void SetPageProgress(int position, int maximum) override;
    void Finished() override;
    void GaveUpHost(HostTrouble trouble, const Text &host) override;
    void Saved();

    MainWindow &m_window;
    SharedText m_paipaiSort;
    SharedText m_taobaoSort;
    PaipaiMarket m_paipai;
    TaobaoMarket m_taobao;

    // The list being run, and its rows as they were when the run began.
    int m_page = -1;
    ListView *m_list = nullptr;
    std::vector<RowKey> m_rowKeys;
    // Held for the whole run, so that no other run (tallyra-cli) works on the list meanwhile.
    ListLock m_runLock;
    bool m_saving = false;
    bool m_closing = false;

    // Last, so that it goes first: its page tasks use the markets above.
    RankingRun m_run;
};

// Shows position out of maximum; a maximum of 0 shows an empty bar rather than Qt's
// busy indicator.
void ShowProgress(QProgressBar *bar, int position, int maximum);

} // namespace tallyra
