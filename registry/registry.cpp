// SPDX-License-Identifier: Apache-2.0
// Registry operations of instdb.h over the database of store.cpp.
//
// One process-wide state (root and cached database connection) behind a
// recursive mutex: Java threads may call at once, and a progress callback
// may call back into the library on the same thread.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>

#include "backup.hpp"
#include "dpkg.hpp"
#include "error.hpp"
#include "oldreg.hpp"
#include "record.hpp"
#include "root.hpp"
#include "rpm.hpp"
#include "store.hpp"

namespace {

using instdb::Store;
using instdb::StoreError;

struct State {
    std::recursive_mutex mutex;
    // The chosen root; unset until first needed or after a reset.
    std::optional<instdb::Root> root;
    std::shared_ptr<Store> store;
    std::string store_root;
    pid_t store_pid = 0;
    std::set<std::string> reported;
    // Calls of this thread into the library that are under way: more than
    // one when a progress callback has called back in.
    int depth = 0;
    // The connection whose write transaction an outer call holds open
    // while it reports progress; calls from the callback use it.
    std::shared_ptr<Store> reporting;
    std::string reporting_root;
};

// Never destroyed: threads still running at exit may call in.
State &state() {
    static State *s = new State;
    return *s;
}

// A failure says why once, on the tool's stderr, and each time to the
// caller through instdb_last_error.
void report(State &s, const std::string &what) {
    instdb::set_last_error(what);
    if (s.reported.insert(what).second) std::fprintf(stderr, "instdb: %s\n", what.c_str());
}

// A failure whose reason is on stderr already.
struct Reported : StoreError {
    using StoreError::StoreError;
};

[[noreturn]] void fail(State &s, const std::string &why) {
    report(s, why);
    throw Reported(why);
}

const instdb::Root &root_info(State &s) {
    if (!s.root) s.root = instdb::default_root();
    if (s.root->path.empty())
        fail(s, "no registry: there is no home directory for this user; set INSTDB_ROOT or use --root");
    return *s.root;
}

const std::string &root_locked(State &s) { return root_info(s).path; }

std::string database_path(State &s) { return root_locked(s) + "/" + instdb::kDatabaseName; }

// A connection must not cross fork(): the child opens its own and
// leaves the parent's untouched.
void abandon_inherited(State &s) {
    if (s.store && s.store_pid != getpid()) {
        static auto *abandoned = new std::vector<std::shared_ptr<Store>>;
        abandoned->push_back(std::move(s.store));
    }
}

void set_root_locked(State &s, std::optional<std::string> root) {
    s.root.reset();
    if (root) s.root = instdb::Root{std::move(*root), instdb::RootKind::kAlternate};
    // The registry left behind is whole in its file.
    abandon_inherited(s);
    if (s.store && s.depth <= 1) s.store->final_checkpoint();
    s.store.reset();
}

// Root follows neither links nor directories that other users control.
void check_root_locked(State &s) {
    const instdb::Root &info = root_info(s);
    if (info.kind == instdb::RootKind::kSystem) {
        std::string why = instdb::unsafe_system_root(info.path);
        if (!why.empty()) fail(s, "registry root " + info.path + " cannot be used: " + why);
    }
    if (geteuid() != 0) return;
    const std::string &root = root_locked(s);
    std::string why = instdb::unsafe_root(root);
    if (!why.empty()) fail(s, "registry root " + root + " cannot be used: " + why);
}

// The database and its -wal and -shm are regular files, never links.
void check_files_locked(State &s) {
    std::string db = database_path(s);
    for (const char *suffix : {"", "-wal", "-shm"}) {
        std::string why = instdb::unsafe_file(db + suffix);
        if (!why.empty()) fail(s, "registry " + db + " cannot be used: " + why);
    }
}

bool registry_writable(State &s) {
    const std::string &root = root_locked(s);
    std::string db = database_path(s);
    return instdb::directory_writable(root) && (!instdb::exists(db) || instdb::file_writable(db));
}

// A process that ends leaves registry.db whole: every committed change
// in it and the -wal empty. Skipped while a call is under way (a thread
// still inside the library, or exit called from a progress callback).
void close_at_exit() {
    State &s = state();
    std::unique_lock<std::recursive_mutex> lock(s.mutex, std::try_to_lock);
    if (!lock.owns_lock() || s.depth > 0) return;
    try {
        abandon_inherited(s);
    } catch (...) {
        return; // out of memory: the inherited connection stays untouched
    }
    if (!s.store) return;
    s.store->final_checkpoint();
    s.store.reset();
}

// The database for reading (null when none exists yet: an empty
// registry) or for writing (created when missing). Throws StoreError.
std::shared_ptr<Store> open_locked(State &s, bool write) {
    abandon_inherited(s);
    const std::string &root = root_locked(s);
    // Another connection would wait for the lock that this thread holds.
    if (s.reporting && s.reporting_root == root) return s.reporting;
    if (s.store && s.store_root == root && !s.store->empty() && !s.store->snapshot() &&
        (!write || s.store->writable()) && !s.store->changed())
        return s.store;
    s.store.reset();
    check_root_locked(s);
    std::string db = database_path(s);
    try {
        instdb::RootKind kind = root_info(s).kind;
        if (write) {
            if (!instdb::make_directories(root, instdb::directory_mode(kind)))
                throw StoreError("cannot create the registry directory " + root + ": " + std::strerror(errno));
            check_files_locked(s);
            // Created here, so that its mode (and SQLite gives -wal and
            // -shm the same) is the root's whatever the umask.
            if (!instdb::create_file(db, instdb::file_mode(kind)))
                throw StoreError(std::string("cannot create the database: ") + std::strerror(errno));
        } else {
            struct stat st {};
            if (lstat(db.c_str(), &st) != 0) {
                if (errno == ENOENT && (!instdb::exists(root) || instdb::is_directory(root))) return nullptr;
                throw StoreError(db + ": " + std::strerror(errno));
            }
            check_files_locked(s);
        }
        // Open for writing whenever allowed, so that a later write reuses
        // the connection.
        s.store = Store::open(db, write || registry_writable(s));
    } catch (const Reported &) {
        throw;
    } catch (const StoreError &e) {
        fail(s, "registry " + db + " cannot be used: " + e.what());
    }
    s.store_root = root;
    s.store_pid = getpid();
    static const bool closes_at_exit = std::atexit(close_at_exit) == 0;
    (void)closes_at_exit;
    return s.store;
}

// What a failure that was not told yet says.
std::string failure(State &s, const char *what, std::exception_ptr e) {
    std::string text = std::string(what) + " failed";
    try {
        std::rethrow_exception(e);
    } catch (const StoreError &error) {
        std::string where = s.root ? s.root->path + "/" + instdb::kDatabaseName : std::string("?");
        text += ": registry " + where + ": " + error.what();
    } catch (const std::bad_alloc &) {
        text += ": out of memory";
    } catch (const std::exception &error) {
        text += std::string(": ") + error.what();
    } catch (...) {}
    return text;
}

// Runs f with the lock held; any failure gives fallback and drops the
// connection so the next call starts afresh. Every failure says why (once
// per reason and process) before the caller sees its 0 or null.
// A call from inside a progress callback keeps the connection, which the
// outer call is using.
template <class R, class F> R locked(R fallback, const char *what, F &&f) {
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    struct Depth {
        int &depth;
        explicit Depth(int &d) : depth(++d) {}
        ~Depth() { --depth; }
        Depth(const Depth &) = delete;
        Depth &operator=(const Depth &) = delete;
    } depth(s.depth);
    instdb::clear_last_error();
    try {
        R result = f(s);
        // A call from a progress callback may have failed meanwhile; this
        // one did not.
        instdb::clear_last_error();
        return result;
    } catch (const Reported &) {
    } catch (...) {
        try {
            report(s, failure(s, what, std::current_exception()));
        } catch (...) {
            // Out of memory while telling: the caller still gets its answer.
            instdb::set_last_error("out of memory");
        }
    }
    if (s.depth > 1) return fallback; // the outer call's connection stays
    s.store.reset();
    return fallback;
}

// A read of a snapshot (see Store::open) that a writer changed meanwhile
// is done again; the writer has made the registry readable by then.
// A file changed under a snapshot may also read as malformed: that read
// is done again too, and only a failure of a file that held still counts.
template <class F> auto read_locked(State &s, F &&f) {
    for (int attempt = 0;; ++attempt) {
        auto store = open_locked(s, false);
        bool again = false;
        try {
            auto result = f(store.get());
            if (!store || !store->snapshot() || !store->changed()) return result;
            again = true;
        } catch (const StoreError &) {
            if (!store || !store->snapshot() || !store->changed() || attempt >= instdb::kSnapshotRereads) throw;
        }
        if (again && attempt >= instdb::kSnapshotRereads)
            throw StoreError("the registry kept changing while it was read");
        // Not reused: open_locked opens a snapshot afresh each time.
        store.reset();
        s.store.reset();
        instdb::snapshot_pause(attempt);
    }
}

// While an outer call reports progress with its write transaction open.
class Reporting {
public:
    Reporting(State &s, std::shared_ptr<Store> store)
        : s_(s), saved_(std::move(s.reporting)), saved_root_(std::move(s.reporting_root)) {
        s_.reporting = std::move(store);
        s_.reporting_root = root_locked(s_);
    }
    ~Reporting() {
        s_.reporting = std::move(saved_);
        s_.reporting_root = std::move(saved_root_);
    }
    Reporting(const Reporting &) = delete;
    Reporting &operator=(const Reporting &) = delete;

private:
    State &s_;
    std::shared_ptr<Store> saved_;
    std::string saved_root_;
};

// A query that sets nothing would match every component: it matches none.
bool has_criterion(const instdb_query &q) {
    auto set = [](const instdb::OptString &v) { return v && !v->empty(); };
    return set(q.id) || set(q.version) || set(q.location) || set(q.unique_name) || q.instance > 0;
}

bool readable_locked(State &s) {
    open_locked(s, false);
    return true;
}

// Whether a registered (or listed) component satisfies a reference: same
// ID, same instance unless the reference names none, and the version
// named, either as the component's version or one it stays compatible
// with.
bool satisfies(const instdb_component &c, const instdb::Reference &r) {
    if (c.id != r.id) return false;
    if (r.instance > 0 && c.instance != r.instance) return false;
    if (!r.version || r.version->empty() || c.version == r.version) return true;
    for (const auto &v : c.extra->compatible_versions)
        if (v == *r.version) return true;
    return false;
}

std::string describe(const char *relation, const instdb::Reference &r) {
    std::string text = std::string(relation) + "=" + r.id + "/" + std::to_string(r.instance);
    if (r.version) text += "/" + *r.version;
    return text;
}

// The records of a listing by ID: one open-addressing table (hash and
// record number; no allocation per record), records with the same ID
// chained through next_. Built at the first question: a listing whose
// records name no other needs none.
class RecordsById {
public:
    explicit RecordsById(instdb_component *const *array) : array_(array) {
        while (array_[count_]) ++count_;
    }

