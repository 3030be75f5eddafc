// SPDX-License-Identifier: Apache-2.0
// The registry's files as a process running as root meets them in places
// other users can write: links, other users' directories, modes whatever
// the umask, readers who may not write, and failures that must say why.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "support.hpp"

namespace instdb_test {
namespace {

// Runs the registry library against prepared directories, links, file modes and damaged files,
// then checks its return values, its messages on stderr and what is left on disk. Calls run in the
// test's own process, or in a helper process, started with --as-uid where another user's view is
// wanted. The library keeps its root between calls: instdb_initialize and
// instdb_set_alternate_root select it for the calls that follow. Setting the root also closes the
// database, which has to happen before a test removes or damages its files. Tests that need to
// change owners or switch users skip themselves unless they run as root.
class Safety : public RegistryTest {};

// One bit above 07777, so no mode that mode_of has masked can be mistaken for it.
constexpr mode_t kMissing = 010000;
// Owner and group for whatever must not belong to root; the same number is passed as text to
// --as-uid.
constexpr uid_t kOther = 65534;

// For the set-up steps of a table of layouts.
void must(int rc) { EXPECT_EQ(rc, 0) << std::strerror(errno); }

// Gives the permission, set-id and sticky bits of the object at path itself. Any failure of lstat,
// not only a missing file, comes back as kMissing.
mode_t mode_of(const std::string &path) {
    struct stat st {};
    // lstat rather than stat, so that a symbolic link is reported as itself and not as its target.
    if (lstat(path.c_str(), &st) != 0) return kMissing;
    // Drops the file type: a regular file with st_mode 0100644 gives 0644.
    return st.st_mode & 07777;
}

// A dangling link counts as present, because mode_of does not follow it.
bool present(const std::string &path) { return mode_of(path) != kMissing; }

// Sets the umask for one scope and puts the old one back even when a failed ASSERT returns early.
// The umask belongs to the whole process and is inherited by children, so a helper started within
// the scope runs under it too.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }
    // A copy would restore the old mask a second time, at the end of its own life.
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t old_;
};

size_t occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    // The search resumes one character after the last match, so overlapping matches count: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// What a user who may not write sees of the registry at root.
std::string read_as_nobody(const std::string &root) { return helper_output({"--as-uid", "65534", "read", root}); }

// Every operation on the registry at root is refused, and says why.
void expect_refused(const std::string &root, const std::string &why) {
    // One capture spans all the calls, since a reason may be printed by only one of them.
    testing::internal::CaptureStderr();
    // The calls below take no root, so they depend on this one having selected it although it
    // fails.
    EXPECT_EQ(instdb_initialize(4, root.c_str()), INSTDB_INIT_FAILED);
    EXPECT_EQ(instdb_can_access_registry(INSTDB_ACCESS_READ), 0);
    EXPECT_EQ(lookup("x"), nullptr);
    EXPECT_EQ(instdb_get_xall(), nullptr);
    Component c = make("x");
    EXPECT_EQ(instdb_register(c.get()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(why), std::string::npos) << err;
}

// Each case plants one object at the path of registry.db, its -wal or its -shm, and expects the
// refusal to name that path. Afterwards victim must still be empty and nowhere must not exist,
// which shows that nothing was written or created through a link.
TEST_F(Safety, LinksAndSpecialFilesAtTheDatabasePlacesAreRefused) {
    enum Kind { kLinkToFile, kDanglingLink, kFifo, kDirectory };
    const struct {
        const char *label;
        const char *suffix;
        Kind kind;
    } kCases[] = {
        {"database linked to a file", "", kLinkToFile},
        {"database linked to nothing", "", kDanglingLink},
        {"database a FIFO", "", kFifo},
        {"database a directory", "", kDirectory},
        {"-wal linked to a file", "-wal", kLinkToFile},
        {"-shm linked to nothing", "-shm", kDanglingLink},
        {"-wal a FIFO", "-wal", kFifo},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.label);
        TempDir d;
        std::string r = d / "root", victim = d / "victim", nowhere = d / "nowhere";
        std::string at = r + "/registry.db" + k.suffix;
        // An empty file is what SQLite would turn into a database.
        write_file(victim, "");
        // A -wal or -shm case needs a real database beside it, so the library makes one first.
        // With an empty suffix only the directory is made, because registry.db itself would be in
        // the way of the planted object.
        if (*k.suffix) {
            ASSERT_EQ(instdb_initialize(4, r.c_str()), 0);
            ASSERT_EQ(instdb_set_alternate_root(r.c_str()), 1); // closes the database
            // This has to succeed, so the test also relies on -wal and -shm staying on disk after
            // the database is closed.
            ASSERT_EQ(unlink(at.c_str()), 0);
        } else {
            ASSERT_EQ(mkdir(r.c_str(), 0755), 0);
        }
        switch (k.kind) {
        case kLinkToFile:
            ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0);
            break;
        case kDanglingLink:
            ASSERT_EQ(symlink(nowhere.c_str(), at.c_str()), 0);
            break;
        case kFifo:
            // A plain read-only open of a FIFO without a writer blocks, so a library that opened
            // it that way before looking at its type would hang here.
            ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
            break;
        case kDirectory:
            ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
            break;
        }
        // The message names the database first and then the planted path; the two differ when the
        // suffix is not empty.
        expect_refused(r, "registry " + r + "/registry.db cannot be used: " + at + " is not a regular file");
        EXPECT_EQ(read_file(victim), "");
        EXPECT_FALSE(present(nowhere));
    }
}

