// SPDX-License-Identifier: Apache-2.0
// Choosing the root, initialising, and answering access questions, also
// for registries that are missing, read-only, corrupt or foreign.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "support.hpp"

namespace instdb_test {
namespace {

// Checks how the library settles on a root and what it then answers about access, lookup and
// registration. A root comes from a call's argument, from INSTDB_ROOT or from a default place, and
// stays in force until another is chosen, so each answer depends on the calls before it. Missing
// and empty registries must work, while corrupt or foreign ones must be refused and left
// unchanged. The read-only and per-user cases run a probe in a helper process under another uid,
// which needs root.
class Setup : public RegistryTest {};

TEST_F(Setup, InitializeCreatesTheRegistryUnderTheRoot) {
    // Three levels are missing here, and initialising has to create them all.
    std::string r = dir_ / "fresh/nested/root";
    EXPECT_EQ(instdb_initialize(4, r.c_str()), 0);
    EXPECT_TRUE(std::ifstream(r + "/registry.db").good());
    EXPECT_EQ(old_registry_name(), r + "/old-registry.zip");
    EXPECT_EQ(instdb_can_access_registry(INSTDB_ACCESS_READ), 1);
    EXPECT_EQ(instdb_can_access_registry(INSTDB_ACCESS_READ_WRITE), 1);
    EXPECT_EQ(instdb_is_available(), 1);
    // Again on a registry that already exists.
    EXPECT_EQ(instdb_initialize(4, nullptr), 0);
}

TEST_F(Setup, InitializeFailsWith21WhereNoRegistryCanBe) {
    write_file(dir_ / "plain-file", "not a directory");
    ASSERT_EQ(mkdir((dir_ / "corrupt").c_str(), 0755), 0);
    // 4096 bytes of 'x' lack the header that every SQLite database with content starts with.
    write_file(dir_ / "corrupt/registry.db", std::string(4096, 'x'));
    const struct {
        const char *label;
        int level;
        std::string path;
    } kCases[] = {
        {"root is a file", 4, dir_ / "plain-file"},
        {"root below a file", 4, dir_ / "plain-file/sub"},
        {"empty path", 4, ""},
        {"unknown level", 3, dir_ / "elsewhere"},
        {"corrupt database", 4, dir_ / "corrupt"},
    };
    // The case with level 3 has a path that could hold a registry, so only the level can make it
    // fail.
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.label);
        EXPECT_EQ(instdb_initialize(k.level, k.path.c_str()), INSTDB_INIT_FAILED);
    }
}

TEST_F(Setup, RelativeRootsAreFixedAtTheCurrentDirectory) {
    std::vector<char> cwd(4096);
    ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    EXPECT_EQ(instdb_set_alternate_root("rel"), 1);
    // Going back before the name is read shows that "rel" was resolved when the root was set; a
    // root kept as relative text would now point elsewhere.
    ASSERT_EQ(chdir(cwd.data()), 0);
    EXPECT_EQ(old_registry_name(), dir_ / "rel/old-registry.zip");
    // An empty path is refused and leaves the earlier root in force, as the unchanged name below
    // shows.
    EXPECT_EQ(instdb_set_alternate_root(""), 0);
    EXPECT_EQ(old_registry_name(), dir_ / "rel/old-registry.zip");
}

TEST_F(Setup, TheRootDecidesWhichRegistryIsSeen) {
    std::string a = dir_ / "a", b = dir_ / "b";
    ASSERT_EQ(instdb_set_alternate_root(a.c_str()), 1);
    Component c = make("only-in-a");
    ASSERT_EQ(instdb_register(c.get()), 1);
    ASSERT_EQ(instdb_set_alternate_root(b.c_str()), 1);
    EXPECT_EQ(lookup("only-in-a"), nullptr);
    // Initialising with a path switches the root just as instdb_set_alternate_root does, and what
    // was registered under a is found again.
    ASSERT_EQ(instdb_initialize(4, a.c_str()), 0);
    EXPECT_NE(lookup("only-in-a"), nullptr);
}

TEST_F(Setup, DefaultRootFollowsTheEnvironment) {
    // Only names are compared: nothing is created at the default places.
    ASSERT_EQ(instdb_set_alternate_root(nullptr), 1);
    EXPECT_EQ(old_registry_name(), dir_ / "default-root/old-registry.zip");
    unsetenv("INSTDB_ROOT");
    // Choosing the default again after the variable is gone makes the library look at the
    // environment anew.
    ASSERT_EQ(instdb_set_alternate_root(nullptr), 1);
    // The default depends on who runs the test: a process that may write /var/lib gets the system
    // place, any other the one below XDG_DATA_HOME.
    std::string expected =
        access("/var/lib", W_OK) == 0 ? "/var/lib/swinv/old-registry.zip" : dir_ / "xdg/swinv/old-registry.zip";
    EXPECT_EQ(old_registry_name(), expected);
}

TEST_F(Setup, AMissingRegistryReadsAsEmptyAndIsCreatedByTheFirstWrite) {
    EXPECT_EQ(instdb_can_access_registry(INSTDB_ACCESS_READ), 1);
    EXPECT_EQ(instdb_can_access_registry(INSTDB_ACCESS_READ_WRITE), 1);
    // Both named access modes answer 1 in this same state, so 1 is neither of them, and an unknown
    // mode is answered with no.
    EXPECT_EQ(instdb_can_access_registry(1), 0);
    EXPECT_EQ(lookup("x"), nullptr);
    // Asking about access and looking up a component must not create the file as a side effect.
    EXPECT_FALSE(std::ifstream(root() + "/registry.db").good());
    Component c = make("x");
    ASSERT_EQ(instdb_register(c.get()), 1);
    EXPECT_TRUE(std::ifstream(root() + "/registry.db").good());
}

