/*
 * Maps each marketplace to its command-line name and its watch-list file name, and maps a
 * command-line name back to its marketplace.
 */
#include "cli/cli_market.h"

#include "store/settings_names.h"

namespace tallyra::cli {

const char *MarketName(CliMarket market)
{
    return market == CliMarket::Paipai ? "paipai" : "taobao";
}

const char *WatchListFileName(CliMarket market)
{
    return market == CliMarket::Paipai ? kPaipaiWatchListFileName : kTaobaoWatchListFileName;
}

// Exact, case-sensitive match; any other text gives nullopt.
std::optional<CliMarket> MarketNamed(std::string_view name)
{
    if (name == "paipai")
        return CliMarket::Paipai;
    if (name == "taobao")
        return CliMarket::Taobao;
    return std::nullopt;
}

} // namespace tallyra::cli
