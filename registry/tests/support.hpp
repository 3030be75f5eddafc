// SPDX-License-Identifier: Apache-2.0
// Shared helpers of the registry tests: temporary roots, record owners,
// array readers and the helper process.
#ifndef INSTDB_TESTS_SUPPORT_HPP
#define INSTDB_TESTS_SUPPORT_HPP

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instdb.h"

namespace instdb_test {

struct ComponentDeleter {
    void operator()(instdb_component *c) const { instdb_free_component(c); }
};
struct ArrayDeleter {
    void operator()(instdb_component **a) const { instdb_free_component_array(a); }
};
struct QueryDeleter {
    void operator()(instdb_query *q) const { instdb_query_free(q); }
};
using Component = std::unique_ptr<instdb_component, ComponentDeleter>;
using Array = std::unique_ptr<instdb_component *, ArrayDeleter>;
using Query = std::unique_ptr<instdb_query, QueryDeleter>;

// A directory removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string &path, const std::string &content);
std::string read_file(const std::string &path);

Component make(const char *id, int instance = 1, const char *version = nullptr);
std::optional<std::string> str(const char *s);
// Null-terminated string array, freed here (the array alone).
std::vector<std::string> take_strings(const char **array);
std::vector<std::pair<std::string, std::string>> take_pairs(const char **array);
struct Ident {
    std::string id;
    int instance;
    std::optional<std::string> version;
    bool operator==(const Ident &o) const { return id == o.id && instance == o.instance && version == o.version; }
};
std::ostream &operator<<(std::ostream &os, const Ident &i);
// Identities of a record array, which is freed here.
std::vector<Ident> take_identities(instdb_component **array);
size_t count(instdb_component *const *array);
std::optional<std::string> data_value(const instdb_component *c, const std::string &key);

// instdb_get_old_registry_name, "(null)" for null.
std::string old_registry_name();

// instdb_get for one identity (instance 0: any).
const instdb_component *lookup(const char *id, int instance = 0);

// Waits for a forked child that writes what went wrong to the pipe READ_FD
// leads from (closed here) and exits 0 when nothing did: a failure shows it.
void expect_child_succeeds(pid_t pid, int read_fd);
// Runs the helper program with arguments; returns its wait status.
int run_helper(const std::vector<std::string> &args);
// Starts the helper with its stdout (and stderr, when asked) on a pipe;
// returns the pid.
pid_t spawn_helper(const std::vector<std::string> &args, int *stdout_fd, bool with_stderr = false);
// Runs the helper to its end; its stdout and stderr, and its wait status.
std::string helper_output(const std::vector<std::string> &args, int *status = nullptr);

// Sets (or with null unsets) an environment variable until the end of
// the scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Each test gets a registry root of its own under a temporary directory;
// the environment points nowhere real either.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string root() const { return dir_ / "root"; }
    TempDir dir_;
};

} // namespace instdb_test

#endif
