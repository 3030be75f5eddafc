// SPDX-License-Identifier: Apache-2.0
// instdb_backup: one consistent snapshot while writers go on, written
// beside the target and renamed over it; every refused target is left as
// it was.
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

#include "support.hpp"

namespace instdb_test {
namespace {

class Backup : public RegistryTest {
protected:
    std::string db() const { return root() + "/registry.db"; }
    // What a backup holds, read as a registry of its own.
    std::vector<Ident> listing_of(const std::string &copy) {
        // The copy's bytes go in as registry.db under a root of their own and the library is
        // pointed there, so the backup is read through the public calls and the copy itself is not
        // opened.
        TempDir place;
        write_file(place / "registry.db", read_file(copy));
        EXPECT_EQ(instdb_set_alternate_root(place.path().c_str()), 1);
        instdb_component **all = instdb_get_xall();
        EXPECT_NE(all, nullptr) << (instdb_last_error() ? instdb_last_error() : "");
        auto ids = take_identities(all);
        // The caller goes on with its own registry, so the root must be switched back before place
        // goes out of scope.
        EXPECT_EQ(instdb_set_alternate_root(root().c_str()), 1);
        return ids;
    }
    // Registers prefix0 to prefix(n-1), each of instance 1. A failed ASSERT leaves only this
    // helper; the test that called it goes on.
    void register_numbered(const std::string &prefix, int n) {
        for (int i = 0; i < n; ++i) {
            Component c = make((prefix + std::to_string(i)).c_str(), 1, "1.0");
            ASSERT_EQ(instdb_register(c.get()), 1);
        }
    }
};

// A std::string must not be built from a null pointer, so "no error" becomes a text that can be
// searched and printed.
std::string reason() { return instdb_last_error() ? instdb_last_error() : "(none)"; }

// The names in a directory, but for . and ..
std::set<std::string> names_in(const std::string &dir) {
    // A directory that cannot be opened gives the empty set, so a missing one compares equal
    // before and after a call.
    std::set<std::string> out;
    DIR *d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.insert(e->d_name);
    closedir(d);
    return out;
}

// Uses lstat, so a symbolic link is described itself and not its target. When the path does not
// exist the zeroed struct comes back: S_ISREG is then false, and two such results compare equal.
struct stat stat_of(const std::string &path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

TEST_F(Backup, TheCopyIsTheRegistryAndReplacesTheCallersOwnFile) {
    register_numbered("kept-", 25);
    const std::string copy = dir_ / "copy.db";
    write_file(copy, "an older backup");
    ASSERT_EQ(chmod(copy.c_str(), 0644), 0);
    // With a umask of 0 the system masks no permission bits, so the mode checked below is the one
    // the library chose. The old umask is put back before the first assertion that could leave the
    // test.
    const mode_t old_umask = umask(0);
    const int status = instdb_backup(copy.c_str());
    umask(old_umask);
    ASSERT_EQ(status, INSTDB_BACKUP_SUCCESS) << reason();
    EXPECT_EQ(instdb_last_error(), nullptr);
    // Private whatever the umask and the file it replaced.
    EXPECT_EQ(stat_of(copy).st_mode & 07777, 0600u);
    EXPECT_EQ(listing_of(copy), take_identities(instdb_get_xall()));
    EXPECT_EQ(listing_of(copy).size(), 25u);
    // Nothing but the copy is left beside it.
    EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"copy.db", "root"}));
    // A relative name is taken against the current directory.
    char *here = getcwd(nullptr, 0);
    // The backup below is checked with EXPECT and not ASSERT, so that a failure there still
    // reaches the chdir back.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    EXPECT_EQ(instdb_backup("relative.db"), INSTDB_BACKUP_SUCCESS) << reason();
    ASSERT_EQ(chdir(here), 0);
    std::free(here);
    EXPECT_EQ(listing_of(dir_ / "relative.db").size(), 25u);
}

