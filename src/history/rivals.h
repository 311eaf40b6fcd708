#pragma once

#include "config/config.h"
#include "history/history_db.h"

#include <optional>
#include <string>

namespace tallyra {

// The code the marketplace's result lists name the item at that address (UTF-8) by, as the
// ranking run takes it; nothing when the address holds none for that marketplace.
std::optional<std::string> ItemCodeOf(
    const Config &config, const std::string &market, const std::string &address);

// Whether the address can be followed as a rival of the row: it must name an item of the
// row's marketplace other than the row's own.
enum class RivalCheck { Ok, NoItemCode, OwnItem };
RivalCheck CheckRival(const Config &config, const RankRow &row, const std::string &address,
    Rival *rival, std::int64_t addedMs);

} // namespace tallyra