// Each case builds a layout in a fresh directory and returns the root to try with the reason
// expected. The reason names the path that fails the check, which may be a parent directory, a
// link or a link's target instead of the root.
TEST_F(Safety, AsRootARootThatOthersControlIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "the checks apply to a process running as root";
    struct Layout {
        std::string root, why; // why empty: accepted
    };
    const struct {
        const char *label;
        // A plain function pointer, so the lambdas capture nothing and work from d alone. They use
        // must() because the ASSERT macros only compile in functions that return void.
        Layout (*make)(const TempDir &d);
    } kCases[] = {
        {"root owned by another user",
         [](const TempDir &d) {
             must(mkdir((d / "r").c_str(), 0755));
             must(chown((d / "r").c_str(), kOther, kOther));
             return Layout{d / "r", d / "r is not owned by root"};
         }},
        {"root writable by others",
         [](const TempDir &d) {
             must(mkdir((d / "r").c_str(), 0755));
             // Set by chmod because mkdir's mode is cut by the umask: 0777 under umask 022 would
             // become 0755, and the case would test nothing.
             must(chmod((d / "r").c_str(), 0777));
             return Layout{d / "r", d / "r is writable by group or others without the sticky bit"};
         }},
        {"root writable by its group",
         [](const TempDir &d) {
             must(mkdir((d / "r").c_str(), 0755));
             must(chmod((d / "r").c_str(), 0775));
             return Layout{d / "r", d / "r is writable by group or others without the sticky bit"};
         }},
        {"missing root below a directory writable by others",
         [](const TempDir &d) {
             must(mkdir((d / "open").c_str(), 0755));
             must(chmod((d / "open").c_str(), 0777));
             // The root does not exist yet, so the fault lies with the directory it would be
             // created in.
             return Layout{d / "open/r", d / "open is writable by group or others without the sticky bit"};
         }},
        {"root below a directory of another user",
         [](const TempDir &d) {
             must(mkdir((d / "theirs").c_str(), 0755));
             must(mkdir((d / "theirs/r").c_str(), 0755));
             // Only the parent changes owner; r stays root's, so the refusal can come from the
             // parent alone.
             must(chown((d / "theirs").c_str(), kOther, kOther));
             return Layout{d / "theirs/r", d / "theirs is not owned by root"};
         }},
        {"root through a link of another user",
         [](const TempDir &d) {
             must(mkdir((d / "safe").c_str(), 0755));
             must(mkdir((d / "tmp").c_str(), 0755));
             // The sticky bit makes this directory acceptable in itself, which leaves the link's
             // owner as the only fault.
             must(chmod((d / "tmp").c_str(), 01777));
             must(symlink((d / "safe").c_str(), (d / "tmp/link").c_str()));
             // lchown changes the link; chown would follow it and give away the directory it
             // points to.
             must(lchown((d / "tmp/link").c_str(), kOther, kOther));
             return Layout{d / "tmp/link", d / "tmp/link is a symbolic link not owned by root"};
         }},
        {"root through a link to a directory writable by others",
         [](const TempDir &d) {
             must(mkdir((d / "open").c_str(), 0755));
             must(chmod((d / "open").c_str(), 0777));
             must(symlink((d / "open").c_str(), (d / "link").c_str()));
             // The expected path is the link's target: the link is root's, but the directory it
             // leads to is open to others.
             return Layout{d / "link/r", d / "open is writable by group or others without the sticky bit"};
         }},
        {"root below a sticky directory, as /tmp",
         [](const TempDir &d) {
             must(mkdir((d / "tmp").c_str(), 0755));
             must(chmod((d / "tmp").c_str(), 01777));
             return Layout{d / "tmp/r", ""};
         }},
        {"root through a link of root's to a safe directory",
         [](const TempDir &d) {
             must(mkdir((d / "safe").c_str(), 0755));
             // A relative target is resolved from the directory that holds the link, so this leads
             // to safe inside d.
             must(symlink("safe", (d / "link").c_str()));
             return Layout{d / "link/r", ""};
         }},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.label);
        TempDir d;
        // d is a parent of every root tried, so its own mode must not be the reason for a refusal.
        ASSERT_EQ(chmod(d.path().c_str(), 0755), 0);
        Layout l = k.make(d);
        // An accepted root has to take a registration as well, not merely initialise.
        if (l.why.empty()) {
            EXPECT_EQ(instdb_initialize(4, l.root.c_str()), 0);
            Component c = make("x");
            EXPECT_EQ(instdb_register(c.get()), 1);
            continue;
        }
        expect_refused(l.root, "registry root " + l.root + " cannot be used: " + l.why);
        // A refusal must come before the database is created, whether at the root as given or in
        // the directory a link leads to. In layouts without a directory called safe the second
        // check holds trivially.
        EXPECT_FALSE(present(l.root + "/registry.db"));
        EXPECT_FALSE(present(d / "safe/registry.db"));
    }
}

