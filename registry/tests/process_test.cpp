// SPDX-License-Identifier: Apache-2.0
// Several processes on one registry: concurrent writers, and writers
// killed in the middle of a transaction.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "archive.hpp"
#include "support.hpp"

namespace instdb_test {
namespace {

class Processes : public RegistryTest {};

bool exited_ok(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::string integrity(const std::string &db_path) {
    sqlite3 *db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            result = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return result;
}

TEST_F(Processes, TwoWritersAtOnceLoseNothing) {
    int fd_a = -1, fd_b = -1;
    pid_t a = spawn_helper({"register", root(), "a-", "500"}, &fd_a);
    pid_t b = spawn_helper({"register", root(), "b-", "500"}, &fd_b);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    int status_a = 0, status_b = 0;
    waitpid(a, &status_a, 0);
    waitpid(b, &status_b, 0);
    close(fd_a);
    close(fd_b);
    EXPECT_TRUE(exited_ok(status_a)) << status_a;
    EXPECT_TRUE(exited_ok(status_b)) << status_b;
    auto all = take_identities(instdb_get_xall());
    EXPECT_EQ(all.size(), 1000u);
    for (const char *prefix : {"a-", "b-"})
        for (int i = 0; i < 500; ++i) {
            std::string id = prefix + std::to_string(i);
            ASSERT_NE(lookup(id.c_str(), 1), nullptr) << id;
        }
}

TEST_F(Processes, AConversionKilledHalfwayLeavesTheRegistryAsBefore) {
    Component kept = make("n-3", 1, "original");
    ASSERT_EQ(instdb_register(kept.get()), 1);
    std::string zip = dir_ / "big.zip";
    write_zip(zip, {{"registry.txt", numbered_registry("n-", 400)}});
    // The helper kills itself when progress passes 50%, well inside the
    // transaction that writes the components.
    int status = run_helper({"convert-and-die", root(), zip, "50"});
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    EXPECT_EQ(integrity(root() + "/registry.db"), "ok");
    EXPECT_EQ(take_identities(instdb_get_xall()), (std::vector<Ident>{{"n-3", 1, "original"}}));
    // The registry still takes the whole conversion afterwards.
    ASSERT_EQ(instdb_convert_registry(zip.c_str(), nullptr, nullptr), INSTDB_CONVERT_SUCCESS);
    EXPECT_EQ(count(Array(instdb_get_xall()).get()), 400u);
    EXPECT_STREQ(instdb_get_version(lookup("n-3", 1)), "1.0");
}

TEST_F(Processes, AWriterKilledAnyTimeLeavesOnlyWholeComponents) {
    constexpr int kPairs = 300;
    int fd = -1;
    pid_t pid = spawn_helper({"register-forever", root(), std::to_string(kPairs)}, &fd);
    ASSERT_GT(pid, 0);
    // Let a few registrations commit, then kill the writer during one of
    // the next.
    char dot;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(read(fd, &dot, 1), 1);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fd);

    EXPECT_EQ(integrity(root() + "/registry.db"), "ok");
    Array all(instdb_get_xall());
    ASSERT_GE(count(all.get()), 5u);
    for (auto **p = all.get(); *p; ++p) {
        SCOPED_TRACE(instdb_get_id(*p));
        EXPECT_EQ(take_pairs(instdb_get_data_pairs(*p)).size(), size_t{kPairs});
        EXPECT_EQ(count(Array(instdb_get_required_references(*p)).get()), size_t{kPairs});
    }
    Component after = make("after-the-kill");
    EXPECT_EQ(instdb_register(after.get()), 1);
}

// Descriptors of this process open on the file at path.
int open_files_named(const std::string &path) {
    int found = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == path) ++found;
    }
    return found;
}

TEST_F(Processes, AChildForkedWithoutExecUsesARegistryOfItsOwnConnection) {
    Component before = make("before-fork");
    ASSERT_EQ(instdb_register(before.get()), 1); // the parent's connection is open now
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No gtest assertions here: the child reports through its status.
        Component mine = make("from-child");
        bool ok = lookup("before-fork", 1) != nullptr && instdb_register(mine.get()) == 1 &&
                  lookup("from-child", 1) != nullptr;
        // Its own connection beside the inherited one, which it must not use.
        _exit(!ok ? 1 : open_files_named(root() + "/registry.db") < 2 ? 2 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(exited_ok(status)) << "child exit status " << WEXITSTATUS(status);
    // The parent's connection was never used by the child, and still works.
    EXPECT_NE(lookup("from-child", 1), nullptr);
    Component after = make("after-fork");
    EXPECT_EQ(instdb_register(after.get()), 1);
    EXPECT_EQ(integrity(root() + "/registry.db"), "ok");
}

} // namespace
} // namespace instdb_test