// Makes a valid SQLite database whose table has the registry's table name but other columns, so
// finding a table called component is not enough to accept it.
void make_foreign_database(const std::string &path) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, "CREATE TABLE component (x); INSERT INTO component VALUES (1);", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(Setup, CorruptOrForeignDatabasesMakeTheRegistryUnavailable) {
    const struct {
        const char *label;
        void (*make)(const std::string &);
    } kCases[] = {
        {"random bytes", [](const std::string &p) { write_file(p, std::string(8192, '\x5a')); }},
        {"truncated header", [](const std::string &p) { write_file(p, "SQLite format 3"); }},
        {"another program's database", make_foreign_database},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.label);
        TempDir d;
        // The root is set before the file exists, so the library first meets the bad file in the
        // calls below.
        ASSERT_EQ(instdb_set_alternate_root(d.path().c_str()), 1);
        k.make(d / "registry.db");
        // Taken before the first call that could open the file, for the comparison at the end.
        std::string before = read_file(d / "registry.db");
        EXPECT_EQ(instdb_is_available(), 0);
        EXPECT_EQ(instdb_can_access_registry(INSTDB_ACCESS_READ), 0);
        EXPECT_EQ(instdb_can_access_registry(INSTDB_ACCESS_READ_WRITE), 0);
        // A null path keeps the root chosen above, so this tries the same bad file.
        EXPECT_EQ(instdb_initialize(4, nullptr), INSTDB_INIT_FAILED);
        EXPECT_EQ(lookup("x"), nullptr);
        EXPECT_EQ(instdb_get_xall(), nullptr);
        Component c = make("x");
        EXPECT_EQ(instdb_register(c.get()), 0);
        EXPECT_EQ(instdb_unregister(c.get()), 0);
        // The file is left as it was found.
        EXPECT_EQ(read_file(d / "registry.db"), before);
    }
}

TEST_F(Setup, ABrandNewEmptyFileIsAnEmptyRegistry) {
    ASSERT_EQ(mkdir(root().c_str(), 0755), 0);
    // SQLite takes a file of zero length for a new database, unlike the 15 bytes of the truncated
    // header case above.
    write_file(root() + "/registry.db", "");
    EXPECT_EQ(instdb_is_available(), 1);
    Component c = make("x");
    EXPECT_EQ(instdb_register(c.get()), 1);
    EXPECT_NE(lookup("x"), nullptr);
}

// Runs the probe as an unprivileged user; needs root to switch users.
std::string probe_as_nobody(const std::string &root_arg) {
    int fd = -1;
    pid_t pid = spawn_helper({"--as-uid", "65534", "probe", root_arg}, &fd);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    int status = 0;
    // Waiting comes after the pipe is drained: a helper with more output than the pipe holds would
    // block in its write and never exit.
    waitpid(pid, &status, 0);
    // A helper killed by a signal fails here too, because WIFEXITED is then false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return text;
}

TEST_F(Setup, AUserWhoMayOnlyReadSeesTheRegistryReadOnly) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create a registry another user cannot write";
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    const struct {
        const char *label;
        mode_t root_mode; // the database files stay root's, mode 0644
    } kCases[] = {
        {"directory and database read-only", 0755},
        {"directory writable, database read-only", 0777},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.label);
        // The mode is written in decimal: 0755 gives root-493 and 0777 gives root-511, so each
        // case has its own directory.
        std::string r = dir_ / ("root-" + std::to_string(k.root_mode));
        ASSERT_EQ(instdb_set_alternate_root(r.c_str()), 1);
        Component c = make("shared");
        ASSERT_EQ(instdb_register(c.get()), 1);
        // Changed only after the registration, so the database files already exist as root's;
        // being able to write the directory must not let the other user register.
        ASSERT_EQ(chmod(r.c_str(), k.root_mode), 0);
        std::string text = probe_as_nobody(r);
        // 20 is the answer for a registry that can be read but not written, as opposed to 0 for
        // full use and 21 for none.
        EXPECT_NE(text.find("read=1 write=0 available=1 init=20 old=" + r + "/old-registry.zip\n"), std::string::npos)
            << text;
        EXPECT_NE(text.find("found=1\n"), std::string::npos) << text;
        EXPECT_NE(text.find("register=0\n"), std::string::npos) << text;
        // Nothing was changed by the reader (root reads only a root that
        // no other user can write).
        ASSERT_EQ(chmod(r.c_str(), 0755), 0);
        EXPECT_EQ(lookup("by-user-0"), nullptr);
        EXPECT_NE(lookup("shared"), nullptr);
    }
}

TEST_F(Setup, AUserWithNoRootSetGetsAPerUserRegistry) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    std::string xdg = dir_ / "nobody-data";
    ASSERT_EQ(mkdir(xdg.c_str(), 0777), 0);
    // The mode given to mkdir is cut by the umask, and the other user has to create swinv in here.
    ASSERT_EQ(chmod(xdg.c_str(), 0777), 0);
    // The helper inherits this environment, so with "-" as its root argument it has to find the
    // per-user place by itself.
    unsetenv("INSTDB_ROOT");
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    std::string text = probe_as_nobody("-");
    EXPECT_NE(text.find("read=1 write=1 available=1 init=0 old=" + xdg + "/swinv/old-registry.zip\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("register=1\n"), std::string::npos) << text;
    // Root itself refuses a registry that another user owns; the user
    // reads back what they wrote.
    EXPECT_EQ(helper_output({"--as-uid", "65534", "read", xdg + "/swinv"}), "read=1 count=1\n");
}

} // namespace
} // namespace instdb_test
