/*
 * Turns a marketplace item address into the code that result lists name it by, using the same
 * marketplace parser the ranking run uses. CheckRival uses it to accept a rival address only when
 * it names an item other than the row's own.
 */
#include "history/rivals.h"

#include "ranking/markets.h"
#include "text/gbk.h"
#include "threads/shared_text.h"

namespace tallyra {

std::optional<std::string> ItemCodeOf(
    const Config &config, const std::string &market, const std::string &address)
{
    // The sort plays no part in taking a code.
    const SharedText sort;
    bool taken = false;
    Text code;
    if (market == "paipai")
        code = PaipaiMarket(config, sort).TargetOf(Utf8ToGbk(address), &taken);
    else if (market == "taobao")
        code = TaobaoMarket(config, sort).TargetOf(Utf8ToGbk(address), &taken);
    // A market other than paipai or taobao leaves `taken` false, so it yields nothing.
    if (!taken || code.empty())
        return std::nullopt;
    return GbkToUtf8(code);
}

RivalCheck CheckRival(const Config &config, const RankRow &row, const std::string &address,
    Rival *rival, std::int64_t addedMs)
{
    const std::optional<std::string> code = ItemCodeOf(config, row.Market(), address);
    if (!code)
        return RivalCheck::NoItemCode;
    // When the row's own address yields no code, the empty optional never equals `code`, so the
    // address is accepted.
    if (ItemCodeOf(config, row.Market(), row.ItemAddress()) == code)
        return RivalCheck::OwnItem;
    *rival = {address, *code, addedMs};
    return RivalCheck::Ok;
}

} // namespace tallyra
