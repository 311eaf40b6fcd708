#pragma once

#include "history/history_schema.h"
#include "ranking/kept_page.h"
#include "ranking/outcome.h"
#include "store/result.h"
#include "text/text.h"
#include "text/time_text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace tallyra {

// The history file's name in the working folder, UTF-8.
inline constexpr char kHistoryFileName[] = "排名历史.db";

// The history file of the current working folder as a native path.
std::string HistoryFilePath();

// A watched row as the history names it: its marketplace, keyword and item address, in
// UTF-8. A list row's GBK cells become one only through OfListRow, and a row is compared
// with a list's cells only through Names, so GBK never meets a stored text unconverted.
class RankRow
{
public:
    static RankRow OfListRow(std::string market, const Text &keyword, const Text &itemAddress);
    static RankRow OfUtf8(std::string market, std::string keyword, std::string itemAddress);

    const std::string &Market() const { return m_market; }
    const std::string &Keyword() const { return m_keyword; }
    const std::string &ItemAddress() const { return m_itemAddress; }

    // The same row as the list cells (GBK) name.
    bool Names(const Text &keyword, const Text &itemAddress) const;

    bool operator==(const RankRow &other) const
    {
        return m_market == other.m_market && m_keyword == other.m_keyword
            && m_itemAddress == other.m_itemAddress;
    }

private:
    RankRow(std::string market, std::string keyword, std::string itemAddress);

    std::string m_market; // "paipai", "taobao"
    std::string m_keyword;
    std::string m_itemAddress;
    Text m_listKeyword; // the same, GBK, as list cells hold them
    Text m_listItemAddress;
};

// The page a check read, as the history keeps it: the body byte for byte as the marketplace
// sent it (GBK), the address in UTF-8.
struct StoredPage
{
    int page = 0;
    std::string address;
    PageKind kind = PageKind::Results;
    Bytes body;
};

// The page kind's word as the history stores it ("results", "blocked", ...), and back.
const char *PageKindWord(PageKind kind);
std::optional<PageKind> PageKindOfWord(const std::string &word);

// How many kept pages the history holds: each row's newest `perRow`, and no more than
// `totalBytes` compressed bytes over every row; the oldest go first.
struct PageLimits
{
    int perRow = 10;
    std::int64_t totalBytes = std::int64_t {200} * 1024 * 1024;
};

// One searched page of a check: its items' codes in their order (place = index + 1).
struct ResultPage
{
    int page = 0;
    std::vector<std::string> items;

    bool operator==(const ResultPage &) const = default;
};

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
    std::string cause; // why the check did not reach a result; empty when none is known
    // Written with the check when it has a body (KeepPages); never read back with it.
    std::optional<StoredPage> keptPage;
    // Read: whether the history holds a page for this check (KeptPageOf).
    bool pageKept = false;
    // The lists of the pages searched (see RowCheck::listedPages). Written with the check;
    // RankChecks leaves it empty and ResultList reads it.
    std::vector<ResultPage> resultPages;

    RankRow Row() const { return RankRow::OfUtf8(market, keyword, itemAddress); }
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

// An alert as the alert log keeps it. Texts are UTF-8.
struct LoggedAlert
{
    std::int64_t id = 0; // given by the database
    std::int64_t raisedMs = 0;
    std::string frontEnd; // "window", "cli"
    std::string kind; // AlertKindName
    std::string market; // a rank alert's: "paipai", "taobao"; empty for a link alert
    std::string shopAddress; // a link alert's shop, whose links were checked
    std::string subject; // the row's keyword, or the linked shop's name
    std::string address; // the item's address, or the linked shop's
    std::string previous; // rank text or mark before
    std::string now; // and now
    std::int64_t places = 0; // how far it fell
    std::string rival; // an overtaken alert's rival address
};

// Where one item stood at one check of a row, read from the check's list.
struct ItemPlace
{
    std::int64_t checkId = 0;
    std::int64_t startedMs = 0;
    RankOutcome outcome = RankOutcome::NotFound; // the row's own item's
    bool listed = false; // the check kept a list; when not, nothing is known
    int page = 0; // 0: not on the list
    int position = 0;
};

// A competitor's item followed on a row's chart.
struct Rival
{
    std::string address;
    std::string code; // its item code, as result lists hold it
    std::int64_t addedMs = 0;
};

struct RankFilter
{
    std::string market; // empty: both
    std::optional<std::string> keyword;
    std::optional<std::string> itemAddress;
    std::optional<std::int64_t> sinceMs; // inclusive
    std::optional<std::int64_t> untilMs; // exclusive
    bool newestFirst = false;

    // Every check of that row.
    static RankFilter OfRow(const RankRow &row)
    {
        return {row.Market(), row.Keyword(), row.ItemAddress(), {}, {}, false};
    }
};

