#include "cli/commands/rank_command.h"

#include "cli/cli_locale.h"
#include "cli/exit_status.h"
#include "cli/output/alert_output.h"
#include "cli/output/cli_output.h"
#include "cli/output/progress_bar.h"
#include "history/history_recorder.h"
#include "net/fetch_page.h"
#include "ranking/markets.h"
#include "ranking/outcome.h"
#include "ranking/rank_texts.h"
#include "ranking/ranking_run.h"
#include "store/files.h"
#include "store/ini_profile.h"
#include "store/list_lock.h"
#include "store/result.h"
#include "store/settings_names.h"
#include "store/watch_list_changes.h"
#include "store/watch_list_file.h"
#include "text/gbk.h"
#include "text/time_text.h"
#include "threads/shared_text.h"

#include <chrono>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace tallyra::cli {

namespace {

// The front end of the run: the rows as the file holds them, this thread's call queue
// as its event loop, and the terminal for progress and messages.
class CliRankingView : public RankingView
{
public:
    CliRankingView(std::vector<WatchRow> &rows, Text pageCount, CallQueue &loop, ProgressBar &bar)
        : m_rows(rows)
        , m_pageCount(std::move(pageCount))
        , m_loop(loop)
        , m_bar(bar)
    { }

    std::optional<RowInput> BeginRow(int row) override
    {
        if (row < 0 || row >= static_cast<int>(m_rows.size()))
            return std::nullopt;
        WatchRow &r = m_rows[static_cast<size_t>(row)];
        r.resize(kWatchListColumns);
        m_currentRow = row;
        return RowInput {r[ColumnKeyword], r[ColumnAddress],
            {r[ColumnRank], r[ColumnLastRank], r[ColumnRankBefore]}};
    }
    void SetRankHistory(int row, const RankHistory &history) override
    {
        WatchRow &r = m_rows[static_cast<size_t>(row)];
        r[ColumnRank] = history.rank;
        r[ColumnLastRank] = history.lastRank;
        r[ColumnRankBefore] = history.rankBefore;
    }
    Text PageCountText() override { return m_pageCount; }
    void ShowTargetFailure() override
    {
        const WatchRow &r = m_rows[static_cast<size_t>(m_currentRow)];
        m_bar.Message(
            Said("The item code could not be taken from the address", GbkToUtf8(kTargetFailureText))
            + Said(": ", "：") + OneLine(GbkToUtf8(r[ColumnAddress])));
    }
    void SetRankCell(int row, const Text &text) override
    {
        if (row >= 0 && row < static_cast<int>(m_rows.size()))
            m_rows[static_cast<size_t>(row)][ColumnRank] = text;
    }
    void GaveUpHost(HostTrouble trouble, const Text &host) override
    {
        const std::string name = GbkToUtf8(host);
        if (trouble == HostTrouble::Refusing)
            m_bar.Message(name
                + Said(" refuses the requests (login, captcha or blocked pages); the rows left "
                       "end blocked. A proxy (ProxyHost) or a longer MinRequestIntervalMs in "
                       "tallyra.conf may help",
                    " 拒绝了检测的请求（登录、验证码或访问受限），其余行记为“访问受限”。可以在 "
                    "tallyra.conf 里设置代理（ProxyHost）或加大请求间隔（MinRequestIntervalMs）"));
        else
            m_bar.Message(name
                + Said(" cannot be reached (three pages in a row refused, dropped or timed "
                       "out); its other pages fail at once",
                    " 连不上（连续三页被拒绝、中断或超时），其余页记为检测失败"));
    }
    void SetRowProgress(int position, int maximum) override { m_bar.SetRows(position, maximum); }
    void SetPageProgress(int position, int maximum) override { m_bar.SetPages(position, maximum); }
    void Finished() override { m_loop.Quit(); }

private:
    std::vector<WatchRow> &m_rows;
    const Text m_pageCount;
    CallQueue &m_loop;
    ProgressBar &m_bar;
    int m_currentRow = 0;
};

// Hands each row's check on to the history, noting its outcome for the output and whether
// any row was not checked.
class UncheckedRows : public RowCheckListener
{
public:
    UncheckedRows(RowCheckListener &next, std::vector<RankReport::RowOutcome> &outcomes)
        : m_next(next)
        , m_outcomes(outcomes)
    { }
    void RowChecked(const RowCheck &check) override
    {
        m_any = m_any || TraitsOf(check.outcome).unchecked;
        if (check.row >= 0) {
            if (m_outcomes.size() <= static_cast<size_t>(check.row))
                m_outcomes.resize(static_cast<size_t>(check.row) + 1);
            m_outcomes[static_cast<size_t>(check.row)]
                = {TraitsOf(check.outcome).word, GbkToUtf8(check.cause)};
        }
        m_next.RowChecked(check);
    }
    bool Any() const { return m_any; }

private:
    RowCheckListener &m_next;
    std::vector<RankReport::RowOutcome> &m_outcomes;
    bool m_any = false;
};

// The value the window's radio buttons of that caption publish for the page addresses.
Text SortValue(CliMarket market, const std::string &caption)
{
    auto is = [&caption](const char *name) { return caption == name; };
    if (market == CliMarket::Paipai)
        return PaipaiSortCode({is("默认"), is("人气"), is("销量"), is("价格"), is("信用")});
    return TaobaoSortParameter(
        {is("默认"), is("人气"), is("总价"), is("销量"), is("价格"), is("信用")});
}

// The caption of the sort choice the window makes after restoring its radio buttons from
// the settings file: each button as stored there, a button it does not name as the window
// starts (默认 checked); the value of the buttons decides, as in the window.
std::string StoredSortCaption(const Text &directory, CliMarket market)
{
    const Text file = directory + "/" + Utf8ToGbk(kSettingsFileName);
    auto checked = [&](const char *name, bool initially) {
        return IsTrueProfileText(GetProfileText(file, Utf8ToGbk(kRadioButtonSection),
            Utf8ToGbk(name), Utf8ToGbk(initially ? kSelectedValue : kClearedValue)));
    };
    Text value;
    if (market == CliMarket::Paipai) {
        value = PaipaiSortCode(PaipaiSortButtons {checked(kPaipaiSortKeys.defaultOrder, true),
            checked(kPaipaiSortKeys.popularity, false), checked(kPaipaiSortKeys.sales, false),
            checked(kPaipaiSortKeys.price, false), checked(kPaipaiSortKeys.credit, false)});
    } else {
        value = TaobaoSortParameter(TaobaoSortButtons {checked(kTaobaoSortKeys.defaultOrder, true),
            checked(kTaobaoSortKeys.popularity, false), checked(kTaobaoSortKeys.totalPrice, false),
            checked(kTaobaoSortKeys.sales, false), checked(kTaobaoSortKeys.price, false),
            checked(kTaobaoSortKeys.credit, false)});
    }
    for (const char *caption : {"默认", "人气", "销量", "价格", "信用", "总价"}) {
        if (SortValue(market, caption) == value)
            return caption;
    }
    return "默认";
}

// The page count the window shows at start: the page-count box of the settings file, else 10.
Text StoredPageCount(const Text &directory)
{
    const Text stored = GetProfileText(directory + "/" + Utf8ToGbk(kSettingsFileName),
        Utf8ToGbk(kComboBoxSection), Utf8ToGbk(kPageCountKey), Text());
    return stored.empty() ? Text("10") : stored;
}

// The run's results written into the list as it is now: rows the window added or deleted
// meanwhile stay as it left them.
Result SaveResults(const Text &fileName, const std::vector<WatchRow> &ranked)
{
    WatchListChanges changes;
    const std::vector<WatchRowRef> refs = RefsOfRows(ranked);
    for (size_t i = 0; i < ranked.size(); ++i) {
        const WatchRow &row = ranked[i];
        changes.ResultsSet(refs[i], row[ColumnRank], row[ColumnLastRank], row[ColumnRankBefore]);
    }
    return TrySaveWatchListChanges(fileName, changes, std::chrono::seconds(30)).result;
}

// The alerts, recorded in the order of the rows, with the ids of their rows.
std::vector<Alert> WithRowIds(std::vector<Alert> alerts, const std::vector<WatchRow> &rows)
{
    size_t row = 0;
    for (Alert &alert : alerts) {
        for (size_t r = row; r < rows.size(); ++r) {
            if (GbkToUtf8(rows[r][ColumnKeyword]) == alert.keyword
                && GbkToUtf8(rows[r][ColumnAddress]) == alert.address) {
                alert.id = GbkToUtf8(rows[r][ColumnId]);
                row = r + 1;
                break;
            }
        }
    }
    return alerts;
}

} // namespace

