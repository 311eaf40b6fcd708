#pragma once

#include "history/history_db.h"

#include <string>
#include <vector>

namespace tallyra::cli {

// Aligned plain text for a terminal.
std::string RankChecksTable(const std::vector<RankCheck> &checks);
std::string LinkChecksTable(const std::vector<LinkCheck> &checks);

} // namespace tallyra::cli