    // Whether a record of the array satisfies the reference.
    bool satisfied(const instdb::Reference &r) {
        if (table_.empty()) build();
        const size_t h = hash_of_(r.id);
        for (size_t k = h & mask_;; k = (k + 1) & mask_) {
            const Slot &slot = table_[k];
            if (slot.index == kNone) return false;
            if (slot.hash != h || *array_[slot.index]->id != r.id) continue;
            for (size_t i = slot.index; i != kNone; i = next_[i])
                if (satisfies(*array_[i], r)) return true;
            return false;
        }
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    struct Slot {
        size_t index;
        size_t hash;
    };

    void build() {
        size_t size = 16;
        while (size < 2 * count_) size <<= 1;
        mask_ = size - 1;
        table_.assign(size, Slot{kNone, 0});
        next_.assign(count_, kNone);
        for (size_t i = count_; i-- > 0;) {
            if (!array_[i]->id) continue;
            const std::string &id = *array_[i]->id;
            const size_t h = hash_of_(id);
            for (size_t k = h & mask_;; k = (k + 1) & mask_) {
                Slot &slot = table_[k];
                if (slot.index == kNone) {
                    slot = Slot{i, h};
                    break;
                }
                if (slot.hash == h && *array_[slot.index]->id == id) {
                    next_[i] = slot.index;
                    slot.index = i;
                    break;
                }
            }
        }
    }

    instdb_component *const *array_;
    size_t count_ = 0;
    size_t mask_ = 0;
    std::vector<Slot> table_;
    std::vector<size_t> next_;
    std::hash<std::string_view> hash_of_;
};

// Where the answer for each reference met stands, in the order met: the
// array's yes, or a question for the database, each distinct reference
// asked once. The answers are then taken in the same order.
class Answers {
public:
    void add(const instdb::Reference &r, bool in_array) {
        if (in_array) {
            answer_.push_back(kInArray);
            return;
        }
        auto [it, added] = place_.emplace(&r, questions_.size());
        if (added) questions_.push_back(&r);
        answer_.push_back(it->second);
    }
    const std::vector<const instdb::Reference *> &questions() const { return questions_; }
    // The next reference's answer, given the database's for each question.
    bool next_present(const std::vector<bool> &found) {
        const size_t at = answer_[taken_++];
        return at == kInArray || (at < found.size() && found[at]);
    }

private:
    static constexpr size_t kInArray = static_cast<size_t>(-1);
    struct SameReference {
        size_t operator()(const instdb::Reference *r) const {
            return instdb::ReferenceKey::hash(instdb::ReferenceKey::key(*r));
        }
        bool operator()(const instdb::Reference *a, const instdb::Reference *b) const { return *a == *b; }
    };
    std::unordered_map<const instdb::Reference *, size_t, SameReference, SameReference> place_;
    std::vector<const instdb::Reference *> questions_;
    std::vector<size_t> answer_;
    size_t taken_ = 0;
};

// What a conversion status other than success says to the caller.
std::string convert_failure(const std::string &file, int status, const std::string &why) {
    std::string text = "conversion of " + file + " failed: ";
    if (!why.empty()) return text + why;
    switch (status) {
    case INSTDB_CONVERT_FILE_NOT_FOUND:
        return text + "no such file";
    case INSTDB_CONVERT_NO_FILE_ACCESS:
        return text + "the file cannot be read or is not a regular file";
    case INSTDB_CONVERT_UNZIP_ERROR:
        return text + "not a readable zip archive";
    case INSTDB_CONVERT_UNZIP_NOT_INSTALLED:
        return text + "libzip cannot be loaded";
    default:
        return text + "the old registry cannot be read";
    }
}

} // namespace

INSTDB_EXPORT int instdb_can_access_registry(int access) {
    if (access != INSTDB_ACCESS_READ && access != INSTDB_ACCESS_READ_WRITE) {
        instdb::set_last_error("access check failed: access value " + std::to_string(access) +
                               " is neither 0 (read) nor 2 (read and write)");
        return 0;
    }
    return locked(0, "access check", [&](State &s) {
        if (!readable_locked(s)) return 0;
        if (access == INSTDB_ACCESS_READ) return 1;
        return registry_writable(s) ? 1 : 0;
    });
}

INSTDB_EXPORT int instdb_is_available(void) {
    return locked(0, "availability check", [](State &s) { return readable_locked(s) ? 1 : 0; });
}

INSTDB_EXPORT int instdb_set_alternate_root(const char *path) {
    if (path && !*path) {
        locked(0, "setting the root", [](State &s) -> int { fail(s, "an empty registry root is refused"); });
        return 0;
    }
    return locked(0, "setting the root", [&](State &s) {
        set_root_locked(s, path ? std::optional<std::string>(instdb::absolute(path)) : std::nullopt);
        return 1;
    });
}

INSTDB_EXPORT int instdb_initialize(int level, const char *path) {
    return locked(INSTDB_INIT_FAILED, "initialisation", [&](State &s) {
        if (level != INSTDB_INIT_NO_CONVERSION)
            fail(s, "initialisation level " + std::to_string(level) + " is not supported");
        if (path && !*path) fail(s, "an empty registry root is refused");
        if (path) set_root_locked(s, instdb::absolute(path));
        const std::string &root = root_locked(s);
        check_root_locked(s);
        if (instdb::exists(root) && !instdb::is_directory(root))
            fail(s, "registry root " + root + " is not a directory");
        if (registry_writable(s)) {
            open_locked(s, true);
            return INSTDB_INIT_READ_WRITE;
        }
        if (!instdb::is_directory(root)) fail(s, "registry root " + root + " cannot be created");
        open_locked(s, false);
        return INSTDB_INIT_READ_ONLY;
    });
}

INSTDB_EXPORT int instdb_close(void) {
    return locked(0, "closing the registry", [](State &s) {
        // The outer call of a progress callback is still using the
        // connection.
        if (s.depth > 1) fail(s, "closing the registry failed: a call under way uses it (a progress callback's)");
        abandon_inherited(s);
        if (s.store) s.store->final_checkpoint();
        s.store.reset();
        return INSTDB_OK;
    });
}

INSTDB_EXPORT int instdb_backup(const char *file) {
    if (!file || !*file) {
        locked(0, "backup", [](State &s) -> int { fail(s, "backup failed: no file given"); });
        return INSTDB_BACKUP_CANT_CREATE_FILE;
    }
    int status = INSTDB_BACKUP_NO_REG_ACCESS;
    int done = locked(0, "backup", [&](State &s) {
        // Reading would wait for the write transaction that this thread
        // holds open.
        if (s.depth > 1) fail(s, "backup failed: not possible from a progress callback while the registry is written");
        const std::string &root = root_locked(s);
        try {
            instdb::BackupFile target(file, root);
            read_locked(s, [&](Store *store) {
                target.restart();
                // No registry yet, or one without tables: an empty file is
                // an empty registry.
                if (store && !store->empty()) store->copy_to(target.partial());
                return true;
            });
            target.commit();
        } catch (const instdb::CopyError &e) {
            status = INSTDB_BACKUP_CANT_CREATE_FILE;
            fail(s, std::string("cannot write ") + file + ": " + e.what());
        }
        return 1;
    });
    return done ? INSTDB_BACKUP_SUCCESS : status;
}

INSTDB_EXPORT char *instdb_get_old_registry_name(void) {
    return locked<char *>(nullptr, "naming the old registry", [](State &s) {
        char *name = strdup((root_locked(s) + "/" + instdb::kOldRegistryName).c_str());
        if (!name) throw std::bad_alloc();
        return name;
    });
}

INSTDB_EXPORT int instdb_convert_registry(const char *path, const char *reserved, instdb_progress_fn progress) {
    (void)reserved;
    int last = -1;
    auto tell = [&](int percent) {
        if (progress && percent > last) progress(percent);
        last = percent > last ? percent : last;
    };
    instdb::clear_last_error();
    std::string file;
    std::vector<instdb_component> components;
    int status;
    std::string why;
    try {
        if (path) {
            file = path;
        } else {
            std::unique_ptr<char, decltype(&std::free)> name(instdb_get_old_registry_name(), &std::free);
            if (!name) return INSTDB_CONVERT_FILE_NOT_FOUND; // the reason is set
            file = name.get();
        }
        tell(0);
        status = instdb::read_old_registry(file, components, &why);
    } catch (const std::bad_alloc &) {
        // Nothing has been converted: the status of a file that could not be read.
        std::fprintf(stderr, "instdb: conversion failed: out of memory\n");
        instdb::set_last_error("conversion failed: out of memory");
        return INSTDB_CONVERT_BAD_REGISTRY_FILE;
    } catch (...) {
        status = INSTDB_CONVERT_BAD_REGISTRY_FILE;
    }
    // The caller sees a status alone: say what is wrong and where.
    if (!why.empty()) std::fprintf(stderr, "instdb: %s: %s\n", file.c_str(), why.c_str());
    if (status != INSTDB_CONVERT_SUCCESS) {
        instdb::set_last_error(convert_failure(file, status, why));
        return status;
    }
    tell(10);
    status = locked(INSTDB_CONVERT_NO_REG_ACCESS, "conversion", [&](State &s) {
        if (!registry_writable(s))
            fail(s, "conversion failed: this process may not write the registry in " + root_locked(s));
        auto store = open_locked(s, true);
        size_t n = components.size();
        Reporting reporting(s, store);
        store->put_all(components, [&](size_t done) { tell(10 + static_cast<int>(89 * done / (n ? n : 1))); });
        return INSTDB_CONVERT_SUCCESS;
    });
    if (status == INSTDB_CONVERT_SUCCESS) tell(100);
    return status;
}

INSTDB_EXPORT int instdb_register(instdb_component *c) {
    return locked(0, "registration", [&](State &s) {
        if (!c || !c->id || c->id->empty()) fail(s, "registration failed: the component has no ID");
        open_locked(s, true)->put(*c);
        return 1;
    });
}

INSTDB_EXPORT int instdb_unregister(instdb_component *c) {
    return locked(0, "unregistration", [&](State &s) {
        if (!c || !c->id || c->id->empty()) fail(s, "unregistration failed: the component has no ID");
        open_locked(s, true)->remove(*c->id, c->instance);
        return 1;
    });
}

INSTDB_EXPORT instdb_component *instdb_get(const instdb_query *q) {
    // The library keeps the last record it returned on each thread, so
    // memory stays bounded however often callers look up.
    thread_local std::unique_ptr<instdb_component> last;
    last.reset();
    if (!q) {
        instdb::set_last_error("lookup failed: no query");
        return nullptr;
    }
    instdb::clear_last_error();
    if (!has_criterion(*q)) return nullptr;
    auto found = locked(std::unique_ptr<instdb_component>(), "lookup", [&](State &s) {
        return read_locked(s,
                           [&](Store *store) { return store ? store->find(*q) : std::unique_ptr<instdb_component>(); });
    });
    if (found) instdb::index_record(*found);
    last = std::move(found);
    return last.get();
}

INSTDB_EXPORT instdb_component **instdb_get_xall(void) {
    std::vector<std::unique_ptr<instdb_component>> records;
    bool ok = locked(false, "listing", [&](State &s) {
        records = read_locked(
            s, [](Store *store) { return store ? store->all() : std::vector<std::unique_ptr<instdb_component>>(); });
        return true;
    });
    if (!ok) return nullptr;
    instdb_component **array = instdb::to_array(std::move(records));
    if (!array) instdb::set_last_error("listing failed: out of memory");
    return array;
}

INSTDB_EXPORT void instdb_flag_broken_components(instdb_component **array) {
    // Nothing to mark: the reason of the listing that gave no array stays.
    if (!array) return;
    instdb::clear_last_error();
    try {
        // The array itself answers nearly every reference (a listing holds
        // the whole registry); only what it cannot answer goes to the
        // database, each distinct reference once. So the cost per record
        // stays the same however large the registry is.
        RecordsById listed(array);
        Answers answers;
        for (auto **p = array; *p; ++p) {
            const instdb_component &c = **p;
            if (c.extra->parent) answers.add(*c.extra->parent, listed.satisfied(*c.extra->parent));
            for (const auto &r : c.required) answers.add(r, listed.satisfied(r));
        }
        std::vector<bool> found;
        // Without the database's answers nothing is known to be missing:
        // every mark stays as it was.
        if (!answers.questions().empty() && !locked(false, "marking broken components", [&](State &s) {
                found = read_locked(s, [&](Store *store) {
                    return store ? store->registered(answers.questions()) : std::vector<bool>();
                });
                return true;
            }))
            return;
        // The same walk again, meeting the references in the same order.
        for (auto **p = array; *p; ++p) {
            instdb_component &c = **p;
            std::string missing;
            auto note = [&](const char *relation, const instdb::Reference &r) {
                if (answers.next_present(found)) return;
                if (!missing.empty()) missing += ", ";
                missing += describe(relation, r);
            };
            if (c.extra->parent) note("parent", *c.extra->parent);
            for (const auto &r : c.required) note("required", r);
            instdb::set_data_pair(c, instdb::kBrokenKey, missing.empty() ? nullptr : missing.c_str());
        }
    } catch (...) {
        // Out of memory while marking: records not reached keep their mark.
        instdb::set_last_error("marking broken components failed: out of memory");
    }
}

INSTDB_EXPORT instdb_component **instdb_get_sys_pkgs(instdb_progress_fn progress) {
    instdb::clear_last_error();
    try {
        // dpkg's array comes indexed; rpm's records are indexed as they are
        // added to it, so that no record is indexed twice.
        struct DpkgList {
            instdb_component **p;
            ~DpkgList() {
                if (!p) return;
                for (auto **r = p; *r; ++r) std::unique_ptr<instdb_component> drop(*r);
                std::free(p);
            }
        } dpkg{instdb::read_dpkg_status(instdb::dpkg_status_path(), progress)};
        if (!dpkg.p) return nullptr;
        // dpkg's packages, then rpm's: a machine with both lists both.
        std::vector<std::unique_ptr<instdb_component>> rpm;
        std::string why;
        if (!instdb::read_rpm_db(rpm, &why)) {
            std::fprintf(stderr, "instdb: cannot read the package list: %s\n", why.c_str());
            instdb::set_last_error("cannot read the package list: " + why);
            return nullptr;
        }
        instdb_component **packages = dpkg.p;
        if (!rpm.empty()) {
            size_t n = 0;
            while (dpkg.p[n]) ++n;
            packages = static_cast<instdb_component **>(std::calloc(n + rpm.size() + 1, sizeof *packages));
            if (!packages) {
                instdb::set_last_error("reading the package list failed: out of memory");
                return nullptr;
            }
            std::memcpy(packages, dpkg.p, n * sizeof *packages);
            for (size_t i = 0; i < rpm.size(); ++i) {
                instdb::index_record(*rpm[i]);
                packages[n + i] = rpm[i].release();
            }
            std::free(dpkg.p);
        }
        dpkg.p = nullptr;
        // A progress callback's own calls must not leave their reasons
        // on a list that was read.
        instdb::clear_last_error();
        return packages;
    } catch (...) {
        instdb::set_last_error("reading the package list failed: out of memory");
        return nullptr;
    }
}
