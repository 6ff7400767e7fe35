#pragma once
// Thin SQLite wrapper shared by every action: one connection (Db), a prepared statement (Stmt) that goes
// back to its connection's cache reset, a transaction guard (Tx), and the server's set of connections
// (Database): one writer behind a mutex and a pool of query-only readers.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qvs {

class DbError : public std::runtime_error
{
public:
    DbError(int code, const std::string& what)
        : std::runtime_error(what)
        , m_code(code)
    {
    }
    // The SQLite primary result code (SQLITE_CONSTRAINT, SQLITE_BUSY...).
    int code() const { return m_code; }
    bool isConstraint() const;

private:
    int m_code;
};

class Stmt;

class Db
{
public:
    // Opens (creating when missing) the file with busy_timeout set; `queryOnly` refuses every write.
    explicit Db(const std::string& path, bool queryOnly = false);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Runs one or more statements without parameters (schema, pragmas).
    void exec(const std::string& sql);
    // A statement from the connection's cache, prepared on first use. The cache keeps at most
    // kMaxCachedStatements texts: SQL built from a request (a column order) must not grow it for ever.
    Stmt prepare(std::string_view sql);
    static constexpr size_t kMaxCachedStatements = 256;
    size_t cachedStatements() const { return m_cache.size(); }

    std::int64_t lastInsertId() const;
    int changes() const;
    sqlite3* handle() const { return m_db; }

private:
    friend class Stmt;
    void giveBack(std::string key, sqlite3_stmt* st);

    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> m_cache;
};

// Parameters are bound by position from 1; bind(a, b, c) binds all three at once. The statement is reset and
// its bindings cleared when the object goes, so a cached statement never holds a read snapshot open.
class Stmt
{
public:
    Stmt(Stmt&& other) noexcept;
    Stmt& operator=(Stmt&&) = delete;
    Stmt(const Stmt&) = delete;
    ~Stmt();

    Stmt& bindAt(int index, std::int64_t v);
    Stmt& bindAt(int index, int v) { return bindAt(index, static_cast<std::int64_t>(v)); }
    Stmt& bindAt(int index, double v);
    Stmt& bindAt(int index, std::string_view v);
    Stmt& bindAt(int index, const std::string& v) { return bindAt(index, std::string_view(v)); }
    Stmt& bindAt(int index, const char* v) { return bindAt(index, std::string_view(v)); }
    Stmt& bindAt(int index, std::nullptr_t);

    template <class... A> Stmt& bind(const A&... values)
    {
        int i = 0;
        (bindAt(++i, values), ...);
        return *this;
    }

    // Advances to the next row: true while there is one. Throws DbError on failure.
    bool step();
    // Runs a statement that returns no rows; gives sqlite3_changes.
    int run();
    // Makes the statement reusable with new bindings within the same scope.
    void reset();

    int columnCount() const;
    std::string columnName(int col) const;
    bool isNull(int col) const;
    std::int64_t i64(int col) const;
    double f64(int col) const;
    std::string text(int col) const;

private:
    friend class Db;
    Stmt(Db* db, sqlite3_stmt* st, std::string key);

    Db* m_db;
    sqlite3_stmt* m_st;
    std::string m_key; // cache key; empty when the statement is not cached
};

// BEGIN IMMEDIATE on construction (takes the write lock of the file at once, so a transaction never fails
// half-way on a lock upgrade), ROLLBACK on destruction unless commit() ran.
class Tx
{
public:
    explicit Tx(Db& db);
    ~Tx();
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;
    void commit();

private:
    Db& m_db;
    bool m_done = false;
};

// The server's connections to one database file.
class Database
{
public:
    // Opens the writer (journal_mode=WAL, synchronous=NORMAL, foreign_keys=ON). Throws DbError.
    explicit Database(std::string path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Exclusive use of the one writer connection while the object lives.
    class Writer
    {
    public:
        Db& operator*() const { return *m_db; }
        Db* operator->() const { return m_db; }

    private:
        friend class Database;
        Writer(std::mutex& m, Db* db)
            : m_lock(m)
            , m_db(db)
        {
        }
        std::unique_lock<std::mutex> m_lock;
        Db* m_db;
    };

    // A query-only connection from the pool, returned when the object goes.
    class Reader
    {
    public:
        Reader(Reader&& o) noexcept
            : m_owner(o.m_owner)
            , m_db(std::move(o.m_db))
        {
        }
        ~Reader();
        Db& operator*() const { return *m_db; }
        Db* operator->() const { return m_db.get(); }

    private:
        friend class Database;
        Reader(Database* owner, std::unique_ptr<Db> db)
            : m_owner(owner)
            , m_db(std::move(db))
        {
        }
        Database* m_owner;
        std::unique_ptr<Db> m_db;
    };

    Writer write();
    Reader read();

    // Applies the pending migrations; gives the schema version.
    int migrate();
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::mutex m_writeMutex;
    std::unique_ptr<Db> m_writer;
    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<Db>> m_readers;
};

// Wall-clock Unix seconds, the unit of every timestamp column.
std::int64_t NowSeconds();

} // namespace qvs
