#pragma once

#include "store/result.h"

#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

// The history's few SQLite calls, each turning a failure into a Result at once: SQLite keeps
// only the connection's latest message, which the next call (even a successful one)
// replaces. Private to src/history.
namespace tallyra::sql {

// The connection's message for the call that just failed.
inline Result Failure(sqlite3 *db)
{
    return Result::Failure(sqlite3_errmsg(db));
}

inline Result Exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? Result() : Failure(db);
}

class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
        : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            m_prepared = Failure(db);
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Whether the text compiled, and why not.
    const Result &Prepared() const { return m_prepared; }

    void Bind(int i, const std::string &text)
    {
        sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Bind(int i, std::int64_t value) { sqlite3_bind_int64(m_stmt, i, value); }
    void BindBlob(int i, const std::string &bytes)
    {
        sqlite3_bind_blob64(m_stmt, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    void BindNull(int i) { sqlite3_bind_null(m_stmt, i); }
    // Text, or NULL for an empty one.
    void BindOrNull(int i, const std::string &text)
    {
        if (text.empty())
            BindNull(i);
        else
            Bind(i, text);
    }

    // True with a row to read, false once done. A statement that did not compile fails
    // here with its reason, so a caller need not ask Prepared() before binding and stepping.
    Expected<bool> Step()
    {
        if (!m_stmt)
            return m_prepared;
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        return Failure(m_db);
    }
    // Runs a statement that gives no rows.
    Result Run()
    {
        const Expected<bool> row = Step();
        return row.Status();
    }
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
    // Valid until the next step or reset.
    std::string_view Blob(int column) const
    {
        const void *p = sqlite3_column_blob(m_stmt, column);
        return p ? std::string_view(static_cast<const char *>(p),
                   static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
                 : std::string_view();
    }
    bool IsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    std::int64_t Int(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    Result m_prepared;
};

// Every row the statement gives, each read by `read(statement)`.
template <typename T, typename Read> Expected<std::vector<T>> EveryRow(Statement &s, Read read)
{
    std::vector<T> rows;
    while (true) {
        const Expected<bool> row = s.Step();
        if (!row)
            return row.Status();
        if (!*row)
            return rows;
        rows.push_back(read(s));
    }
}

// BEGIN IMMEDIATE; rolled back unless committed.
class Transaction
{
public:
    explicit Transaction(sqlite3 *db)
        : m_db(db)
        , m_begun(Exec(db, "BEGIN IMMEDIATE"))
    { }
    ~Transaction()
    {
        if (m_begun && !m_committed)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Whether it began, and why not (another writer past the busy time-out, a read-only file).
    const Result &Begun() const { return m_begun; }
    Result Commit()
    {
        Result committed = Exec(m_db, "COMMIT");
        m_committed = committed.Ok();
        return committed;
    }

private:
    sqlite3 *m_db;
    Result m_begun;
    bool m_committed = false;
};

} // namespace tallyra::sql