RankCommand::RankCommand(
    RankOptions options, Config config, std::ostream &out, std::ostream &err, Settings settings)
    : m_options(std::move(options))
    , m_config(std::move(config))
    , m_out(out)
    , m_err(err)
    , m_settings(settings)
{ }

int RankCommand::Run()
{
    ListRead read;
    read.directory = CurrentDirectory();
    read.fileName = read.directory + "/" + Utf8ToGbk(WatchListFileName(m_options.market));
    // Held to the end, so that a second run starts from this one's results.
    ListLock runLock;
    if (const std::optional<int> status = LockAndRead(runLock, read))
        return *status;
    // The stored count may be anything the window's box took.
    if (!WholePageCount(PageCount(read.directory))) {
        m_err << "tallyra-cli: "
              << Say("the page count is no whole number from 1 up: ", "页数不是从1起的整数：")
              << GbkToUtf8(PageCount(read.directory))
              << Say("; give --pages N\n", "；请用 --pages N 指定\n");
        return kExitUsage;
    }

    const RunResult result = RankRows(read.directory, read.report);
    if (result.interrupted != 0) {
        m_err << "tallyra-cli: " << Say("interrupted; ", "已中断；") << NativePath(read.fileName)
              << Say(" is unchanged\n", " 未被改动\n");
        return 128 + result.interrupted;
    }

    const Result saved = read.trouble == WatchListTrouble::None
        ? SaveResults(read.fileName, read.report.rows)
        : Result::Failure({});
    Print(read.report, result.alerts);
    if (m_options.notify)
        NotifyAlerts(result.alerts, m_err);
    if (read.trouble != WatchListTrouble::None)
        return kExitFailed;
    if (!saved) {
        m_err << "tallyra-cli: " << Say("cannot write ", "无法写入 ") << NativePath(read.fileName)
              << ": " << saved.Why()
              << Say("; it keeps its previous content\n", "；文件保持原内容\n");
        return kExitFailed;
    }
    // Whoever asked for alerts must not take silence for "nothing fell".
    if (result.alertsUndecided)
        return kExitFailed;
    if (result.anyRowUnchecked)
        return kExitUnchecked;
    return result.alerts.empty() ? kExitOk : kExitAlerts;
}

