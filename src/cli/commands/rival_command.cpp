/*
 * Carries out `rival add`, `remove` and `list` on the history database of the current directory,
 * for the ranking row named by marketplace, keyword and item address. For add, CheckRival checks
 * the rival address before the database is opened. An address without an item code, or the row's
 * own item, therefore gives status 2 without the file being opened. Each database error is printed
 * with the file's path and gives 1.
 */
#include "cli/commands/rival_command.h"

#include "cli/cli_locale.h"
#include "cli/exit_status.h"
#include "history/rivals.h"
#include "text/time_text.h"

namespace tallyra::cli {

int RunRivalCommand(
    const RivalOptions &o, const Config &config, std::ostream &out, std::ostream &err)
{
    // The row is built from the UTF-8 words as typed, and the same row serves add, remove and
    // list.
    const RankRow row = RankRow::OfUtf8(o.market, o.keyword, o.itemAddress);
    Rival rival;
    if (o.what == "add") {
        switch (CheckRival(config, row, o.rivalAddress, &rival, NowMs())) {
        case RivalCheck::Ok:
            break;
        case RivalCheck::NoItemCode:
            err << "tallyra-cli: "
                << Say("no item code of that marketplace in the rival address: ",
                       "竞品地址中没有该市场的宝贝特征码：")
                << o.rivalAddress << "\n";
            return kExitUsage;
        case RivalCheck::OwnItem:
            err << "tallyra-cli: "
                << Say("the rival is the row's own item: ", "竞品就是该行自己的宝贝：")
                << o.rivalAddress << "\n";
            return kExitUsage;
        }
    }
    const std::string path = HistoryFilePath();
    Expected<std::unique_ptr<HistoryDb>> opened = HistoryDb::Open(path);
    if (!opened) {
        err << "tallyra-cli: " << opened.Why() << "\n";
        return kExitFailed;
    }
    HistoryDb &db = **opened;
    const auto failed = [&](const std::string &why) {
        err << "tallyra-cli: " << path << ": " << why << "\n";
        return kExitFailed;
    };
    if (o.what == "add") {
        if (Result added = db.AddRival(row, rival); !added)
            return failed(added.Why());
        out << Say("following ", "已关注 ") << o.rivalAddress << "\n";
        return kExitOk;
    }
    if (o.what == "remove") {
        // RemoveRival tells whether the rival was followed; removing one that was not followed
        // still ends with status 0.
        const Expected<bool> removed = db.RemoveRival(row, o.rivalAddress);
        if (!removed)
            return failed(removed.Why());
        out << (*removed ? Say("no longer following ", "已不再关注 ")
                         : Say("was not followed: ", "本来就没有关注："))
            << o.rivalAddress << "\n";
        return kExitOk;
    }
    // A row without rivals prints nothing and still ends with 0.
    const Expected<std::vector<Rival>> rivals = db.Rivals(row);
    if (!rivals)
        return failed(rivals.Why());
    for (const Rival &r : *rivals)
        out << r.address << "\t" << r.code << "\n";
    return kExitOk;
}

} // namespace tallyra::cli
