#pragma once

#include <optional>
#include <string_view>

namespace tallyra::cli {

enum class CliMarket { Paipai, Taobao };

// The marketplace names of the command line and the watch-list files they stand for.
const char *MarketName(CliMarket market); // "paipai", "taobao"
const char *WatchListFileName(CliMarket market); // UTF-8, see store/settings_names.h
std::optional<CliMarket> MarketNamed(std::string_view name);

} // namespace tallyra::cli
