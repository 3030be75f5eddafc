// SPDX-License-Identifier: Apache-2.0
// rpm's database, read through librpm. librpm is loaded when the first
// database is read, so that this library neither depends on it nor maps it
// on machines without one. librpm is not free of side effects: a read-only
// query of an SQLite database writes its -shm, creates a database where
// there is none and fails on a read-only filesystem. So librpm opens an
// SQLite database through a VFS of this library's (Files below) that
// only reads (the older, read-only bdb_ro format is read as it is).
#include "rpm.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <rpm/header.h>
#include <rpm/rpmdb.h>
#include <rpm/rpmds.h>
#include <rpm/rpmlib.h>
#include <rpm/rpmlog.h>
#include <rpm/rpmmacro.h>
#include <rpm/rpmtd.h>
#include <rpm/rpmts.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "arena.hpp"
#include "root.hpp"

#ifndef INSTDB_LIBRPM_SONAME
#error "INSTDB_LIBRPM_SONAME names the librpm to load (registry/CMakeLists.txt)"
#endif

namespace instdb {

namespace {

// Where RPM distributions keep the system's database, newest first.
constexpr const char *kDefaultPaths[] = {"/usr/lib/sysimage/rpm", "/var/lib/rpm", "/usr/share/rpm"};

struct LibRpm {
    decltype(&::rpmReadConfigFiles) readConfigFiles;
    decltype(&::rpmPushMacro) pushMacro;
    decltype(&::rpmPopMacro) popMacro;
    decltype(&::rpmlogSetCallback) logSetCallback;
    decltype(&::rpmlogRecMessage) logRecMessage;
    decltype(&::rpmlogRecPriority) logRecPriority;
    decltype(&::rpmtsCreate) tsCreate;
    decltype(&::rpmtsFree) tsFree;
    decltype(&::rpmtsSetVSFlags) tsSetVSFlags;
    decltype(&::rpmtsOpenDB) tsOpenDB;
    decltype(&::rpmtsInitIterator) tsInitIterator;
    decltype(&::rpmdbNextIterator) nextIterator;
    decltype(&::rpmdbFreeIterator) freeIterator;
    decltype(&::rpmdbGetIteratorOffset) iteratorOffset;
    decltype(&::headerGetString) getString;
    decltype(&::headerGetNumber) getNumber;
    decltype(&::headerIsEntry) isEntry;
    decltype(&::headerGet) get;
    decltype(&::rpmtdNew) tdNew;
    decltype(&::rpmtdFree) tdFree;
    decltype(&::rpmtdFreeData) tdFreeData;
    decltype(&::rpmtdCount) tdCount;
    decltype(&::rpmtdNext) tdNext;
    decltype(&::rpmtdGetString) tdGetString;
    decltype(&::rpmtdGetUint32) tdGetUint32;
    decltype(&::rpmdsSingle) dsSingle;
    decltype(&::rpmdsFree) dsFree;
    decltype(&::rpmdsAnyMatchesDep) dsAnyMatchesDep;
    decltype(&::rpmdsCompare) dsCompare;
};

template <class F> bool bind(void *library, const char *name, F &f) {
    f = reinterpret_cast<F>(dlsym(library, name));
    return f != nullptr;
}

#define INSTDB_BIND(f, n) bind(library, #n, rpm.f)

// The loaded library; null, with why, when it cannot be loaded (tried once
// per process).
const LibRpm *librpm(std::string *why) {
    static LibRpm rpm;
    static bool loaded = false;
    static std::string failure;
    static std::once_flag once;
    std::call_once(once, [] {
        const char *name = INSTDB_LIBRPM_SONAME;
        void *library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char *error = dlerror();
            failure = std::string("cannot load ") + name + ": " + (error ? error : "not found");
            return;
        }
        loaded = INSTDB_BIND(readConfigFiles, rpmReadConfigFiles) && INSTDB_BIND(pushMacro, rpmPushMacro) &&
                 INSTDB_BIND(popMacro, rpmPopMacro) && INSTDB_BIND(logSetCallback, rpmlogSetCallback) &&
                 INSTDB_BIND(logRecMessage, rpmlogRecMessage) && INSTDB_BIND(logRecPriority, rpmlogRecPriority) &&
                 INSTDB_BIND(tsCreate, rpmtsCreate) && INSTDB_BIND(tsFree, rpmtsFree) &&
                 INSTDB_BIND(tsSetVSFlags, rpmtsSetVSFlags) && INSTDB_BIND(tsOpenDB, rpmtsOpenDB) &&
                 INSTDB_BIND(tsInitIterator, rpmtsInitIterator) && INSTDB_BIND(nextIterator, rpmdbNextIterator) &&
                 INSTDB_BIND(freeIterator, rpmdbFreeIterator) && INSTDB_BIND(iteratorOffset, rpmdbGetIteratorOffset) &&
                 INSTDB_BIND(getString, headerGetString) && INSTDB_BIND(getNumber, headerGetNumber) &&
                 INSTDB_BIND(isEntry, headerIsEntry) && INSTDB_BIND(get, headerGet) && INSTDB_BIND(tdNew, rpmtdNew) &&
                 INSTDB_BIND(tdFree, rpmtdFree) && INSTDB_BIND(tdFreeData, rpmtdFreeData) &&
                 INSTDB_BIND(tdCount, rpmtdCount) && INSTDB_BIND(tdNext, rpmtdNext) &&
                 INSTDB_BIND(tdGetString, rpmtdGetString) && INSTDB_BIND(tdGetUint32, rpmtdGetUint32) &&
                 INSTDB_BIND(dsSingle, rpmdsSingle) && INSTDB_BIND(dsFree, rpmdsFree) &&
                 INSTDB_BIND(dsAnyMatchesDep, rpmdsAnyMatchesDep) && INSTDB_BIND(dsCompare, rpmdsCompare);
        if (!loaded) failure = std::string(name) + " lacks a function this library needs";
    });
    if (!loaded && why) *why = failure;
    return loaded ? &rpm : nullptr;
}

#undef INSTDB_BIND

void note(const std::string &what) { std::fprintf(stderr, "instdb: %s\n", what.c_str()); }

enum class Format { kNone, kSqlite, kBdb, kNdb };

bool exists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

Format format_of(const std::string &dir) {
    if (exists(dir + "/rpmdb.sqlite")) return Format::kSqlite;
    if (exists(dir + "/Packages")) return Format::kBdb;
    if (exists(dir + "/Packages.db")) return Format::kNdb;
    return Format::kNone;
}

// A file of the database: a regular file, no link; as root, root's own.
void check_file(const std::string &path, bool required) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (!required && errno == ENOENT) return;
        throw std::runtime_error(path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) throw std::runtime_error(path + " is not a regular file");
    if (geteuid() == 0 && st.st_uid != 0) throw std::runtime_error(path + " is not owned by root");
}

