#pragma once

#include "app/shell/ui_poster.h"
#include "config/config.h"
#include "text/text.h"

#include <QHash>
#include <QMargins>
#include <QWidget>

#include <functional>
#include <memory>

namespace tallyra {

class ControlStateStore;
class ListView;
class WindowFriendLinks;
class WindowHistory;
class WindowRanking;
class WatchListWatcher;

// The one top-level window, built from the control table. Controls are found by the names
// the table gives them, e.g. Control<QPushButton>("按钮2"); the object name of each widget
// is its control name.
//
// Kinds and their widgets: label QLabel, button QPushButton, edit box QLineEdit (multi-line:
// QPlainTextEdit), combo box QComboBox, radio button QRadioButton, tab control TabControl
// (a QTabWidget), progress bar QProgressBar, group box QGroupBox, picture box QLabel,
// web-browser view BrowserView, list view ListView.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    struct Options
    {
        // Off, the browser views keep their addresses without loading them (tests).
        bool browserEngine = true;
    };

    // `store` may be null (no settings are kept); it must outlive the window or be detached.
    MainWindow(const Config &config, ControlStateStore *store, Options options);
    ~MainWindow() override;

    // The control with this (UTF-8) name, or null when there is none or it is of another type.
    template <class T = QWidget> T *Control(const char *name) const
    {
        return qobject_cast<T *>(m_controls.value(QString::fromUtf8(name)));
    }

    // Completes the caption, points the browser views at their pages, restores the saved
    // control states and loads both watch lists. Once, before the event loop starts.
    void OnMainWindowCreated();

    // Click handlers.
    void ShowHelp();
    void ClearInputs();
    void AddWatchRow();
    void DeleteWatchRow();
    void ClearWatchList();
    // Row activated (double-click or Enter) in a watch list.
    void PickWatchRow(ListView *list);
    // "按钮2": the ranking run over the current tab's watch list.
    void StartRankingRun();
    // "按钮4": the Paipai search for the keyword in the web browser.
    void OpenPaipaiSearch();
    // "按钮_友情检测": the friend-link check on its own worker.
    void StartFriendLinkCheck();
    // "按钮9" and "按钮10".
    void GenerateMusicCode();
    void GenerateWangwangCode();

    // True while a ranking run is in progress or the list it ended with is being written.
    bool RankingRunning() const;
    bool FriendLinkCheckRunning() const;

    // The program is closing: abandons a ranking run and asks a friend-link check to stop,
    // without waiting for either, and waits until the lists' pending saves are written.
    void AbandonWork();

    // Waits for the saves of list edits still writing on a worker and takes them in, as
    // their posted calls would (tests read the files and messages right after a click). A
    // ranking run's save at its end is left to its run.
    void FinishPendingSaves();

    // Current page of "选择夹1".
    int CurrentPage() const;
    // The watch list of a page of "选择夹1" (0 Paipai, 1 Taobao) and its file in the
    // current directory; null and empty on the other pages.
    ListView *WatchListOfPage(int page) const;
    Text WatchListFileOfPage(int page) const;

    // Hands work from worker threads to this window's thread, in order; see UiPoster.
    const UiPoster &Poster() const { return m_poster; }
    const Config &Configuration() const { return m_config; }
    // The rank and link history; null only while the window is being built or torn down.
    WindowHistory *History() const { return m_history.get(); }

    // After this the window neither reads nor writes settings; pending posted work is dropped.
    void DetachStore();
    void ClosePoster();

protected:
    bool event(QEvent *event) override;

private:
    void CreateControls();
    // The watch list of the current page, edited and saved; nothing on other pages.
    void EditCurrentWatchList(const std::function<void(ListView &)> &edit);
    void ConnectHandlers();
    void ConnectSettingsSaves();
    void ConnectButtons();
    // What page tasks and the friend-link worker read from the window.
    void ConnectPublishing();
    void FitOuterSize();
    void PublishSortChoices();
    void PublishShopAddress();

    Config m_config;
    ControlStateStore *m_store;
    Options m_options;
    UiPoster m_poster;
    QHash<QString, QWidget *> m_controls;
    bool m_saveChanges = false; // the change handlers save only once restoring is done
    QMargins m_fittedFrame {-1, -1, -1, -1};
    // Before the widgets go, so that no worker of theirs outlives a control it reaches.
    // The history outlives the work that records into it.
    std::unique_ptr<WindowHistory> m_history;
    std::unique_ptr<WindowRanking> m_ranking;
    std::unique_ptr<WindowFriendLinks> m_friendLinks;
    std::unique_ptr<WatchListWatcher> m_listWatcher;
};

} // namespace tallyra