struct LinkFilter
{
    std::string shopAddress; // empty: every shop
    std::optional<std::int64_t> sinceMs;
    std::optional<std::int64_t> untilMs;
};

// The history database. Not thread-safe: one thread uses one object; several objects
// (and processes) share a file through SQLite's write-ahead log and busy time-out. A
// failure's reason names the call that failed, as SQLite gave it.
class HistoryDb
{
public:
    // Opens the file, creating it when missing, and brings an older file up to
    // kHistorySchemaVersion. Fails, saying why and naming the path, when it cannot be
    // opened, is no database, or was written by a newer program (then it is not touched).
    static Expected<std::unique_ptr<HistoryDb>> Open(
        const std::string &path, int busyTimeoutMs = 5000);
    ~HistoryDb();
    HistoryDb(const HistoryDb &) = delete;
    HistoryDb &operator=(const HistoryDb &) = delete;

    // Each call is one transaction. `ids`, when given, receives each check's id in order.
    Result AddRankChecks(
        const std::vector<RankCheck> &checks, std::vector<std::int64_t> *ids = nullptr);
    Result AddLinkCheck(const LinkCheck &check);

    Result AddAlerts(const std::vector<LoggedAlert> &alerts);

    Expected<std::vector<RankCheck>> RankChecks(const RankFilter &filter);
    // The alert log, newest first, at most `limit` entries.
    Expected<std::vector<LoggedAlert>> Alerts(std::int64_t limit);
    Expected<std::vector<LinkCheck>> LinkChecks(const LinkFilter &filter);
    // The latest check of the row before `beforeMs` that an alert may compare with
    // (RankOutcomeTraits::previousForAlerts); nothing when there is none.
    Expected<std::optional<RankCheck>> PreviousRankCheck(const RankRow &row, std::int64_t beforeMs);
    // The latest check of the shop before `beforeMs`, its linked shops with their marks.
    Expected<std::optional<LinkCheck>> PreviousLinkCheck(
        const std::string &shopAddress, std::int64_t beforeMs);

    // Keeps the pages of checks already written (check id, page), compressed, in one
    // transaction of its own, then removes what is past the limits. A failure here leaves
    // the checks as they are.
    Result KeepPages(const std::vector<std::pair<std::int64_t, const StoredPage *>> &pages,
        const PageLimits &limits);
    // The page kept for a check; nothing when none is (or the check is unknown).
    Expected<std::optional<StoredPage>> KeptPageOf(std::int64_t checkId);
    // The compressed bytes of every kept page together, and how many pages there are.
    Expected<std::pair<std::int64_t, std::int64_t>> KeptPagesSize();

    // Removes rank and link checks that started before the time, with their pages, lists (and
    // alerts); how many.
    Expected<std::int64_t> Prune(std::int64_t beforeMs);

    // The check's result list by page; empty when it kept none.
    Expected<std::vector<ResultPage>> ResultList(std::int64_t checkId);
    // The latest check of the row before the one given that kept a list; nothing when none.
    Expected<std::optional<RankCheck>> PreviousListedCheck(
        const RankRow &row, std::int64_t beforeMs, std::int64_t beforeId);
    // Where the item with that code stood at every check of the row, oldest first; read
    // from the stored lists, never fetched.
    Expected<std::vector<ItemPlace>> PlacesOf(
        const RankRow &row, const std::string &itemCode, const RankFilter &period = {});

    // The rivals followed on the row, oldest first. Adding one again keeps the first.
    Expected<std::vector<Rival>> Rivals(const RankRow &row);
    Result AddRival(const RankRow &row, const Rival &rival);
    // Whether there was such a rival.
    Expected<bool> RemoveRival(const RankRow &row, const std::string &rivalAddress);

private:
    struct ItemIds;
    explicit HistoryDb(sqlite3 *db);
    Expected<std::int64_t> ItemRef(const std::string &code);

    sqlite3 *m_db;
    std::unique_ptr<ItemIds> m_items;
};

// A check's pages packed for the file: a format byte, then per page its number, its count
// and its items' references, each as a LEB128 number.
std::string PackResultPages(const std::vector<std::pair<int, std::vector<std::int64_t>>> &pages);
// The pages back; nothing for bytes that are not such a list (a damaged file).
std::optional<std::vector<std::pair<int, std::vector<std::int64_t>>>> UnpackResultPages(
    std::string_view packed);

// Where a row stands against its previous check (both must be results).
enum class RankTrend { None, Rose, Fell, Same };
RankTrend TrendBetween(const RankCheck &previous, const RankCheck &current);

// Times as text: "2026-12-13T01:02:03Z"; "YYYY-MM-DD" read as midnight UTC.
std::string IsoTime(std::int64_t ms);
std::optional<std::int64_t> ParseDate(const std::string &date);

} // namespace tallyra