TEST_F(Safety, AUserWithoutAHomeGetsNoRegistryAndIsToldWhatToSet) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a passwd entry";
    // Without a passwd entry there is no home directory to fall back on once HOME is unset or
    // empty.
    const uid_t homeless = 54321;
    if (getpwuid(homeless)) GTEST_SKIP() << "uid " << homeless << " has a passwd entry here";
    ScopedEnv root_env("INSTDB_ROOT", nullptr), xdg("XDG_DATA_HOME", nullptr);
    // The cast gives both elements the type const char *; a bare nullptr beside a string literal
    // would leave the list without a common type.
    for (const char *home : {static_cast<const char *>(nullptr), ""}) {
        SCOPED_TRACE(home ? "HOME empty" : "HOME unset");
        ScopedEnv home_env("HOME", home);
        std::string out = helper_output({"--as-uid", std::to_string(homeless), "probe", "-"});
        // With no root to be found, even the old registry's name is null, and neither reading nor
        // writing is offered.
        EXPECT_NE(out.find("read=0 write=0 available=0 init=21 old=(null)\n"), std::string::npos) << out;
        EXPECT_NE(out.find("register=0\n"), std::string::npos) << out;
        EXPECT_NE(out.find("set INSTDB_ROOT or use --root"), std::string::npos) << out;
    }
}

