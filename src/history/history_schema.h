#pragma once

#include "store/result.h"

#include <span>

struct sqlite3;

namespace tallyra {

// The schema this program writes; a file with a newer one is refused and left alone.
inline constexpr int kHistorySchemaVersion = 5;

// One numbered change of the history's schema: the SQL that takes a file at version - 1 to
// `version`. Steps are never changed once released; a new change is a new step.
struct HistorySchemaStep
{
    int version;
    const char *sql;
};

// Every step from an empty file (version 0) to kHistorySchemaVersion, in order.
std::span<const HistorySchemaStep> HistorySchemaSteps();

// Applies the steps past the file's version in order, each with its new version number in
// one transaction of its own, re-reading the version inside it (another process may have
// taken the step meanwhile). A step that fails is rolled back and stops the rest: the file
// keeps the last version reached, whole.
Result ApplyHistorySchemaSteps(sqlite3 *db, std::span<const HistorySchemaStep> steps);

// The file's schema version (PRAGMA user_version); fails for a file that is no database.
Expected<int> HistorySchemaVersion(sqlite3 *db);

} // namespace tallyra
