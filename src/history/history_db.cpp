#include "history/history_db.h"

#include "store/files.h"
#include "text/gbk.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>

namespace tallyra {

namespace {

// Rows are found by market, keyword and item address, newest last: one row's history is
// one index range however long the file grows.
constexpr const char *kSchema = R"(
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
PRAGMA user_version = 1;
)";

class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool Ok() const { return m_stmt != nullptr; }
    void Bind(int i, const std::string &text)
    {
        sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Bind(int i, std::int64_t value) { sqlite3_bind_int64(m_stmt, i, value); }
    void BindNull(int i) { sqlite3_bind_null(m_stmt, i); }
    int Step() { return sqlite3_step(m_stmt); }
    void Reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    std::string Text(int column) const
    {
        const auto *p = sqlite3_column_text(m_stmt, column);
        return p ? std::string(reinterpret_cast<const char *>(p),
                   static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
                 : std::string();
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

bool Exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(sqlite3 *db)
        : m_db(db)
        , m_begun(Exec(db, "BEGIN IMMEDIATE"))
    { }
    ~Transaction()
    {
        if (m_begun && !m_done)
            Exec(m_db, "ROLLBACK");
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    bool Begun() const { return m_begun; }
    bool Commit()
    {
        m_done = Exec(m_db, "COMMIT");
        return m_done;
    }

private:
    sqlite3 *m_db;
    bool m_begun;
    bool m_done = false;
};

constexpr const char *kRankColumns
    = "id, market, keyword, item_address, item_code, sort, pages, started_ms, ended_ms, "
      "outcome, page, position, rank_text, front_end";

RankCheck ReadRankCheck(const Statement &s)
{
    RankCheck c;
    c.id = s.Int(0);
    c.market = s.Text(1);
    c.keyword = s.Text(2);
    c.itemAddress = s.Text(3);
    c.itemCode = s.Text(4);
    c.sort = s.Text(5);
    c.pages = static_cast<int>(s.Int(6));
    c.startedMs = s.Int(7);
    c.endedMs = s.Int(8);
    const std::int64_t outcome = s.Int(9);
    c.outcome
        = outcome >= 0 && outcome <= 3 ? static_cast<RankOutcome>(outcome) : RankOutcome::Failed;
    c.page = static_cast<int>(s.Int(10));
    c.position = static_cast<int>(s.Int(11));
    c.rankText = s.Text(12);
    c.frontEnd = s.Text(13);
    return c;
}

} // namespace

std::string HistoryFilePath()
{
    return NativePath(CurrentDirectory() + "/" + Utf8ToGbk(kHistoryFileName));
}

const char *RankOutcomeName(RankOutcome outcome)
{
    switch (outcome) {
    case RankOutcome::Found:
        return "found";
    case RankOutcome::NotFound:
        return "not found";
    case RankOutcome::Failed:
        return "failed";
    case RankOutcome::ItemCodeNotTaken:
        return "item code not taken";
    }
    return "failed";
}

int ResultsPerPage(const std::string &market)
{
    return market == "taobao" ? 40 : 0;
}

HistoryDb::HistoryDb(sqlite3 *db)
    : m_db(db)
{ }

HistoryDb::~HistoryDb()
{
    sqlite3_close_v2(m_db);
}

std::string HistoryDb::Error() const
{
    return sqlite3_errmsg(m_db);
}

bool HistoryDb::Failed(std::string *error) const
{
    *error = Error();
    return false;
}

std::unique_ptr<HistoryDb> HistoryDb::Open(
    const std::string &path, std::string *error, int busyTimeoutMs)
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<HistoryDb> db(raw ? new HistoryDb(raw) : nullptr);
    if (rc != SQLITE_OK) {
        *error = path + ": " + (raw ? db->Error() : std::string("out of memory"));
        return nullptr;
    }
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    sqlite3_extended_result_codes(raw, 1);

    // The version is read before anything is written, so a newer file stays as it is.
    int version = -1;
    {
        Statement s(raw, "PRAGMA user_version");
        if (s.Ok() && s.Step() == SQLITE_ROW)
            version = static_cast<int>(s.Int(0));
    }
    if (version < 0) {
        *error = path + ": " + db->Error();
        return nullptr;
    }
    if (version > kHistorySchemaVersion) {
        *error = path + ": written by a newer Tallyra (history version " + std::to_string(version)
            + ", this one knows up to " + std::to_string(kHistorySchemaVersion)
            + "); left unchanged";
        return nullptr;
    }
    // A read-only file keeps its journal mode; writes then fail one by one.
    Exec(raw, "PRAGMA journal_mode=WAL");
    Exec(raw, "PRAGMA synchronous=NORMAL");
    Exec(raw, "PRAGMA foreign_keys=ON");
    if (version == 0) {
        Transaction t(raw);
        // Another process may have created it meanwhile.
        Statement again(raw, "PRAGMA user_version");
        const bool empty = again.Ok() && again.Step() == SQLITE_ROW && again.Int(0) == 0;
        if (!t.Begun() || (empty && !Exec(raw, kSchema)) || !t.Commit()) {
            *error = path + ": " + db->Error();
            return nullptr;
        }
    }
    return db;
}

bool HistoryDb::AddRankChecks(const std::vector<RankCheck> &checks, std::string *error)
{
    Transaction t(m_db);
    Statement s(m_db,
        "INSERT INTO rank_checks (market, keyword, item_address, item_code, sort, pages, "
        "started_ms, ended_ms, outcome, page, position, rank_text, front_end) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    if (!t.Begun() || !s.Ok())
        return Failed(error);
    for (const RankCheck &c : checks) {
        s.Bind(1, c.market);
        s.Bind(2, c.keyword);
        s.Bind(3, c.itemAddress);
        s.Bind(4, c.itemCode);
        s.Bind(5, c.sort);
        s.Bind(6, std::int64_t {c.pages});
        s.Bind(7, c.startedMs);
        s.Bind(8, c.endedMs);
        s.Bind(9, std::int64_t {static_cast<int>(c.outcome)});
        if (c.outcome == RankOutcome::Found) {
            s.Bind(10, std::int64_t {c.page});
            s.Bind(11, std::int64_t {c.position});
        } else {
            s.BindNull(10);
            s.BindNull(11);
        }
        s.Bind(12, c.rankText);
        s.Bind(13, c.frontEnd);
        if (s.Step() != SQLITE_DONE)
            return Failed(error);
        s.Reset();
    }
    if (!t.Commit())
        return Failed(error);
    return true;
}

bool HistoryDb::AddLinkCheck(const LinkCheck &check, std::string *error)
{
    Transaction t(m_db);
    Statement head(
        m_db, "INSERT INTO link_checks (shop_address, checked_ms, front_end) VALUES (?1, ?2, ?3)");
    Statement shop(
        m_db, "INSERT INTO linked_shops (check_id, address, name, mark) VALUES (?1, ?2, ?3, ?4)");
    if (!t.Begun() || !head.Ok() || !shop.Ok())
        return Failed(error);
    head.Bind(1, check.shopAddress);
    head.Bind(2, check.checkedMs);
    head.Bind(3, check.frontEnd);
    if (head.Step() != SQLITE_DONE)
        return Failed(error);
    const std::int64_t id = sqlite3_last_insert_rowid(m_db);
    for (const LinkedShop &l : check.linked) {
        shop.Bind(1, id);
        shop.Bind(2, l.address);
        shop.Bind(3, l.name);
        shop.Bind(4, l.mark);
        if (shop.Step() != SQLITE_DONE)
            return Failed(error);
        shop.Reset();
    }
    if (!t.Commit())
        return Failed(error);
    return true;
}

std::optional<std::vector<RankCheck>> HistoryDb::RankChecks(
    const RankFilter &filter, std::string *error)
{
    // Only the conditions asked for go into the text (fixed pieces, the values bound), so
    // that a row's history is one range of the row index.
    std::string sql = std::string("SELECT ") + kRankColumns
        + " FROM rank_checks WHERE started_ms >= ?4 AND started_ms < ?5";
    if (!filter.market.empty())
        sql += " AND market = ?1";
    if (filter.keyword)
        sql += " AND keyword = ?2";
    if (filter.itemAddress)
        sql += " AND item_address = ?3";
    sql += filter.newestFirst ? " ORDER BY started_ms DESC, id DESC" : " ORDER BY started_ms, id";
    Statement s(m_db, sql.c_str());
    if (!s.Ok()) {
        *error = Error();
        return std::nullopt;
    }
    if (!filter.market.empty())
        s.Bind(1, filter.market);
    if (filter.keyword)
        s.Bind(2, *filter.keyword);
    if (filter.itemAddress)
        s.Bind(3, *filter.itemAddress);
    s.Bind(4, filter.sinceMs.value_or(INT64_MIN));
    s.Bind(5, filter.untilMs.value_or(INT64_MAX));
    std::vector<RankCheck> out;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        out.push_back(ReadRankCheck(s));
    if (rc != SQLITE_DONE) {
        *error = Error();
        return std::nullopt;
    }
    return out;
}

std::optional<RankCheck> HistoryDb::PreviousRankCheck(const std::string &market,
    const std::string &keyword, const std::string &itemAddress, std::int64_t beforeMs,
    std::string *error)
{
    const std::string sql = std::string("SELECT ") + kRankColumns
        + " FROM rank_checks WHERE market = ?1 AND keyword = ?2 AND item_address = ?3"
          " AND started_ms < ?4 AND outcome <> 2 ORDER BY started_ms DESC, id DESC LIMIT 1";
    Statement s(m_db, sql.c_str());
    if (!s.Ok()) {
        *error = Error();
        return std::nullopt;
    }
    s.Bind(1, market);
    s.Bind(2, keyword);
    s.Bind(3, itemAddress);
    s.Bind(4, beforeMs);
    const int rc = s.Step();
    if (rc == SQLITE_ROW)
        return ReadRankCheck(s);
    if (rc != SQLITE_DONE)
        *error = Error();
    return std::nullopt;
}

std::optional<LinkCheck> HistoryDb::PreviousLinkCheck(
    const std::string &shopAddress, std::int64_t beforeMs, std::string *error)
{
    Statement latest(m_db,
        "SELECT checked_ms FROM link_checks WHERE shop_address = ?1 AND checked_ms < ?2"
        " ORDER BY checked_ms DESC, id DESC LIMIT 1");
    if (!latest.Ok()) {
        *error = Error();
        return std::nullopt;
    }
    latest.Bind(1, shopAddress);
    latest.Bind(2, beforeMs);
    const int rc = latest.Step();
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE)
            *error = Error();
        return std::nullopt;
    }
    const std::int64_t at = latest.Int(0);
    std::optional<std::vector<LinkCheck>> checks
        = LinkChecks(LinkFilter {shopAddress, at, at + 1}, error);
    if (!checks || checks->empty())
        return std::nullopt;
    return std::move(checks->back());
}

std::optional<std::vector<LinkCheck>> HistoryDb::LinkChecks(
    const LinkFilter &filter, std::string *error)
{
    std::string sql
        = "SELECT c.id, c.shop_address, c.checked_ms, c.front_end, l.address, l.name, l.mark "
          "FROM link_checks c LEFT JOIN linked_shops l ON l.check_id = c.id "
          "WHERE c.checked_ms >= ?2 AND c.checked_ms < ?3";
    if (!filter.shopAddress.empty())
        sql += " AND c.shop_address = ?1";
    sql += " ORDER BY c.checked_ms, c.id, l.rowid";
    Statement s(m_db, sql.c_str());
    if (!s.Ok()) {
        *error = Error();
        return std::nullopt;
    }
    if (!filter.shopAddress.empty())
        s.Bind(1, filter.shopAddress);
    s.Bind(2, filter.sinceMs.value_or(INT64_MIN));
    s.Bind(3, filter.untilMs.value_or(INT64_MAX));
    std::vector<LinkCheck> out;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        const std::int64_t id = s.Int(0);
        if (out.empty() || out.back().id != id) {
            LinkCheck c;
            c.id = id;
            c.shopAddress = s.Text(1);
            c.checkedMs = s.Int(2);
            c.frontEnd = s.Text(3);
            out.push_back(std::move(c));
        }
        if (!s.Text(4).empty() || !s.Text(5).empty() || !s.Text(6).empty())
            out.back().linked.push_back({s.Text(4), s.Text(5), s.Text(6)});
    }
    if (rc != SQLITE_DONE) {
        *error = Error();
        return std::nullopt;
    }
    return out;
}

