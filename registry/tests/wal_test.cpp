// SPDX-License-Identifier: Apache-2.0
// registry.db alone is the registry once writers end, and a reader never
// takes an older file for the current registry.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "support.hpp"

namespace instdb_test {
namespace {

// In SQLite's write-ahead mode a commit goes to registry.db-wal first and reaches registry.db at a
// checkpoint. These tests therefore watch the size of the -wal and what registry.db holds without
// it.
class Wal : public RegistryTest {
protected:
    std::string db() const { return root() + "/registry.db"; }
    // What a copy of registry.db alone holds, as a new registry sees it.
    std::vector<Ident> copy_of_the_file_alone() {
        // Without the -wal beside it, the copy lacks any commit not yet folded into registry.db.
        // The directory has to last until the listing is done.
        TempDir copy;
        write_file(copy / "registry.db", read_file(db()));
        EXPECT_EQ(instdb_set_alternate_root(copy.path().c_str()), 1);
        auto ids = take_identities(instdb_get_xall());
        // Later calls in the test must reach the registry under test again, not the copy, which
        // goes away on return.
        EXPECT_EQ(instdb_set_alternate_root(root().c_str()), 1);
        return ids;
    }
};

// Gives -1 when stat fails, so a missing -wal (-1) can be told from one that was emptied (0).
long long size_of(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// A helper that runs until killed, killed however the test ends.
class Running {
public:
    explicit Running(const std::vector<std::string> &args) : pid_(spawn_helper(args, &fd_)) {}
    ~Running() { stop(); }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
    pid_t pid() const { return pid_; }
    int fd() const { return fd_; }
    // May be called again, as the destructor does after a test's own call: pid_ is then -1 and
    // nothing happens. The guard matters, since kill with -1 would signal every process it may
    // reach.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            // Once this returns the process is gone, so the files no longer change under the
            // checks that follow.
            waitpid(pid_, nullptr, 0);
            close(fd_);
        }
        pid_ = -1;
    }

private:
    // Must stay declared before pid_: members are initialised in this order, and spawn_helper
    // stores the descriptor here while pid_ is being set. The other way round, -1 would overwrite
    // it.
    int fd_ = -1;
    pid_t pid_;
};

// Blocks until n bytes have come, one for each commit the writer reports. The writer goes on
// meanwhile, so n is a lower bound on its commits.
void wait_for_dots(int fd, int n) {
    char dot;
    for (int i = 0; i < n; ++i)
        if (read(fd, &dot, 1) != 1) {
            ADD_FAILURE() << "the writer stopped before commit " << i + 1;
            return;
        }
}

TEST_F(Wal, ProcessesThatEndLeaveEveryChangeInTheDatabaseFile) {
    // One after the other, then five at once (each may see the others
    // still open when it ends).
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(run_helper({"register", root(), "one-by-one-" + std::to_string(i) + "-", "4"}), 0);
    EXPECT_EQ(size_of(db() + "-wal"), 0);
    // Five runs of 4 components make 20; the five writers at once add 5 * 20 = 100, hence 120 at
    // the end.
    EXPECT_EQ(copy_of_the_file_alone().size(), 20u);
    std::vector<pid_t> writers;
    for (int i = 0; i < 5; ++i)
        writers.push_back(spawn_helper({"register", root(), "at-once-" + std::to_string(i) + "-", "20"}, nullptr));
    for (pid_t w : writers) {
        int status = -1;
        waitpid(w, &status, 0);
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(size_of(db() + "-wal"), 0);
    EXPECT_EQ(copy_of_the_file_alone().size(), 120u);
}

TEST_F(Wal, CloseLeavesEveryChangeInTheFileAndTheNextCallOpensAgain) {
    // Nothing open yet: nothing to do, and no failure.
    EXPECT_EQ(instdb_close(), INSTDB_OK);
    EXPECT_EQ(instdb_last_error(), nullptr);
    for (int i = 0; i < 40; ++i) {
        Component c = make(("closing-" + std::to_string(i)).c_str(), 1, "1");
        ASSERT_EQ(instdb_register(c.get()), 1);
    }
    // Without changes waiting in the -wal, the checks after the close would prove nothing.
    ASSERT_GT(size_of(db() + "-wal"), 0);
    EXPECT_EQ(instdb_close(), INSTDB_OK);
    EXPECT_EQ(instdb_last_error(), nullptr);
    EXPECT_EQ(size_of(db() + "-wal"), 0);
    EXPECT_EQ(copy_of_the_file_alone().size(), 40u);
    // Closed twice: still fine. Then the root is the same one, opened again.
    EXPECT_EQ(instdb_close(), INSTDB_OK);
    Component later = make("after-close", 1, "1");
    ASSERT_EQ(instdb_register(later.get()), 1);
    EXPECT_NE(lookup("after-close", 1), nullptr);
    EXPECT_EQ(take_identities(instdb_get_xall()).size(), 41u);
}

TEST_F(Wal, AnEndingWriterEmptiesTheWalWhileAnotherProcessHoldsTheRegistry) {
    ASSERT_EQ(run_helper({"register", root(), "first-", "1"}), 0);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    // Both strings are made before the fork, so the child has only system calls left to do.
    const std::string helper = INSTDB_TEST_HELPER, r = root();
    pid_t holder = fork();
    if (holder == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        // The child must drop its own copy of in[1] as well, or its standard input would never
        // reach end of file when the parent closes the other one.
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        execl(helper.c_str(), helper.c_str(), "hold", r.c_str(), static_cast<char *>(nullptr));
        // Reached only when execl fails; _exit leaves without running the test program's exit
        // handlers in the child.
        _exit(127);
    }
    close(in[0]);
    // With the parent's copy of the write end closed, the read below returns 0 if the holder dies
    // early instead of blocking for ever.
    close(out[1]);
    char held[5] = {};
    ASSERT_EQ(read(out[0], held, 4), 4);
    close(out[0]);
    ASSERT_EQ(std::string(held), "held");
    ASSERT_EQ(run_helper({"register", root(), "while-held-", "30"}), 0);
    EXPECT_EQ(size_of(db() + "-wal"), 0);
    EXPECT_EQ(copy_of_the_file_alone().size(), 31u);
    // End of input is the holder's signal to finish, so this comes before waitpid, which would
    // otherwise wait without end.
    close(in[1]);
    int status = -1;
    waitpid(holder, &status, 0);
    EXPECT_EQ(status, 0);
}

TEST_F(Wal, AWriterKilledLosesNothingAcknowledgedAndTheNextEndingWriterFoldsItIn) {
    Running writer({"register-forever", root(), "3"});
    ASSERT_GT(writer.pid(), 0);
    wait_for_dots(writer.fd(), 25);
    writer.stop();
    EXPECT_GT(size_of(db() + "-wal"), 0) << "a killed writer cannot empty the -wal";
    ASSERT_EQ(run_helper({"register", root(), "after-", "1"}), 0);
    EXPECT_EQ(size_of(db() + "-wal"), 0);
    // The 25 acknowledged commits and the one registered afterwards make 26. More are possible, as
    // the writer may have committed again before the kill.
    EXPECT_GE(copy_of_the_file_alone().size(), 26u);
}

TEST_F(Wal, AReaderThatCannotUseTheWalSaysSoInsteadOfListingTheOlderFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a registry another user cannot write";
    // User 65534 has to be able to enter the directory, yet not write in it.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(run_helper({"register", root(), "kept-", "3"}), 0);
    Running writer({"register-forever", root(), "3"});
    ASSERT_GT(writer.pid(), 0);
    wait_for_dots(writer.fd(), 5);
    writer.stop();
    // SQLite needs the -shm to index the -wal, and a reader that cannot write in the directory
    // cannot make a new one.
    ASSERT_EQ(unlink((db() + "-shm").c_str()), 0);
    ASSERT_GT(size_of(db() + "-wal"), 0);
    std::string out = helper_output({"--as-uid", "65534", "read", root()});
    // The 3 components from the first run may already be in registry.db; listing just those would
    // pass off an older state as the current one.
    EXPECT_NE(out.find("count=-1"), std::string::npos) << out;
    EXPECT_NE(out.find(db() + "-wal holds changes that this process cannot read"), std::string::npos) << out;
    // A writer folds them in; then the reader reads them all.
    ASSERT_EQ(run_helper({"register", root(), "later-", "1"}), 0);
    // The reader again finds no -shm, but this time the -wal holds nothing it would miss.
    ASSERT_EQ(unlink((db() + "-shm").c_str()), 0);
    out = helper_output({"--as-uid", "65534", "read", root()});
    int read = -1, count = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "read=%d count=%d", &read, &count), 2) << out;
    // 3 kept, at least 5 acknowledged before the kill and 1 later: 9 or more.
    EXPECT_GE(count, 3 + 5 + 1) << out;
}