// The files of one rpm database as SQLite sees them, read and never
// written. librpm opens its database through the process's SQLite (the
// one shared object libsqlite3.so.0, which this library uses too) with
// the default VFS; while it opens the database, the default is this one.
// It opens the files of that database read-only whatever SQLite asks,
// without following a link, creates, writes and locks none of them, and
// keeps the WAL index, which SQLite keeps in the -shm file beside the
// database and writes even for a reader, in this process's memory. Every
// other file goes to the VFS that was the default, so that databases
// other threads open meanwhile behave as ever.
namespace files {

struct File {
    sqlite3_file base;
    int fd;        // -1: a WAL that is not there, read as an empty one
    int regions;   // of the WAL index
    void **region; // sqlite3_malloc'd, each zeroed when made
};

sqlite3_vfs *base_vfs = nullptr; // the default when this one was made
sqlite3_vfs vfs;
std::mutex name_mutex;
std::string database; // full name of the database being read, or empty

// A file of the database being read (its -wal and -journal included).
bool ours(const char *name) noexcept {
    if (!name) return false; // a temporary file
    std::lock_guard<std::mutex> lock(name_mutex);
    return !database.empty() && std::strncmp(name, database.c_str(), database.size()) == 0;
}

File *file_of(sqlite3_file *f) { return reinterpret_cast<File *>(f); }

int close_file(sqlite3_file *f) {
    File *file = file_of(f);
    for (int i = 0; i < file->regions; ++i) sqlite3_free(file->region[i]);
    sqlite3_free(file->region);
    if (file->fd >= 0) close(file->fd);
    return SQLITE_OK;
}

int read_file(sqlite3_file *f, void *buf, int amount, sqlite3_int64 offset) {
    char *to = static_cast<char *>(buf);
    int done = 0;
    while (done < amount && file_of(f)->fd >= 0) {
        ssize_t n = pread(file_of(f)->fd, to + done, static_cast<size_t>(amount - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SQLITE_IOERR_READ;
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    if (done == amount) return SQLITE_OK;
    std::memset(to + done, 0, static_cast<size_t>(amount - done)); // as SQLite asks of a short read
    return SQLITE_IOERR_SHORT_READ;
}

int refuse_write(sqlite3_file *, const void *, int, sqlite3_int64) { return SQLITE_READONLY; }
int refuse_truncate(sqlite3_file *, sqlite3_int64) { return SQLITE_READONLY; }
int sync_file(sqlite3_file *, int) { return SQLITE_OK; } // nothing was written

int file_size(sqlite3_file *f, sqlite3_int64 *size) {
    struct stat st {};
    if (file_of(f)->fd < 0) {
        *size = 0;
        return SQLITE_OK;
    }
    if (fstat(file_of(f)->fd, &st) != 0) return SQLITE_IOERR_FSTAT;
    *size = st.st_size;
    return SQLITE_OK;
}

// No lock is taken. A lock to write would let this connection do nothing
// more: it was opened read-only, and every write is refused.
int lock_file(sqlite3_file *, int) { return SQLITE_OK; }
int unlock_file(sqlite3_file *, int) { return SQLITE_OK; }
int check_reserved(sqlite3_file *, int *reserved) {
    *reserved = 0;
    return SQLITE_OK;
}
int file_control(sqlite3_file *, int, void *) { return SQLITE_NOTFOUND; }
int sector_size(sqlite3_file *) { return 4096; }
int device_characteristics(sqlite3_file *) { return 0; }

// The WAL index in memory: this process's one connection is its only user.
int shm_map(sqlite3_file *f, int region, int size, int extend, void volatile **at) {
    File *file = file_of(f);
    *at = nullptr;
    if (region >= file->regions) {
        if (!extend) return SQLITE_OK;
        void **more = static_cast<void **>(sqlite3_realloc(file->region, (region + 1) * int(sizeof(void *))));
        if (!more) return SQLITE_NOMEM;
        for (int i = file->regions; i <= region; ++i) more[i] = nullptr;
        file->region = more;
        file->regions = region + 1;
    }
    if (!file->region[region]) {
        if (!extend) return SQLITE_OK;
        file->region[region] = sqlite3_malloc(size);
        if (!file->region[region]) return SQLITE_NOMEM;
        std::memset(file->region[region], 0, static_cast<size_t>(size));
    }
    *at = file->region[region];
    return SQLITE_OK;
}
int shm_lock(sqlite3_file *, int, int, int) { return SQLITE_OK; }
void shm_barrier(sqlite3_file *) { std::atomic_thread_fence(std::memory_order_seq_cst); }
int shm_unmap(sqlite3_file *f, int) {
    File *file = file_of(f);
    for (int i = 0; i < file->regions; ++i) sqlite3_free(file->region[i]);
    sqlite3_free(file->region);
    file->region = nullptr;
    file->regions = 0;
    return SQLITE_OK;
}
int fetch(sqlite3_file *, sqlite3_int64, int, void **at) {
    *at = nullptr; // no memory map: reads go through read_file
    return SQLITE_OK;
}
int unfetch(sqlite3_file *, sqlite3_int64, void *) { return SQLITE_OK; }

const sqlite3_io_methods methods = {
    3,           close_file,     read_file,    refuse_write, refuse_truncate,        sync_file, file_size, lock_file,
    unlock_file, check_reserved, file_control, sector_size,  device_characteristics, shm_map,   shm_lock,  shm_barrier,
    shm_unmap,   fetch,          unfetch,
};

// Any file of the database, read-only whatever SQLite asks: a regular
// file, no link, root's own when the caller is root; one that is not there
// (a WAL, which SQLite would create) reads as empty.
int open_file(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *out_flags) {
    if (!ours(name)) return base_vfs->xOpen(base_vfs, name, f, flags, out_flags);
    f->pMethods = nullptr;
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno != ENOENT) return SQLITE_CANTOPEN;
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (geteuid() == 0 && st.st_uid != 0))) {
        close(fd);
        return SQLITE_CANTOPEN;
    }
    File *file = file_of(f);
    file->fd = fd;
    file->regions = 0;
    file->region = nullptr;
    f->pMethods = &methods;
    if (out_flags) *out_flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    return SQLITE_OK;
}

// SQLite deletes a WAL after a checkpoint and a journal after a rollback,
// neither of which a read-only connection makes.
int delete_file(sqlite3_vfs *, const char *name, int sync) { return base_vfs->xDelete(base_vfs, name, sync); }
int access_file(sqlite3_vfs *, const char *name, int what, int *result) {
    return base_vfs->xAccess(base_vfs, name, what, result);
}
int full_name(sqlite3_vfs *, const char *name, int size, char *out) {
    return base_vfs->xFullPathname(base_vfs, name, size, out);
}
void *dl_open(sqlite3_vfs *, const char *name) { return base_vfs->xDlOpen(base_vfs, name); }
void dl_error(sqlite3_vfs *, int size, char *out) { base_vfs->xDlError(base_vfs, size, out); }
void (*dl_sym(sqlite3_vfs *, void *handle, const char *name))(void) { return base_vfs->xDlSym(base_vfs, handle, name); }
void dl_close(sqlite3_vfs *, void *handle) { base_vfs->xDlClose(base_vfs, handle); }
int randomness(sqlite3_vfs *, int size, char *out) { return base_vfs->xRandomness(base_vfs, size, out); }
int sleep_for(sqlite3_vfs *, int micros) { return base_vfs->xSleep(base_vfs, micros); }
int current_time(sqlite3_vfs *, double *now) { return base_vfs->xCurrentTime(base_vfs, now); }
int last_error(sqlite3_vfs *, int size, char *out) { return base_vfs->xGetLastError(base_vfs, size, out); }
int current_time_ms(sqlite3_vfs *, sqlite3_int64 *now) { return base_vfs->xCurrentTimeInt64(base_vfs, now); }

constexpr const char *kName = "instdb-rpm-readonly";

// Registered once, as the default of no one.
bool install() {
    static bool installed = [] {
        base_vfs = sqlite3_vfs_find(nullptr);
        if (!base_vfs || base_vfs->iVersion < 2) return false;
        vfs.iVersion = 2;
        vfs.szOsFile = std::max(base_vfs->szOsFile, static_cast<int>(sizeof(File)));
        vfs.mxPathname = base_vfs->mxPathname;
        vfs.zName = kName;
        vfs.xOpen = open_file;
        vfs.xDelete = delete_file;
        vfs.xAccess = access_file;
        vfs.xFullPathname = full_name;
        vfs.xDlOpen = dl_open;
        vfs.xDlError = dl_error;
        vfs.xDlSym = dl_sym;
        vfs.xDlClose = dl_close;
        vfs.xRandomness = randomness;
        vfs.xSleep = sleep_for;
        vfs.xCurrentTime = current_time;
        vfs.xGetLastError = last_error;
        vfs.xCurrentTimeInt64 = current_time_ms;
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    }();
    return installed;
}

// While it lives, the files of the database at path are read through this
// VFS; while default() lives too, so are those librpm opens.
class Reading {
public:
    explicit Reading(const std::string &path) {
        if (!install()) throw std::runtime_error("SQLite has no VFS to read it through");
        std::vector<char> full(static_cast<size_t>(base_vfs->mxPathname) + 1);
        // SQLITE_OK_SYMLINK: named through a link to a directory.
        const int rc = base_vfs->xFullPathname(base_vfs, path.c_str(), static_cast<int>(full.size()), full.data());
        if ((rc & 0xff) != SQLITE_OK) throw std::runtime_error(path + ": " + sqlite3_errstr(rc));
        std::lock_guard<std::mutex> lock(name_mutex);
        database = full.data();
    }
    ~Reading() {
        as_default(false);
        std::lock_guard<std::mutex> lock(name_mutex);
        database.clear();
    }
    Reading(const Reading &) = delete;
    Reading &operator=(const Reading &) = delete;
    // Makes this VFS the default (on) or the one before it again (off).
    void as_default(bool on) {
        if (on == default_) return;
        sqlite3_vfs_register(on ? &vfs : base_vfs, 1);
        default_ = on;
    }

private:
    bool default_ = false;
};

} // namespace files

