// SPDX-License-Identifier: Apache-2.0
// Every value reaches SQLite through a bound parameter; the SQL texts are
// constants (a lookup picks among fixed fragments).
#include "store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

#include "root.hpp"

namespace instdb {

namespace {

// "SWIN": marks the file as ours, so a foreign SQLite file is refused.
constexpr int kApplicationId = 0x5357494e;
// 2: text is standard UTF-8 (surrogate pairs joined); a version-1 file is
// rewritten once when first opened for writing.
constexpr int kSchemaVersion = 2;
// Long enough for another installer's transaction to finish.
constexpr int kBusyTimeoutMs = 60000;
// How long a process that ends waits for others to let it empty the -wal;
// a writer still at work empties it when it ends itself.
constexpr int kFinalCheckpointWaitMs = 2000;
// Switching the journal mode is retried while another process does the
// same (about 20 s in all): the busy handler does not cover that step.
constexpr int kJournalModeRetries = 2000;
constexpr std::chrono::milliseconds kJournalModeRetryDelay(10);

} // namespace

void snapshot_pause(int attempt) {
    // A writer that commits again and again gets room to finish one.
    std::this_thread::sleep_for(std::chrono::milliseconds(attempt < 10 ? attempt : 10));
}

namespace {

enum Kind { kChild = 1, kRequired = 2, kDependent = 3 };

const char *const kSchema = R"(
CREATE TABLE IF NOT EXISTS component (
  rowid_ INTEGER PRIMARY KEY,
  id TEXT NOT NULL,
  instance INTEGER NOT NULL,
  version TEXT, unique_name TEXT, location TEXT, uninstaller TEXT, vendor TEXT,
  type INTEGER NOT NULL,
  parent_id TEXT, parent_instance INTEGER, parent_version TEXT,
  UNIQUE (id, instance));
CREATE INDEX IF NOT EXISTS component_unique_name ON component (unique_name);
CREATE TABLE IF NOT EXISTS relation (
  component INTEGER NOT NULL, kind INTEGER NOT NULL, position INTEGER NOT NULL,
  id TEXT NOT NULL, instance INTEGER NOT NULL, version TEXT,
  PRIMARY KEY (component, kind, position)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS display_name (
  component INTEGER NOT NULL, position INTEGER NOT NULL,
  language TEXT NOT NULL, name TEXT,
  PRIMARY KEY (component, position)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS compatible_version (
  component INTEGER NOT NULL, position INTEGER NOT NULL, version TEXT NOT NULL,
  PRIMARY KEY (component, position)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS data (
  component INTEGER NOT NULL, position INTEGER NOT NULL,
  key TEXT NOT NULL, value TEXT NOT NULL,
  PRIMARY KEY (component, position)) WITHOUT ROWID;
)";

#define INSTDB_COMPONENT_COLUMNS                                                                                       \
    "SELECT rowid_, id, instance, version, unique_name, location, uninstaller, vendor, type, "                         \
    "parent_id, parent_instance, parent_version FROM component"
const char *const kColumns = INSTDB_COMPONENT_COLUMNS;
const char *const kAllColumns = INSTDB_COMPONENT_COLUMNS " ORDER BY id, instance";

// A prepared statement bound for one run; resets it however the run ends. The
// statement is the store's (finalised when its cache entry goes).
class BoundStatement {
public:
    BoundStatement(sqlite3 *db, sqlite3_stmt *s) : db_(db), s_(s) {}
    ~BoundStatement() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    BoundStatement(const BoundStatement &) = delete;
    BoundStatement &operator=(const BoundStatement &) = delete;

    // Values are bound in place: the record outlives the statement's use.
    BoundStatement &text(int i, const OptString &v) {
        if (v) return text(i, *v);
        check(sqlite3_bind_null(s_, i));
        return *this;
    }
    BoundStatement &text(int i, const OptBox &v) {
        if (v) return text(i, *v);
        check(sqlite3_bind_null(s_, i));
        return *this;
    }
    BoundStatement &text(int i, const std::string &v) {
        check(sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
        return *this;
    }
    BoundStatement &text(int i, const Text &v) {
        check(sqlite3_bind_text(s_, i, v.c_str(), static_cast<int>(v.size()), SQLITE_STATIC));
        return *this;
    }
    BoundStatement &integer(int i, long long v) {
        check(sqlite3_bind_int64(s_, i, v));
        return *this;
    }
    bool step() {
        int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw StoreError(sqlite3_errmsg(db_));
    }
    void run() {
        while (step()) {}
    }
    OptString opt_text(int i) const {
        auto *p = sqlite3_column_text(s_, i);
        if (!p) return std::nullopt;
        return std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(sqlite3_column_bytes(s_, i)));
    }
    std::string text_at(int i) const { return opt_text(i).value_or(std::string()); }
    long long integer_at(int i) const { return sqlite3_column_int64(s_, i); }
    bool is_null(int i) const { return sqlite3_column_type(s_, i) == SQLITE_NULL; }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw StoreError(sqlite3_errmsg(db_));
    }
    sqlite3 *db_;
    sqlite3_stmt *s_;
};

// BEGIN IMMEDIATE takes the write lock at once, so the busy timeout
// covers the whole wait for another writer. A progress callback may call
// back in while this connection's transaction is open: the inner call is a
// savepoint within it, sees what it wrote and never waits for a lock.
class Transaction {
public:
    Transaction(sqlite3 *db, bool write) : db_(db), nested_(sqlite3_get_autocommit(db) == 0) {
        // Writing would need the write lock that another connection may
        // hold: fail at once instead of waiting.
        if (nested_ && write && sqlite3_txn_state(db, "main") != SQLITE_TXN_WRITE)
            throw StoreError("cannot write while this connection reads");
        exec(nested_ ? "SAVEPOINT instdb_nested" : write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~Transaction() {
        if (done_) return;
        if (nested_) {
            sqlite3_exec(db_, "ROLLBACK TO instdb_nested", nullptr, nullptr, nullptr);
            sqlite3_exec(db_, "RELEASE instdb_nested", nullptr, nullptr, nullptr);
        } else {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    // A copy would end the transaction twice.
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit() {
        exec(nested_ ? "RELEASE instdb_nested" : "COMMIT");
        done_ = true;
    }

private:
    void exec(const char *sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw StoreError(sqlite3_errmsg(db_));
    }
    sqlite3 *db_;
    bool nested_;
    bool done_ = false;
};

std::unique_ptr<instdb_component> read_component(const BoundStatement &u) {
    auto c = std::make_unique<instdb_component>();
    c->id = u.text_at(1);
    c->instance = static_cast<int>(u.integer_at(2));
    c->version = u.opt_text(3);
    c->unique_name = u.opt_text(4);
    if (!u.is_null(5)) c->extra.edit().location = u.opt_text(5);
    if (!u.is_null(6)) c->extra.edit().uninstaller = u.opt_text(6);
    c->vendor = u.opt_text(7);
    // Callers rely on types 0 to 2 only; anything else was not written by us.
    long long type = u.integer_at(8);
    c->type =
        type >= INSTDB_TYPE_PRODUCT && type <= INSTDB_TYPE_COMPONENT ? static_cast<int>(type) : INSTDB_TYPE_COMPONENT;
    if (!u.is_null(9))
        c->extra.edit().parent = Reference{u.text_at(9), static_cast<int>(u.integer_at(10)), u.opt_text(11)};
    return c;
}

bool empty_criterion(const OptString &s) { return !s || s->empty(); }

// A path as the path part of a file: URI.
std::string uri_path(const std::string &path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : path) {
        if (std::isalnum(ch) || ch == '/' || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += kHex[ch >> 4];
            out += kHex[ch & 15];
        }
    }
    return out;
}

} // namespace

std::unique_ptr<Store> Store::open(const std::string &path, bool writable) {
    // A snapshot of a file that a writer changes meanwhile may not open
    // (a torn header or schema): opened again, as a read of it would be.
    for (int attempt = 0;; ++attempt) {
        bool snapshot = false;
        try {
            return open_once(path, writable, snapshot);
        } catch (const StoreError &) {
            if (!snapshot || attempt >= kSnapshotRereads) throw;
        }
        snapshot_pause(attempt);
    }
}

std::unique_ptr<Store> Store::open_once(const std::string &path, bool writable, bool &snapshot_out) {
    int flags = writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    // A link at the database's place must not make us write elsewhere.
    // SQLite refuses links anywhere in the name, so the directory (which
    // the caller has checked) is named by its real path.
    flags |= SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    std::string real = path;
    size_t slash = path.find_last_of('/');
    char *dir = slash == std::string::npos ? nullptr : realpath(parent_of(path).c_str(), nullptr);
    if (dir) {
        real = (std::strcmp(dir, "/") == 0 ? std::string() : std::string(dir)) + path.substr(slash);
        std::free(dir);
    }
    // A reader that can neither open nor create the -wal and -shm (an
    // admin tool or a restore removed them) reads the file as an
    // immutable snapshot.
    auto missing = [&](const char *suffix) { return !exists(real + suffix); };
    bool snapshot = !writable && (missing("-wal") || missing("-shm")) && !directory_writable(parent_of(real));
    Stamp before = snapshot ? stamp(real) : Stamp{};
    Stamp wal_before = snapshot ? stamp(real + "-wal") : Stamp{};
    // Only a snapshot whose file changed is opened again.
    snapshot_out = false;
    // A rollback journal is there while a writer changes the file in
    // place: its first page and change counter may already be the new
    // ones while later pages are not. Read once it is gone.
    if (snapshot && stamp(real + "-journal").size > 0) {
        snapshot_out = true;
        throw StoreError(real + " is being changed in place");
    }
    // Committed changes may wait in a -wal that only a -shm makes
    // readable: the file alone would be an older registry, not this one.
    if (snapshot && wal_before.size > 0)
        throw StoreError(real + "-wal holds changes that this process cannot read without " + real +
                         "-shm; a process that may write the registry folds them into the database");
    std::string name = snapshot ? "file:" + uri_path(real) + "?immutable=1" : real;
    // The store owns the connection from the start: it is closed however
    // the opening ends, a failed open included.
    std::unique_ptr<Store> store(new Store(nullptr, writable));
    int rc = sqlite3_open_v2(name.c_str(), &store->db_, flags | (snapshot ? SQLITE_OPEN_URI : 0), nullptr);
    sqlite3 *db = store->db_;
    if (rc != SQLITE_OK) throw StoreError(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    store->snapshot_ = snapshot;
    store->path_ = real;
    store->stamp_ = before;
    store->wal_stamp_ = wal_before;
    struct ChangedOnFailure {
        const Store &store;
        bool &changed;
        ~ChangedOnFailure() {
            if (std::uncaught_exceptions() > 0 && store.snapshot_) changed = store.changed();
        }
    } on_failure{*store, snapshot_out};
    // SQLite quietly falls back to reading a file it may not write.
    if (writable && sqlite3_db_readonly(db, "main") == 1)
        throw StoreError("the registry database is read-only for this process");
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    store->prepare_file();
    return store;
}

Store::Stamp Store::stamp(const std::string &path) {
    struct stat st {};
    Stamp out;
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0) return out;
    // Timestamps may not move between two writes in one clock tick; the
    // change counter of the header moves with every commit in place
    // (written before any other page of it).
    unsigned char counter[4] = {};
    if (S_ISREG(st.st_mode) && pread(fd.get(), counter, sizeof counter, 24) == sizeof counter)
        out.counter = static_cast<long long>(counter[0]) << 24 | counter[1] << 16 | counter[2] << 8 | counter[3];
    out.inode = static_cast<long long>(st.st_ino);
    out.size = static_cast<long long>(st.st_size);
    out.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.ctime_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return out;
}

bool Store::changed() const {
    // A writer that started meanwhile writes to a new -wal.
    if (snapshot_) return !(stamp(path_) == stamp_) || !(stamp(path_ + "-wal") == wal_stamp_);
    // A write reaches the -wal first, the file itself at a checkpoint.
    if (copy_) return !(stamp(path_) == stamp_) || !(stamp(path_ + "-wal") == wal_stamp_);
    return false;
}

void Store::Finalize::operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }

void Store::final_checkpoint() noexcept {
    if (!writable_ || copy_ || !db_ || sqlite3_get_autocommit(db_) == 0) return;
    // Nothing to move: a reader leaves the files as they were, their
    // times included.
    try {
        struct stat st {};
        if (::stat((path_ + "-wal").c_str(), &st) != 0 || st.st_size == 0) return;
    } catch (...) {
        return; // out of memory: the next process that ends does it
    }
    // Every frame into registry.db and the -wal emptied, even while other
    // processes keep the registry open (SQLite's own checkpoint at close
    // runs only for the last connection, and two that close at once may
    // each see the other).
    sqlite3_busy_timeout(db_, kFinalCheckpointWaitMs);
    sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

void Store::copy_to(const std::string &path) {
    sqlite3 *copy = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> owned(copy, &sqlite3_close);
    if (rc != SQLITE_OK) throw CopyError(copy ? sqlite3_errmsg(copy) : sqlite3_errstr(rc));
    // The caller flushes the whole file once and throws it away on any
    // failure: no journal of its own beside it.
    for (const char *sql : {"PRAGMA journal_mode=OFF", "PRAGMA synchronous=OFF"})
        if (sqlite3_exec(copy, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw CopyError(sqlite3_errmsg(copy));
    sqlite3_backup *backup = sqlite3_backup_init(copy, "main", db_, "main");
    if (backup == nullptr) throw CopyError(sqlite3_errmsg(copy));
    // All pages in one step: one read transaction, so one snapshot however
    // much writers commit meanwhile. A writer holding a lock that reading
    // needs (a rollback journal, recovery of a -wal) is waited for.
    for (int waited = 0;; waited += 10) {
        rc = sqlite3_backup_step(backup, -1);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || waited >= kBusyTimeoutMs) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sqlite3_backup_finish(backup);
    switch (rc) {
    case SQLITE_DONE:
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        throw StoreError(std::string("cannot copy the registry: ") + sqlite3_errstr(rc));
    default:
        throw CopyError(sqlite3_errstr(rc));
    }
    // A damaged page is copied as it is: such a copy is no backup.
    sqlite3_stmt *check = nullptr;
    if (sqlite3_prepare_v2(copy, "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK)
        throw StoreError(std::string("cannot check the copy: ") + sqlite3_errmsg(copy));
    std::unique_ptr<sqlite3_stmt, Finalize> checking(check);
    rc = sqlite3_step(check);
    const unsigned char *answer = rc == SQLITE_ROW ? sqlite3_column_text(check, 0) : nullptr;
    if (answer == nullptr || std::strcmp(reinterpret_cast<const char *>(answer), "ok") != 0)
        throw StoreError(std::string("the registry is damaged: ") +
                         (answer ? reinterpret_cast<const char *>(answer) : sqlite3_errmsg(copy)));
    checking.reset();
    if (sqlite3_close(owned.get()) != SQLITE_OK) throw CopyError(sqlite3_errmsg(copy));
    owned.release();
}

Store::~Store() {
    // A connection with statements left does not close.
    by_text_.clear();
    statements_.clear();
    sqlite3_close(db_);
}

void Store::exec(const char *sql) {
    char *err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        throw StoreError(msg);
    }
}

sqlite3_stmt *Store::statement(const std::string &sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second.get();
    sqlite3_stmt *prepared = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
    std::unique_ptr<sqlite3_stmt, Finalize> s(prepared);
    if (rc != SQLITE_OK) throw StoreError(sqlite3_errmsg(db_));
    return statements_.emplace(sql, std::move(s)).first->second.get();
}

void Store::prepare_file() {
    long long app = 0, version = 0, tables = 0;
    {
        // One statement, one snapshot: another process may be creating
        // the tables right now.
        BoundStatement u(db_, statement("SELECT (SELECT application_id FROM pragma_application_id), "
                                        "(SELECT user_version FROM pragma_user_version), "
                                        "(SELECT count(*) FROM sqlite_schema)"));
        if (u.step()) {
            app = u.integer_at(0);
            version = u.integer_at(1);
            tables = u.integer_at(2);
        }
    }
    if (tables == 0 && app == 0) {
        if (!writable_) {
            empty_ = true;
            return;
        }
    } else if (app != kApplicationId) {
        throw StoreError("not a swinv registry database");
    } else if (version > kSchemaVersion) {
        throw StoreError("registry database of a newer format");
    }
    if (!writable_) {
        // Until a writer rewrites the file, a reader finds what the writer
        // will find: text in the older file's forms is found by the
        // current one.
        if (version < kSchemaVersion) read_upgraded_copy();
        return;
    }
    // Keep the -wal and -shm files after the last writer closes, so that
    // users who may only read the registry can still open it.
    int persist = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    // Another process may be switching the journal mode right now.
    for (int attempt = 0;; ++attempt) {
        try {
            BoundStatement u(db_, statement("PRAGMA journal_mode=WAL"));
            u.run();
            break;
        } catch (const StoreError &) {
            int code = sqlite3_errcode(db_);
            if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || attempt > kJournalModeRetries) throw;
            std::this_thread::sleep_for(kJournalModeRetryDelay);
        }
    }
    exec("PRAGMA synchronous=NORMAL");

    if (tables == 0)
        create_schema();
    else if (version < kSchemaVersion)
        upgrade();
}

void Store::upgrade() {
    Transaction t(db_, true);
    {
        // Another process may have upgraded the file while we waited.
        BoundStatement u(db_, statement("PRAGMA user_version"));
        if (u.step() && u.integer_at(0) >= kSchemaVersion) return;
    }
    // Every component as stored, oldest first.
    std::vector<std::pair<long long, std::unique_ptr<instdb_component>>> rows;
    std::vector<std::pair<long long, instdb_component *>> by_row; // sorted by row, as read
    {
        BoundStatement u(db_, statement(std::string(kColumns) + " ORDER BY rowid_"));
        while (u.step()) {
            rows.emplace_back(u.integer_at(0), read_component(u));
            by_row.emplace_back(rows.back().first, rows.back().second.get());
        }
    }
    if (!by_row.empty()) load_relations(by_row, std::nullopt);
    for (auto &[row, c] : rows) {
        std::string old_id = *c->id;
        int instance = c->instance;
        if (!canonicalize(*c)) continue;
        drop(old_id, instance);
        // Two identities may now be one: the later registered stays, as
        // a lookup would have found it.
        {
            BoundStatement u(db_, statement("SELECT rowid_ FROM component WHERE id = ?1 AND instance = ?2"));
            u.text(1, c->id).integer(2, c->instance);
            if (u.step() && u.integer_at(0) > row) continue;
        }
        put_one(*c, row);
    }
    exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    t.commit();
}

void Store::read_upgraded_copy() {
    // Taken first: a write from now on makes the copy stale.
    Stamp file = stamp(path_), wal = stamp(path_ + "-wal");
    sqlite3 *memory = nullptr;
    int rc =
        sqlite3_open_v2(":memory:", &memory, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> owned(memory, &sqlite3_close);
    if (rc != SQLITE_OK) throw StoreError(memory ? sqlite3_errmsg(memory) : sqlite3_errstr(rc));
    sqlite3_backup *backup = sqlite3_backup_init(memory, "main", db_, "main");
    if (backup == nullptr) throw StoreError(sqlite3_errmsg(memory));
    rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) throw StoreError(std::string("cannot copy the registry: ") + sqlite3_errstr(rc));
    // The file's connection is closed once its statements are finalised.
    by_text_.clear();
    statements_.clear();
    sqlite3_close(db_);
    db_ = owned.release();
    snapshot_ = false;
    copy_ = true;
    stamp_ = file;
    wal_stamp_ = wal;
    upgrade();
}

void Store::create_schema() {
    Transaction t(db_, true);
    {
        // Someone else may have created the tables while we waited.
        BoundStatement u(db_, statement("PRAGMA application_id"));
        if (u.step() && u.integer_at(0) == kApplicationId) return;
    }
    exec(kSchema);
    exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
    exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    t.commit();
    // The schema change invalidates statements prepared before it.
    by_text_.clear();
    statements_.clear();
}

void Store::drop(const std::string &id, int instance) {
    long long row;
    {
        BoundStatement find(db_, statement("SELECT rowid_ FROM component WHERE id = ?1 AND instance = ?2"));
        find.text(1, id).integer(2, instance);
        if (!find.step()) return;
        row = find.integer_at(0);
    }
    for (const char *sql :
         {"DELETE FROM relation WHERE component = ?1", "DELETE FROM display_name WHERE component = ?1",
          "DELETE FROM compatible_version WHERE component = ?1", "DELETE FROM data WHERE component = ?1",
          "DELETE FROM component WHERE rowid_ = ?1"}) {
        BoundStatement del(db_, statement(sql));
        del.integer(1, row).run();
    }
}

void Store::put_one(const instdb_component &c, long long keep_row) {
    drop(*c.id, c.instance);
    long long row;
    {
        // Row numbers tell which registration came last; a rewrite in
        // place keeps its own (null: the next one).
        BoundStatement ins(db_,
                           statement("INSERT INTO component (id, instance, version, unique_name, location, "
                                     "uninstaller, vendor, type, parent_id, parent_instance, parent_version, rowid_) "
                                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"));
        ins.text(1, c.id).integer(2, c.instance).text(3, c.version).text(4, c.unique_name);
        const Extra &e = *c.extra;
        ins.text(5, e.location).text(6, e.uninstaller).text(7, c.vendor).integer(8, c.type);
        if (e.parent) ins.text(9, e.parent->id).integer(10, e.parent->instance).text(11, e.parent->version);
        if (keep_row > 0) ins.integer(12, keep_row);
        ins.run();
        row = sqlite3_last_insert_rowid(db_);
    }
    auto relations = [&](const References &list, int kind) {
        for (size_t i = 0; i < list.size(); ++i) {
            BoundStatement u(db_, statement("INSERT INTO relation VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
            u.integer(1, row).integer(2, kind).integer(3, static_cast<long long>(i));
            u.text(4, list[i].id).integer(5, list[i].instance).text(6, list[i].version).run();
        }
    };
    relations(c.extra->children, kChild);
    relations(c.required, kRequired);
    relations(c.extra->dependents, kDependent);
    for (size_t i = 0; i < c.display_names.size(); ++i) {
        BoundStatement u(db_, statement("INSERT INTO display_name VALUES (?1, ?2, ?3, ?4)"));
        u.integer(1, row).integer(2, static_cast<long long>(i));
        u.text(3, c.display_names[i].first).text(4, c.display_names[i].second).run();
    }
    const Versions &versions = c.extra->compatible_versions;
    for (size_t i = 0; i < versions.size(); ++i) {
        BoundStatement u(db_, statement("INSERT INTO compatible_version VALUES (?1, ?2, ?3)"));
        u.integer(1, row).integer(2, static_cast<long long>(i)).text(3, versions[i]).run();
    }
    long long position = 0;
    for (const auto &pair : c.data) {
        // The broken mark describes the registry as listed, never a fact
        // worth storing.
        if (pair.first == kBrokenKey) continue;
        BoundStatement u(db_, statement("INSERT INTO data VALUES (?1, ?2, ?3, ?4)"));
        u.integer(1, row).integer(2, position++).text(3, pair.first).text(4, pair.second).run();
    }
}

void Store::put(const instdb_component &c) {
    Transaction t(db_, true);
    put_one(c);
    t.commit();
}

void Store::put_all(const std::vector<instdb_component> &cs, const std::function<void(size_t)> &done) {
    Transaction t(db_, true);
    for (size_t i = 0; i < cs.size(); ++i) {
        put_one(cs[i]);
        if (!done) continue;
        done(i + 1);
        // A call back from the report must not have ended the transaction:
        // what follows would be written outside it.
        if (sqlite3_get_autocommit(db_)) throw StoreError("the transaction ended during a progress report");
    }
    t.commit();
}

void Store::remove(const std::string &id, int instance) {
    Transaction t(db_, true);
    drop(id, instance);
    t.commit();
}

namespace {

// Relations of every component, or (with ?1) of one, each list in its
// stored order; the component column first, ascending, so the rows meet
// the records in one walk.
struct RelationSql {
    const char *all;
    const char *one;
};
constexpr RelationSql kRelationSql[] = {
    {"SELECT component, kind, id, instance, version FROM relation ORDER BY component, kind, position",
     "SELECT component, kind, id, instance, version FROM relation WHERE component = ?1 "
     "ORDER BY component, kind, position"},
    {"SELECT component, language, name FROM display_name ORDER BY component, position",
     "SELECT component, language, name FROM display_name WHERE component = ?1 ORDER BY component, position"},
    {"SELECT component, version FROM compatible_version ORDER BY component, position",
     "SELECT component, version FROM compatible_version WHERE component = ?1 ORDER BY component, position"},
    {"SELECT component, key, value FROM data ORDER BY component, position",
     "SELECT component, key, value FROM data WHERE component = ?1 ORDER BY component, position"},
};

// A read snapshot through statements prepared once: a lookup is a few
// microseconds, and parsing BEGIN and COMMIT anew each time is a good
// part of that. Inside a transaction of this connection (a progress
// callback reading during a conversion) it is the nested kind.
class Snapshot {
public:
    Snapshot(sqlite3 *db, sqlite3_stmt *begin, sqlite3_stmt *commit) : db_(db), commit_(commit) {
        if (sqlite3_get_autocommit(db) == 0)
            nested_.emplace(db, false);
        else
            BoundStatement(db_, begin).run();
    }
    ~Snapshot() {
        if (!done_ && !nested_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;
    void commit() {
        if (nested_)
            nested_->commit();
        else
            BoundStatement(db_, commit_).run();
        done_ = true;
    }

private:
    sqlite3 *db_;
    sqlite3_stmt *commit_;
    std::optional<Transaction> nested_;
    bool done_ = false;
};

// The lookup's SQL for each set of criteria (bit 0 ID, 1 version, 2
// location, 3 unique name, 4 instance), built once.
const std::string &find_sql(unsigned criteria) {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> all;
        for (unsigned mask = 0; mask < 32; ++mask) {
            std::string sql = std::string(kColumns) + " WHERE 1";
            if (mask & 1) sql += " AND id = ?1";
            if (mask & 2) sql += " AND version = ?2";
            if (mask & 4) sql += " AND location = ?3";
            if (mask & 8) sql += " AND unique_name = ?4";
            if (mask & 16) sql += " AND instance = ?5";
            sql += " ORDER BY rowid_ DESC LIMIT 1";
            all.push_back(std::move(sql));
        }
        return all;
    }();
    return texts[criteria];
}

} // namespace

sqlite3_stmt *Store::constant_statement(const char *constant_sql) {
    auto it = by_text_.find(constant_sql);
    if (it != by_text_.end()) return it->second;
    sqlite3_stmt *s = statement(std::string(constant_sql));
    by_text_.emplace(constant_sql, s);
    return s;
}

void Store::load_relations(const std::vector<std::pair<long long, instdb_component *>> &by_row,
                           std::optional<long long> only_row) {
    // by_row is sorted by row; each query gives its rows sorted by
    // component too.
    auto walk = [&](const RelationSql &sql, auto &&take) {
        BoundStatement u(db_, constant_statement(only_row ? sql.one : sql.all));
        if (only_row) u.integer(1, *only_row);
        auto next = by_row.begin();
        while (u.step()) {
            const long long row = u.integer_at(0);
            while (next != by_row.end() && next->first < row) ++next;
            if (next == by_row.end()) break;
            if (next->first == row) take(u, *next->second);
        }
    };
    // Lists are short: room for four at the first entry saves the growing
    // steps (an allocation and a move of the strings each).
    auto add = [](auto &list, auto &&...values) {
        if (list.empty()) list.reserve(4);
        list.append_unique(std::forward<decltype(values)>(values)...);
    };
    walk(kRelationSql[0], [&](const BoundStatement &u, instdb_component &c) {
        Reference r{u.text_at(2), static_cast<int>(u.integer_at(3)), u.opt_text(4)};
        switch (u.integer_at(1)) {
        case kChild:
            add(c.extra.edit().children, std::move(r));
            break;
        case kRequired:
            add(c.required, std::move(r));
            break;
        case kDependent:
            add(c.extra.edit().dependents, std::move(r));
            break;
        default:
            break;
        }
    });
    walk(kRelationSql[1],
         [&](const BoundStatement &u, instdb_component &c) { add(c.display_names, u.text_at(1), u.opt_text(2)); });
    walk(kRelationSql[2],
         [&](const BoundStatement &u, instdb_component &c) { add(c.extra.edit().compatible_versions, u.text_at(1)); });
    walk(kRelationSql[3],
         [&](const BoundStatement &u, instdb_component &c) { add(c.data, u.text_at(1), u.text_at(2)); });
}

std::unique_ptr<instdb_component> Store::find(const instdb_query &q) {
    if (empty_) return nullptr;
    const unsigned criteria = (empty_criterion(q.id) ? 0u : 1u) | (empty_criterion(q.version) ? 0u : 2u) |
                              (empty_criterion(q.location) ? 0u : 4u) | (empty_criterion(q.unique_name) ? 0u : 8u) |
                              (q.instance > 0 ? 16u : 0u);

    Snapshot t(db_, constant_statement("BEGIN"), constant_statement("COMMIT"));
    std::unique_ptr<instdb_component> found;
    long long row = 0;
    {
        BoundStatement u(db_, constant_statement(find_sql(criteria).c_str()));
        if (criteria & 1) u.text(1, q.id);
        if (criteria & 2) u.text(2, q.version);
        if (criteria & 4) u.text(3, q.location);
        if (criteria & 8) u.text(4, q.unique_name);
        if (criteria & 16) u.integer(5, q.instance);
        if (!u.step()) return nullptr;
        row = u.integer_at(0);
        found = read_component(u);
    }
    load_relations({{row, found.get()}}, row);
    t.commit();
    return found;
}

std::vector<std::unique_ptr<instdb_component>> Store::all() {
    std::vector<std::unique_ptr<instdb_component>> out;
    if (empty_) return out;
    Snapshot t(db_, constant_statement("BEGIN"), constant_statement("COMMIT"));
    std::vector<std::pair<long long, instdb_component *>> by_row;
    {
        BoundStatement u(db_, constant_statement(kAllColumns));
        while (u.step()) {
            out.push_back(read_component(u));
            by_row.emplace_back(u.integer_at(0), out.back().get());
        }
    }
    if (!by_row.empty()) {
        std::sort(by_row.begin(), by_row.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        load_relations(by_row, std::nullopt);
    }
    t.commit();
    return out;
}

std::vector<bool> Store::registered(const std::vector<const Reference *> &refs) {
    std::vector<bool> out(refs.size(), false);
    if (empty_) return out;
    Snapshot t(db_, constant_statement("BEGIN"), constant_statement("COMMIT"));
    for (size_t i = 0; i < refs.size(); ++i) {
        const Reference &r = *refs[i];
        BoundStatement u(
            db_,
            constant_statement("SELECT 1 FROM component c WHERE c.id = ?1 AND (?2 <= 0 OR c.instance = ?2) AND "
                               "(?3 IS NULL OR ?3 = '' OR c.version = ?3 OR EXISTS (SELECT 1 FROM compatible_version v "
                               "WHERE v.component = c.rowid_ AND v.version = ?3)) LIMIT 1"));
        u.text(1, r.id).integer(2, r.instance).text(3, r.version);
        out[i] = u.step();
    }
    t.commit();
    return out;
}

} // namespace instdb
