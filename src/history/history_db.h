#pragma once

#include "text/time_text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace tallyra {

// The history file's name in the working folder, UTF-8.
inline constexpr char kHistoryFileName[] = "排名历史.db";
// The schema this program writes; a file with a newer one is refused and left alone.
inline constexpr int kHistorySchemaVersion = 1;

// The history file of the current working folder as a native path.
std::string HistoryFilePath();

enum class RankOutcome { Found = 0, NotFound = 1, Failed = 2, ItemCodeNotTaken = 3 };
const char *RankOutcomeName(RankOutcome outcome); // "found", "not found", ...

// One ranking row checked. Every text is UTF-8; times are UTC milliseconds since 1970.
struct RankCheck
{
    std::int64_t id = 0; // given by the database
    std::string market; // "paipai", "taobao"
    std::string keyword;
    std::string itemAddress;
    std::string itemCode;
    std::string sort;
    int pages = 0; // page count searched
    std::int64_t startedMs = 0;
    std::int64_t endedMs = 0;
    RankOutcome outcome = RankOutcome::NotFound;
    int page = 0; // when found
    int position = 0; // on that page, from 1
    std::string rankText; // as the list shows it
    std::string frontEnd; // "window", "cli"
};

// Results per page where the marketplace pages are a fixed size; 0 when unknown.
int ResultsPerPage(const std::string &market);

struct LinkedShop
{
    std::string address;
    std::string name;
    std::string mark;
};

// One friend-link check of a shop.
struct LinkCheck
{
    std::int64_t id = 0;
    std::string shopAddress;
    std::int64_t checkedMs = 0;
    std::string frontEnd;
    std::vector<LinkedShop> linked;
};

struct RankFilter
{
    std::string market; // empty: both
    std::optional<std::string> keyword;
    std::optional<std::string> itemAddress;
    std::optional<std::int64_t> sinceMs; // inclusive
    std::optional<std::int64_t> untilMs; // exclusive
    bool newestFirst = false;
};

struct LinkFilter
{
    std::string shopAddress; // empty: every shop
    std::optional<std::int64_t> sinceMs;
    std::optional<std::int64_t> untilMs;
};

// The history database. Not thread-safe: one thread uses one object; several objects
// (and processes) share a file through SQLite's write-ahead log and busy time-out.
class HistoryDb
{
public:
    // Opens the file, creating it when missing. nullptr with *error set when it cannot be
    // opened, is no database, or was written by a newer program (then it is not touched).
    static std::unique_ptr<HistoryDb> Open(
        const std::string &path, std::string *error, int busyTimeoutMs = 5000);
    ~HistoryDb();
    HistoryDb(const HistoryDb &) = delete;
    HistoryDb &operator=(const HistoryDb &) = delete;

    // Each call is one transaction; false with *error on failure.
    bool AddRankChecks(const std::vector<RankCheck> &checks, std::string *error);
    bool AddLinkCheck(const LinkCheck &check, std::string *error);

    std::optional<std::vector<RankCheck>> RankChecks(const RankFilter &filter, std::string *error);
    std::optional<std::vector<LinkCheck>> LinkChecks(const LinkFilter &filter, std::string *error);
    // The latest check of a row before `beforeMs` that did not fail.
    std::optional<RankCheck> PreviousRankCheck(const std::string &market,
        const std::string &keyword, const std::string &itemAddress, std::int64_t beforeMs,
        std::string *error);
    // The latest check of the shop before `beforeMs`, its linked shops with their marks.
    std::optional<LinkCheck> PreviousLinkCheck(
        const std::string &shopAddress, std::int64_t beforeMs, std::string *error);

    // Removes rank and link checks that started before the time; how many, or nullopt.
    std::optional<std::int64_t> Prune(std::int64_t beforeMs, std::string *error);

private:
    explicit HistoryDb(sqlite3 *db);
    std::string Error() const;
    // Puts the database's last error into `error`; false, for `return Failed(error);`.
    bool Failed(std::string *error) const;

    sqlite3 *m_db;
};

// Where a row stands against its previous check that did not fail.
enum class RankTrend { None, Rose, Fell, Same };
RankTrend TrendBetween(const RankCheck &previous, const RankCheck &current);

// Times as text: "2026-12-13T01:02:03Z"; "YYYY-MM-DD" read as midnight UTC.
std::string IsoTime(std::int64_t ms);
std::optional<std::int64_t> ParseDate(const std::string &date);

} // namespace tallyra
