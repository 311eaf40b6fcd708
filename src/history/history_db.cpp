/*
 * Keeps the history in one SQLite file: rank checks of watched rows, the result lists seen on each
 * check, zlib-compressed copies of fetched pages, link checks of shops, logged alerts and followed
 * rivals. HistoryDb::Open must come first: it refuses a newer schema and steps an older one up
 * before returning. The writing methods each run inside one Transaction, so a failure part way
 * leaves none of their rows. Result lists are packed as numbers referring to rows of result_items,
 * and the ItemIds cache maps codes and references both ways for this connection; it is emptied
 * when a transaction that added references does not commit.
 */
#include "history/history_db.h"

#include "history/sqlite_calls.h"
#include "store/files.h"
#include "text/gbk.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <unordered_map>
#include <zlib.h>

namespace tallyra {

namespace {

using sql::Statement;
using sql::Transaction;

// The order here is the index order ReadRankCheck reads by, so the two must change together. The
// last column is 1 when the check has a kept page.
constexpr const char *kRankColumns
    = "id, market, keyword, item_address, item_code, sort, pages, started_ms, ended_ms, "
      "outcome, page, position, rank_text, front_end, cause, "
      "EXISTS (SELECT 1 FROM kept_pages k WHERE k.check_id = rank_checks.id)";

// Reads columns by position as laid out in kRankColumns. Page and position are stored as NULL for
// checks that were not found.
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
    // A number no outcome has (a damaged or hand-made file) says nothing about the rank.
    c.outcome = RankOutcomeOfStored(s.Int(9)).value_or(RankOutcome::Failed);
    c.page = static_cast<int>(s.Int(10));
    c.position = static_cast<int>(s.Int(11));
    c.rankText = s.Text(12);
    c.frontEnd = s.Text(13);
    c.cause = s.Text(14);
    c.pageKept = s.Int(15) != 0;
    return c;
}

// A watched row as parameters 1 to 3: marketplace, keyword, item address.
void BindRow(Statement &s, const RankRow &row)
{
    s.Bind(1, row.Market());
    s.Bind(2, row.Keyword());
    s.Bind(3, row.ItemAddress());
}

// The check a statement of one row finds, or none.
Expected<std::optional<RankCheck>> FoundRankCheck(Statement &s)
{
    // Only the first row is read, so the statement's ORDER BY and LIMIT decide which check this
    // is.
    const Expected<bool> found = s.Step();
    if (!found)
        return found.Status();
    if (!*found)
        return std::optional<RankCheck>();
    return std::optional<RankCheck>(ReadRankCheck(s));
}

// These words are what kept_pages.kind holds, and PageKindWord and PageKindOfWord both walk this
// one table. Changing a word would make pages already kept read back as Failed.
constexpr std::pair<PageKind, const char *> kPageKindWords[] = {
    {PageKind::Results, "results"},
    {PageKind::NoResults, "no-results"},
    {PageKind::PastTheEnd, "past-the-end"},
    {PageKind::Unrecognised, "unrecognised"},
    {PageKind::Blocked, "blocked"},
    {PageKind::Failed, "failed"},
};

Expected<std::string> Compressed(const Bytes &body)
{
    // compressBound is zlib's worst case for this input, so compress2 cannot run out of room. It
    // writes the real length back into size, which then trims the buffer.
    uLongf size = compressBound(static_cast<uLong>(body.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
            reinterpret_cast<const Bytef *>(body.data()), static_cast<uLong>(body.size()),
            Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return Expected<std::string>::Failure("a kept page could not be compressed");
    out.resize(size);
    return out;
}

// The body as it was; a damaged one is a failure, never a page cut short.
Expected<Bytes> Uncompressed(const std::string &stored, std::int64_t size)
{
    // The size comes from the file, so it is capped at 2^31 bytes before anything is allocated; -1
    // or 3 GiB fails here instead.
    if (size < 0 || static_cast<std::uint64_t>(size) > std::uint64_t {1} << 31)
        return Expected<Bytes>::Failure("kept page damaged: size " + std::to_string(size));
    Bytes out(static_cast<size_t>(size), '\0');
    // uncompress takes the room available in length and returns the bytes it produced, which must
    // equal the stored size exactly.
    uLongf length = static_cast<uLongf>(size);
    const int rc = uncompress(reinterpret_cast<Bytef *>(out.data()), &length,
        reinterpret_cast<const Bytef *>(stored.data()), static_cast<uLong>(stored.size()));
    // A zero-byte page is never kept, so Z_BUF_ERROR here is damage too.
    if (rc != Z_OK || length != static_cast<uLongf>(size))
        return Expected<Bytes>::Failure("kept page damaged (zlib " + std::to_string(rc) + ")");
    return out;
}

// "0, 1, 3": the stored numbers of the outcomes that have the trait, for an IN (...) list.
// Numbers from the table, never from outside.
std::string StoredOutcomesWhere(bool RankOutcomeTraits::*trait)
{
    std::string list;
    for (const RankOutcomeTraits &t : kRankOutcomes) {
        if (t.*trait)
            list += (list.empty() ? "" : ", ") + std::to_string(t.stored);
    }
    // With no matching outcome, "IN (NULL)" keeps the SQL valid and matches no row.
    return list.empty() ? "NULL" : list;
}

// The path before a failure's reason.
Result OnPath(const std::string &path, const Result &failure)
{
    return Result::Failure(path + ": " + failure.Why());
}

// The first byte of every packed result list. UnpackResultPages and PlacesOf reject any blob that
// starts otherwise.
constexpr char kPackFormat = 1;

// Base-128, low bits first: 7 bits per byte, with the high bit set on every byte but the last. 300
// is written as 0xAC 0x02.
void PutNumber(std::string &out, std::uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// Consumes bytes from the front of in even when it fails, and leaves *value unchanged then. It
// fails on input that ends before a byte without the high bit, or on more than ten bytes for one
// number.
bool TakeNumber(std::string_view &in, std::uint64_t *value)
{
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (in.empty())
            return false;
        const auto byte = static_cast<unsigned char>(in.front());
        in.remove_prefix(1);
        v |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

} // namespace

// Layout: the format byte, then for each page its number, its count of references and the
// references. Page 1 holding {5, 7} packs as 01 01 02 05 07.
std::string PackResultPages(const std::vector<std::pair<int, std::vector<std::int64_t>>> &pages)
{
    std::string out(1, kPackFormat);
    for (const auto &[page, refs] : pages) {
        PutNumber(out, static_cast<std::uint64_t>(page));
        PutNumber(out, refs.size());
        for (const std::int64_t ref : refs)
            PutNumber(out, static_cast<std::uint64_t>(ref));
    }
    return out;
}

// Returns nullopt for any malformed part. A blob holding only the format byte unpacks to an empty
// list.
std::optional<std::vector<std::pair<int, std::vector<std::int64_t>>>> UnpackResultPages(
    std::string_view packed)
{
    if (packed.empty() || packed.front() != kPackFormat)
        return std::nullopt;
    packed.remove_prefix(1);
    std::vector<std::pair<int, std::vector<std::int64_t>>> pages;
    while (!packed.empty()) {
        std::uint64_t page = 0;
        std::uint64_t count = 0;
        // A count larger than the bytes left cannot be right: never reserve for it.
        if (!TakeNumber(packed, &page) || !TakeNumber(packed, &count) || page > INT32_MAX
            || count > packed.size())
            return std::nullopt;
        auto &[number, refs]
            = pages.emplace_back(static_cast<int>(page), std::vector<std::int64_t>());
        refs.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t ref = 0;
            // Numbers above INT64_MAX are refused so that the cast back to a signed reference is
            // exact.
            if (!TakeNumber(packed, &ref) || ref > INT64_MAX)
                return std::nullopt;
            refs.push_back(static_cast<std::int64_t>(ref));
        }
    }
    return pages;
}

// Item codes by their reference and back, as this connection has read or written them. A
// reference never changes once committed (result_items rows are never removed), so the
// cache stays true beside other writers; what a failed transaction added is forgotten.
struct HistoryDb::ItemIds
{
    // Filled by ItemRef when it writes and by ResultList when it reads.
    std::unordered_map<std::string, std::int64_t> byCode;
    std::unordered_map<std::int64_t, std::string> codeById;

    // Clears every entry, not only those of the failed transaction; the cache refills from
    // result_items as needed.
    void Forget()
    {
        byCode.clear();
        codeById.clear();
    }
};

namespace {

// Forgets the references cached during a transaction that did not commit.
class ItemIdsGuard
{
public:
    // Calls forget from the destructor unless Keep was called. AddRankChecks calls Keep only after
    // Commit succeeds, so every early return drops the cache. It cannot be copied, so forget runs
    // at most once.
    explicit ItemIdsGuard(std::function<void()> forget)
        : m_forget(std::move(forget))
    { }
    ~ItemIdsGuard()
    {
        if (!m_kept)
            m_forget();
    }
    ItemIdsGuard(const ItemIdsGuard &) = delete;
    ItemIdsGuard &operator=(const ItemIdsGuard &) = delete;
    void Keep() { m_kept = true; }

private:
    std::function<void()> m_forget;
    bool m_kept = false;
};

} // namespace

std::string HistoryFilePath()
{
    // The name is converted to GBK before it joins the current directory and goes to NativePath.
    return NativePath(CurrentDirectory() + "/" + Utf8ToGbk(kHistoryFileName));
}

RankRow::RankRow(std::string market, std::string keyword, std::string itemAddress)
    : m_market(std::move(market))
    , m_keyword(std::move(keyword))
    , m_itemAddress(std::move(itemAddress))
{ }

// List cells are GBK. The database gets the UTF-8 forms, and the original bytes are kept for
// Names.
RankRow RankRow::OfListRow(std::string market, const Text &keyword, const Text &itemAddress)
{
    RankRow row(std::move(market), GbkToUtf8(keyword), GbkToUtf8(itemAddress));
    row.m_listKeyword = keyword;
    row.m_listItemAddress = itemAddress;
    return row;
}

// The reverse of OfListRow: the GBK forms are derived so that Names can still match list cells.
RankRow RankRow::OfUtf8(std::string market, std::string keyword, std::string itemAddress)
{
    RankRow row(std::move(market), std::move(keyword), std::move(itemAddress));
    row.m_listKeyword = Utf8ToGbk(row.m_keyword);
    row.m_listItemAddress = Utf8ToGbk(row.m_itemAddress);
    return row;
}

bool RankRow::Names(const Text &keyword, const Text &itemAddress) const
{
    // Compares the raw GBK bytes, so matching a list row never depends on a conversion round trip.
    return keyword == m_listKeyword && itemAddress == m_listItemAddress;
}

int ResultsPerPage(const std::string &market)
{
    // 0 means unknown; OverallPlace then uses kAssumedResultsPerPage.
    return market == "taobao" ? 40 : 0;
}

HistoryDb::HistoryDb(sqlite3 *db)
    : m_db(db)
    , m_items(std::make_unique<ItemIds>())
{ }

HistoryDb::~HistoryDb()
{
    // The object owns the handle from the constructor on; sqlite3_close_v2 defers the close while
    // statements remain unfinalised.
    sqlite3_close_v2(m_db);
}

Expected<std::unique_ptr<HistoryDb>> HistoryDb::Open(const std::string &path, int busyTimeoutMs)
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // sqlite3_open_v2 can hand back a handle even when it fails. Wrapping the handle at once
    // closes it on every return below.
    std::unique_ptr<HistoryDb> db(raw ? new HistoryDb(raw) : nullptr);
    if (rc != SQLITE_OK)
        return Result::Failure(path + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory"));
    // Other writers are waited for up to busyTimeoutMs before a statement fails as busy.
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    sqlite3_extended_result_codes(raw, 1);

    // The version is read before anything is written, so a newer or damaged file stays as
    // it is.
    const Expected<int> version = HistorySchemaVersion(raw);
    if (!version)
        return OnPath(path, version.Status());
    if (*version > kHistorySchemaVersion)
        return Result::Failure(path + ": written by a newer Tallyra (history version "
            + std::to_string(*version) + ", this one knows up to "
            + std::to_string(kHistorySchemaVersion) + "); left unchanged");
    // A read-only file keeps its journal mode; writes then fail one by one.
    (void)sql::Exec(raw, "PRAGMA journal_mode=WAL");
    (void)sql::Exec(raw, "PRAGMA synchronous=NORMAL");
    (void)sql::Exec(raw, "PRAGMA foreign_keys=ON");
    // Schema steps run only on an older file and only after the version check above.
    if (*version < kHistorySchemaVersion) {
        if (Result stepped = ApplyHistorySchemaSteps(raw, HistorySchemaSteps()); !stepped)
            return OnPath(path, stepped);
    }
    return db;
}

const char *PageKindWord(PageKind kind)
{
    for (const auto &[k, word] : kPageKindWords) {
        if (k == kind)
            return word;
    }
    // Reached only for a kind missing from kPageKindWords.
    return "failed";
}

std::optional<PageKind> PageKindOfWord(const std::string &word)
{
    for (const auto &[k, w] : kPageKindWords) {
        if (word == w)
            return k;
    }
    return std::nullopt;
}

// All checks go in one transaction. ids receives each rowid in input order as rows are inserted,
// so after a failure it may already hold ids of rows that were not committed.
Result HistoryDb::AddRankChecks(
    const std::vector<RankCheck> &checks, std::vector<std::int64_t> *ids)
{
    Transaction t(m_db);
    if (!t.Begun())
        return t.Begun();
    Statement s(m_db,
        "INSERT INTO rank_checks (market, keyword, item_address, item_code, sort, pages, "
        "started_ms, ended_ms, outcome, page, position, rank_text, front_end, cause) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    if (!s.Prepared())
        return s.Prepared();
    Statement list(m_db, "INSERT INTO result_lists (check_id, pages) VALUES (?1, ?2)");
    if (!list.Prepared())
        return list.Prepared();
    ItemIdsGuard guard([this] { m_items->Forget(); });
    for (const RankCheck &c : checks) {
        s.Bind(1, c.market);
        s.Bind(2, c.keyword);
        s.Bind(3, c.itemAddress);
        s.Bind(4, c.itemCode);
        s.Bind(5, c.sort);
        s.Bind(6, std::int64_t {c.pages});
        s.Bind(7, c.startedMs);
        s.Bind(8, c.endedMs);
        s.Bind(9, std::int64_t {TraitsOf(c.outcome).stored});
        // Page and position are kept only for a found check; the others store NULL, which reads
        // back as no place.
        if (c.outcome == RankOutcome::Found) {
            s.Bind(10, std::int64_t {c.page});
            s.Bind(11, std::int64_t {c.position});
        } else {
            s.BindNull(10);
            s.BindNull(11);
        }
        s.Bind(12, c.rankText);
        s.Bind(13, c.frontEnd);
        s.BindOrNull(14, c.cause);
        if (Result inserted = s.Run(); !inserted)
            return inserted;
        if (ids)
            ids->push_back(sqlite3_last_insert_rowid(m_db));
        // Reset lets the prepared insert be reused for the next check with new bindings.
        s.Reset();
        if (c.resultPages.empty())
            continue;
        // The id is read here, before the ItemRef calls below, because those may insert into
        // result_items and change the last inserted rowid.
        const std::int64_t checkId = sqlite3_last_insert_rowid(m_db);
        std::vector<std::pair<int, std::vector<std::int64_t>>> pages;
        pages.reserve(c.resultPages.size());
        for (const ResultPage &page : c.resultPages) {
            auto &[number, refs] = pages.emplace_back(page.page, std::vector<std::int64_t>());
            refs.reserve(page.items.size());
            for (const std::string &code : page.items) {
                // ItemRef writes inside this transaction; if the transaction fails, the guard
                // drops whatever it cached.
                const Expected<std::int64_t> ref = ItemRef(code);
                if (!ref)
                    return ref.Status();
                refs.push_back(*ref);
            }
        }
        list.Bind(1, checkId);
        // One packed blob per check, holding all of its pages.
        list.BindBlob(2, PackResultPages(pages));
        if (Result inserted = list.Run(); !inserted)
            return inserted;
        list.Reset();
    }
    if (Result committed = t.Commit(); !committed)
        return committed;
    guard.Keep();
    return {};
}

// The reference of an item code, adding the code on first sight; inside a transaction.
Expected<std::int64_t> HistoryDb::ItemRef(const std::string &code)
{
    // A cached code needs no statement at all.
    if (const auto it = m_items->byCode.find(code); it != m_items->byCode.end())
        return it->second;
    // ON CONFLICT DO NOTHING makes a second sight of a code a no-op. One changed row below means a
    // new reference; otherwise the existing one is looked up.
    Statement add(m_db, "INSERT INTO result_items (code) VALUES (?1) ON CONFLICT DO NOTHING");
    add.Bind(1, code);
    if (Result added = add.Run(); !added)
        return added;
    std::int64_t id = 0;
    if (sqlite3_changes(m_db) == 1) {
        id = sqlite3_last_insert_rowid(m_db);
    } else {
        Statement find(m_db, "SELECT id FROM result_items WHERE code = ?1");
        find.Bind(1, code);
        const Expected<bool> found = find.Step();
        if (!found)
            return found.Status();
        if (!*found)
            return Result::Failure("result_items: " + code + " neither added nor found");
        id = find.Int(0);
    }
    // Both directions are cached so that ResultList can later resolve this reference without a
    // query.
    m_items->byCode.emplace(code, id);
    m_items->codeById.emplace(id, code);
    return id;
}

// Each pair is a check id and a page; the pointers must stay valid for the call. Nothing happens
// for an empty list, not even trimming.
Result HistoryDb::KeepPages(
    const std::vector<std::pair<std::int64_t, const StoredPage *>> &pages, const PageLimits &limits)
{
    if (pages.empty())
        return {};
    // Compressed before the transaction, which then holds the file only for the writes.
    std::vector<std::string> stored;
    stored.reserve(pages.size());
    for (const auto &[id, page] : pages) {
        Expected<std::string> packed = Compressed(page->body);
        if (!packed)
            return packed.Status();
        stored.push_back(std::move(*packed));
    }
    Transaction t(m_db);
    if (!t.Begun())
        return t.Begun();
    // INSERT OR REPLACE overwrites a row that conflicts on a unique key instead of failing the
    // batch.
    Statement insert(m_db,
        "INSERT OR REPLACE INTO kept_pages (check_id, page, address, kind, size, stored_size, "
        "body) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!insert.Prepared())
        return insert.Prepared();
    // Past the row's newest `perRow` pages, from the check's row.
    Statement perRow(m_db,
        "DELETE FROM kept_pages WHERE check_id IN ("
        " SELECT c.id FROM rank_checks r"
        " JOIN rank_checks c ON c.market = r.market AND c.keyword = r.keyword"
        "  AND c.item_address = r.item_address"
        " JOIN kept_pages k ON k.check_id = c.id"
        " WHERE r.id = ?1 ORDER BY c.started_ms DESC, c.id DESC LIMIT -1 OFFSET ?2)");
    if (!perRow.Prepared())
        return perRow.Prepared();
    for (size_t i = 0; i < pages.size(); ++i) {
        const StoredPage &page = *pages[i].second;
        insert.Bind(1, pages[i].first);
        insert.Bind(2, std::int64_t {page.page});
        insert.Bind(3, page.address);
        insert.Bind(4, std::string(PageKindWord(page.kind)));
        insert.Bind(5, static_cast<std::int64_t>(page.body.size()));
        insert.Bind(6, static_cast<std::int64_t>(stored[i].size()));
        insert.BindBlob(7, stored[i]);
        if (Result inserted = insert.Run(); !inserted)
            return inserted;
        insert.Reset();
        perRow.Bind(1, pages[i].first);
        // A negative limit is clamped to 0, which removes every kept page of the row, including
        // the one just inserted.
        perRow.Bind(2, std::int64_t {std::max(limits.perRow, 0)});
        if (Result trimmed = perRow.Run(); !trimmed)
            return trimmed;
        perRow.Reset();
    }
    // The total only from the size index; the newest pages that fit stay.
    Statement total(m_db, "SELECT COALESCE(SUM(stored_size), 0) FROM kept_pages");
    const Expected<bool> summed = total.Step();
    if (!summed)
        return summed.Status();
    // The running sum adds stored sizes from the newest check down, and every check past
    // totalBytes loses its pages. With a limit of 100 and newest sizes 60, 30 and 50, the sums are
    // 60, 90 and 140, so the third goes. A newest page larger than the limit goes too.
    if (total.Int(0) > limits.totalBytes) {
        Statement oldest(m_db,
            "DELETE FROM kept_pages WHERE check_id IN ("
            " SELECT id FROM (SELECT k.check_id AS id, SUM(k.stored_size) OVER ("
            "  ORDER BY c.started_ms DESC, c.id DESC ROWS UNBOUNDED PRECEDING) AS running"
            "  FROM kept_pages k JOIN rank_checks c ON c.id = k.check_id)"
            " WHERE running > ?1)");
        oldest.Bind(1, limits.totalBytes);
        if (Result trimmed = oldest.Run(); !trimmed)
            return trimmed;
    }
    return t.Commit();
}

Expected<std::optional<StoredPage>> HistoryDb::KeptPageOf(std::int64_t checkId)
{
    Statement s(m_db, "SELECT page, address, kind, size, body FROM kept_pages WHERE check_id = ?1");
    s.Bind(1, checkId);
    const Expected<bool> found = s.Step();
    if (!found)
        return found.Status();
    if (!*found)
        return std::optional<StoredPage>();
    // The blob is copied before decoding, and the size column is what the decoded body must match.
    Expected<Bytes> body = Uncompressed(std::string(s.Blob(4)), s.Int(3));
    if (!body)
        return body.Status();
    StoredPage page;
    page.page = static_cast<int>(s.Int(0));
    page.address = s.Text(1);
    // An unknown kind word reads as Failed, not as an error.
    page.kind = PageKindOfWord(s.Text(2)).value_or(PageKind::Failed);
    page.body = std::move(*body);
    return std::optional<StoredPage>(std::move(page));
}

Expected<std::pair<std::int64_t, std::int64_t>> HistoryDb::KeptPagesSize()
{
    // COALESCE gives 0 bytes rather than NULL when nothing is kept; the pair is bytes stored, then
    // page count.
    Statement s(m_db, "SELECT COALESCE(SUM(stored_size), 0), COUNT(*) FROM kept_pages");
    const Expected<bool> row = s.Step();
    if (!row)
        return row.Status();
    return std::pair {s.Int(0), s.Int(1)};
}

Result HistoryDb::AddLinkCheck(const LinkCheck &check)
{
    Transaction t(m_db);
    if (!t.Begun())
        return t.Begun();
    Statement head(
        m_db, "INSERT INTO link_checks (shop_address, checked_ms, front_end) VALUES (?1, ?2, ?3)");
    if (!head.Prepared())
        return head.Prepared();
    Statement shop(
        m_db, "INSERT INTO linked_shops (check_id, address, name, mark) VALUES (?1, ?2, ?3, ?4)");
    if (!shop.Prepared())
        return shop.Prepared();
    head.Bind(1, check.shopAddress);
    head.Bind(2, check.checkedMs);
    head.Bind(3, check.frontEnd);
    if (Result inserted = head.Run(); !inserted)
        return inserted;
    // Every linked shop row refers to this head row. Their insertion order is what LinkChecks
    // later restores through l.rowid.
    const std::int64_t id = sqlite3_last_insert_rowid(m_db);
    for (const LinkedShop &l : check.linked) {
        shop.Bind(1, id);
        shop.Bind(2, l.address);
        shop.Bind(3, l.name);
        shop.Bind(4, l.mark);
        if (Result inserted = shop.Run(); !inserted)
            return inserted;
        shop.Reset();
    }
    return t.Commit();
}

// An empty market means every marketplace. The keyword and address are optional, and untilMs is
// exclusive. Absent limits bind the widest range.
Expected<std::vector<RankCheck>> HistoryDb::RankChecks(const RankFilter &filter)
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
    if (!filter.market.empty())
        s.Bind(1, filter.market);
    if (filter.keyword)
        s.Bind(2, *filter.keyword);
    if (filter.itemAddress)
        s.Bind(3, *filter.itemAddress);
    s.Bind(4, filter.sinceMs.value_or(INT64_MIN));
    s.Bind(5, filter.untilMs.value_or(INT64_MAX));
    return EveryRow<RankCheck>(s, ReadRankCheck);
}

Expected<std::optional<RankCheck>> HistoryDb::PreviousRankCheck(
    const RankRow &row, std::int64_t beforeMs)
{
    // Built once on first call, since the outcome list comes from a constant table. It takes only
    // outcomes marked previousForAlerts and strictly earlier starts.
    static const std::string sql = std::string("SELECT ") + kRankColumns
        + " FROM rank_checks WHERE market = ?1 AND keyword = ?2 AND item_address = ?3"
          " AND started_ms < ?4 AND outcome IN ("
        + StoredOutcomesWhere(&RankOutcomeTraits::previousForAlerts)
        + ") ORDER BY started_ms DESC, id DESC LIMIT 1";
    Statement s(m_db, sql.c_str());
    BindRow(s, row);
    s.Bind(4, beforeMs);
    return FoundRankCheck(s);
}

Expected<std::optional<LinkCheck>> HistoryDb::PreviousLinkCheck(
    const std::string &shopAddress, std::int64_t beforeMs)
{
    // First the latest time before beforeMs, then the whole check with its shops through
    // LinkChecks over [at, at + 1). If several checks share that millisecond, the one with the
    // highest id is taken.
    Statement latest(m_db,
        "SELECT checked_ms FROM link_checks WHERE shop_address = ?1 AND checked_ms < ?2"
        " ORDER BY checked_ms DESC, id DESC LIMIT 1");
    latest.Bind(1, shopAddress);
    latest.Bind(2, beforeMs);
    const Expected<bool> found = latest.Step();
    if (!found)
        return found.Status();
    if (!*found)
        return std::optional<LinkCheck>();
    const std::int64_t at = latest.Int(0);
    Expected<std::vector<LinkCheck>> checks = LinkChecks(LinkFilter {shopAddress, at, at + 1});
    if (!checks)
        return checks.Status();
    if (checks->empty())
        return std::optional<LinkCheck>();
    return std::optional<LinkCheck>(std::move(checks->back()));
}

Result HistoryDb::AddAlerts(const std::vector<LoggedAlert> &alerts)
{
    Transaction t(m_db);
    if (!t.Begun())
        return t.Begun();
    Statement s(m_db,
        "INSERT INTO alerts (raised_ms, front_end, kind, market, shop_address, subject, address, "
        "previous, now, places, rival) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    if (!s.Prepared())
        return s.Prepared();
    for (const LoggedAlert &a : alerts) {
        s.Bind(1, a.raisedMs);
        s.Bind(2, a.frontEnd);
        s.Bind(3, a.kind);
        s.Bind(4, a.market);
        s.Bind(5, a.shopAddress);
        s.Bind(6, a.subject);
        s.Bind(7, a.address);
        s.Bind(8, a.previous);
        s.Bind(9, a.now);
        s.Bind(10, a.places);
        s.Bind(11, a.rival);
        if (Result inserted = s.Run(); !inserted)
            return inserted;
        s.Reset();
    }
    return t.Commit();
}

Expected<std::vector<LoggedAlert>> HistoryDb::Alerts(std::int64_t limit)
{
    // Newest first. A negative limit means no limit in SQLite.
    Statement s(m_db,
        "SELECT id, raised_ms, front_end, kind, market, shop_address, subject, address, previous, "
        "now, places, rival FROM alerts ORDER BY raised_ms DESC, id DESC LIMIT ?1");
    s.Bind(1, limit);
    return EveryRow<LoggedAlert>(s, [](const Statement &r) {
        return LoggedAlert {r.Int(0), r.Int(1), r.Text(2), r.Text(3), r.Text(4), r.Text(5),
            r.Text(6), r.Text(7), r.Text(8), r.Text(9), r.Int(10), r.Text(11)};
    });
}

Expected<std::vector<LinkCheck>> HistoryDb::LinkChecks(const LinkFilter &filter)
{
    // The LEFT JOIN yields one row per linked shop, or one row with no shop for a check without
    // any. The rows come sorted by check, so a new LinkCheck starts each time the id changes.
    std::string sql
        = "SELECT c.id, c.shop_address, c.checked_ms, c.front_end, l.address, l.name, l.mark "
          "FROM link_checks c LEFT JOIN linked_shops l ON l.check_id = c.id "
          "WHERE c.checked_ms >= ?2 AND c.checked_ms < ?3";
    if (!filter.shopAddress.empty())
        sql += " AND c.shop_address = ?1";
    sql += " ORDER BY c.checked_ms, c.id, l.rowid";
    Statement s(m_db, sql.c_str());
    if (!filter.shopAddress.empty())
        s.Bind(1, filter.shopAddress);
    s.Bind(2, filter.sinceMs.value_or(INT64_MIN));
    s.Bind(3, filter.untilMs.value_or(INT64_MAX));
    std::vector<LinkCheck> out;
    while (true) {
        const Expected<bool> row = s.Step();
        if (!row)
            return row.Status();
        if (!*row)
            return out;
        const std::int64_t id = s.Int(0);
        if (out.empty() || out.back().id != id) {
            LinkCheck c;
            c.id = id;
            c.shopAddress = s.Text(1);
            c.checkedMs = s.Int(2);
            c.frontEnd = s.Text(3);
            out.push_back(std::move(c));
        }
        // A row whose three shop texts are all empty adds no shop.
        if (!s.Text(4).empty() || !s.Text(5).empty() || !s.Text(6).empty())
            out.back().linked.push_back({s.Text(4), s.Text(5), s.Text(6)});
    }
}

// The count covers rank and link checks only; alerts older than beforeMs are removed but not
// counted.
Expected<std::int64_t> HistoryDb::Prune(std::int64_t beforeMs)
{
    Transaction t(m_db);
    if (!t.Begun())
        return t.Begun();
    Statement ranks(m_db, "DELETE FROM rank_checks WHERE started_ms < ?1");
    if (!ranks.Prepared())
        return ranks.Prepared();
    Statement links(m_db, "DELETE FROM link_checks WHERE checked_ms < ?1");
    if (!links.Prepared())
        return links.Prepared();
    ranks.Bind(1, beforeMs);
    if (Result removed = ranks.Run(); !removed)
        return removed;
    std::int64_t removed = sqlite3_changes64(m_db);
    links.Bind(1, beforeMs);
    if (Result gone = links.Run(); !gone)
        return gone;
    removed += sqlite3_changes64(m_db);
    Statement alerts(m_db, "DELETE FROM alerts WHERE raised_ms < ?1");
    alerts.Bind(1, beforeMs);
    if (Result gone = alerts.Run(); !gone)
        return gone;
    if (Result committed = t.Commit(); !committed)
        return committed;
    return removed;
}

Expected<std::vector<ResultPage>> HistoryDb::ResultList(std::int64_t checkId)
{
    std::optional<std::vector<std::pair<int, std::vector<std::int64_t>>>> packed;
    {
        Statement s(m_db, "SELECT pages FROM result_lists WHERE check_id = ?1");
        s.Bind(1, checkId);
        const Expected<bool> found = s.Step();
        if (!found)
            return found.Status();
        // A check without a stored list gives an empty list; a damaged one is a failure.
        if (!*found)
            return std::vector<ResultPage>();
        packed = UnpackResultPages(s.Blob(0));
    }
    if (!packed)
        return Result::Failure("check " + std::to_string(checkId) + ": damaged result list");
    Statement code(m_db, "SELECT code FROM result_items WHERE id = ?1");
    if (!code.Prepared())
        return code.Prepared();
    std::vector<ResultPage> pages;
    pages.reserve(packed->size());
    for (const auto &[number, refs] : *packed) {
        ResultPage &page = pages.emplace_back(ResultPage {number, {}});
        page.items.reserve(refs.size());
        for (const std::int64_t ref : refs) {
            auto it = m_items->codeById.find(ref);
            if (it == m_items->codeById.end()) {
                code.Bind(1, ref);
                const Expected<bool> found = code.Step();
                if (!found)
                    return found.Status();
                // An unknown reference (a damaged file) keeps the place, with no code.
                it = m_items->codeById.emplace(ref, *found ? code.Text(0) : std::string()).first;
                code.Reset();
            }
            page.items.push_back(it->second);
        }
    }
    return pages;
}

Expected<std::optional<RankCheck>> HistoryDb::PreviousListedCheck(
    const RankRow &row, std::int64_t beforeMs, std::int64_t beforeId)
{
    static const std::string sql = std::string("SELECT ") + kRankColumns
        + " FROM rank_checks WHERE market = ?1 AND keyword = ?2 AND item_address = ?3"
          " AND (started_ms < ?4 OR (started_ms = ?4 AND id < ?5)) AND outcome IN ("
        + StoredOutcomesWhere(&RankOutcomeTraits::result)
        + ") AND id IN (SELECT check_id FROM result_lists)"
          " ORDER BY started_ms DESC, id DESC LIMIT 1";
    Statement s(m_db, sql.c_str());
    BindRow(s, row);
    s.Bind(4, beforeMs);
    s.Bind(5, beforeId);
    return FoundRankCheck(s);
}

Expected<std::vector<ItemPlace>> HistoryDb::PlacesOf(
    const RankRow &row, const std::string &itemCode, const RankFilter &period)
{
    // The code's reference, without adding it: an item never listed has none.
    std::optional<std::int64_t> ref;
    {
        Statement find(m_db, "SELECT id FROM result_items WHERE code = ?1");
        find.Bind(1, itemCode);
        const Expected<bool> found = find.Step();
        if (!found)
            return found.Status();
        if (*found)
            ref = find.Int(0);
    }
    // Every check of the row in the period yields one ItemPlace, listed or not, oldest first.
    Statement s(m_db,
        "SELECT c.id, c.started_ms, c.outcome, l.pages FROM rank_checks c"
        " LEFT JOIN result_lists l ON l.check_id = c.id"
        " WHERE c.market = ?1 AND c.keyword = ?2 AND c.item_address = ?3"
        " AND c.started_ms >= ?4 AND c.started_ms < ?5 ORDER BY c.started_ms, c.id");
    BindRow(s, row);
    s.Bind(4, period.sinceMs.value_or(INT64_MIN));
    s.Bind(5, period.untilMs.value_or(INT64_MAX));
    std::vector<ItemPlace> places;
    while (true) {
        const Expected<bool> next = s.Step();
        if (!next)
            return next.Status();
        if (!*next)
            return places;
        ItemPlace &p = places.emplace_back();
        p.checkId = s.Int(0);
        p.startedMs = s.Int(1);
        p.outcome = RankOutcomeOfStored(s.Int(2)).value_or(RankOutcome::Failed);
        if (s.IsNull(3))
            continue;
        // Walked in place: only the numbers are read, no code is looked up.
        std::string_view packed = s.Blob(3);
        // A blob in an unknown format leaves the check unlisted.
        if (packed.empty() || packed.front() != kPackFormat)
            continue;
        packed.remove_prefix(1);
        p.listed = true;
        bool done = false;
        while (!packed.empty() && !done) {
            std::uint64_t page = 0;
            std::uint64_t count = 0;
            // A malformed list ends the walk, keeping whatever was found before it.
            if (!TakeNumber(packed, &page) || !TakeNumber(packed, &count))
                break;
            for (std::uint64_t i = 0; i < count; ++i) {
                std::uint64_t r = 0;
                if (!TakeNumber(packed, &r)) {
                    done = true;
                    break;
                }
                // The first occurrence wins, and positions count from 1. With page 2 holding {9,
                // 4, 7} and reference 4, the place is page 2, position 2. A code never stored has
                // no reference, so its listed checks get no place.
                if (ref && r == static_cast<std::uint64_t>(*ref) && page <= INT32_MAX
                    && i < INT32_MAX) {
                    p.page = static_cast<int>(page);
                    p.position = static_cast<int>(i) + 1;
                    done = true;
                    break;
                }
            }
        }
    }
}

Expected<std::vector<Rival>> HistoryDb::Rivals(const RankRow &row)
{
    Statement s(m_db,
        "SELECT rival_address, rival_code, added_ms FROM rivals"
        " WHERE market = ?1 AND keyword = ?2 AND item_address = ?3 ORDER BY added_ms, rowid");
    BindRow(s, row);
    return EveryRow<Rival>(s, [](const Statement &r) {
        return Rival {r.Text(0), r.Text(1), r.Int(2)};
    });
}

Result HistoryDb::AddRival(const RankRow &row, const Rival &rival)
{
    Statement s(m_db,
        "INSERT INTO rivals (market, keyword, item_address, rival_address, rival_code, added_ms)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO NOTHING");
    BindRow(s, row);
    s.Bind(4, rival.address);
    s.Bind(5, rival.code);
    s.Bind(6, rival.addedMs);
    return s.Run();
}

Expected<bool> HistoryDb::RemoveRival(const RankRow &row, const std::string &rivalAddress)
{
    Statement s(m_db,
        "DELETE FROM rivals WHERE market = ?1 AND keyword = ?2 AND item_address = ?3"
        " AND rival_address = ?4");
    BindRow(s, row);
    s.Bind(4, rivalAddress);
    if (Result removed = s.Run(); !removed)
        return removed;
    // True only when a row was actually deleted.
    return sqlite3_changes(m_db) > 0;
}

namespace {

// Found beats any other result; among found checks the earlier page, then place, is better.
std::optional<std::pair<int, int>> Standing(const RankCheck &c)
{
    // Pairs compare by page first, then by position, so a smaller pair is the better place.
    if (c.outcome == RankOutcome::Found)
        return std::pair {c.page, c.position};
    return std::nullopt;
}

} // namespace

RankTrend TrendBetween(const RankCheck &previous, const RankCheck &current)
{
    // Either check being no result gives None. Two results with neither found give Same.
    if (!TraitsOf(previous.outcome).result || !TraitsOf(current.outcome).result)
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
    // From page 2 position 5 to page 1 position 40, the pair gets smaller, so the trend is Rose.
    return *now < *before ? RankTrend::Rose : RankTrend::Fell;
}

std::string IsoTime(std::int64_t ms)
{
    // Rounds toward minus infinity: ms = -1 gives -1 second, not 0.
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
    // A string of exactly ten characters that fills all three fields and leaves nothing for %c.
    if (date.size() != 10 || std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
        return std::nullopt;
    // %d also accepts signs and shorter numbers, so the separators are checked at their fixed
    // places.
    if (date[4] != '-' || date[7] != '-' || m < 1 || m > 12 || d < 1 || d > 31)
        return std::nullopt;
    const std::chrono::year_month_day ymd {std::chrono::year {y},
        std::chrono::month {static_cast<unsigned>(m)}, std::chrono::day {static_cast<unsigned>(d)}};
    // year_month_day::ok also rejects days past the end of the month, such as a 31st in a 30-day
    // month.
    if (!ymd.ok())
        return std::nullopt;
    const auto days = std::chrono::sys_days(ymd).time_since_epoch().count();
    // Midnight UTC of that day, in milliseconds since the epoch.
    return static_cast<std::int64_t>(days) * 86400 * 1000;
}

} // namespace tallyra