// librpm keeps the SQLite connection of a database whose schema it cannot
// read, or that lacks its tables (some 100-300 KB each time): such a file
// is refused before librpm opens it, with SQLite's reason.
void check_schema(const std::string &path) {
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, files::kName);
    sqlite3_stmt *query = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'Packages'", -1,
                                &query, nullptr);
    bool packages = false;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(query);
        if (rc == SQLITE_ROW) {
            packages = sqlite3_column_int(query, 0) == 1;
            rc = SQLITE_OK;
        }
    }
    std::string reason = rc == SQLITE_OK ? std::string() : db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_finalize(query);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("rpmdb.sqlite: " + reason);
    if (!packages) throw std::runtime_error("rpmdb.sqlite has no table of packages");
}

// librpm's messages while reading, kept as the reason of a failure
// instead of going to stderr.
struct Log {
    std::string errors;
    bool out_of_memory = false; // a message was lost for want of memory
    static int callback(rpmlogRec rec, rpmlogCallbackData data) {
        auto *log = static_cast<std::pair<Log *, const LibRpm *> *>(data);
        rpmlogLvl level = log->second->logRecPriority(rec);
        if (level <= RPMLOG_ERR) {
            // Called from librpm's C code: nothing may be thrown through it.
            try {
                std::string text = log->second->logRecMessage(rec);
                while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
                if (!log->first->errors.empty()) log->first->errors += "; ";
                log->first->errors += text;
            } catch (const std::bad_alloc &) {
                log->first->out_of_memory = true;
            }
        }
        return 0; // nothing printed by librpm itself
    }
};

