/*
 * Runs one shop's friend-link check from the command line. Each link's mark is printed as soon as
 * it is decided, the check is recorded in the history file, and on request it is compared with the
 * previous recorded check to raise alerts. PrintingLinkView keeps the rows the check appends, so
 * that SetState can print a row by its index. It also notes a failed shop page and any unreachable
 * link for the exit status. RunLinksCommand wraps that view in a RecordingLinkView tied to a
 * HistoryRecorder. The recorder's callbacks fill the history result, the alerts and the undecided
 * reason, and these are read only after the block holding the recorder closes.
 */
#include "cli/commands/links_command.h"

#include "cli/cli_locale.h"
#include "cli/exit_status.h"
#include "cli/output/alert_output.h"
#include "cli/output/cli_output.h"
#include "history/history_recorder.h"
#include "links/friend_link_check.h"
#include "links/friend_links.h"
#include "store/files.h"
#include "text/gbk.h"

#include <optional>
#include <vector>

namespace tallyra::cli {

namespace {

// The check runs on this thread and posts its calls here at once, so each prints at once.
class PrintingLinkView : public FriendLinkView
{
public:
    PrintingLinkView(std::ostream &out, std::ostream &err)
        : m_out(out)
        , m_err(err)
    { }

    bool ShopPageFailed() const { return m_shopPageFailed; }
    bool AnyLinkUnreachable() const { return m_anyLinkUnreachable; }

    // Row indexes given to SetState refer to this vector, so a new list of rows must replace the
    // old one, not extend it.
    void ClearRows() override { m_links.clear(); }
    void AppendRow(int id, const Text &address, const Text &name) override
    {
        m_links.push_back({id, address, name});
    }
    void SetState(int row, const Text &state) override
    {
        // The intermediate checking state prints nothing, so each link prints one line, with its
        // final mark; a row index outside the stored rows is ignored.
        if (state == kLinkBackChecking || row < 0 || row >= static_cast<int>(m_links.size()))
            return;
        // Remembered only for the exit status; the line is still printed below.
        if (state == kLinkedPageUnreachable)
            m_anyLinkUnreachable = true;
        const Link &link = m_links[static_cast<size_t>(row)];
        // Flushed at once, so each line appears when its mark is decided, even when `out` is a
        // pipe or a file.
        m_out << FormatLinkLine(link.id, link.address, link.name, state) << std::flush;
    }
    void ShowShopPageFailure() override
    {
        m_shopPageFailed = true;
        m_err << Say("The shop page could not be opened", GbkToUtf8(kShopPageUnreachableMessage))
              << "\n";
    }
    void Finished() override { }

private:
    struct Link
    {
        int id;
        Text address;
        Text name;
    };

    std::ostream &m_out;
    std::ostream &m_err;
    std::vector<Link> m_links;
    bool m_shopPageFailed = false;
    bool m_anyLinkUnreachable = false;
};

} // namespace

int RunLinksCommand(const std::string &shopAddress, const Config &config, std::ostream &out,
    std::ostream &err, LinkAlertOptions alerting)
{
    // An empty address is refused before the history file is opened or any page is fetched.
    if (shopAddress.empty()) {
        err << Say("Give the shop's address first", GbkToUtf8(kShopAddressMissingMessage)) << "\n";
        return kExitUsage;
    }
    // Converted to GBK once, and shared by the check and the recording view.
    const SharedText address(Utf8ToGbk(shopAddress));
    PrintingLinkView view(out, err);
    // Both are written on the recorder's thread, before it ends below.
    Result historyWritten;
    std::optional<std::string> undecided;
    std::vector<Alert> alerts;
    {
        HistoryRecorder::Callbacks callbacks;
        callbacks.failed = [&historyWritten](const std::string &message) {
            historyWritten = Result::Failure(message);
        };
        // Without `lost`, no comparison callbacks are set, so `alerts` stays empty and `undecided`
        // stays unset.
        if (alerting.lost) {
            callbacks.linkCompared
                = [&alerts](const LinkCheck &check, const std::optional<LinkCheck> &previous) {
                      // The first recorded check of a shop has no previous check, so it raises no
                      // alerts.
                      if (previous)
                          alerts = LinkAlerts(*previous, check);
                  };
            callbacks.undecided = [&undecided](const std::string &why) { undecided = why; };
        }
        HistoryRecorder recorder(HistoryFilePath(), std::move(callbacks));
        RecordingLinkView recording(view, recorder, "cli");
        recording.SetShopAddress(address.Get());
        RunFriendLinkCheck(recording,
            FriendLinkCheckInput {
                .shopAddress = address,
                .config = config,
                .tries = config.fetchTries,
                .post = [](std::function<void()> call) { call(); },
            });
        // A check the file would not take a moment ago gets one more try.
        recorder.Retry();
        recorder.Flush();
        // Each alert is logged with the current time, the source "cli" and the address as the user
        // typed it, in UTF-8.
        std::vector<LoggedAlert> logged;
        for (const Alert &alert : alerts)
            logged.push_back(LoggedAlertOf(alert, NowMs(), "cli", {}, shopAddress));
        recorder.RecordAlerts(std::move(logged));
    }
    if (!historyWritten)
        err << "tallyra-cli: " << Say("history not recorded: ", "历史未记录：")
            << historyWritten.Why() << "\n";
    if (undecided)
        err << "tallyra-cli: "
            << Say("alerts not decided, the history cannot be read: ", "无法判断提醒，历史读不出：")
            << *undecided << "\n";
    out << FormatAlertSection(alerts) << std::flush;
    if (alerting.notify)
        NotifyAlerts(alerts, err);
    // The order decides the status: a shop page failure or an undecided comparison comes first,
    // then an unreachable link, then alerts, so an unreachable link wins over alerts.
    if (view.ShopPageFailed() || undecided)
        return kExitFailed;
    if (view.AnyLinkUnreachable())
        return kExitUnchecked;
    return alerts.empty() ? kExitOk : kExitAlerts;
}

} // namespace tallyra::cli
