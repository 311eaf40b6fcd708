#include "history/history_schema.h"

#include "history/sqlite_calls.h"

#include <string>

namespace tallyra {

namespace {

// A new step goes at the end with the next number, and kHistorySchemaVersion follows it.
// Columns are added with a default (or NULL) that reads right for every check stored before.
constexpr HistorySchemaStep kSteps[] = {
    // The first history. Rows are found by market, keyword and item address, newest last:
    // one row's history is one index range however long the file grows.
    {1, R"(
CREATE TABLE rank_checks (
  id INTEGER PRIMARY KEY,
  market TEXT NOT NULL,
  keyword TEXT NOT NULL,
  item_address TEXT NOT NULL,
  item_code TEXT NOT NULL,
  sort TEXT NOT NULL,
  pages INTEGER NOT NULL,
  started_ms INTEGER NOT NULL,
  ended_ms INTEGER NOT NULL,
  outcome INTEGER NOT NULL,
  page INTEGER,
  position INTEGER,
  rank_text TEXT NOT NULL,
  front_end TEXT NOT NULL
);
CREATE INDEX rank_checks_row ON rank_checks (market, keyword, item_address, started_ms);
CREATE INDEX rank_checks_time ON rank_checks (started_ms);
CREATE TABLE link_checks (
  id INTEGER PRIMARY KEY,
  shop_address TEXT NOT NULL,
  checked_ms INTEGER NOT NULL,
  front_end TEXT NOT NULL
);
CREATE INDEX link_checks_shop ON link_checks (shop_address, checked_ms);
CREATE INDEX link_checks_time ON link_checks (checked_ms);
CREATE TABLE linked_shops (
  check_id INTEGER NOT NULL REFERENCES link_checks (id) ON DELETE CASCADE,
  address TEXT NOT NULL,
  name TEXT NOT NULL,
  mark TEXT NOT NULL
);
CREATE INDEX linked_shops_check ON linked_shops (check_id);
)"},
    // Why a check reached no result (a page refused, timed out, ...); NULL when not known,
    // as for every check made before.
    {2, "ALTER TABLE rank_checks ADD COLUMN cause TEXT;"},
    // Every alert raised, by either front end, so one missed as a notification is still seen.
    {3, R"(
CREATE TABLE alerts (
  id INTEGER PRIMARY KEY,
  raised_ms INTEGER NOT NULL,
  front_end TEXT NOT NULL,
  kind TEXT NOT NULL,
  market TEXT NOT NULL,
  shop_address TEXT NOT NULL,
  subject TEXT NOT NULL,
  address TEXT NOT NULL,
  previous TEXT NOT NULL,
  now TEXT NOT NULL,
  places INTEGER NOT NULL,
  rival TEXT NOT NULL DEFAULT ''
);
CREATE INDEX alerts_time ON alerts (raised_ms);
)"},
    // The page a check read, zlib-compressed, so that a person can see what the rank came
    // from. Pages go with their checks; a check without one has no row here. The size index
    // lets the total be summed without reading past each page's first bytes.
    {4, R"(
CREATE TABLE kept_pages (
  check_id INTEGER PRIMARY KEY REFERENCES rank_checks (id) ON DELETE CASCADE,
  page INTEGER NOT NULL,
  address TEXT NOT NULL,
  kind TEXT NOT NULL,
  size INTEGER NOT NULL,
  stored_size INTEGER NOT NULL,
  body BLOB NOT NULL
);
CREATE INDEX kept_pages_size ON kept_pages (stored_size);
)"},
    // Each check's result list: an item's code once in result_items (the check says which
    // marketplace listed it), and per check the pages searched packed as references to it
    // (see PackResultPages). Rivals followed per row. Checks stored before have no list.
    {5, R"(
CREATE TABLE result_items (
  id INTEGER PRIMARY KEY,
  code TEXT NOT NULL UNIQUE
);
CREATE TABLE result_lists (
  check_id INTEGER PRIMARY KEY REFERENCES rank_checks (id) ON DELETE CASCADE,
  pages BLOB NOT NULL
);
CREATE TABLE rivals (
  market TEXT NOT NULL,
  keyword TEXT NOT NULL,
  item_address TEXT NOT NULL,
  rival_address TEXT NOT NULL,
  rival_code TEXT NOT NULL,
  added_ms INTEGER NOT NULL,
  PRIMARY KEY (market, keyword, item_address, rival_address)
);
)"},
};

constexpr bool StepsAreNumberedInOrder()
{
    int version = 0;
    for (const HistorySchemaStep &step : kSteps) {
        if (step.version != ++version)
            return false;
    }
    return version == kHistorySchemaVersion;
}
static_assert(StepsAreNumberedInOrder(), "steps 1, 2, ... up to kHistorySchemaVersion");

} // namespace

std::span<const HistorySchemaStep> HistorySchemaSteps()
{
    return kSteps;
}

Expected<int> HistorySchemaVersion(sqlite3 *db)
{
    sql::Statement s(db, "PRAGMA user_version");
    const Expected<bool> row = s.Step();
    if (!row)
        return row.Status();
    if (!*row)
        return Expected<int>::Failure("no schema version");
    return static_cast<int>(s.Int(0));
}

Result ApplyHistorySchemaSteps(sqlite3 *db, std::span<const HistorySchemaStep> steps)
{
    for (const HistorySchemaStep &step : steps) {
        const Expected<int> before = HistorySchemaVersion(db);
        if (!before)
            return before.Status();
        if (*before >= step.version)
            continue;
        sql::Transaction t(db);
        if (!t.Begun())
            return t.Begun();
        // Now that this connection is the only writer: another may have taken the step.
        const Expected<int> now = HistorySchemaVersion(db);
        if (!now)
            return now.Status();
        if (*now >= step.version)
            continue;
        if (*now != step.version - 1)
            return Result::Failure("no step from history version " + std::to_string(*now) + " to "
                + std::to_string(step.version));
        if (Result done = sql::Exec(db, step.sql); !done)
            return Result::Failure(
                "history version " + std::to_string(step.version) + ": " + done.Why());
        const std::string setVersion = "PRAGMA user_version = " + std::to_string(step.version);
        if (Result set = sql::Exec(db, setVersion.c_str()); !set)
            return set;
        if (Result committed = t.Commit(); !committed)
            return committed;
    }
    return {};
}

} // namespace tallyra
