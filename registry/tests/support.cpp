// SPDX-License-Identifier: Apache-2.0
#include "support.hpp"

#include <fcntl.h>
#include <ftw.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace instdb_test {

// mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, terminated buffer rather
// than the string itself. An unset or empty TMPDIR falls back to /tmp.
TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/instdb-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // FTW_DEPTH hands over a directory after its contents, so remove() finds it empty; FTW_PHYS
    // keeps links from being followed, so a link goes but its target outside the tree stays.
    nftw(
        path_.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened yields an empty string, not an error, so callers cannot tell it
    // from an empty file.
    ss << in.rdbuf();
    return ss.str();
}

Component make(const char *id, int instance, const char *version) {
    Component c(instdb_create_component(id));
    instdb_set_instance(c.get(), instance);
    if (version) instdb_set_version(c.get(), version);
    return c;
}

// Keeps null apart from the empty string, so a comparison fails when one is returned for the
// other.
std::optional<std::string> str(const char *s) { return s ? std::optional<std::string>(s) : std::nullopt; }

std::vector<std::string> take_strings(const char **array) {
    std::vector<std::string> out;
    if (!array) return out;
    for (const char **p = array; *p; ++p) out.emplace_back(*p);
    std::free(array);
    return out;
}

std::vector<std::pair<std::string, std::string>> take_pairs(const char **array) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!array) return out;
    // Keys and values alternate and a null key ends the list: {"k", "v", null} gives one pair. A
    // null value is shown as "(null)".
    for (const char **p = array; *p; p += 2) out.emplace_back(p[0], p[1] ? p[1] : "(null)");
    std::free(array);
    return out;
}

std::ostream &operator<<(std::ostream &os, const Ident &i) {
    return os << i.id << "/" << i.instance << "/" << i.version.value_or("(null)");
}

std::vector<Ident> take_identities(instdb_component **array) {
    // Owns the array before anything is copied, so it is freed on each way out, an exception
    // included.
    Array owner(array);
    std::vector<Ident> out;
    if (!array) return out;
    for (auto **p = array; *p; ++p)
        out.push_back({instdb_get_id(*p), instdb_get_instance(*p), str(instdb_get_version(*p))});
    return out;
}

size_t count(instdb_component *const *array) {
    size_t n = 0;
    if (array)
        while (array[n]) ++n;
    return n;
}

std::optional<std::string> data_value(const instdb_component *c, const std::string &key) {
    // The first match wins. A missing key gives nullopt, while a key with a null value gives
    // "(null)".
    for (const auto &pair : take_pairs(instdb_get_data_pairs(c)))
        if (pair.first == key) return pair.second;
    return std::nullopt;
}

std::string old_registry_name() {
    char *name = instdb_get_old_registry_name();
    std::string s = name ? name : "(null)";
    std::free(name);
    return s;
}

const instdb_component *lookup(const char *id, int instance) {
    Query q(instdb_query_create());
    instdb_query_set_id(q.get(), id);
    instdb_query_set_instance(q.get(), instance);
    // The query is freed on return, but callers go on reading the component and do not free it.
    return instdb_get(q.get());
}

pid_t spawn_helper(const std::vector<std::string> &args, int *stdout_fd, bool with_stderr) {
    int fds[2] = {-1, -1};
    if (stdout_fd && pipe(fds) != 0) return -1;
    std::vector<char *> argv;
    std::string helper = INSTDB_TEST_HELPER;
    argv.push_back(helper.data());
    // argv points into these strings, so they must neither be resized nor go before execv.
    std::vector<std::string> copy = args;
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (stdout_fd) {
            dup2(fds[1], STDOUT_FILENO);
            if (with_stderr) dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
        }
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    if (stdout_fd) {
        // With this write end left open, a reader of the pipe would never see its end.
        close(fds[1]);
        *stdout_fd = fds[0];
    }
    return pid;
}

int run_helper(const std::vector<std::string> &args) {
    pid_t pid = spawn_helper(args, nullptr);
    // Stays -1 when the helper could not be started, so it cannot pass for a clean exit, which is
    // 0.
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    return status;
}

std::string helper_output(const std::vector<std::string> &args, int *status) {
    int fd = -1;
    pid_t pid = spawn_helper(args, &fd, true);
    std::string text;
    if (pid < 0) return text;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    // The pipe is drained before the wait: a helper blocked on a full pipe would never exit.
    close(fd);
    int st = -1;
    waitpid(pid, &st, 0);
    if (status) *status = st;
    return text;
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name) {
    // Copied because the setenv below may invalidate the pointer. old_ stays empty for a variable
    // that was unset, so the destructor unsets it again.
    if (const char *old = std::getenv(name)) old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

void RegistryTest::SetUp() {
    // Nothing may fall back on the real system or per-user registry.
    setenv("INSTDB_ROOT", (dir_ / "default-root").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
    setenv("INSTDB_DPKG_STATUS", (dir_ / "no-dpkg-status").c_str(), 1);
#ifdef INSTDB_RPM_EMPTY
    // An empty rpm database of the build's: this machine's own is never read.
    setenv("INSTDB_RPM_DBPATH", INSTDB_RPM_EMPTY, 1);
#endif
    // Only the path is set: the fixture does not create the root directory itself.
    ASSERT_EQ(instdb_set_alternate_root(root().c_str()), 1);
}

// Runs while dir_ still exists, since the fixture's members are destroyed after TearDown.
void RegistryTest::TearDown() { instdb_set_alternate_root(nullptr); }

} // namespace instdb_test

void instdb_test::expect_child_succeeds(pid_t pid, int read_fd) {
    std::string said;
    char buf[512];
    // Ends only when every write end is closed, so the caller must have closed its own.
    for (ssize_t n; (n = read(read_fd, buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    close(read_fd);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
}