std::optional<int> RankCommand::LockAndRead(ListLock &lock, ListRead &read)
{
    const ListLock::State locked = lock.Take(
        read.fileName, ListLock::Part::Run, std::chrono::seconds(m_options.waitSeconds), [this] {
            std::lock_guard guard(m_mutex);
            return m_interrupted != 0;
        });
    if (locked == ListLock::State::Busy) {
        std::lock_guard guard(m_mutex);
        if (m_interrupted != 0)
            return 128 + m_interrupted;
        m_err << "tallyra-cli: "
              << Say("list busy: another run holds ", "列表正忙：另一次检测占用着 ")
              << NativePath(read.fileName) << Say("; it is left untouched\n", "；文件未被改动\n");
        return kExitBusy;
    }
    // The ranks are still worth seeing (a read-only folder, say); the save at the end
    // takes the lock again and fails, saying so, when it still cannot be had.
    if (locked == ListLock::State::Unavailable)
        m_err << "tallyra-cli: " << Say("cannot lock ", "无法锁定 ") << NativePath(read.fileName)
              << ": " << lock.Trouble()
              << Say("; ranking anyway, the results may not be saved into it\n",
                     "；照常检测，但结果可能无法写入该文件\n");
    const std::optional<Bytes> bytes = ReadWholeFile(read.fileName);
    if (!bytes && FileExists(read.fileName)) {
        m_err << "tallyra-cli: " << Say("cannot read ", "无法读取 ") << NativePath(read.fileName)
              << "\n";
        return kExitFailed;
    }
    // Rows after a zero byte, or a file in another encoding, would be lost by a save.
    read.trouble = bytes ? TroubleOf(*bytes) : WatchListTrouble::None;
    if (read.trouble != WatchListTrouble::None)
        m_err << "tallyra-cli: " << Say("error: ", "错误：") << NativePath(read.fileName)
              << TroubleText(read.trouble)
              << Say("; it is ranked as far as it can be read but never rewritten\n",
                     "；能读到的行照常检测，但文件不会被改写\n");
    if (bytes)
        read.report.rows = ParseWatchList(*bytes);
    // A scheduled check in the wrong folder must not pass for a check.
    if (read.report.rows.empty()) {
        m_err << Say("Add a row to check first", GbkToUtf8(kEmptyListText)) << "\n";
        return kExitFailed;
    }
    return std::nullopt;
}

