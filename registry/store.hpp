// SPDX-License-Identifier: Apache-2.0
// The registry database: one SQLite file under the root.
#ifndef INSTDB_STORE_HPP
#define INSTDB_STORE_HPP

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "record.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace instdb {

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A failure to write a copy of the registry, not to read it.
struct CopyError : StoreError {
    using StoreError::StoreError;
};

// A snapshot read of a file that a writer changed is done again, this
// many times at most, after snapshot_pause(attempt).
inline constexpr int kSnapshotRereads = 50;
void snapshot_pause(int attempt);

class Store {
public:
    // Opens the database file. A writable store creates the file and its
    // tables when missing. Throws StoreError when the file is not a
    // registry database or cannot be opened.
    static std::unique_ptr<Store> open(const std::string &path, bool writable);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    bool writable() const { return writable_; }
    // A read-only store over a file whose -wal or -shm is missing and
    // cannot be made by this process: it reads the file as it stands, without
    // locks, so a caller must not keep it, and reads again when changed()
    // says a writer touched the file meanwhile.
    bool snapshot() const { return snapshot_; }
    // True when a writer touched the file since a snapshot or a copy was
    // taken. A read-only store over a file of an older format, which it
    // may not rewrite, reads an upgraded copy of the file in memory, which
    // a caller may keep until then.
    bool changed() const;
    // Before the connection of a process that ends is closed: moves every
    // committed change into the database file and empties the -wal, unless
    // a transaction is open or other processes are still writing or reading
    // older frames (then the last of them does it).
    void final_checkpoint() noexcept;
    // Copies the registry as one snapshot into the empty file at path
    // (SQLite's online backup; writers of other processes go on), then
    // checks the copy. Throws CopyError when the copy cannot be written,
    // StoreError when the registry cannot be read.
    void copy_to(const std::string &path);
    // A read-only store over a file that holds no tables yet.
    bool empty() const { return empty_; }

    // Each is one transaction; all throw StoreError on failure.
    void put(const instdb_component &c);
    void put_all(const std::vector<instdb_component> &cs, const std::function<void(size_t)> &done);
    void remove(const std::string &id, int instance);
    std::unique_ptr<instdb_component> find(const instdb_query &q);
    std::vector<std::unique_ptr<instdb_component>> all();
    // For each reference, whether a registered component satisfies it
    // (same ID, same instance unless the reference names none, the version
    // named or one of the component's compatible versions). One snapshot.
    std::vector<bool> registered(const std::vector<const Reference *> &refs);

private:
    Store(sqlite3 *db, bool writable) : db_(db), writable_(writable) {}
    // One try; changed tells whether it failed over a snapshot that a
    // writer changed meanwhile.
    static std::unique_ptr<Store> open_once(const std::string &path, bool writable, bool &changed);
    void prepare_file();
    void create_schema();
    // Rewrites an older file's text in canonical form, in one transaction.
    void upgrade();
    // Replaces the connection with one to an upgraded copy in memory.
    void read_upgraded_copy();
    void exec(const char *sql);
    sqlite3_stmt *statement(const std::string &sql);
    // The same for a text that lives as long as the process (a literal),
    // found by its address.
    sqlite3_stmt *constant_statement(const char *constant_sql);
    void put_one(const instdb_component &c, long long keep_row = 0);
    void drop(const std::string &id, int instance);
    // Fills the lists of the records by_row names; with only_row, reads
    // the rows of that one component alone.
    void load_relations(const std::vector<std::pair<long long, instdb_component *>> &by_row,
                        std::optional<long long> only_row);

    // Closed by the destructor, once every statement is finalised.
    sqlite3 *db_;
    bool writable_;
    bool empty_ = false;
    bool snapshot_ = false;
    bool copy_ = false;
    std::string path_;
    struct Stamp {
        long long inode = 0, size = 0, mtime_ns = 0, ctime_ns = 0, counter = 0;
        bool operator==(const Stamp &o) const {
            return inode == o.inode && size == o.size && mtime_ns == o.mtime_ns && ctime_ns == o.ctime_ns &&
                   counter == o.counter;
        }
    } stamp_, wal_stamp_;
    static Stamp stamp(const std::string &path);
    struct Finalize {
        void operator()(sqlite3_stmt *s) const;
    };
    // The prepared statements by text; each is finalised with its entry.
    std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, Finalize>> statements_;
    // The same statements by the address of a constant text (not owned).
    std::unordered_map<const void *, sqlite3_stmt *> by_text_;
};

} // namespace instdb

#endif