std::optional<std::int64_t> HistoryDb::Prune(std::int64_t beforeMs, std::string *error)
{
    Transaction t(m_db);
    Statement ranks(m_db, "DELETE FROM rank_checks WHERE started_ms < ?1");
    Statement links(m_db, "DELETE FROM link_checks WHERE checked_ms < ?1");
    if (!t.Begun() || !ranks.Ok() || !links.Ok()) {
        *error = Error();
        return std::nullopt;
    }
    ranks.Bind(1, beforeMs);
    if (ranks.Step() != SQLITE_DONE) {
        *error = Error();
        return std::nullopt;
    }
    std::int64_t removed = sqlite3_changes64(m_db);
    links.Bind(1, beforeMs);
    if (links.Step() != SQLITE_DONE) {
        *error = Error();
        return std::nullopt;
    }
    removed += sqlite3_changes64(m_db);
    if (!t.Commit()) {
        *error = Error();
        return std::nullopt;
    }
    return removed;
}

namespace {

// Found beats not found; among found checks the earlier page, then place, is better.
std::optional<std::pair<int, int>> Standing(const RankCheck &c)
{
    if (c.outcome == RankOutcome::Found)
        return std::pair {c.page, c.position};
    return std::nullopt;
}

} // namespace

RankTrend TrendBetween(const RankCheck &previous, const RankCheck &current)
{
    if (previous.outcome == RankOutcome::Failed || current.outcome == RankOutcome::Failed
        || previous.outcome == RankOutcome::ItemCodeNotTaken
        || current.outcome == RankOutcome::ItemCodeNotTaken)
        return RankTrend::None;
    const auto before = Standing(previous);
    const auto now = Standing(current);
    if (!before && !now)
        return RankTrend::Same;
    if (!before)
        return RankTrend::Rose;
    if (!now)
        return RankTrend::Fell;
    if (*now == *before)
        return RankTrend::Same;
    return *now < *before ? RankTrend::Rose : RankTrend::Fell;
}

std::string IsoTime(std::int64_t ms)
{
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm tm {};
    gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

std::optional<std::int64_t> ParseDate(const std::string &date)
{
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (date.size() != 10 || std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
        return std::nullopt;
    if (date[4] != '-' || date[7] != '-' || m < 1 || m > 12 || d < 1 || d > 31)
        return std::nullopt;
    const std::chrono::year_month_day ymd {std::chrono::year {y},
        std::chrono::month {static_cast<unsigned>(m)}, std::chrono::day {static_cast<unsigned>(d)}};
    if (!ymd.ok())
        return std::nullopt;
    const auto days = std::chrono::sys_days(ymd).time_since_epoch().count();
    return static_cast<std::int64_t>(days) * 86400 * 1000;
}

} // namespace tallyra