TEST_F(Wal, ASnapshotReaderSeesOnlyStatesTheWriterLeft) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a registry another user cannot write";
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(instdb_initialize(4, root().c_str()), 0);
    ASSERT_EQ(instdb_set_alternate_root(root().c_str()), 1); // closes the database
    Running writer({"write-in-place", root()});
    ASSERT_GT(writer.pid(), 0);
    wait_for_dots(writer.fd(), 3);
    // No -wal at all, not even an empty one: the writer is changing registry.db itself while the
    // reader looks.
    ASSERT_EQ(size_of(db() + "-wal"), -1);
    std::string out = helper_output({"--as-uid", "65534", "check-states", root(), "150"});
    writer.stop();
    // The starting values fail the checks below, so counts that were never filled in cannot pass
    // for a good result.
    int states = 0, torn = -1, failed = -1;
    const size_t at = out.find("states=");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "states=%d torn=%d failed=%d", &states, &torn, &failed), 3) << out;
    EXPECT_EQ(torn, 0) << out;
    EXPECT_EQ(failed, 0) << out;
    // A reader that saw a single state would report no torn one either, so at least two are needed
    // for the test to mean anything.
    EXPECT_GE(states, 2) << "the reader never saw the writer at work: " << out;
}

} // namespace
} // namespace instdb_test
