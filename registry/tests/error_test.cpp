// SPDX-License-Identifier: Apache-2.0
// instdb_last_error: a failure is told apart from an empty answer.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "archive.hpp"
#include "support.hpp"

namespace instdb_test {
namespace {

class LastError : public RegistryTest {
protected:
    std::string last() const {
        const char *e = instdb_last_error();
        return e ? e : "(null)";
    }
    // A registry of n components, every page in registry.db.
    void fill(int n) {
        for (int i = 0; i < n; ++i) {
            Component c = make(("component-" + std::to_string(i)).c_str());
            instdb_set_vendor(c.get(), std::string(200, 'v').c_str());
            ASSERT_EQ(instdb_register(c.get()), 1);
        }
        // Closing checkpoints every page into the file.
        ASSERT_EQ(instdb_set_alternate_root(root().c_str()), 1);
    }
};

std::string quietly(const std::function<void()> &f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

void corrupt_pages_after_the_first(const std::string &path) {
    std::string bytes = read_file(path);
    ASSERT_GT(bytes.size(), 8192u);
    for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x5a ^ (i & 0xff));
    write_file(path, bytes);
}

TEST_F(LastError, AnEmptyRegistryIsAnEmptyArrayAndNoFailure) {
    // No database yet, then a database whose last component went.
    for (const char *label : {"no database", "emptied database"}) {
        SCOPED_TRACE(label);
        Array all(instdb_get_xall());
        ASSERT_NE(all.get(), nullptr);
        EXPECT_EQ(count(all.get()), 0u);
        EXPECT_EQ(last(), "(null)");
        Component c = make("gone");
        ASSERT_EQ(instdb_register(c.get()), 1);
        ASSERT_EQ(instdb_unregister(c.get()), 1);
    }
    EXPECT_EQ(lookup("gone"), nullptr);
    EXPECT_EQ(last(), "(null)");
    Query nothing(instdb_query_create());
    EXPECT_EQ(instdb_get(nothing.get()), nullptr);
    EXPECT_EQ(last(), "(null)");
}

TEST_F(LastError, EachFailedCallSaysWhyAndTheNextSuccessClearsIt) {
    const std::string db = root() + "/registry.db";
    ASSERT_EQ(mkdir(root().c_str(), 0755), 0);
    struct Case {
        const char *label;
        std::function<void()> damage;
        const char *why;
        bool opens; // the damage shows only when pages are read
    };
    const Case kCases[] = {
        {"not a database", [&] { write_file(db, std::string(4096, 'z')); }, "file is not a database", false},
        {"malformed page",
         [&] {
             fill(100);
             corrupt_pages_after_the_first(db);
         },
         "database disk image is malformed", true},
        {"foreign database",
         [&] {
             sqlite3 *other = nullptr;
             ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE t (x)", nullptr, nullptr, nullptr), SQLITE_OK);
             sqlite3_close(other);
         },
         "not a swinv registry database", false},
        {"database is a directory", [&] { ASSERT_EQ(mkdir(db.c_str(), 0755), 0); }, "is not a regular file", false},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.label);
        k.damage();
        // A call of another kind in between must not reuse a connection.
        ASSERT_EQ(instdb_set_alternate_root(root().c_str()), 1);
        quietly([&] {
            Array all(instdb_get_xall());
            EXPECT_EQ(all.get(), nullptr);
            EXPECT_NE(last().find(k.why), std::string::npos) << last();
            EXPECT_NE(last().find(db), std::string::npos) << last();
            EXPECT_EQ(lookup("component-50"), nullptr);
            EXPECT_NE(last().find(k.why), std::string::npos) << last();
            Component c = make("new");
            EXPECT_EQ(instdb_register(c.get()), 0);
            EXPECT_NE(last().find(k.why), std::string::npos) << last();
            EXPECT_EQ(instdb_unregister(c.get()), 0);
            EXPECT_NE(last().find(k.why), std::string::npos) << last();
            if (k.opens) return;
            EXPECT_EQ(instdb_can_access_registry(INSTDB_ACCESS_READ), 0);
            EXPECT_NE(last().find(k.why), std::string::npos) << last();
            EXPECT_EQ(instdb_is_available(), 0);
            EXPECT_NE(last().find(k.why), std::string::npos) << last();
            EXPECT_EQ(instdb_initialize(4, nullptr), INSTDB_INIT_FAILED);
            EXPECT_NE(last().find(k.why), std::string::npos) << last();
        });
        // A success clears the reason.
        char *name = instdb_get_old_registry_name();
        EXPECT_NE(name, nullptr);
        std::free(name);
        EXPECT_EQ(last(), "(null)");
        for (const char *suffix : {"", "-wal", "-shm"}) remove((db + suffix).c_str());
    }
}

TEST_F(LastError, RefusedArgumentsSayWhy) {
    quietly([&] {
        EXPECT_EQ(instdb_can_access_registry(1), 0);
        EXPECT_NE(last().find("access value 1"), std::string::npos) << last();
        EXPECT_EQ(instdb_set_alternate_root(""), 0);
        EXPECT_NE(last().find("an empty registry root is refused"), std::string::npos) << last();
        EXPECT_EQ(instdb_initialize(3, nullptr), INSTDB_INIT_FAILED);
        EXPECT_NE(last().find("level 3"), std::string::npos) << last();
        EXPECT_EQ(instdb_get(nullptr), nullptr);
        EXPECT_NE(last().find("no query"), std::string::npos) << last();
        Component none(instdb_create_component(nullptr));
        EXPECT_EQ(instdb_register(none.get()), 0);
        EXPECT_NE(last().find("the component has no ID"), std::string::npos) << last();
        EXPECT_EQ(instdb_convert_registry((dir_ / "no-such.zip").c_str(), nullptr, nullptr),
                  INSTDB_CONVERT_FILE_NOT_FOUND);
        EXPECT_NE(last().find("no-such.zip"), std::string::npos) << last();
        write_file(root() + ".zip", "not a zip");
        EXPECT_EQ(instdb_convert_registry((root() + ".zip").c_str(), nullptr, nullptr), INSTDB_CONVERT_UNZIP_ERROR);
        EXPECT_NE(last().find("not a readable zip archive"), std::string::npos) << last();
    });
    // Record functions leave the reason alone.
    Component c = make("x");
    EXPECT_EQ(instdb_set_type(c.get(), 7), 0);
    EXPECT_NE(last().find("not a readable zip archive"), std::string::npos) << last();
    EXPECT_EQ(instdb_can_access_registry(INSTDB_ACCESS_READ_WRITE), 1);
    EXPECT_EQ(last(), "(null)");
}

TEST_F(LastError, EachThreadHasItsOwn) {
    quietly([] { EXPECT_EQ(instdb_can_access_registry(5), 0); });
    std::string other = "not run";
    std::thread([&] {
        other = instdb_last_error() ? instdb_last_error() : "(null)";
        Array all(instdb_get_xall());
        EXPECT_NE(all.get(), nullptr);
    }).join();
    EXPECT_EQ(other, "(null)");
    EXPECT_NE(last().find("access value 5"), std::string::npos) << last();
}

TEST_F(LastError, UnreadablePackageListsFailAndNoDpkgIsAnEmptyList) {
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);
    const struct {
        const char *label;
        std::string path;
        const char *why; // null: an empty list
    } kCases[] = {
        {"missing file", dir_ / "no-such-status", "No such file or directory"},
        {"directory", dir_.path(), "not a regular file"},
        {"FIFO", dir_ / "fifo", "not a regular file"},
        {"under a file", dir_ / "fifo/status", "Not a directory"},
        {"no dpkg directory", dir_ / "no-dpkg/status", nullptr},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.label);
        ScopedEnv status("INSTDB_DPKG_STATUS", k.path.c_str());
        quietly([&] {
            Array pkgs(instdb_get_sys_pkgs(nullptr));
            if (k.why) {
                EXPECT_EQ(pkgs.get(), nullptr);
                EXPECT_NE(last().find("cannot read the package list " + k.path + ": " + k.why), std::string::npos)
                    << last();
            } else {
                ASSERT_NE(pkgs.get(), nullptr);
                EXPECT_EQ(count(pkgs.get()), 0u);
                EXPECT_EQ(last(), "(null)");
            }
        });
    }
    write_file(dir_ / "status", "");
    ScopedEnv status("INSTDB_DPKG_STATUS", (dir_ / "status").c_str());
    Array pkgs(instdb_get_sys_pkgs(nullptr));
    ASSERT_NE(pkgs.get(), nullptr);
    EXPECT_EQ(count(pkgs.get()), 0u);
    EXPECT_EQ(last(), "(null)");
}

