#include "app/ranking/window_ranking.h"

#include "app/controls/control_table.h"
#include "app/controls/controls.h"
#include "app/history/window_history.h"
#include "app/lists/watch_list.h"
#include "app/shell/gbk_text.h"
#include "app/shell/main_window.h"
#include "app/shell/messages.h"
#include "ranking/rank_texts.h"
#include "store/watch_list_file.h"

#include <QProgressBar>
#include <QPushButton>

namespace tallyra {

namespace {

constexpr int kPaipaiPage = 0;
constexpr int kTaobaoPage = 1;

} // namespace

void ShowProgress(QProgressBar *bar, int position, int maximum)
{
    if (maximum <= 0) {
        bar->setRange(0, 1);
        bar->setValue(0);
        return;
    }
    bar->setRange(0, maximum);
    bar->setValue(position);
}

WindowRanking::WindowRanking(MainWindow &window)
    : m_window(window)
    , m_paipai(window.Configuration(), m_paipaiSort)
    , m_taobao(window.Configuration(), m_taobaoSort)
    , m_run(window.Configuration().fetchTries, window.Configuration().checkDelisted)
{
    PublishSortChoices();
}

WindowRanking::~WindowRanking()
{
    Abandon();
}

void WindowRanking::PublishSortChoices()
{
    const auto selected = [this](const char *name) { return IsSelected(m_window.Control(name)); };
    m_paipaiSort.Set(PaipaiSortCode(PaipaiSortButtons {
        .defaultOrder = selected(kPaipaiSortKeys.defaultOrder),
        .popularity = selected(kPaipaiSortKeys.popularity),
        .sales = selected(kPaipaiSortKeys.sales),
        .price = selected(kPaipaiSortKeys.price),
        .credit = selected(kPaipaiSortKeys.credit),
    }));
    m_taobaoSort.Set(TaobaoSortParameter(TaobaoSortButtons {
        .defaultOrder = selected(kTaobaoSortKeys.defaultOrder),
        .popularity = selected(kTaobaoSortKeys.popularity),
        .totalPrice = selected(kTaobaoSortKeys.totalPrice),
        .sales = selected(kTaobaoSortKeys.sales),
        .price = selected(kTaobaoSortKeys.price),
        .credit = selected(kTaobaoSortKeys.credit),
    }));
}

void WindowRanking::Start()
{
    if (Busy())
        return;
    const int page = m_window.CurrentPage();
    if (page == kPaipaiPage || page == kTaobaoPage)
        RunList(page);
}

void WindowRanking::RunList(int page)
{
    QPushButton *button = m_window.Control<QPushButton>(kRankButton);
    button->setEnabled(false);
    m_page = page;
    m_list = m_window.WatchListOfPage(page);
    const Text fileName = m_window.WatchListFileOfPage(page);
    // A lock that cannot be had at all (a read-only folder) still lets the ranks be seen;
    // the save at the end needs the lock and says so when it fails, keeping them on screen.
    if (m_runLock.Take(fileName, ListLock::Part::Run, std::chrono::milliseconds(0))
        == ListLock::State::Busy) {
        ShowMessage(GbkOf("另一个程序正在检测这个列表的排名，请等它结束后再试"));
        button->setEnabled(true);
        return;
    }
    // The run starts from the file as it is now, e.g. with the results of a run that has
    // just ended elsewhere.
    RefreshWatchList(*m_list, fileName);
    m_rowKeys.clear();
    for (int row = 0; row < m_list->RowCount(); ++row)
        m_rowKeys.push_back(m_list->KeyOfRow(row));

    const RankingMarket &market
        = page == kPaipaiPage ? static_cast<const RankingMarket &>(m_paipai) : m_taobao;
    m_list->Model().SetWaitingRows(m_rowKeys);
    m_run.SetRowCheckListener(
        m_window.History() ? m_window.History()->RankingListener(page) : nullptr);
    switch (m_run.Begin(static_cast<int>(m_rowKeys.size()), market, *this, m_window.Poster())) {
    case RankingRun::BeginResult::Started:
        break; // Finished() enables the button
    case RankingRun::BeginResult::EmptyList:
        m_list->Model().ClearWaitingRows();
        m_runLock.Release();
        ShowMessage(Message {FromGbk(kEmptyListTitle), FromGbk(kEmptyListText), true});
        button->setEnabled(true);
        break;
    case RankingRun::BeginResult::BadPageCount:
        m_list->Model().ClearWaitingRows();
        m_runLock.Release();
        ShowMessage(GbkOf("页数请填写从1起的整数"));
        button->setEnabled(true);
        break;
    case RankingRun::BeginResult::Busy:
        break; // abandoned: the window is going away
    }
}

std::optional<RowInput> WindowRanking::BeginRow(int row)
{
    const int r = m_list->RowOfKey(m_rowKeys[static_cast<size_t>(row)]);
    if (r < 0)
        return std::nullopt;
    m_list->Model().SetRowWaiting(m_rowKeys[static_cast<size_t>(row)], false);
    return RowInput {m_list->CellText(r, ColumnKeyword), m_list->CellText(r, ColumnAddress),
        {m_list->CellText(r, ColumnRank), m_list->CellText(r, ColumnLastRank),
            m_list->CellText(r, ColumnRankBefore)}};
}

void WindowRanking::SetRankHistory(int row, const RankHistory &history)
{
    const RowKey key = m_rowKeys[static_cast<size_t>(row)];
    const int r = m_list->RowOfKey(key);
    if (r < 0)
        return;
    m_list->Model().LogResults(key);
    m_list->SetCellText(r, ColumnRank, history.rank);
    m_list->SetCellText(r, ColumnLastRank, history.lastRank);
    m_list->SetCellText(r, ColumnRankBefore, history.rankBefore);
}

Text WindowRanking::PageCountText()
{
    return ControlText(m_window.Control(kPageCountBox));
}

void WindowRanking::ShowTargetFailure()
{
    ShowMessage(Message {FromGbk(kTargetFailureTitle), FromGbk(kTargetFailureText), false});
}

void WindowRanking::GaveUpHost(HostTrouble trouble, const Text &host)
{
    const QString name = FromGbk(host);
    if (trouble == HostTrouble::Refusing)
        ShowMessage(Message {QString::fromUtf8("提示"),
            name
                + QString::fromUtf8(
                    " 拒绝了检测的请求（登录、验证码或访问受限），本次检测不再访问它，其余行记为"
                    "“访问受限”。可以在 tallyra.conf 里设置代理（ProxyHost）或加大请求间隔"
                    "（MinRequestIntervalMs）后再试。"),
            true});
    else
        ShowMessage(Message {QString::fromUtf8("提示"),
            name
                + QString::fromUtf8(" 连不上（连续三页被拒绝、中断或超时），本次检测不再访问它，"
                                    "其余页记为检测失败。请检查网络或代理后再试。"),
            true});
}

void WindowRanking::SetRankCell(int row, const Text &text)
{
    if (row >= 0 && row < static_cast<int>(m_rowKeys.size()))
        m_list->SetCellTextOfKey(m_rowKeys[static_cast<size_t>(row)], ColumnRank, text);
}

void WindowRanking::SetRowProgress(int position, int maximum)
{
    ShowProgress(m_window.Control<QProgressBar>(kRowProgressBar), position, maximum);
}

void WindowRanking::SetPageProgress(int position, int maximum)
{
    ShowProgress(m_window.Control<QProgressBar>(kPageProgressBar), position, maximum);
}

// The results are shown already; the file is written on a worker, and the run is over once
// it is written. A failure is shown once and the list keeps its changes for the next save.
void WindowRanking::Finished()
{
    m_list->Model().ClearWaitingRows();
    m_saving = true;
    SaveWatchListInBackground(*m_list, m_window.WatchListFileOfPage(m_page), m_window.Poster(),
        [this](const Result &) { Saved(); });
}

// May come from inside another call on the Paipai list that waited for its save; the Taobao
// run started here touches only the Taobao list.
void WindowRanking::Saved()
{
    m_saving = false;
    m_runLock.Release();
    if (m_closing)
        return;
    if (m_window.History())
        m_window.History()->RankingRunFinished();
    m_window.Control<QPushButton>(kRankButton)->setEnabled(true);
    // Switching to the Taobao tab during a Paipai run asks for the Taobao list next.
    if (m_page == kPaipaiPage && m_window.CurrentPage() == kTaobaoPage)
        RunList(kTaobaoPage);
}

// The window saves its lists next (MainWindow::AbandonWork); the end-of-run save it takes
// in must not start another run.
void WindowRanking::Abandon()
{
    m_run.Abandon();
    m_closing = true;
    m_runLock.Release();
}

} // namespace tallyra
