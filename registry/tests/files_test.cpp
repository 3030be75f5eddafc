// SPDX-License-Identifier: Apache-2.0
// The registry's own files: one link each, root's own when root writes, and
// a system registry that no one else may write.
#include <sys/stat.h>
#include <unistd.h>

#include "support.hpp"

namespace instdb_test {
namespace {

// The tests leave a registry holding the component "kept" in a temporary directory, spoil the link
// count, owner or mode of something on disk, and check that the library then refuses to work. The
// fixture builds and closes such a registry and runs a write, a lookup, a listing and an
// initialization against the spoiled state. After repair "kept" is looked up again, to show that
// the refusal cost nothing. The judging happens when the database is opened, so the root is set
// anew between a use and the next change on disk.
class Files : public RegistryTest {
protected:
    std::string db() const { return root() + "/registry.db"; }
    // A registry whose three files exist, its connection closed.
    void make_registry() {
        ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
        Component c = make("kept");
        ASSERT_EQ(instdb_register(c.get()), 1);
        // Setting the root again, even to the same path, closes the database, so the next call
        // opens the files afresh.
        ASSERT_EQ(instdb_set_alternate_root(root().c_str()), 1);
        // SQLite normally deletes -wal and -shm when the last connection closes. The ownership
        // test changes all three files, so they have to outlive the close.
        for (const char *suffix : {"", "-wal", "-shm"}) ASSERT_EQ(access((db() + suffix).c_str(), F_OK), 0) << suffix;
    }
    // Every use is refused with why, and victim (when given) is untouched.
    void expect_refused(const std::string &why, const std::string &victim = "") {
        // Read before the first refused call, because an open that ends in refusal could already
        // have written through the link.
        const std::string before = victim.empty() ? "" : read_file(victim);
        testing::internal::CaptureStderr();
        Component c = make("new");
        EXPECT_EQ(instdb_register(c.get()), 0);
        // The reason is taken right after the failed write, before the calls below can replace it.
        EXPECT_NE(std::string(instdb_last_error() ? instdb_last_error() : "").find(why), std::string::npos)
            << (instdb_last_error() ? instdb_last_error() : "(null)");
        EXPECT_EQ(lookup("kept"), nullptr);
        Array all(instdb_get_xall());
        EXPECT_EQ(all.get(), nullptr);
        EXPECT_EQ(instdb_initialize(4, nullptr), INSTDB_INIT_FAILED);
        testing::internal::GetCapturedStderr();
        if (!victim.empty()) {
            EXPECT_EQ(read_file(victim), before);
        }
    }
};

TEST_F(Files, AFileWithASecondLinkIsRefused) {
    const struct {
        const char *label;
        const char *suffix;
        bool planted; // the registry's file replaced by a link to another file
    } kCases[] = {
        {"registry.db linked elsewhere", "", false},
        {"-wal planted as a link", "-wal", true},
        {"-shm planted as a link", "-shm", true},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.label);
        TempDir d;
        ScopedEnv env("INSTDB_ROOT", nullptr);
        ASSERT_EQ(instdb_set_alternate_root((d / "root").c_str()), 1);
        ASSERT_EQ(chmod(d.path().c_str(), 0755), 0);
        Component c = make("kept");
        ASSERT_EQ(instdb_register(c.get()), 1);
        ASSERT_EQ(instdb_set_alternate_root((d / "root").c_str()), 1);
        const std::string file = d / ("root/registry.db" + std::string(k.suffix)), other = d / "other";
        if (k.planted) {
            write_file(other, "someone else's file\n");
            // link() fails if the new name exists, so the registry's file goes first. Afterwards
            // both names lead to one file with a link count of 2.
            ASSERT_EQ(unlink(file.c_str()), 0);
            ASSERT_EQ(link(other.c_str(), file.c_str()), 0);
        } else {
            ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
        }
        expect_refused(file + " has 2 links, not 1", k.planted ? other : "");
        ASSERT_EQ(unlink(other.c_str()), 0);
        if (k.planted) {
            // This name still holds the other file's text. In the -wal case "kept" must then be
            // found without the old log, so closing had to bring it into registry.db.
            ASSERT_EQ(unlink(file.c_str()), 0);
        }
        // One link again: the registry works.
        EXPECT_NE(lookup("kept"), nullptr);
    }
    ASSERT_EQ(instdb_set_alternate_root(root().c_str()), 1);
}

TEST_F(Files, AsRootEachFileOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    make_registry();
    for (const char *suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(std::string("registry.db") + suffix);
        const std::string file = db() + suffix;
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        expect_refused(file + " is not owned by root");
        // Restored before the next pass, so that just one file is foreign at a time and the
        // message must name that one.
        ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
        EXPECT_NE(lookup("kept"), nullptr);
        // The files are judged when the database is opened.
        ASSERT_EQ(instdb_set_alternate_root(root().c_str()), 1);
    }
}

TEST_F(Files, ASystemRegistryThatOthersMayWriteIsRefused) {
#ifndef INSTDB_TESTING
    GTEST_SKIP() << "only a test build of the library can move the system registry";
#endif
    const std::string system = dir_ / "var/lib/swinv";
    ScopedEnv system_env("INSTDB_TEST_SYSTEM_ROOT", system.c_str());
    ScopedEnv root_env("INSTDB_ROOT", nullptr);
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(instdb_set_alternate_root(nullptr), 1);
    Component c = make("kept");
    ASSERT_EQ(instdb_register(c.get()), 1);
    // Proves that the redirection took effect; otherwise the modes below would be set on a
    // directory the library is not using.
    ASSERT_EQ(old_registry_name(), system + "/old-registry.zip");
    // The sticky bit is no excuse: 01777 is refused like 0777. The last two modes let only the
    // group write, which is enough for refusal.
    for (mode_t mode : {01777, 0777, 01775, 0775}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(system.c_str(), mode), 0);
        ASSERT_EQ(instdb_set_alternate_root(nullptr), 1);
        testing::internal::CaptureStderr();
        Component other = make("new");
        EXPECT_EQ(instdb_register(other.get()), 0);
        testing::internal::GetCapturedStderr();
        if (geteuid() == 0) {
            EXPECT_NE(
                std::string(instdb_last_error() ? instdb_last_error() : "")
                    .find("registry root " + system + " cannot be used: " + system + " is writable by group or others"),
                std::string::npos)
                << (instdb_last_error() ? instdb_last_error() : "(null)");
        } else {
            // Not the machine's registry for a user either.
            EXPECT_NE(old_registry_name(), system + "/old-registry.zip");
        }
    }
    ASSERT_EQ(chmod(system.c_str(), 0755), 0);
    ASSERT_EQ(instdb_set_alternate_root(nullptr), 1);
    EXPECT_NE(lookup("kept"), nullptr);
    ASSERT_EQ(instdb_set_alternate_root(root().c_str()), 1);
}

} // namespace
} // namespace instdb_test