TEST_F(LastError, MarkingWithoutTheDatabaseKeepsMarksAndSaysWhy) {
    Component a = make("a");
    Component needed = make("needed");
    ASSERT_EQ(instdb_add_required_component(a.get(), needed.get()), 1);
    ASSERT_EQ(instdb_set_data(a.get(), "instdb.broken", "earlier"), 1);
    instdb_component *array[] = {a.get(), nullptr};
    ASSERT_EQ(mkdir(root().c_str(), 0755), 0);
    write_file(root() + "/registry.db", std::string(4096, 'z'));
    quietly([&] {
        Array all(instdb_get_xall());
        EXPECT_EQ(all.get(), nullptr);
        const std::string listing = last();
        // A null array changes nothing, the listing's reason included.
        instdb_flag_broken_components(nullptr);
        EXPECT_EQ(last(), listing);
        instdb_flag_broken_components(array);
    });
    EXPECT_EQ(data_value(a.get(), "instdb.broken"), "earlier");
    EXPECT_NE(last().find("file is not a database"), std::string::npos) << last();
}

int g_calls = 0;
void fail_from_callback(int percent) {
    // Only while the conversion writes.
    if (percent <= 10 || percent >= 100) return;
    // A call from the callback fails; the outer call still succeeds.
    if (g_calls++ == 0) {
        EXPECT_EQ(instdb_can_access_registry(9), 0);
    }
}

TEST_F(LastError, AFailureInsideACallbackIsNotTheOuterCallsOwn) {
    write_file(dir_ / "status", "Package: a\nStatus: install ok installed\n");
    ScopedEnv status("INSTDB_DPKG_STATUS", (dir_ / "status").c_str());
    g_calls = 0;
    quietly([&] {
        Array pkgs(instdb_get_sys_pkgs(fail_from_callback));
        EXPECT_EQ(count(pkgs.get()), 1u);
    });
    EXPECT_GT(g_calls, 0);
    EXPECT_EQ(last(), "(null)");

    write_zip(dir_ / "old.zip", {{"registry.txt", numbered_registry("old", 5)}});
    g_calls = 0;
    quietly([&] {
        EXPECT_EQ(instdb_convert_registry((dir_ / "old.zip").c_str(), nullptr, fail_from_callback),
                  INSTDB_CONVERT_SUCCESS);
    });
    EXPECT_GT(g_calls, 0);
    EXPECT_EQ(last(), "(null)");
}

} // namespace
} // namespace instdb_test