TEST_F(Safety, APerUserRegistryIsPrivateWhateverTheUmask) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    ScopedEnv root_env("INSTDB_ROOT", nullptr);
    for (mode_t mask : {0000, 0022}) {
        for (bool xdg : {true, false}) {
            // The mask is printed in decimal, so umask 0022 shows as 18 in the trace.
            SCOPED_TRACE(std::string(xdg ? "XDG_DATA_HOME" : "HOME") + ", umask " + std::to_string(mask));
            TempDir d;
            // The helper runs as another user and must be able to create the data directories in
            // here.
            ASSERT_EQ(chmod(d.path().c_str(), 0777), 0);
            std::string home = d.path();
            // Both forms lie two levels below home, so the library has to create missing parents
            // too.
            std::string data = xdg ? home + "/data/deep" : home + "/.local/share";
            ScopedEnv home_env("HOME", home.c_str());
            ScopedEnv xdg_env("XDG_DATA_HOME", xdg ? data.c_str() : nullptr);
            std::string out;
            {
                // The helper inherits this mask; the scope ends before the modes are checked.
                ScopedUmask m(mask);
                out = helper_output({"--as-uid", "65534", "probe", "-"});
            }
            EXPECT_NE(out.find("init=0 old=" + data + "/swinv/old-registry.zip"), std::string::npos) << out;
            EXPECT_NE(out.find("register=1\n"), std::string::npos) << out;
            // For HOME these are .local, .local/share and .local/share/swinv. Under umask 0 a
            // directory requested with 0777 would keep all those bits, so 0700 has to be asked for
            // explicitly.
            for (const std::string &folder : {data.substr(0, data.rfind('/')), data, data + "/swinv"})
                EXPECT_EQ(mode_of(folder), 0700u) << folder;
            for (const char *file : {"registry.db", "registry.db-wal", "registry.db-shm"})
                EXPECT_EQ(mode_of(data + "/swinv/" + file), 0600u) << file;
        }
    }
}

TEST_F(Safety, TheSystemRegistryIsReadableByAllWhateverTheUmask) {
#ifndef INSTDB_TESTING
    // The skip returns from the test here, before anything can touch the real system registry.
    GTEST_SKIP() << "only a test build of the library can move the system registry";
#endif
    std::string system = dir_ / "var/lib/swinv";
    ScopedEnv system_env("INSTDB_TEST_SYSTEM_ROOT", system.c_str());
    ScopedEnv root_env("INSTDB_ROOT", nullptr);
    // A null root makes the library choose its default again, now with the variables set above.
    ASSERT_EQ(instdb_set_alternate_root(nullptr), 1);
    // Never the real one.
    ASSERT_EQ(old_registry_name(), system + "/old-registry.zip");
    {
        // This mask would cut 0755 to 0700 and 0644 to 0600, so the modes below hold only if the
        // library sets them regardless of it.
        ScopedUmask m(077);
        Component c = make("x");
        ASSERT_EQ(instdb_register(c.get()), 1);
    }
    for (const std::string &folder : {dir_ / "var", dir_ / "var/lib", system})
        EXPECT_EQ(mode_of(folder), 0755u) << folder;
    for (const char *file : {"registry.db", "registry.db-wal", "registry.db-shm"})
        EXPECT_EQ(mode_of(system + "/" + file), 0644u) << file;
    if (geteuid() == 0) {
        // The other user has to pass through the test directory to reach the registry.
        ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
        EXPECT_EQ(read_as_nobody(system), "read=1 count=1\n");
    }
}