// Names and versions as the headers give them, kept in the reader's
// arena until the requirements are resolved.
struct Requirement {
    std::string_view name, version;
    uint32_t flags;
};

struct Package {
    std::unique_ptr<instdb_component> record;
    std::string arch;
    unsigned offset = 0;
    bool native = false; // the machine's architecture, noarch or none
    std::vector<Requirement> requires_;
};

std::string native_machine() {
    utsname u{};
    if (uname(&u) != 0) return std::string();
    std::string m = u.machine;
    if (m == "i386" || m == "i486" || m == "i586") return "i686";
    return m;
}

std::string op_of(uint32_t flags) {
    std::string op;
    if (flags & RPMSENSE_LESS) op += "<";
    if (flags & RPMSENSE_GREATER) op += ">";
    if (flags & RPMSENSE_EQUAL) op += "=";
    return op;
}

class Reader {
public:
    Reader(const LibRpm &rpm, rpmts ts) : rpm_(rpm), ts_(ts), td_(rpm.tdNew()) {
        if (!td_) throw std::bad_alloc();
    }
    ~Reader() { rpm_.tdFree(td_); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    void read() {
        rpmdbMatchIterator mi = rpm_.tsInitIterator(ts_, RPMDBI_PACKAGES, nullptr, 0);
        if (!mi) return;
        struct Iterator {
            const LibRpm &rpm;
            rpmdbMatchIterator mi;
            ~Iterator() { rpm.freeIterator(mi); }
        } guard{rpm_, mi};
        while (Header h = rpm_.nextIterator(mi)) {
            packages_.push_back(package(h, rpm_.iteratorOffset(mi)));
            index_provides(h, static_cast<uint32_t>(packages_.size() - 1));
        }
        // By name (its hash first, a cheaper comparison), each name's
        // providers in the order read.
        std::stable_sort(provides_.begin(), provides_.end(), by_name);
    }

    void resolve() {
        const std::string native = native_machine();
        for (Package &p : packages_) p.native = p.arch == native || p.arch == "noarch" || p.arch.empty();
        order_.resize(packages_.size());
        for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<uint32_t>(i);
        std::stable_sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
            const Package &pa = packages_[a], &pb = packages_[b];
            if (int c = pa.record->id->compare(*pb.record->id)) return c < 0;
            if (pa.native != pb.native) return pa.native;
            if (pa.arch != pb.arch) return pa.arch < pb.arch;
            return pa.offset < pb.offset;
        });
        rank_.resize(packages_.size());
        for (size_t k = 0; k < order_.size(); ++k) {
            Package &p = packages_[order_[k]];
            const Package *before = k > 0 ? &packages_[order_[k - 1]] : nullptr;
            p.record->instance = before && *before->record->id == *p.record->id ? before->record->instance + 1 : 1;
            rank_[order_[k]] = static_cast<uint32_t>(k);
        }
        for (uint32_t k : order_) resolve(packages_[k]);
    }

    void take(std::vector<std::unique_ptr<instdb_component>> &out) {
        for (uint32_t k : order_) out.push_back(std::move(packages_[k].record));
    }

