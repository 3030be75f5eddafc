// SPDX-License-Identifier: Apache-2.0
// A reader that may only read a snapshot of registry.db (it can neither
// write the registry's directory nor find its -wal and -shm) reads again
// when a writer changed the file, or began a -wal, while it read. The
// change is made from inside the read itself: a shim over SQLite's file
// layer, in a child process of its own, runs it at a chosen page read.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "support.hpp"

namespace instdb_test {
namespace {

// --- The shim: every call goes to the default VFS; the hook runs once, at
// the n-th read (counted from the start) of a page other than the first
// of a registry.db.

struct ShimFile {
    sqlite3_file base;
    sqlite3_file *real;
    bool registry;
};

sqlite3_vfs *real_vfs = nullptr;
sqlite3_vfs shim_vfs;
sqlite3_io_methods shim_methods;
std::function<void()> hook;
int hook_at = 0;
int reads = 0;

sqlite3_file *real_of(sqlite3_file *f) { return reinterpret_cast<ShimFile *>(f)->real; }

int shim_close(sqlite3_file *f) { return real_of(f)->pMethods->xClose(real_of(f)); }
int shim_read(sqlite3_file *f, void *buf, int n, sqlite3_int64 at) {
    if (reinterpret_cast<ShimFile *>(f)->registry && at > 0 && ++reads == hook_at && hook) {
        std::function<void()> run = std::move(hook);
        hook = nullptr;
        run();
    }
    return real_of(f)->pMethods->xRead(real_of(f), buf, n, at);
}
int shim_write(sqlite3_file *f, const void *buf, int n, sqlite3_int64 at) {
    return real_of(f)->pMethods->xWrite(real_of(f), buf, n, at);
}
int shim_truncate(sqlite3_file *f, sqlite3_int64 size) { return real_of(f)->pMethods->xTruncate(real_of(f), size); }
int shim_sync(sqlite3_file *f, int flags) { return real_of(f)->pMethods->xSync(real_of(f), flags); }
int shim_file_size(sqlite3_file *f, sqlite3_int64 *size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
int shim_lock(sqlite3_file *f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int shim_unlock(sqlite3_file *f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int shim_reserved(sqlite3_file *f, int *out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); }
int shim_control(sqlite3_file *f, int op, void *arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); }
int shim_sector(sqlite3_file *f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int shim_device(sqlite3_file *f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
int shim_shm_map(sqlite3_file *f, int region, int size, int extend, void volatile **p) {
    return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, p);
}
int shim_shm_lock(sqlite3_file *f, int offset, int n, int flags) {
    return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void shim_shm_barrier(sqlite3_file *f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int shim_shm_unmap(sqlite3_file *f, int remove) { return real_of(f)->pMethods->xShmUnmap(real_of(f), remove); }

int shim_open(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *out) {
    auto *file = reinterpret_cast<ShimFile *>(f);
    file->real = reinterpret_cast<sqlite3_file *>(file + 1);
    const int rc = real_vfs->xOpen(real_vfs, name, file->real, flags, out);
    if (file->real->pMethods == nullptr) {
        f->pMethods = nullptr;
        return rc;
    }
    const std::string path = name ? name : "";
    const std::string suffix = "/registry.db";
    file->registry = (flags & SQLITE_OPEN_MAIN_DB) && path.size() > suffix.size() &&
                     path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    f->pMethods = &shim_methods;
    return rc;
}

// Makes the shim SQLite's default VFS in this process (a child's alone).
void install_shim() {
    real_vfs = sqlite3_vfs_find(nullptr);
    shim_vfs = *real_vfs;
    shim_vfs.zName = "instdb-test-shim";
    shim_vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + real_vfs->szOsFile;
    shim_vfs.xOpen = shim_open;
    // Version 2: no memory-mapped reads, which would pass by xRead.
    shim_methods = sqlite3_io_methods{2,
                                      shim_close,
                                      shim_read,
                                      shim_write,
                                      shim_truncate,
                                      shim_sync,
                                      shim_file_size,
                                      shim_lock,
                                      shim_unlock,
                                      shim_reserved,
                                      shim_control,
                                      shim_sector,
                                      shim_device,
                                      shim_shm_map,
                                      shim_shm_lock,
                                      shim_shm_barrier,
                                      shim_shm_unmap,
                                      nullptr,
                                      nullptr};
    sqlite3_vfs_register(&shim_vfs, 1);
}

// --- The child: it reports what went wrong on a pipe and exits 1.

std::string complaints;
const char *reason_or_none() { return instdb_last_error() ? instdb_last_error() : "(none)"; }
void complain(const std::string &what) { complaints += what + "\n"; }

// Runs body in a child process with the shim; the parent's test fails with
// what the child complained of.
void in_child(const std::function<void()> &body) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        install_shim();
        body();
        if (!complaints.empty() && write(fds[1], complaints.data(), complaints.size()) < 0) _exit(2);
        _exit(complaints.empty() ? 0 : 1);
    }
    close(fds[1]);
    expect_child_succeeds(pid, fds[0]);
}

// Reads as the second user (the registry's directory is root's), with the
// real and saved IDs root's, so the hook may write as root.
void become_reader() {
    if (setresgid(-1, 65534, -1) != 0 || setresuid(-1, 65534, -1) != 0) complain("cannot become the reader");
}
template <class F> void as_root(F &&f) {
    if (seteuid(0) != 0 || setegid(0) != 0) complain("cannot become root again");
    f();
    if (setegid(65534) != 0 || seteuid(65534) != 0) complain("cannot become the reader again");
}

void register_numbered(const std::string &prefix, int n, const std::string &vendor) {
    for (int i = 0; i < n; ++i) {
        Component c = make((prefix + std::to_string(i)).c_str(), 1, "1");
        instdb_set_vendor(c.get(), vendor.c_str());
        if (instdb_register(c.get()) != 1) complain("cannot register " + prefix + std::to_string(i));
    }
}

// registry.db alone, as an admin's restore leaves it: every change in it,
// no -wal and no -shm.
void leave_the_file_alone(const std::string &root) {
    if (instdb_close() != INSTDB_OK) complain("cannot close the registry");
    unlink((root + "/registry.db-wal").c_str());
    unlink((root + "/registry.db-shm").c_str());
}

class Snapshot : public RegistryTest {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to make a registry another user cannot write";
        RegistryTest::SetUp();
        ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    }
};

// A writer that begins a -wal while the reader reads registry.db leaves the
// file itself as it was: only the -wal's stamp tells. The reader then reads
// the -wal's changes, or says it cannot, but never lists the older file as
// the registry.
TEST_F(Snapshot, AWalBegunDuringTheReadIsNeverMissed) {
    register_numbered("kept-", 20, "vendor");
    const std::string db = root() + "/registry.db";
    leave_the_file_alone(root());
    in_child([&] {
        become_reader();
        sqlite3 *writer = nullptr;
        hook_at = reads + 3;
        hook = [&] {
            as_root([&] {
                if (sqlite3_open_v2(db.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
                    sqlite3_exec(writer,
                                 "INSERT INTO component (id, instance, version, type) VALUES ('in-the-wal', 1, '1', 2)",
                                 nullptr, nullptr, nullptr) != SQLITE_OK)
                    complain(std::string("the writer failed: ") + sqlite3_errmsg(writer));
            });
            struct stat st {};
            if (stat((db + "-wal").c_str(), &st) != 0 || st.st_size == 0) complain("the writer made no -wal");
        };
        instdb_component **all = instdb_get_xall();
        if (hook) complain("the read never reached the page where the writer begins");
        const char *why = instdb_last_error();
        if (all) {
            auto ids = take_identities(all);
            bool found = false;
            for (const Ident &i : ids) found = found || i.id == "in-the-wal";
            if (!found || ids.size() != 21)
                complain("the listing missed the -wal's change: " + std::to_string(ids.size()) + " components");
        } else if (!why) {
            complain("no listing and no reason");
        }
        // Closed by root: the last connection folds the -wal in.
        as_root([&] { sqlite3_close(writer); });
    });
}

// On a filesystem whose timestamps move once per clock tick (ramfs), a
// change in place within the tick of the file's last change leaves its
// size, inode and times as they were: only the header's change counter
// tells. The reader then reads again and lists the new state whole.
TEST_F(Snapshot, AChangeInPlaceWithinOneClockTickIsSeenByTheChangeCounter) {
    in_child([&] {
        // A mount of this child's own, gone with it.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            complain(std::string("cannot make a mount namespace: ") + std::strerror(errno));
            return;
        }
        const std::string place = dir_ / "ramfs";
        if (mkdir(place.c_str(), 0755) != 0 || mount("none", place.c_str(), "ramfs", 0, "mode=0755") != 0) {
            complain(std::string("cannot mount a ramfs: ") + std::strerror(errno));
            return;
        }
        const std::string root = place + "/root", db = root + "/registry.db";
        if (instdb_set_alternate_root(root.c_str()) != 1) complain("cannot set the root");
        // Vendors long enough for the component table to span several pages.
        register_numbered("c-", 60, "old-" + std::string(300, 'o'));
        leave_the_file_alone(root);
        const std::string older = read_file(db);
        // The same components, each vendor changed in place (same length,
        // same pages), through a rollback journal: the counter moves.
        const std::string copy = place + "/newer.db";
        write_file(copy, older);
        sqlite3 *edit = nullptr;
        if (sqlite3_open_v2(copy.c_str(), &edit, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_exec(edit, "PRAGMA journal_mode=DELETE; UPDATE component SET vendor = 'new-' || substr(vendor, 5)",
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            complain(std::string("cannot make the newer file: ") + sqlite3_errmsg(edit));
        sqlite3_close(edit);
        const std::string newer = read_file(copy);
        if (newer.size() != older.size() || newer.compare(24, 4, older, 24, 4) == 0) {
            complain("the newer file is not of the same size with another change counter");
            return;
        }
        auto put = [&](const std::string &bytes) {
            int fd = open(db.c_str(), O_WRONLY);
            if (fd < 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
                complain("cannot write the file in place");
            if (fd >= 0) close(fd);
        };
        // Each read, a listing and a backup (whose copy is then counted),
        // gives the number of components and of those with the newer vendor.
        const std::string copy_dir = place + "/copies";
        const std::string backup = copy_dir + "/backup.db";
        const struct {
            const char *label;
            std::function<std::pair<size_t, size_t>()> read;
        } reads_of[] = {
            {"listing",
             [&] {
                 Array all(instdb_get_xall());
                 size_t n = 0, newer_vendors = 0;
                 for (; all && all.get()[n]; ++n)
                     newer_vendors += std::strncmp(instdb_get_vendor(all.get()[n]), "new-", 4) == 0;
                 if (!all) complain(std::string("the listing failed: ") + reason_or_none());
                 return std::make_pair(n, newer_vendors);
             }},
            {"backup",
             [&] {
                 if (instdb_backup(backup.c_str()) != INSTDB_BACKUP_SUCCESS)
                     complain(std::string("the backup failed: ") + reason_or_none());
                 sqlite3 *copy = nullptr;
                 sqlite3_stmt *q = nullptr;
                 std::pair<size_t, size_t> counts{0, 0};
                 if (sqlite3_open_v2(backup.c_str(), &copy, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                     sqlite3_prepare_v2(copy, "SELECT count(*), sum(vendor LIKE 'new-%') FROM component", -1, &q,
                                        nullptr) == SQLITE_OK &&
                     sqlite3_step(q) == SQLITE_ROW)
                     counts = {static_cast<size_t>(sqlite3_column_int64(q, 0)),
                               static_cast<size_t>(sqlite3_column_int64(q, 1))};
                 else
                     complain(std::string("the backup cannot be read: ") + sqlite3_errmsg(copy));
                 sqlite3_finalize(q);
                 sqlite3_close(copy);
                 return counts;
             }},
        };
        if (mkdir(copy_dir.c_str(), 0755) != 0 || chown(copy_dir.c_str(), 65534, 65534) != 0)
            complain("cannot make the copies' directory");
        become_reader();
        for (const auto &r : reads_of) {
            // At the last page the read takes: the component table is
            // read, before the change, in part or in whole by then.
            as_root([&] { put(older); });
            const int start = reads;
            r.read();
            const int pages = reads - start;
            if (pages < 6) complain(std::string(r.label) + " reads " + std::to_string(pages) + " pages only");
            int seen = 0;
            // A busy machine may move the clock between the two stats often: try long
            // enough that some change falls within one tick.
            for (int attempt = 0; attempt < 2000 && seen < 3; ++attempt) {
                as_root([&] { put(older); });
                struct stat before {
                }, after{};
                hook_at = reads + pages;
                hook = [&] {
                    as_root([&] {
                        stat(db.c_str(), &before);
                        put(newer);
                        stat(db.c_str(), &after);
                    });
                };
                const auto [n, newer_vendors] = r.read();
                if (hook) {
                    complain(std::string(r.label) + " never reached the page where the writer changes the file");
                    return;
                }
                // Only a change that left every time as it was tests the counter.
                if (before.st_mtim.tv_nsec != after.st_mtim.tv_nsec || before.st_mtim.tv_sec != after.st_mtim.tv_sec ||
                    before.st_ctim.tv_nsec != after.st_ctim.tv_nsec || before.st_ctim.tv_sec != after.st_ctim.tv_sec)
                    continue;
                ++seen;
                if (n != 60 || newer_vendors != 60)
                    complain(std::string(r.label) + ": not the newer state whole, " + std::to_string(n) +
                             " components, " + std::to_string(newer_vendors) + " with the newer vendor");
            }
            if (seen == 0)
                complain(std::string(r.label) + ": the times moved at every change, so the counter was never the one "
                                                "to tell");
        }
    });
}

// A file put in the place of the backup's temporary file while the copy is
// written (by whoever may write the target's directory) is never renamed
// over the target: the backup fails and the target is not made.
TEST_F(Snapshot, ABackupWhoseTemporaryFileWasReplacedIsNotRenamedIntoPlace) {
    in_child([&] {
        register_numbered("c-", 60, std::string(300, 'v'));
        // Read afresh from the file, so that the hook's page is read.
        if (instdb_close() != INSTDB_OK) complain("cannot close the registry");
        const std::string place = dir_ / "copies", target = place + "/backup.db";
        if (mkdir(place.c_str(), 0700) != 0) complain("cannot make the copies' directory");
        std::string swapped;
        hook_at = reads + 2;
        hook = [&] {
            DIR *d = opendir(place.c_str());
            while (dirent *e = d ? readdir(d) : nullptr) {
                const std::string name = e->d_name;
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) swapped = place + "/" + name;
            }
            if (d) closedir(d);
            const std::string planted = place + "/planted";
            write_file(planted, "not the registry");
            if (swapped.empty() || rename(planted.c_str(), swapped.c_str()) != 0)
                complain("cannot put a file in the place of the temporary file");
        };
        const int status = instdb_backup(target.c_str());
        if (hook) complain("the backup never read the page where the file is replaced");
        const std::string why = reason_or_none();
        if (status != INSTDB_BACKUP_CANT_CREATE_FILE || why.find("replaced") == std::string::npos)
            complain("the backup answered " + std::to_string(status) + ": " + why);
        struct stat st {};
        if (lstat(target.c_str(), &st) == 0) complain("the replaced file was renamed into place");
    });
}

// A backup that reads again starts its copy afresh: when the registry was
// emptied during the first read, the copy is the empty registry, with
// nothing left of the first read's pages.
TEST_F(Snapshot, ABackupReadAgainHoldsNothingOfTheFirstRead) {
    in_child([&] {
        const std::string db = root() + "/registry.db";
        register_numbered("c-", 60, std::string(300, 'v'));
        leave_the_file_alone(root());
        const std::string place = dir_ / "copies", target = place + "/backup.db";
        if (mkdir(place.c_str(), 0755) != 0 || chown(place.c_str(), 65534, 65534) != 0)
            complain("cannot make the copies' directory");
        become_reader();
        hook_at = reads + 2;
        hook = [&] {
            as_root([&] {
                if (truncate(db.c_str(), 0) != 0) complain("cannot empty the registry");
            });
        };
        const int status = instdb_backup(target.c_str());
        if (hook) complain("the backup never read the page where the registry is emptied");
        if (status != INSTDB_BACKUP_SUCCESS) complain(std::string("the backup failed: ") + reason_or_none());
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0 || st.st_size != 0)
            complain("the copy of the emptied registry is not empty: " + std::to_string(st.st_size) + " bytes");
    });
}

} // namespace
} // namespace instdb_test