TEST_F(Backup, ARegistryNotMadeYetGivesAnEmptyRegistry) {
    const std::string copy = dir_ / "empty.db";
    ASSERT_EQ(instdb_backup(copy.c_str()), INSTDB_BACKUP_SUCCESS) << reason();
    // The copy is a file of zero bytes, and listing_of shows that the library takes such a file
    // for a registry without components.
    EXPECT_EQ(read_file(copy), "");
    EXPECT_TRUE(listing_of(copy).empty());
    // Nothing was created for it.
    struct stat st {};
    EXPECT_NE(lstat(root().c_str(), &st), 0);
}

TEST_F(Backup, AnUnreadableRegistryLeavesTheFileAsItWas) {
    // Each spoil leaves an unusable registry.db under the root, and why is the part of the error
    // text that tells the two failures apart: one file is rejected as a whole, the other only once
    // its content is checked.
    const struct {
        const char *label;
        std::function<void()> spoil;
        const char *why;
    } cases[] = {
        {"not a database", [&] { write_file(db(), std::string(8192, 'z')); }, "file is not a database"},
        // Opens and answers, but one page of the table is junk.
        {"a damaged page",
         [&] {
             // 300 components make the file longer than the six 4096-byte blocks asserted below.
             // It is closed before its bytes are changed behind SQLite's back, and the size check
             // also shows that the rows are in the main file and not just in a -wal.
             register_numbered("many-", 300);
             ASSERT_EQ(instdb_close(), INSTDB_OK);
             std::string bytes = read_file(db());
             ASSERT_GT(bytes.size(), 6u * 4096);
             // Overwrites bytes 16384 to 20479, the fifth block. The database header at the start
             // of the file stays intact, so the file is still recognised as a database.
             bytes.replace(4 * 4096, 4096, std::string(4096, '\x5a'));
             write_file(db(), bytes);
         },
         "the registry is damaged"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir out;
        // The first case may have to create the root, a later one finds it there; errno is looked
        // at only when mkdir failed.
        ASSERT_EQ(mkdir(root().c_str(), 0700) == 0 || errno == EEXIST, true);
        c.spoil();
        const std::string copy = out / "copy.db";
        write_file(copy, "an older backup");
        testing::internal::CaptureStderr();
        // The target is fine here, so the status must blame the registry and not the file.
        EXPECT_EQ(instdb_backup(copy.c_str()), INSTDB_BACKUP_NO_REG_ACCESS);
        testing::internal::GetCapturedStderr();
        EXPECT_NE(reason().find(c.why), std::string::npos) << reason();
        EXPECT_EQ(read_file(copy), "an older backup");
        EXPECT_EQ(names_in(out.path()), (std::set<std::string>{"copy.db"}));
        // The next case starts without a database; a -wal left over from this one would otherwise
        // lie beside a file it does not belong to.
        for (const char *suffix : {"", "-wal", "-shm"}) unlink((db() + suffix).c_str());
    }
}

TEST_F(Backup, RefusedTargetsAreLeftAsTheyWere) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for files and directories of another user";
    register_numbered("kept-", 3);
    const std::string other = dir_ / "other.txt";
    write_file(other, "someone else's");
    // Each make builds one target inside dir_ and returns its path. It runs in the loop below,
    // just before its check, so the targets of earlier cases are still there when a later one
    // runs.
    struct Case {
        const char *label;
        std::function<std::string()> make; // the target
        const char *why;
    } cases[] = {
        {"a symbolic link",
         [&] {
             std::string t = dir_ / "link.db";
             EXPECT_EQ(symlink(other.c_str(), t.c_str()), 0);
             return t;
         },
         "it is a symbolic link"},
        {"a second hard link",
         [&] {
             std::string t = dir_ / "hard.db";
             // Gives other.txt a second name, so both names report a link count of 2.
             EXPECT_EQ(link(other.c_str(), t.c_str()), 0);
             return t;
         },
         "it has 2 links, not 1"},
        {"a directory",
         [&] {
             std::string t = dir_ / "folder";
             EXPECT_EQ(mkdir(t.c_str(), 0700), 0);
             return t;
         },
         "not a regular file"},
        {"a FIFO",
         [&] {
             std::string t = dir_ / "fifo";
             EXPECT_EQ(mkfifo(t.c_str(), 0600), 0);
             return t;
         },
         "not a regular file"},
        {"another user's file in a sticky directory",
         [&] {
             std::string sticky = dir_ / "sticky";
             EXPECT_EQ(mkdir(sticky.c_str(), 0755), 0);
             // mkdir's mode is cut by the umask, for instance 0777 to 0755 under 022, so the wide
             // modes are set with chmod, which ignores it.
             EXPECT_EQ(chmod(sticky.c_str(), 01777), 0);
             std::string t = sticky + "/planted.db";
             write_file(t, "planted");
             EXPECT_EQ(chmod(t.c_str(), 0666), 0);
             // The file is writable by everyone and the test runs as root, so permissions would
             // not stop the write; the owner alone is the ground for refusing.
             EXPECT_EQ(chown(t.c_str(), 65534, 65534), 0);
             return t;
         },
         "the file belongs to another user"},
        {"a directory of another user",
         [&] {
             std::string theirs = dir_ / "theirs";
             // Mode 0755 keeps other users from writing here, which leaves the directory's owner
             // as the ground for refusal and keeps this case apart from the world-writable one.
             EXPECT_EQ(mkdir(theirs.c_str(), 0755), 0);
             EXPECT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
             return theirs + "/copy.db";
         },
         "is not owned by root"},
        {"a directory others may write",
         [&] {
             std::string open = dir_ / "open";
             EXPECT_EQ(mkdir(open.c_str(), 0755), 0);
             EXPECT_EQ(chmod(open.c_str(), 0777), 0);
             return open + "/copy.db";
         },
         "writable"},
        {"a directory that is not there", [&] { return dir_ / "missing/copy.db"; }, "is not a directory"},
        {"the registry's own database", [&] { return db(); }, "a file of the registry itself"},
        {"the registry's -wal", [&] { return db() + "-wal"; }, "a file of the registry itself"},
        {"another database with its -wal",
         [&] {
             std::string t = dir_ / "other.db";
             write_file(t, "another database");
             // SQLite finds a -wal by the database's name, so a new file renamed over other.db
             // would be paired with changes that belong to the old one.
             write_file(t + "-wal", "its changes");
             return t;
         },
         "other.db-wal is beside it: a database in use"},
        {"another database with its rollback journal",
         [&] {
             std::string t = dir_ / "rolled.db";
             write_file(t, "another database");
             // In the same way SQLite would roll a leftover journal back into whatever file now
             // bears the name.
             write_file(t + "-journal", "its hot journal");
             return t;
         },
         "rolled.db-journal is beside it: a database in use"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string target = c.make();
        const struct stat before = stat_of(target);
        // Only a regular file is read: opening the FIFO for reading would block until a writer
        // came.
        const std::string content = S_ISREG(before.st_mode) ? read_file(target) : std::string();
        const std::string folder = target.substr(0, target.find_last_of('/'));
        const std::set<std::string> names = names_in(folder);
        testing::internal::CaptureStderr();
        EXPECT_EQ(instdb_backup(target.c_str()), INSTDB_BACKUP_CANT_CREATE_FILE);
        testing::internal::GetCapturedStderr();
        // The message names the target first and then gives the reason, so both parts are looked
        // for.
        EXPECT_NE(reason().find("cannot write " + target + ": "), std::string::npos) << reason();
        EXPECT_NE(reason().find(c.why), std::string::npos) << reason();
        const struct stat after = stat_of(target);
        // An unchanged inode shows that nothing was renamed over the target, which equal content
        // alone would not. For a target that does not exist both sides are zero, so it must still
        // be missing.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(read_file(target), content);
        }
        EXPECT_EQ(names_in(folder), names);
    }
    // Checked after the loop because the symbolic link and the hard link both lead to this file,
    // and the registry's own files were among the targets too.
    EXPECT_EQ(read_file(other), "someone else's");
    EXPECT_EQ(take_identities(instdb_get_xall()).size(), 3u);
    // The cast gives both elements the type const char *; a bare nullptr beside "" would leave the
    // list without a common type to deduce.
    for (const char *name : {static_cast<const char *>(nullptr), ""}) {
        EXPECT_EQ(instdb_backup(name), INSTDB_BACKUP_CANT_CREATE_FILE);
        EXPECT_NE(reason().find("no file given"), std::string::npos) << reason();
    }
    // A sticky directory such as /tmp takes a new file.
    const std::string fresh = dir_ / "sticky/fresh.db";
    // The directory was made by the sticky case above, so this has to come after the loop. The
    // same directory that was refused for a planted file is accepted for a name not taken yet.
    EXPECT_EQ(instdb_backup(fresh.c_str()), INSTDB_BACKUP_SUCCESS) << reason();
    EXPECT_EQ(listing_of(fresh).size(), 3u);
    EXPECT_EQ(stat_of(fresh).st_uid, 0u);
}