private:
    Package package(Header h, unsigned offset) {
        Package p;
        p.offset = offset;
        auto c = std::make_unique<instdb_component>();
        auto str = [&](rpmTagVal tag) {
            const char *s = rpm_.getString(h, tag);
            return s ? std::string_view(s) : std::string_view();
        };
        const std::string_view name = str(RPMTAG_NAME), version = str(RPMTAG_VERSION), release = str(RPMTAG_RELEASE);
        bool has_epoch = rpm_.isEntry(h, RPMTAG_EPOCH) != 0;
        std::string epoch = has_epoch ? std::to_string(rpm_.getNumber(h, RPMTAG_EPOCH)) : std::string();
        c->id.emplace(name);
        c->unique_name = c->id;
        c->type = INSTDB_TYPE_PRODUCT;
        std::string &evr = c->version.emplace();
        evr.reserve(epoch.size() + 1 + version.size() + 1 + release.size());
        if (has_epoch) evr.append(epoch).append(1, ':');
        evr.append(version).append(1, '-').append(release);
        std::string_view vendor = str(RPMTAG_VENDOR);
        if (vendor.empty()) vendor = str(RPMTAG_PACKAGER);
        if (!vendor.empty()) c->vendor.emplace(vendor);
        // The Summary as written, in no translation: librpm's lookup would
        // give the caller's language (LANGUAGE, LANG ...) its own.
        if (rpm_.get(h, RPMTAG_SUMMARY, td_, HEADERGET_MINMEM | HEADERGET_RAW)) {
            TagData data{rpm_, td_};
            const char *summary = rpm_.tdGetString(td_);
            c->display_names.append_unique("en", summary ? std::string_view(summary) : std::string_view());
        }
        p.arch = str(RPMTAG_ARCH);
        c->data.reserve(8);
        c->data.append_unique(Text::literal("package-manager"), Text::literal("rpm"));
        if (rpm_.isEntry(h, RPMTAG_ARCH)) c->data.append_unique(Text::literal("rpm.arch"), p.arch);
        if (has_epoch) c->data.append_unique(Text::literal("rpm.epoch"), epoch);
        c->data.append_unique(Text::literal("rpm.version"), version);
        c->data.append_unique(Text::literal("rpm.release"), release);
        if (rpm_.isEntry(h, RPMTAG_SOURCERPM))
            c->data.append_unique(Text::literal("rpm.sourcerpm"), str(RPMTAG_SOURCERPM));
        if (rpm_.isEntry(h, RPMTAG_MODULARITYLABEL))
            c->data.append_unique(Text::literal("rpm.modularitylabel"), str(RPMTAG_MODULARITYLABEL));
        if (rpm_.isEntry(h, RPMTAG_INSTALLTIME))
            c->data.append_unique(Text::literal("rpm.installtime"),
                                  std::to_string(rpm_.getNumber(h, RPMTAG_INSTALLTIME)));
        p.record = std::move(c);
        // Requires: names, flags and versions, side by side.
        strings(h, RPMTAG_REQUIRENAME, names_);
        strings(h, RPMTAG_REQUIREVERSION, versions_);
        numbers(h, RPMTAG_REQUIREFLAGS, flags_);
        p.requires_.reserve(names_.size());
        for (size_t i = 0; i < names_.size(); ++i)
            p.requires_.push_back({names_[i], i < versions_.size() ? versions_[i] : std::string_view(),
                                   i < flags_.size() ? flags_[i] : 0u});
        return p;
    }

    // The data a successful get filled in, freed on every way out.
    struct TagData {
        const LibRpm &rpm;
        rpmtd td;
        ~TagData() { rpm.tdFreeData(td); }
    };

    // A tag's strings, copied to the arena: the header's own go with it.
    void strings(Header h, rpmTagVal tag, std::vector<std::string_view> &out) {
        out.clear();
        if (!rpm_.get(h, tag, td_, HEADERGET_MINMEM)) return;
        TagData data{rpm_, td_};
        out.reserve(rpm_.tdCount(td_));
        while (rpm_.tdNext(td_) >= 0) {
            const char *s = rpm_.tdGetString(td_);
            out.push_back(arena_.keep(s ? std::string_view(s) : std::string_view()));
        }
    }

    void numbers(Header h, rpmTagVal tag, std::vector<uint32_t> &out) {
        out.clear();
        if (!rpm_.get(h, tag, td_, HEADERGET_MINMEM)) return;
        TagData data{rpm_, td_};
        out.reserve(rpm_.tdCount(td_));
        while (rpm_.tdNext(td_) >= 0) {
            uint32_t *n = rpm_.tdGetUint32(td_);
            out.push_back(n ? *n : 0u);
        }
    }

    // Provides, by name, kept from the headers as they are read: asking
    // the database's index instead loads every provider's header again.
    struct Provide {
        size_t hash;                    // of name
        std::string_view name, version; // version empty: unversioned
        uint32_t flags;
        uint32_t package;
    };
    static bool by_name(const Provide &a, const Provide &b) {
        return a.hash != b.hash ? a.hash < b.hash : a.name < b.name;
    }

    void index_provides(Header h, uint32_t package) {
        strings(h, RPMTAG_PROVIDENAME, names_);
        strings(h, RPMTAG_PROVIDEVERSION, versions_);
        numbers(h, RPMTAG_PROVIDEFLAGS, flags_);
        for (size_t i = 0; i < names_.size(); ++i)
            provides_.push_back({std::hash<std::string_view>()(names_[i]), names_[i],
                                 i < versions_.size() ? versions_[i] : std::string_view(),
                                 i < flags_.size() ? flags_[i] : 0u, package});
    }

    // The installed package that provides the requirement, first by ID and
    // instance, as `rpm -q --whatprovides`: its provides, then for a path
    // the file index.
    const Package *provider(const Requirement &r) {
        const Package *best = nullptr;
        uint32_t best_rank = UINT32_MAX;
        auto consider = [&](uint32_t package) {
            if (rank_[package] < best_rank) {
                best_rank = rank_[package];
                best = &packages_[package];
            }
        };
        bool versioned = !r.version.empty() && (r.flags & RPMSENSE_SENSEMASK);
        auto range = std::equal_range(provides_.begin(), provides_.end(),
                                      Provide{std::hash<std::string_view>()(r.name), r.name, {}, 0, 0}, by_name);
        if (range.first != range.second) {
            // librpm takes C strings.
            std::string name, version;
            if (versioned) name = r.name, version = r.version;
            rpmds req = versioned ? rpm_.dsSingle(RPMTAG_REQUIRENAME, name.c_str(), version.c_str(),
                                                  static_cast<rpmsenseFlags>(r.flags))
                                  : nullptr;
            for (auto it = range.first; it != range.second; ++it) {
                const Provide &p = *it;
                // An unversioned provide satisfies any version, as rpm has it.
                if (!req || p.version.empty()) {
                    consider(p.package);
                    continue;
                }
                const std::string provided(p.version);
                rpmds ds = rpm_.dsSingle(RPMTAG_PROVIDENAME, name.c_str(), provided.c_str(),
                                         static_cast<rpmsenseFlags>(p.flags));
                if (ds && rpm_.dsCompare(ds, req)) consider(p.package);
                if (ds) rpm_.dsFree(ds);
            }
            if (req) rpm_.dsFree(req);
        }
        if (best || r.name.empty() || r.name[0] != '/') return best;
        return owner(r.name);
    }

    // The first package by ID and instance that holds the file, through
    // librpm's file index. Each lookup loads every owner's header, and
    // many packages require the same few files (/bin/sh): each path is
    // looked up once.
    const Package *owner(std::string_view file) {
        auto known = owners_.find(file);
        if (known != owners_.end()) return known->second;
        if (by_offset_.empty()) {
            by_offset_.reserve(packages_.size());
            for (size_t i = 0; i < packages_.size(); ++i)
                by_offset_.emplace_back(packages_[i].offset, static_cast<uint32_t>(i));
            std::sort(by_offset_.begin(), by_offset_.end());
        }
        const Package *best = nullptr;
        const std::string path(file);
        if (rpmdbMatchIterator mi = rpm_.tsInitIterator(ts_, RPMDBI_INSTFILENAMES, path.c_str(), 0)) {
            struct Iterator {
                const LibRpm &rpm;
                rpmdbMatchIterator mi;
                ~Iterator() { rpm.freeIterator(mi); }
            } guard{rpm_, mi};
            uint32_t best_rank = UINT32_MAX;
            while (rpm_.nextIterator(mi)) {
                const unsigned offset = rpm_.iteratorOffset(mi);
                auto it = std::lower_bound(by_offset_.begin(), by_offset_.end(), std::make_pair(offset, 0u));
                if (it != by_offset_.end() && it->first == offset && rank_[it->second] < best_rank) {
                    best_rank = rank_[it->second];
                    best = &packages_[it->second];
                }
            }
        }
        owners_.emplace(file, best);
        return best;
    }

    void resolve(Package &p) {
        instdb_component &c = *p.record;
        std::string broken;
        for (const Requirement &r : p.requires_) {
            // What rpm itself provides (rpmlib(...)) and rich (boolean)
            // dependencies are no edges between packages.
            if ((r.flags & RPMSENSE_RPMLIB) || r.name.rfind("rpmlib(", 0) == 0 || r.name.empty() || r.name[0] == '(')
                continue;
            const Package *by = provider(r);
            if (by == &p) continue; // its own provides
            if (by) {
                add_reference(c.required, Reference{*by->record->id, by->record->instance, std::nullopt});
                continue;
            }
            Reference ref{std::string(r.name), 0, std::nullopt};
            std::string op = op_of(r.flags);
            if (!op.empty() && !r.version.empty()) ref.version = op + " " + std::string(r.version);
            if (add_reference(c.required, ref)) {
                if (!broken.empty()) broken += ", ";
                broken += "required=" + ref.id + "/0";
                if (ref.version) broken += "/" + *ref.version;
            }
        }
        if (!broken.empty()) c.data.append_unique(kBrokenKey, std::move(broken));
        c.required.shrink_to_fit();
        std::vector<Requirement>().swap(p.requires_);
    }

    const LibRpm &rpm_;
    rpmts ts_;
    rpmtd td_;
    Arena arena_;
    std::vector<std::string_view> names_, versions_; // one header's, while it is read
    std::vector<uint32_t> flags_;
    std::vector<Package> packages_;
    std::vector<Provide> provides_;                                // sorted by name once all are read
    std::vector<uint32_t> order_;                                  // position by ID and instance -> package
    std::vector<uint32_t> rank_;                                   // package -> position by ID and instance
    std::vector<std::pair<unsigned, uint32_t>> by_offset_;         // database offset -> package, sorted
    std::unordered_map<std::string_view, const Package *> owners_; // file -> its first owner (null: none)
};

} // namespace