Text RankCommand::PageCount(const Text &directory) const
{
    return m_options.pages.empty() ? StoredPageCount(directory) : Utf8ToGbk(m_options.pages);
}

RankCommand::RunResult RankCommand::RankRows(const Text &directory, RankReport &report)
{
    const Text pageCount = PageCount(directory);
    report.market = MarketName(m_options.market);
    report.time = IsoLocalTime(NowMs());
    report.pages = GbkToUtf8(SearchedPageCountText(pageCount));
    report.sort
        = m_options.sort.empty() ? StoredSortCaption(directory, m_options.market) : m_options.sort;

    const SharedText sort(SortValue(m_options.market, report.sort));
    std::unique_ptr<RankingMarket> market;
    if (m_options.market == CliMarket::Paipai)
        market = std::make_unique<PaipaiMarket>(m_config, sort);
    else
        market = std::make_unique<TaobaoMarket>(m_config, sort);
    ProgressBar bar(m_err, m_settings.progressBar);
    CliRankingView view(report.rows, pageCount, m_loop, bar);

    // The history is written on the recorder's thread; a file that cannot take it costs
    // one line on standard error, never the run or the list. Alerts compare each row with
    // its previous recorded check, read even when the new one cannot be written; a row
    // whose previous check cannot be read leaves the alerts undecided.
    std::mutex historyMutex;
    Result historyWritten;
    std::optional<std::string> undecided;
    std::vector<Alert> alerts;
    HistoryRecorder::Callbacks callbacks;
    callbacks.failed = [&historyMutex, &historyWritten](const std::string &message) {
        std::lock_guard lock(historyMutex);
        historyWritten = Result::Failure(message);
    };
    if (m_options.alertDrop > 0) {
        callbacks.rankCompared = [&, drop = m_options.alertDrop](const RankCheck &check, RankTrend,
                                     const std::optional<RankCheck> &previous) {
            std::optional<Alert> alert
                = previous ? RankAlert(*previous, check, drop) : std::nullopt;
            std::lock_guard lock(historyMutex);
            if (alert)
                alerts.push_back(std::move(*alert));
        };
    }
    if (m_options.alertDrop > 0 || m_options.alertOvertaken) {
        callbacks.undecided = [&](const std::string &why) {
            std::lock_guard lock(historyMutex);
            undecided = why;
        };
    }
    std::optional<std::string> pagesNotKept;
    callbacks.pagesNotKept = [&](const std::string &why) {
        std::lock_guard lock(historyMutex);
        pagesNotKept = why;
    };
    HistoryRecorder recorder(NativePath(directory + "/" + Utf8ToGbk(kHistoryFileName)),
        std::move(callbacks), 5000,
        PageLimits {.totalBytes = std::int64_t {m_config.keptPagesMegabytes} * 1024 * 1024});
    if (m_options.alertOvertaken) {
        recorder.WatchRivals([&](const RankCheck &, std::vector<Alert> overtaken) {
            std::lock_guard lock(historyMutex);
            alerts.insert(alerts.end(), overtaken.begin(), overtaken.end());
        });
    }
    RankingRecorder history(recorder, report.market, "cli");
    history.SetSort(report.sort);
    UncheckedRows checked(history, report.outcomes);

    RunResult result;
    {
        RankingRun run(m_config.fetchTries, m_config.checkDelisted);
        run.SetRowCheckListener(&checked);
        {
            std::lock_guard lock(m_mutex);
            result.interrupted = m_interrupted;
        }
        const PostToFrontEnd post
            = [this](std::function<void()> call) { m_loop.Post(std::move(call)); };
        // An interruption quits the loop; the run is abandoned below.
        if (result.interrupted == 0
            && run.Begin(static_cast<int>(report.rows.size()), *market, view, post)
                == RankingRun::BeginResult::Started)
            m_loop.Run();
        {
            std::lock_guard lock(m_mutex);
            result.interrupted = m_interrupted;
            m_saving = result.interrupted == 0;
        }
        // Waits for the page tasks still running; fetches were abandoned on interruption.
        if (result.interrupted != 0)
            run.Abandon();
    }
    bar.Clear();
    // Checks the file would not take a moment ago get one more try.
    recorder.Retry();
    recorder.Flush();
    std::vector<LoggedAlert> logged;
    {
        std::lock_guard lock(historyMutex);
        for (const Alert &alert : alerts)
            logged.push_back(LoggedAlertOf(alert, NowMs(), "cli", report.market, {}));
    }
    recorder.RecordAlerts(std::move(logged));
    recorder.Flush();
    std::lock_guard lock(historyMutex);
    if (!historyWritten)
        m_err << "tallyra-cli: " << Say("history not recorded: ", "历史未记录：")
              << historyWritten.Why() << "\n";
    if (pagesNotKept)
        m_err << "tallyra-cli: "
              << Say("result pages not kept (the checks are): ",
                     "结果页没有保存（检测记录已保存）：")
              << *pagesNotKept << "\n";
    if (undecided) {
        m_err << "tallyra-cli: "
              << Say("alerts not decided, the history cannot be read: ",
                     "无法判断提醒，排名历史读不出：")
              << *undecided << "\n";
        result.alertsUndecided = true;
    }
    result.anyRowUnchecked = checked.Any();
    result.alerts = WithRowIds(std::move(alerts), report.rows);
    return result;
}

void RankCommand::Print(const RankReport &report, const std::vector<Alert> &alerts)
{
    const bool alerting = m_options.alertDrop > 0 || m_options.alertOvertaken;
    switch (m_options.format) {
    case OutputFormat::Table:
        m_out << FormatRankTable(report, m_options.wide ? kWholeTable : kTableColumns)
              << FormatAlertSection(alerts);
        break;
    case OutputFormat::Json:
        m_out << (alerting ? WithAlerts(FormatRankJson(report), alerts) : FormatRankJson(report));
        break;
    case OutputFormat::Csv:
        // The rows stay one table for the programs that read them.
        m_out << FormatRankCsv(report, m_settings.csvHeader, m_options.excel);
        m_err << FormatAlertSection(alerts);
        break;
    }
    m_out.flush();
}

void RankCommand::Interrupt(int signal)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_saving || m_interrupted != 0)
            return;
        m_interrupted = signal;
    }
    AbandonFetches();
    m_loop.Quit();
}

bool IsFileWithData(int fd)
{
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

} // namespace tallyra::cli