// The first half lets the library create the directories and files; the second gives it a
// directory and a database with narrower modes, which must stay as they are.
TEST_F(Safety, AnAlternateRootKeepsItsModesAndGetsNewFiles0644) {
    for (mode_t mask : {0000, 0077}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        ScopedUmask m(mask);
        TempDir d;
        // Created by the library.
        std::string fresh = d / "new/alt";
        ASSERT_EQ(instdb_set_alternate_root(fresh.c_str()), 1);
        Component c = make("x");
        ASSERT_EQ(instdb_register(c.get()), 1);
        EXPECT_EQ(mode_of(d / "new"), 0755u);
        EXPECT_EQ(mode_of(fresh), 0755u);
        for (const char *file : {"registry.db", "registry.db-wal", "registry.db-shm"})
            EXPECT_EQ(mode_of(fresh + "/" + file), 0644u) << file;
        // Made by the caller.
        std::string mine = d / "mine";
        ASSERT_EQ(mkdir(mine.c_str(), 0750), 0);
        // Under mask 0077 the mkdir above gives only 0700, so the mode is set again.
        ASSERT_EQ(chmod(mine.c_str(), 0750), 0);
        write_file(mine + "/registry.db", "");
        ASSERT_EQ(chmod((mine + "/registry.db").c_str(), 0640), 0);
        ASSERT_EQ(instdb_set_alternate_root(mine.c_str()), 1);
        ASSERT_EQ(instdb_register(c.get()), 1);
        EXPECT_EQ(mode_of(mine), 0750u);
        // The new -wal and -shm follow the existing registry.db, 0640 here, and not the 0644 used
        // for a fresh one.
        for (const char *file : {"registry.db", "registry.db-wal", "registry.db-shm"})
            EXPECT_EQ(mode_of(mine + "/" + file), 0640u) << file;
    }
}

// Closes the connection the way the sqlite3 shell does: the last one out
// removes the -wal and -shm files.
void close_like_the_sqlite3_shell(const std::string &db_path) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // SQLite opens the -wal only when a statement needs the database. Without this query the close
    // would leave both files in place.
    ASSERT_EQ(sqlite3_exec(db, "SELECT count(*) FROM component", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Returns the count from a line such as "read=1 count=7", here 7. Text that does not parse, or a
// read other than 1, gives -1, which fails any minimum the caller sets.
int count_read(const std::string &out) {
    int read = -1, count = -1;
    if (std::sscanf(out.c_str(), "read=%d count=%d", &read, &count) != 2 || read != 1) return -1;
    return count;
}

TEST_F(Safety, AUserWhoMayOnlyReadReadsTheRegistryInEveryState) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create a registry another user cannot write";
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    std::string r = root(), db = r + "/registry.db";
    ASSERT_EQ(instdb_initialize(4, r.c_str()), 0);
    EXPECT_EQ(read_as_nobody(r), "read=1 count=0\n") << "fresh";
    for (int i = 0; i < 3; ++i) {
        Component c = make(("c-" + std::to_string(i)).c_str());
        ASSERT_EQ(instdb_register(c.get()), 1);
    }
    EXPECT_EQ(read_as_nobody(r), "read=1 count=3\n") << "after writes";

    const struct {
        const char *label;
        void (*remove)(const std::string &db);
    } kStates[] = {
        {"-wal and -shm removed by the sqlite3 shell", close_like_the_sqlite3_shell},
        {"-wal and -shm removed",
         [](const std::string &db) {
             unlink((db + "-wal").c_str());
             unlink((db + "-shm").c_str());
         }},
        {"-shm removed", [](const std::string &db) { unlink((db + "-shm").c_str()); }},
        {"-wal removed", [](const std::string &db) { unlink((db + "-wal").c_str()); }},
    };
    for (const auto &k : kStates) {
        SCOPED_TRACE(k.label);
        // A write by root brings the files back first.
        Component c = make("c-0");
        // c-0 is registered already, so writing it again keeps the count at 3 for every state.
        ASSERT_EQ(instdb_register(c.get()), 1);
        ASSERT_EQ(instdb_set_alternate_root(r.c_str()), 1); // closes the database
        k.remove(db);
        EXPECT_EQ(read_as_nobody(r), "read=1 count=3\n");
    }

    // During another process's writes, and after it was killed in one.
    int fd = -1;
    // The helper sends a byte through the pipe for each commit, so three bytes mean three
    // components beyond the three registered above.
    pid_t writer = spawn_helper({"register-forever", r, "50"}, &fd);
    ASSERT_GT(writer, 0);
    char dot;
    // Expectations only until the writer is killed: it must never outlive the test.
    for (int i = 0; i < 3; ++i)
        if (read(fd, &dot, 1) != 1) {
            ADD_FAILURE() << "the writer stopped before its third commit";
            break;
        }
    // 3 + 3 = 6 is only a lower bound, as the writer goes on committing while the reader runs.
    EXPECT_GE(count_read(read_as_nobody(r)), 6) << "during a write";
    // SIGKILL cannot be caught, so the writer gets no chance to close its database or tidy up.
    kill(writer, SIGKILL);
    // Waits until the writer is really gone, so that the next read meets what it left behind and
    // not a live process.
    waitpid(writer, nullptr, 0);
    close(fd);
    EXPECT_GE(count_read(read_as_nobody(r)), 6) << "after a killed write";
}

void corrupt_pages_after_the_first(const std::string &path) {
    std::string bytes = read_file(path);
    ASSERT_GT(bytes.size(), 8192u);
    // The first 4096 bytes, header included, stay intact, so the file still looks like a SQLite
    // database and the damage shows only when a later page is read. The size does not change.
    for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xa5 ^ (i & 0xff));
    write_file(path, bytes);
}