bool read_rpm_db(std::vector<std::unique_ptr<instdb_component>> &out, std::string *why) {
    std::string dir;
    Format format = Format::kNone;
    const char *env = std::getenv("INSTDB_RPM_DBPATH");
    if (env && *env) {
        dir = env;
        format = format_of(dir);
        if (format == Format::kNone) {
            *why = "no rpm database in " + dir;
            return false;
        }
    } else {
        for (const char *d : kDefaultPaths) {
            if ((format = format_of(d)) != Format::kNone) {
                dir = d;
                break;
            }
        }
        if (format == Format::kNone) return true; // no rpm on this machine
    }
    if (format == Format::kNdb) {
        *why = "rpm database " + dir + " is in the ndb format, which this machine's librpm cannot read";
        return false;
    }
    std::string load_error;
    const LibRpm *rpm = librpm(&load_error);
    if (!rpm) {
        note("the rpm database " + dir + " is not listed: " + load_error + " (install librpm9)");
        return true;
    }
    // librpm keeps macros and its log in process-wide state.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    try {
        // librpm takes a relative %_dbpath as relative to the root
        // directory (and makes a database there).
        const std::string where = std::filesystem::absolute(dir).string();
        std::unique_ptr<files::Reading> reading;
        if (format == Format::kSqlite) {
            check_file(where + "/rpmdb.sqlite", true);
            check_file(where + "/rpmdb.sqlite-wal", false);
            reading = std::make_unique<files::Reading>(where + "/rpmdb.sqlite");
            check_schema(where + "/rpmdb.sqlite");
        } else {
            check_file(where + "/Packages", true);
        }
        static std::once_flag configured;
        std::call_once(configured, [&] { rpm->readConfigFiles(nullptr, nullptr); });
        Log log;
        std::pair<Log *, const LibRpm *> data(&log, rpm);
        // librpm is left as it was found, also when reading throws (out
        // of memory): its log must not keep pointing at this frame.
        struct Restore {
            const LibRpm *rpm;
            rpmlogCallback before;
            rpmts ts = nullptr;
            bool armed = true;
            void now() {
                if (!armed) return;
                armed = false;
                if (ts) rpm->tsFree(ts);
                rpm->popMacro(nullptr, "_db_backend");
                rpm->popMacro(nullptr, "_dbpath");
                rpm->logSetCallback(before, nullptr);
            }
            ~Restore() { now(); }
        };
        Restore restore{rpm, rpm->logSetCallback(Log::callback, &data)};
        rpm->pushMacro(nullptr, "_dbpath", nullptr, where.c_str(), RMIL_CMDLINE);
        rpm->pushMacro(nullptr, "_db_backend", nullptr, format == Format::kSqlite ? "sqlite" : "bdb_ro", RMIL_CMDLINE);
        std::vector<std::unique_ptr<instdb_component>> records;
        bool ok = true;
        {
            rpmts ts = restore.ts = rpm->tsCreate();
            rpm->tsSetVSFlags(ts, static_cast<rpmVSFlags>(_RPMVSF_NODIGESTS | _RPMVSF_NOSIGNATURES));
            // librpm opens its one connection here: other threads' new
            // databases get the usual default again right after.
            if (reading) reading->as_default(true);
            const int opened = rpm->tsOpenDB(ts, O_RDONLY);
            if (reading) reading->as_default(false);
            if (opened != 0) {
                ok = false;
            } else {
                Reader reader(*rpm, ts);
                reader.read();
                if (log.errors.empty()) {
                    reader.resolve();
                    reader.take(records);
                }
            }
        }
        restore.now();
        if (log.out_of_memory) throw std::bad_alloc();
        if (!ok || !log.errors.empty()) {
            *why = "rpm database " + dir + ": " + (log.errors.empty() ? "cannot be opened" : log.errors);
            return false;
        }
        for (auto &r : records) out.push_back(std::move(r));
        return true;
    } catch (const std::bad_alloc &) {
        *why = "rpm database " + dir + ": out of memory";
    } catch (const std::exception &e) {
        *why = "rpm database " + dir + ": " + e.what();
    }
    return false;
}

} // namespace instdb
