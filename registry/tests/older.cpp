// SPDX-License-Identifier: Apache-2.0
#include "older.hpp"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace instdb_test {

namespace {

// Works on SQLite files directly, without the registry library, so that tests can lay down a
// version-1 database, change one behind the library's back or read a number from it. The three
// public functions each open a connection of their own and close it on return, so calls share
// nothing but the file. Failures to open or prepare are thrown as std::runtime_error.
struct Closer {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
// sqlite3_close refuses while a statement is still alive. Functions therefore declare the Db
// before the Statement, and reverse destruction finalizes first.
struct Finalizer {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, Closer>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

Db open(const std::string &path, int flags) {
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails, so it is owned before the check
    // and the throw closes it.
    Db owner(db);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    return owner;
}

Statement prepare(sqlite3 *db, const std::string &sql) {
    sqlite3_stmt *s = nullptr;
    // Compiles only the first statement of the text; anything after it is ignored.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    return Statement(s);
}

// The tables of version 1, as it created them.
const char kVersion1[] = R"(
PRAGMA journal_mode=WAL;
CREATE TABLE component (
  rowid_ INTEGER PRIMARY KEY, id TEXT NOT NULL, instance INTEGER NOT NULL,
  version TEXT, unique_name TEXT, location TEXT, uninstaller TEXT, vendor TEXT,
  type INTEGER NOT NULL, parent_id TEXT, parent_instance INTEGER, parent_version TEXT,
  UNIQUE (id, instance));
CREATE INDEX component_unique_name ON component (unique_name);
CREATE TABLE relation (component INTEGER NOT NULL, kind INTEGER NOT NULL, position INTEGER NOT NULL,
  id TEXT NOT NULL, instance INTEGER NOT NULL, version TEXT, PRIMARY KEY (component, kind, position)) WITHOUT ROWID;
CREATE TABLE display_name (component INTEGER NOT NULL, position INTEGER NOT NULL,
  language TEXT NOT NULL, name TEXT, PRIMARY KEY (component, position)) WITHOUT ROWID;
CREATE TABLE compatible_version (component INTEGER NOT NULL, position INTEGER NOT NULL,
  version TEXT NOT NULL, PRIMARY KEY (component, position)) WITHOUT ROWID;
CREATE TABLE data (component INTEGER NOT NULL, position INTEGER NOT NULL,
  key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (component, position)) WITHOUT ROWID;
PRAGMA application_id=1398229326;
PRAGMA user_version=1;
)";

} // namespace

void write_version_1(const std::string &path) {
    Db db = open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // The tables are created without IF NOT EXISTS, so a file that already has them makes this
    // throw.
    if (sqlite3_exec(db.get(), kVersion1, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db.get()));
}

void run_sql(const std::string &path, const std::string &sql, const std::vector<std::string> &params) {
    Db db = open(path, SQLITE_OPEN_READWRITE);
    Statement s = prepare(db.get(), sql);
    // SQLite numbers parameters from 1, so params[0] fills ?1.
    for (size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_text(s.get(), static_cast<int>(i + 1), params[i].data(), static_cast<int>(params[i].size()),
                          SQLITE_TRANSIENT);
    // A statement that returns a row, such as a SELECT, does not end in SQLITE_DONE and throws as
    // well.
    if (sqlite3_step(s.get()) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.get()));
}

long long query_number(const std::string &path, const std::string &sql) {
    Db db = open(path, SQLITE_OPEN_READONLY);
    Statement s = prepare(db.get(), sql);
    // No row and a failed step both give -1, while a NULL column reads as 0.
    return sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : -1;
}

} // namespace instdb_test
