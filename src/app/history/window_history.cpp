/*
 * Connects the main window to the history recorder. Callbacks come in on the recorder's thread and
 * are posted to the window's thread. There they recolour rank cells, cache each row's newest check
 * for tooltips and collect alerts, which ShowAlerts sends as one desktop notification. Context
 * menus on the two watch lists and on the friend-link list open the history dialogs, and each
 * dialog reads the history file itself. Page 0 and page 1 index kMarkets, m_colours, m_newest and
 * m_rankRecorders alike.
 */
#include "app/history/window_history.h"

#include "app/controls/control_table.h"
#include "app/controls/controls.h"
#include "app/history/history_dialogs.h"
#include "app/history/kept_page_view.h"
#include "app/history/rank_chart_model.h"
#include "app/history/rivals_dialog.h"
#include "app/report/report_dialog.h"
#include "app/schedule/schedule_dialog.h"
#include "app/shell/gbk_text.h"
#include "app/shell/main_window.h"
#include "app/shell/messages.h"
#include "store/watch_list_file.h"
#include "text/gbk.h"

#include <QMenu>

#include <functional>
#include <vector>

namespace tallyra {

namespace {

// Maps page index to market name; Recorded sends every market other than the first to page 1.
constexpr const char *kMarkets[2] = {"paipai", "taobao"};

struct RowMenuEntry
{
    const char *text; // UTF-8
    // Called with the row under the cursor; entries that act on the whole list ignore it.
    std::function<void(int row)> open;
};

// A context menu on the list's rows; choosing an entry opens it for that row. The menu goes
// with `owner`, which the entries belong to.
void AddRowMenu(ListView &list, QObject *owner, std::vector<RowMenuEntry> entries)
{
    // Without CustomContextMenu the list would not emit customContextMenuRequested.
    list.setContextMenuPolicy(Qt::CustomContextMenu);
    // The connection ends when either the list or `owner` is destroyed, so the captured reference
    // to the list is never used after the list is gone.
    QObject::connect(&list, &QWidget::customContextMenuRequested, owner,
        [&list, entries = std::move(entries)](const QPoint &at) {
            // A click below the last row gives an invalid index whose row is -1, and no menu
            // opens.
            const int row = list.indexAt(at).row();
            if (row < 0)
                return;
            QMenu menu;
            std::vector<QAction *> actions;
            for (const RowMenuEntry &entry : entries)
                actions.push_back(menu.addAction(QString::fromUtf8(entry.text)));
            // exec blocks until the menu closes and returns null when it is dismissed; the actions
            // were added in the order of the entries, so the matching index picks the entry.
            QAction *chosen = menu.exec(list.viewport()->mapToGlobal(at));
            for (size_t i = 0; i < actions.size(); ++i) {
                if (chosen != nullptr && chosen == actions[i])
                    entries[i].open(row);
            }
        });
}

} // namespace

// The notifier's failure handler only logs, so a notification that cannot be sent never interrupts
// the user.
WindowHistory::WindowHistory(MainWindow &window)
    : m_window(window)
    , m_alertDrop(window.Configuration().alertDrop)
    , m_notifier(std::make_unique<DesktopNotifier>(
          [](const std::string &why) { qInfo("desktop notification skipped: %s", why.c_str()); }))
{
    HistoryRecorder::Callbacks callbacks;
    // Both come from the recorder's thread; the poster brings them to the window's.
    callbacks.failed = [this](const std::string &message) {
        // m_failureShown allows one box per run; RankingListener clears it as each run starts.
        m_window.Poster().Post([this, message] {
            if (m_failureShown)
                return;
            m_failureShown = true;
            ShowMessage(Message {QString::fromUtf8("提示"),
                QString::fromUtf8("排名历史没有记下（检测和列表照常）：\n")
                    + QString::fromStdString(message),
                true});
        });
    };
    callbacks.rankCompared = [this](const RankCheck &check, RankTrend trend,
                                 const std::optional<RankCheck> &previous) {
        std::optional<Alert> alert;
        // A drop alert needs a previous check to compare against, and a negative m_alertDrop turns
        // drop alerts off.
        if (previous && m_alertDrop >= 0)
            alert = RankAlert(*previous, check, m_alertDrop);
        // The alert is logged right away on the recorder's thread through m_log, which stays valid
        // while m_recorder is being reset; only the window's state is posted.
        if (alert)
            m_log->RecordAlerts({LoggedAlertOf(*alert, NowMs(), "window", check.market, {})});
        // Captured by value, so the posted task holds its own copies of the check, the trend and
        // the alert.
        m_window.Poster().Post([this, check, trend, alert] {
            Recorded(check, trend);
            if (alert)
                m_alerts.push_back(*alert);
        });
    };
    callbacks.linkCompared
        = [this](const LinkCheck &check, const std::optional<LinkCheck> &previous) {
              // Link alerts have the same two conditions as rank alerts, but they are shown as
              // soon as they are posted rather than when a ranking run finishes.
              if (!previous || m_alertDrop < 0)
                  return;
              std::vector<Alert> alerts = LinkAlerts(*previous, check);
              std::vector<LoggedAlert> logged;
              for (const Alert &alert : alerts)
                  logged.push_back(LoggedAlertOf(alert, NowMs(), "window", {}, check.shopAddress));
              m_log->RecordAlerts(std::move(logged));
              m_window.Poster().Post([this, alerts = std::move(alerts)] {
                  m_alerts.insert(m_alerts.end(), alerts.begin(), alerts.end());
                  ShowAlerts();
              });
          };
    // Rare and harmless to the run: said in the log, not in a box.
    callbacks.pagesNotKept
        = [](const std::string &why) { qInfo("result pages not kept: %s", why.c_str()); };
    // The budget for kept result pages is widened to 64 bits before it is multiplied: 500 MB gives
    // 524288000 bytes, and 3000 MB gives 3145728000, which would overflow an int.
    m_recorder = std::make_unique<HistoryRecorder>(HistoryFilePath(), std::move(callbacks), 5000,
        PageLimits {
            .totalBytes = std::int64_t {window.Configuration().keptPagesMegabytes} * 1024 * 1024});
    m_log = m_recorder.get();
    if (window.Configuration().alertOvertaken) {
        // Overtaken alerts only join m_alerts; like rank alerts, they wait for RankingRunFinished
        // to be shown.
        m_recorder->WatchRivals([this](const RankCheck &, std::vector<Alert> alerts) {
            m_window.Poster().Post([this, alerts = std::move(alerts)] {
                m_alerts.insert(m_alerts.end(), alerts.begin(), alerts.end());
            });
        });
    }

    // A recorder is made for each market even when that page's list is missing, so RankingListener
    // can always return one for pages 0 and 1.
    for (int page = 0; page < 2; ++page) {
        m_rankRecorders[page]
            = std::make_unique<RankingRecorder>(*m_recorder, kMarkets[page], "window");
        ListView *list = m_window.WatchListOfPage(page);
        if (!list)
            continue;
        // Both callbacks look cells up by RowKey, the same key that Recorded writes into
        // m_colours.
        list->Model().SetCellColours(
            [this, page](RowKey key, int column) { return RankColour(page, key, column); });
        list->Model().SetCellToolTips(
            [this, page](RowKey key, int column) { return RankToolTip(page, key, column); });
        AddRowMenu(*list, this,
            {{"排名走势…", [this, page](int row) { OpenRankChart(page, row); }},
                {"查看结果页…", [this, page](int row) { OpenResultPage(page, row); }},
                {"关注竞品…", [this, page](int row) { OpenRivals(page, row); }},
                {"定时检测…", [this, page](int) { OpenSchedule(page); }},
                {"生成报告…", [this, page](int) { OpenReport(page); }},
                {"提醒记录…", [this](int) { OpenAlertLog(); }}});
    }
    // When the friend-link list is absent, its menu is simply not added.
    if (auto *links = m_window.Control<ListView>(kFriendLinkList))
        AddRowMenu(*links, this,
            {{"链接历史…", [this](int row) { OpenLinkHistory(row); }},
                {"定时检测…", [this](int) { OpenSchedule(kLinksSchedule); }},
                {"提醒记录…", [this](int) { OpenAlertLog(); }}});
}

WindowHistory::~WindowHistory()
{
    // The recorder's callbacks post to the window: end it while the window is whole.
    m_recorder.reset();
    m_notifier.reset();
}

void WindowHistory::RankingRunFinished()
{
    // Posted after the rows' own calls, which the recorder posts as it writes them.
    m_recorder->AfterQueued([this] { m_window.Poster().Post([this] { ShowAlerts(); }); });
}

void WindowHistory::ShowAlerts()
{
    // Whoever looks at the window sees the rows' colours instead.
    if (!m_alerts.empty() && !m_window.isActiveWindow()) {
        // The title counts the alerts and the body has one line per alert, joined by newlines, so
        // three alerts give a three-line body.
        DesktopNotification notification {AlertsTitle(m_alerts.size(), true), {}};
        for (const Alert &alert : m_alerts)
            notification.body += (notification.body.empty() ? "" : "\n") + AlertLine(alert, true);
        m_notifier->Send(std::move(notification));
    }
    // Cleared whether or not a notification went out, so the next notification holds only alerts
    // raised after this one.
    m_alerts.clear();
}

RowCheckListener *WindowHistory::RankingListener(int page)
{
    // Only pages 0 and 1 have recorders; any other page gets no listener.
    if (page < 0 || page > 1)
        return nullptr;
    // Both the shown flag and the recorder's failure are reset, so a failure during this run is
    // reported again.
    m_failureShown = false;
    m_recorder->ResetFailure();
    // The sort is read as the run starts, so every row of the run is recorded under the sort
    // chosen at its start.
    m_rankRecorders[page]->SetSort(SortCaption(page));
    return m_rankRecorders[page].get();
}

FriendLinkView &WindowHistory::LinkView(FriendLinkView &inner, const Text &shopAddress)
{
    // The wrapper is made on the first check and then reused; only the shop address is set again
    // for each check.
    if (!m_linkView)
        m_linkView = std::make_unique<RecordingLinkView>(inner, *m_recorder, "window");
    m_linkView->SetShopAddress(shopAddress);
    return *m_linkView;
}

std::string WindowHistory::SortCaption(int page) const
{
    // Paipai buttons are named by their captions. Each taobao pair maps a button name to the
    // caption that is recorded, so selecting 人气1 records 人气.
    static const char *const kPaipai[] = {"默认", "人气", "销量", "价格", "信用"};
    static const char *const kTaobao[][2] = {{"默认1", "默认"}, {"人气1", "人气"}, {"总价", "总价"},
        {"销量1", "销量"}, {"价格1", "价格"}, {"信用1", "信用"}};
    std::string caption;
    // The last checked button wins, as for the page addresses.
    if (page == 0) {
        for (const char *name : kPaipai)
            if (IsSelected(m_window.Control(name)))
                caption = name;
    } else {
        for (const auto &button : kTaobao)
            if (IsSelected(m_window.Control(button[0])))
                caption = button[1];
    }
    // With no button selected, the sort is recorded as 默认.
    return caption.empty() ? "默认" : caption;
}

void WindowHistory::Recorded(const RankCheck &check, RankTrend trend)
{
    // Any market other than the first one lands on page 1.
    const int page = check.market == kMarkets[0] ? 0 : 1;
    ListView *list = m_window.WatchListOfPage(page);
    if (!list)
        return;
    const RankRow checked = check.Row();
    // The cache is keyed by GBK text because the list holds GBK text, so RankToolTip finds a check
    // recorded just now without opening the file.
    m_newest[page][{Utf8ToGbk(check.keyword), Utf8ToGbk(check.itemAddress)}] = check;
    for (int row = 0; row < list->RowCount(); ++row) {
        // Several list rows may name the same keyword and address, and each of them gets the
        // colour.
        if (!checked.Names(list->CellText(row, ColumnKeyword), list->CellText(row, ColumnAddress)))
            continue;
        const RowKey key = list->KeyOfRow(row);
        // Red for a fall, green for a rise; any other trend removes the colour, so an unchanged
        // row loses the colour of an earlier move.
        if (trend == RankTrend::Fell)
            m_colours[page][key] = QColor(Qt::red);
        else if (trend == RankTrend::Rose)
            m_colours[page][key] = QColor(0, 128, 0);
        else
            m_colours[page].erase(key);
    }
    // One change signal after the loop rather than one per row.
    list->Model().CellColoursChanged();
}

QVariant WindowHistory::RankColour(int page, RowKey key, int column) const
{
    if (column != ColumnRank)
        return {};
    const auto it = m_colours[page].find(key);
    return it == m_colours[page].end() ? QVariant() : QVariant(it->second);
}

QVariant WindowHistory::RankToolTip(int page, RowKey key, int column)
{
    ListView *list = m_window.WatchListOfPage(page);
    const int row = list ? list->Model().RowOf(key) : -1;
    // A row whose rank cell is empty gets no tooltip and causes no read of the file.
    if (column != ColumnRank || row < 0 || list->CellText(row, ColumnRank).empty())
        return {};
    const std::pair<Text, Text> names {
        list->CellText(row, ColumnKeyword), list->CellText(row, ColumnAddress)};
    auto it = m_newest[page].find(names);
    // On a miss the file is read once and the answer is cached, even when the file can't be opened
    // or holds no check, so later hovers over that row don't read it again until Recorded replaces
    // the entry.
    if (it == m_newest[page].end()) {
        std::optional<RankCheck> newest;
        // A short wait: a tooltip never holds the window for a busy file.
        if (auto db = HistoryDb::Open(HistoryFilePath(), 100)) {
            RankFilter filter
                = RankFilter::OfRow(RankRow::OfListRow(kMarkets[page], names.first, names.second));
            // Newest first, so the front of the result is the row's latest check.
            filter.newestFirst = true;
            if (auto checks = (*db)->RankChecks(filter); checks && !checks->empty())
                newest = checks->front();
        }
        it = m_newest[page].emplace(names, std::move(newest)).first;
    }
    if (!it->second)
        return {};
    return QString::fromUtf8("上次检测：")
        + CheckTooltip(*it->second, ResultsPerPage(kMarkets[page]));
}

QWidget *WindowHistory::OpenRankChart(int page, int row)
{
    ListView *list = m_window.WatchListOfPage(page);
    if (!list || row < 0 || row >= list->RowCount())
        return nullptr;
    // The dialog gets every row of the list as well as the chosen one, each built the same way
    // from its keyword and address cells.
    std::vector<RankRow> rows;
    for (int r = 0; r < list->RowCount(); ++r)
        rows.push_back(RankRow::OfListRow(
            kMarkets[page], list->CellText(r, ColumnKeyword), list->CellText(r, ColumnAddress)));
    auto *dialog
        = new RankChartDialog(rows[static_cast<size_t>(row)], rows, HistoryFilePath(), &m_window);
    // WA_DeleteOnClose frees the dialog when it is closed, so the returned pointer is good only
    // while the dialog is open; the window is just its parent.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

QWidget *WindowHistory::OpenSchedule(int page)
{
    ScheduleDialog::Check check;
    if (page == kLinksSchedule) {
        // The links schedule needs the shop address from the window; without one it explains why
        // and opens nothing.
        check.shopAddress = GbkToUtf8(ControlText(m_window.Control("店铺地址")));
        if (check.shopAddress.empty()) {
            ShowMessage(Message {QString::fromUtf8("提示"),
                QString::fromUtf8("请先在“店铺地址”中填好要定时检测的店铺。"), false});
            return nullptr;
        }
    } else if (page == 0 || page == 1) {
        check.market = kMarkets[page];
        // The ranking schedule takes the market and the sort that is selected at this moment.
        check.sort = SortCaption(page);
    } else {
        return nullptr;
    }
    auto *dialog = new ScheduleDialog(check, SchedulableProgram(), &m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

QWidget *WindowHistory::OpenReport(int page)
{
    if (page < 0 || page > 1)
        return nullptr;
    auto *dialog = new ReportDialog(kMarkets[page], HistoryFilePath(), &m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

QWidget *WindowHistory::OpenAlertLog()
{
    auto *dialog = new AlertLogDialog(HistoryFilePath(), &m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

QWidget *WindowHistory::OpenResultPage(int page, int row)
{
    ListView *list = m_window.WatchListOfPage(page);
    if (!list || row < 0 || row >= list->RowCount())
        return nullptr;
    const RankRow named = RankRow::OfListRow(
        kMarkets[page], list->CellText(row, ColumnKeyword), list->CellText(row, ColumnAddress));
    RankFilter filter = RankFilter::OfRow(named);
    filter.newestFirst = true;
    Result read;
    std::optional<RankCheck> latest;
    // A read failure and a missing kept page are told apart: `read` holds the failure, and
    // `latest` stays empty when no check kept a page.
    if (Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(HistoryFilePath(), 200)) {
        if (Expected<std::vector<RankCheck>> checks = (*db)->RankChecks(filter)) {
            // The latest check that kept one: a check whose page never came has none.
            for (RankCheck &c : *checks) {
                if (c.pageKept) {
                    latest = std::move(c);
                    break;
                }
            }
        } else {
            read = checks.Status();
        }
    } else {
        read = db.Status();
    }
    // Both cases end in a message box; the wording depends on whether the file was read at all.
    if (!read || !latest) {
        ShowMessage(Message {QString::fromUtf8("提示"),
            read ? QString::fromUtf8("这一行还没有保存的结果页：检测一次后再看。")
                 : QString::fromUtf8("读不出排名历史：\n") + QString::fromStdString(read.Why()),
            true});
        return nullptr;
    }
    return OpenKeptPage(*latest, HistoryFilePath(), &m_window);
}

QWidget *WindowHistory::OpenRivals(int page, int row)
{
    ListView *list = m_window.WatchListOfPage(page);
    if (!list || row < 0 || row >= list->RowCount())
        return nullptr;
    // The dialog keeps its own copy of the RankRow, so later edits to the list do not change the
    // row it works on.
    auto *dialog
        = new RivalsDialog(RankRow::OfListRow(kMarkets[page], list->CellText(row, ColumnKeyword),
                               list->CellText(row, ColumnAddress)),
            m_window.Configuration(), HistoryFilePath(), &m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

QWidget *WindowHistory::OpenLinkHistory(int row)
{
    auto *links = m_window.Control<ListView>(kFriendLinkList);
    if (!links || row < 0 || row >= links->RowCount())
        return nullptr;
    // Columns 1 and 2 are the address and name that AppendRow writes after the id, converted from
    // GBK along with the shop address.
    auto *dialog = new LinkHistoryDialog(GbkToUtf8(ControlText(m_window.Control("店铺地址"))),
        GbkToUtf8(links->CellText(row, 1)), GbkToUtf8(links->CellText(row, 2)), HistoryFilePath(),
        &m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

} // namespace tallyra
