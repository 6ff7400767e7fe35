#include "server/db/db.h"

#include <chrono>
#include <sqlite3.h>

#include "server/db/migrations.h"

namespace qvs {

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr size_t kMaxIdleReaders = 64;

[[noreturn]] void Throw(sqlite3* db, int rc, std::string_view what)
{
    std::string msg(what);
    msg += ": ";
    msg += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw DbError(rc & 0xff, msg);
}

} // namespace

bool DbError::isConstraint() const
{
    return m_code == SQLITE_CONSTRAINT;
}

std::int64_t NowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ---- Db

Db::Db(const std::string& path, bool queryOnly)
{
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = "cannot open database " + path + ": " + (m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DbError(rc, msg);
    }
    sqlite3_extended_result_codes(m_db, 0);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    if (queryOnly)
        exec("PRAGMA query_only=ON");
}

Db::~Db()
{
    for (auto& [key, st] : m_cache)
        sqlite3_finalize(st);
    sqlite3_close_v2(m_db);
}

void Db::exec(const std::string& sql)
{
    char* err = nullptr;
    int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw DbError(rc & 0xff, "SQL failed: " + msg);
    }
}

Stmt Db::prepare(std::string_view sql)
{
    std::string key(sql);
    auto it = m_cache.find(key);
    if (it != m_cache.end()) {
        sqlite3_stmt* st = it->second;
        m_cache.erase(it);
        return Stmt(this, st, std::move(key));
    }
    sqlite3_stmt* st = nullptr;
    int rc
        = sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK)
        Throw(m_db, rc, "prepare failed");
    return Stmt(this, st, std::move(key));
}

void Db::giveBack(std::string key, sqlite3_stmt* st)
{
    // A second live copy of the same SQL (nested use) is simply finalized, and so is one that finds the cache
    // full: the statements in use all the time were kept long before.
    if (m_cache.size() >= kMaxCachedStatements || !m_cache.emplace(std::move(key), st).second)
        sqlite3_finalize(st);
}

std::int64_t Db::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Db::changes() const
{
    return sqlite3_changes(m_db);
}

// ---- Stmt

Stmt::Stmt(Db* db, sqlite3_stmt* st, std::string key)
    : m_db(db)
    , m_st(st)
    , m_key(std::move(key))
{
}

Stmt::Stmt(Stmt&& o) noexcept
    : m_db(o.m_db)
    , m_st(o.m_st)
    , m_key(std::move(o.m_key))
{
    o.m_st = nullptr;
}

Stmt::~Stmt()
{
    if (!m_st)
        return;
    sqlite3_reset(m_st);
    sqlite3_clear_bindings(m_st);
    m_db->giveBack(std::move(m_key), m_st);
}

Stmt& Stmt::bindAt(int index, std::int64_t v)
{
    int rc = sqlite3_bind_int64(m_st, index, v);
    if (rc != SQLITE_OK)
        Throw(m_db->handle(), rc, "bind failed");
    return *this;
}

Stmt& Stmt::bindAt(int index, double v)
{
    int rc = sqlite3_bind_double(m_st, index, v);
    if (rc != SQLITE_OK)
        Throw(m_db->handle(), rc, "bind failed");
    return *this;
}

Stmt& Stmt::bindAt(int index, std::string_view v)
{
    int rc = sqlite3_bind_text64(m_st, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        Throw(m_db->handle(), rc, "bind failed");
    return *this;
}

Stmt& Stmt::bindAt(int index, std::nullptr_t)
{
    int rc = sqlite3_bind_null(m_st, index);
    if (rc != SQLITE_OK)
        Throw(m_db->handle(), rc, "bind failed");
    return *this;
}

bool Stmt::step()
{
    int rc = sqlite3_step(m_st);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    std::string msg = std::string("statement failed: ") + sqlite3_errmsg(m_db->handle());
    sqlite3_reset(m_st);
    throw DbError(rc & 0xff, msg);
}

int Stmt::run()
{
    while (step()) { }
    return m_db->changes();
}

void Stmt::reset()
{
    sqlite3_reset(m_st);
    sqlite3_clear_bindings(m_st);
}

int Stmt::columnCount() const
{
    return sqlite3_column_count(m_st);
}

std::string Stmt::columnName(int col) const
{
    const char* n = sqlite3_column_name(m_st, col);
    return n ? n : "";
}

bool Stmt::isNull(int col) const
{
    return sqlite3_column_type(m_st, col) == SQLITE_NULL;
}

std::int64_t Stmt::i64(int col) const
{
    return sqlite3_column_int64(m_st, col);
}

double Stmt::f64(int col) const
{
    return sqlite3_column_double(m_st, col);
}

std::string Stmt::text(int col) const
{
    const unsigned char* p = sqlite3_column_text(m_st, col);
    if (!p)
        return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(m_st, col)));
}

// ---- Tx

Tx::Tx(Db& db)
    : m_db(db)
{
    m_db.prepare("BEGIN IMMEDIATE").run();
}

Tx::~Tx()
{
    if (m_done)
        return;
    try {
        m_db.prepare("ROLLBACK").run();
    } catch (const DbError&) {
        // SQLite has already rolled back after some errors; nothing is left to undo.
    }
}

void Tx::commit()
{
    m_db.prepare("COMMIT").run();
    m_done = true;
}

// ---- Database

Database::Database(std::string path)
    : m_path(std::move(path))
{
    m_writer = std::make_unique<Db>(m_path);
    m_writer->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

Database::~Database()
{
    m_readers.clear();
    m_writer.reset();
}

Database::Writer Database::write()
{
    return Writer(m_writeMutex, m_writer.get());
}

Database::Reader Database::read()
{
    {
        std::lock_guard<std::mutex> lock(m_poolMutex);
        if (!m_readers.empty()) {
            std::unique_ptr<Db> db = std::move(m_readers.back());
            m_readers.pop_back();
            return Reader(this, std::move(db));
        }
    }
    return Reader(this, std::make_unique<Db>(m_path, true));
}

Database::Reader::~Reader()
{
    if (!m_db)
        return;
    std::lock_guard<std::mutex> lock(m_owner->m_poolMutex);
    if (m_owner->m_readers.size() < kMaxIdleReaders)
        m_owner->m_readers.push_back(std::move(m_db));
}

int Database::migrate()
{
    Writer w = write();
    return ApplyMigrations(*w);
}

} // namespace qvs