// A copy that does not fit on its filesystem: the older file stays, nothing
// is left beside it, and the failure is the file's, not the registry's.
TEST_F(Backup, AFullFilesystemLeavesTheFileAsItWas) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small filesystem";
    for (int i = 0; i < 300; ++i) {
        Component c = make(("filler-" + std::to_string(i)).c_str(), 1, "1.0");
        // 300 vendors of 200 bytes are 60000 bytes of text alone, more than the 32 KiB filesystem
        // mounted below can hold.
        instdb_set_vendor(c.get(), std::string(200, 'v').c_str());
        ASSERT_EQ(instdb_register(c.get()), 1);
    }
    const std::string small = dir_ / "small";
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        // A failed assertion in the child would be recorded only in its own memory, so each check
        // adds its complaint to this text, which goes to the parent through the pipe. The mounts
        // are made private first, or the small tmpfs could propagate out of the child's namespace.
        std::string said;
        // A mount of this child's own, gone with it.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", small.c_str(), "tmpfs", 0, "size=32k,mode=0755") != 0) {
            said = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
        } else {
            write_file(small + "/copy.db", "an older backup");
            const int status = instdb_backup((small + "/copy.db").c_str());
            const std::string why = reason();
            if (status != INSTDB_BACKUP_CANT_CREATE_FILE)
                said += "status " + std::to_string(status) + ": " + why + "\n";
            if (why.find("cannot write " + small + "/copy.db: ") == std::string::npos) said += "reason: " + why + "\n";
            if (read_file(small + "/copy.db") != "an older backup") said += "the older backup changed\n";
            if (names_in(small) != std::set<std::string>{"copy.db"}) said += "something is left beside it\n";
        }
        // Exit status 0 means no complaint, 1 a complaint was sent, 2 it could not be sent. _exit
        // skips the exit handlers and stdio buffers inherited from the parent.
        if (!said.empty() && write(fds[1], said.data(), said.size()) < 0) _exit(2);
        _exit(said.empty() ? 0 : 1);
    }
    // While the parent held its own write end, a read of the pipe would not see end of file after
    // the child is gone.
    close(fds[1]);
    expect_child_succeeds(pid, fds[0]);
}

