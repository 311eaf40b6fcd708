#pragma once

#include "history/history_db.h"

#include <string>

namespace tallyra {

// What the report takes from a check's outcome. The one place in the report that knows the
// outcomes: a new outcome, or a table of them, changes only ReadCheck.
struct CheckReading
{
    bool isResult = false; // found, or a true "not in the searched pages"
    bool found = false;
    std::string name; // a check without a result: what it was, in Chinese
};

CheckReading ReadCheck(const RankCheck &check);

} // namespace tallyra