TEST_F(Safety, ACorruptPageFailsKeepsTheFileAndSaysWhyOnce) {
    // 100 vendors of 200 bytes are 20000 bytes of text, well past the 8192 that the corrupting
    // step requires.
    for (int i = 0; i < 100; ++i) {
        Component c = make(("component-" + std::to_string(i)).c_str());
        instdb_set_vendor(c.get(), std::string(200, 'v').c_str());
        ASSERT_EQ(instdb_register(c.get()), 1);
    }
    std::string db = root() + "/registry.db";
    // Closing checkpoints every page into the file.
    ASSERT_EQ(instdb_set_alternate_root(root().c_str()), 1);
    // Pages still held in a -wal would be read in preference to the damaged ones in the file.
    unlink((db + "-wal").c_str());
    unlink((db + "-shm").c_str());
    corrupt_pages_after_the_first(db);
    std::string before = read_file(db);

    testing::internal::CaptureStderr();
    Component c = make("component-50");
    EXPECT_EQ(instdb_register(c.get()), 0);
    // The same failure again, to show that its message is not repeated.
    EXPECT_EQ(instdb_register(c.get()), 0);
    std::string register_err = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    EXPECT_EQ(instdb_get_xall(), nullptr);
    std::string list_err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(occurrences(register_err,
                          "instdb: registration failed: registry " + db + ": database disk image is malformed\n"),
              1u)
        << register_err;
    EXPECT_NE(list_err.find("instdb: listing failed: registry " + db + ": database disk image is malformed"),
              std::string::npos)
        << list_err;
    // Neither the failed registrations nor the listing may alter, repair or replace the damaged
    // file.
    EXPECT_EQ(read_file(db), before);
}

TEST_F(Safety, RefusedCallsSayWhy) {
    // In a process of its own: each reason is told once per process.
    std::string out = helper_output({"refusals", root()});
    // The results and the messages are both looked for in the one text that helper_output returns.
    EXPECT_NE(out.find("results=0 init=21\n"), std::string::npos) << out;
    for (const char *why :
         {"instdb: registration failed: the component has no ID\n",
          "instdb: unregistration failed: the component has no ID\n", "instdb: an empty registry root is refused\n",
          "instdb: initialisation level 3 is not supported\n"})
        EXPECT_NE(out.find(why), std::string::npos) << why << out;
}

} // namespace
} // namespace instdb_test