// A writer in another process commits component after component (each with
// data and required components) all along: each copy holds the components
// it committed before some moment, each whole, and no other.
TEST_F(Backup, ACopyTakenWhileAWriterRunsHoldsAPrefixOfItsCommitsEachWhole) {
    // Handed to the writer and checked on each record below: key0 to key3 with the value "value",
    // and four required references.
    constexpr int kPairs = 4;
    int out = -1;
    pid_t writer = spawn_helper({"register-forever", root(), std::to_string(kPairs)}, &out);
    ASSERT_GT(writer, 0);
    char dot;
    // Each byte stands for a commit of the writer, and read blocks until one arrives, so at least
    // 20 components exist before the first copy.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(read(out, &dot, 1), 1);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // At least the 20 commits waited for, and more each round.
        const size_t before = take_identities(instdb_get_xall()).size();
        const std::string copy = dir_ / ("copy-" + std::to_string(round) + ".db");
        ASSERT_EQ(instdb_backup(copy.c_str()), INSTDB_BACKUP_SUCCESS) << reason();
        const size_t after = take_identities(instdb_get_xall()).size();
        TempDir place;
        // The copy is opened as a registry here and not through listing_of, because the records'
        // data and references are needed as well as their identities.
        write_file(place / "registry.db", read_file(copy));
        ASSERT_EQ(instdb_set_alternate_root(place.path().c_str()), 1);
        Array all(instdb_get_xall());
        ASSERT_NE(all, nullptr) << reason();
        const size_t n = count(all.get());
        // The writer only adds, so a snapshot lies between the two counts: with 23 before and 31
        // after, a copy of 27 is right, while one of 22 would have missed a commit that was
        // already visible.
        EXPECT_GE(n, before);
        EXPECT_LE(n, after);
        std::set<std::string> ids;
        for (size_t i = 0; i < n; ++i) {
            const instdb_component *c = all.get()[i];
            ids.insert(instdb_get_id(c));
            for (int k = 0; k < kPairs; ++k)
                EXPECT_EQ(data_value(c, "key" + std::to_string(k)), std::optional<std::string>("value"))
                    << instdb_get_id(c);
            Array required(instdb_get_required_references(c));
            EXPECT_EQ(count(required.get()), static_cast<size_t>(kPairs)) << instdb_get_id(c);
        }
        // With n = 27 the names big-0 to big-26 must all be there. As the copy has just n records,
        // this leaves no room for a gap or for a later component.
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(ids.count("big-" + std::to_string(i)), 1u) << "big-" << i;
        // The next round's first count must come from the live registry again, not from this copy.
        ASSERT_EQ(instdb_set_alternate_root(root().c_str()), 1);
        // The writer goes on between copies.
        for (int i = 0; i < 10; ++i) ASSERT_EQ(read(out, &dot, 1), 1);
    }
    // The writer is stopped by a signal and then reaped, so that no zombie process is left behind.
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    close(out);
}

