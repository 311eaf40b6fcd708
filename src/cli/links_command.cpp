/*
 * Runs the friend-link check for one shop from the command line and prints each link as soon as
 * its mark is decided. PrintingLinkView is the FriendLinkView that the check drives. It keeps the
 * rows the check appends, so that a later SetState for a row index can print that row's id,
 * address and name, and it notes whether the shop page could be reached. RunLinksCommand wraps the
 * view in a RecordingLinkView with a HistoryRecorder, so the same calls also reach the history
 * file, and turns the shop-page result into the exit status.
 */
#include "cli/links_command.h"

#include "cli/cli_args.h"
#include "cli/cli_output.h"
#include "history/history_recorder.h"
#include "links/friend_link_check.h"
#include "links/friend_links.h"
#include "store/files.h"
#include "store/gbk.h"

#include <vector>

namespace tallyra::cli {

namespace {

// Runs on the check's own (calling) thread, so every call may print at once.
class PrintingLinkView : public FriendLinkView
{
public:
    PrintingLinkView(Text shopAddress, std::ostream &out, std::ostream &err)
        : m_shopAddress(std::move(shopAddress))
        , m_out(out)
        , m_err(err)
    { }

    bool ShopPageFailed() const { return m_shopPageFailed; }

    Text ShopAddress() const override { return m_shopAddress; }
    // Row indexes given to SetState count from the rows appended after the last ClearRows.
    void ClearRows() override { m_links.clear(); }
    void AppendRow(int id, const Text &address, const Text &name) override
    {
        m_links.push_back({id, address, name});
    }
    void SetState(int row, const Text &state) override
    {
        // A "checking" state is skipped, so only decided marks print. An index outside the stored
        // rows is ignored rather than read: after 3 AppendRow calls, row 5 prints nothing.
        if (state == kLinkBackChecking || row < 0 || row >= static_cast<int>(m_links.size()))
            return;
        const Link &link = m_links[static_cast<size_t>(row)];
        m_out << FormatLinkLine(link.id, link.address, link.name, state) << std::flush;
    }
    void ShowShopPageFailure() override
    {
        // RunLinksCommand reads this flag once the check is over to choose the exit status.
        m_shopPageFailed = true;
        m_err << GbkToUtf8(kShopPageUnreachableMessage) << "\n";
    }
    void Finished() override { }

private:
    struct Link
    {
        int id;
        Text address;
        Text name;
    };

    const Text m_shopAddress;
    std::ostream &m_out;
    std::ostream &m_err;
    std::vector<Link> m_links;
    bool m_shopPageFailed = false;
};

} // namespace

int RunLinksCommand(
    const std::string &shopAddress, const Config &config, std::ostream &out, std::ostream &err)
{
    if (shopAddress.empty()) {
        err << GbkToUtf8(kShopAddressMissingMessage) << "\n";
        return kExitUsage;
    }
    // The address arrives as UTF-8 and is held as GBK Text, which is what ShopAddress hands to the
    // check.
    PrintingLinkView view(Utf8ToGbk(shopAddress), out, err);
    std::string historyError;
    {
        HistoryRecorder recorder(HistoryFilePath(),
            {[&historyError](const std::string &message) { historyError = message; }, {}});
        RecordingLinkView recording(view, recorder, "cli");
        RunFriendLinkCheck(recording, config, config.fetchTries);
    }
    if (!historyError.empty())
        err << "tallyra-cli: history not recorded: " << historyError << "\n";
    // Only an unreachable shop page gives kExitFailed. Links that fail and history that is not
    // recorded leave the status at kExitOk.
    return view.ShopPageFailed() ? kExitFailed : kExitOk;
}

} // namespace tallyra::cli