// An older registry's copy is of the current format, as the registry reads
// it, whether this process may rewrite the file or only read it.
TEST_F(Backup, AVersion1RegistryIsCopiedInTheCurrentFormat) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a registry another user cannot write";
    ASSERT_EQ(run_helper({"write-version-1", root()}), 0);
    // The other user must be able to pass through dir_ to reach both the registry and its own
    // directory.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    const std::string mine = dir_ / "mine.db";
    const std::string users = dir_ / "users";
    ASSERT_EQ(mkdir(users.c_str(), 0755), 0);
    // A target directory owned by someone else is refused, so the reader gets one of its own.
    ASSERT_EQ(chown(users.c_str(), 65534, 65534), 0);
    // The reader first: it may not rewrite the file.
    std::string out = helper_output({"--as-uid", "65534", "backup", root(), users + "/theirs.db"});
    EXPECT_NE(out.find("status=0 reason=(none)"), std::string::npos) << out;
    // This process runs as root and may rewrite the file. Run earlier, it could have left the
    // reader a file already in the current format.
    ASSERT_EQ(instdb_backup(mine.c_str()), INSTDB_BACKUP_SUCCESS) << reason();
    for (const std::string &copy : {mine, users + "/theirs.db"}) {
        SCOPED_TRACE(copy);
        sqlite3 *db = nullptr;
        // Opened with SQLite directly and read-only, so that user_version is what the copy itself
        // holds and not the result of the library upgrading it on opening.
        ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(s, 0), 2);
        // The statement goes before the connection, since sqlite3_close refuses to close while one
        // is still open.
        sqlite3_finalize(s);
        sqlite3_close(db);
        // The emoji in its four-byte form, as the registry gives it.
        EXPECT_EQ(listing_of(copy), (std::vector<Ident>{{"emoji\xF0\x9F\x98\x80", 1, std::string("1")}}));
    }
}

} // namespace
} // namespace instdb_test
