// SPDX-License-Identifier: Apache-2.0
// rpm's packages, read from a database that the real rpmbuild and rpm made
// (tests/support/rpm-fixture.sh, run once by the build), and held against
// what rpm -qa says about the same database.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "support.hpp"

#ifndef INSTDB_RPM_FIXTURE
#error "INSTDB_RPM_FIXTURE names the database the build made (registry/tests/CMakeLists.txt)"
#endif

namespace instdb_test {
namespace {

namespace fs = std::filesystem;

// Splits text at newlines. A final newline adds no empty last line, while empty lines in between
// are kept: "a\n\nb\n" gives "a", "" and "b", and empty text gives no lines at all.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Takes its argument by value, so the caller's vector keeps its order. Strings compare byte by
// byte, independent of the locale, which lets both sides of a comparison be brought into the same
// order.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// status is the raw value from waitpid, not the exit code: 0 means a normal exit with code 0, and
// anything else has to be read through WIFEXITED and WEXITSTATUS. It stays -1 when the pipe or the
// fork failed.
struct Outcome {
    int status = -1;
    std::string output; // stdout and stderr
};

// Runs argv (found on PATH) to its end. In the child, prepare runs first;
// when it fails, the child says why and exits with 126.
Outcome run(const std::vector<std::string> &args, const std::function<std::string()> &prepare = nullptr) {
    Outcome result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    // execvp wants writable char pointers. They point into these strings, so copy must neither
    // change nor go away before the exec.
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Both streams share one pipe, so the output holds them in the order they were written. A
        // warning on stderr therefore also ends up among the lines a caller parses.
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (prepare) {
            std::string failure = prepare();
            if (!failure.empty()) {
                failure = "prepare: " + failure + "\n";
                (void)!write(STDERR_FILENO, failure.data(), failure.size());
                // _exit skips the exit handlers and the stdio buffers that the child inherited
                // from the test process. The code 126, along with the "prepare: " prefix, is what
                // no_namespaces looks for.
                _exit(126);
            }
        }
        execvp(argv[0], argv.data());
        // Reached only when execvp failed, since on success it does not return.
        _exit(127);
    }
    // The parent has to give up its write end, or the read loop below would never see the end of
    // the pipe.
    close(fds[1]);
    char buf[4096];
    // Everything is read before the wait. A child that writes more than the pipe holds would
    // block, and a parent already waiting for it would never empty the pipe.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) result.output.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    // After a failed fork pid is -1, and waitpid(-1) would wait for any child, hence the check.
    if (pid > 0) waitpid(pid, &result.status, 0);
    return result;
}

// Reads errno at the time of the call, so it belongs directly after the call that failed.
std::string errno_text(const std::string &what) { return what + ": " + std::strerror(errno); }

// In a child about to exec: a mount namespace of its own, whose mounts
// never reach the machine's.
std::string private_mounts() {
    // The text "unshare" matters: run puts "prepare: " before it, and no_namespaces matches the
    // two together to tell a machine's limit from a real failure.
    if (unshare(CLONE_NEWNS) != 0) return errno_text("unshare");
    // A new namespace starts as a copy that keeps each mount's propagation, so a shared mount
    // would still pass changes on. MS_REC makes the mounts below / private as well.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno_text("mount private /");
    return std::string();
}

// A machine (a container, say) that gives even root no mount namespace of
// its own cannot run the case: the child said so.
bool no_namespaces(const Outcome &r) {
    // rfind with position 0 tests for a prefix. The exit code alone would not do: a failed mount
    // also ends in 126, but with other text, and must fail the test instead of skipping it.
    return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 126 && r.output.rfind("prepare: unshare: ", 0) == 0;
}

// Every entry of a directory, the directory itself included: name, type,
// mode, size, mtime and content.
std::map<std::string, std::string> state_of(const std::string &dir) {
    // Two of these maps are equal only if the directory has the same entries in the same state.
    // The access time is left out, so mere reading does not make them differ.
    std::map<std::string, std::string> state;
    auto entry = [&](const std::string &name, const std::string &path) {
        struct stat st {};
        // lstat describes a symbolic link itself and not its target, so a file replaced by a link
        // shows up as a change.
        if (lstat(path.c_str(), &st) != 0) {
            state[name] = "unreadable";
            return;
        }
        std::ostringstream s;
        s << std::oct << st.st_mode << std::dec << " " << st.st_size << " " << st.st_mtim.tv_sec << "."
          << st.st_mtim.tv_nsec;
        // Only regular files are opened. Opening a FIFO for reading would block until something
        // opened it for writing.
        if (S_ISREG(st.st_mode)) s << " " << read_file(path);
        state[name] = s.str();
    };
    // The directory's own mtime changes when an entry is added or removed, so even a temporary
    // file that was created and deleted again in between leaves a trace.
    entry(".", dir);
    for (const auto &e : fs::directory_iterator(dir)) entry(e.path().filename().string(), e.path().string());
    return state;
}

// The database the build made, copied for one test (its files alone).
void copy_database(const std::string &to) {
    // The target has to be new or free of these names, because copy_file throws when the
    // destination file already exists.
    fs::create_directories(to);
    for (const auto &e : fs::directory_iterator(INSTDB_RPM_FIXTURE))
        if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(to) / e.path().filename());
}

std::string machine() {
    utsname u{};
    return uname(&u) == 0 ? u.machine : "";
}

// Gives each test its own copy of the database in the test's directory and points the library at
// it through the environment. Tests may therefore damage the copy or replace the dpkg list without
// touching the build's database. What rpm itself says comes from a second copy, made by rpm_query.
class RpmDatabase : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        db_ = dir_ / "rpmdb";
        copy_database(db_);
        // An empty dpkg list keeps the machine's own dpkg packages out of the results, so that
        // listings hold rpm's packages alone. Tests that want dpkg packages overwrite this file
        // before they read.
        write_file(dir_ / "dpkg-status", "");
        setenv("INSTDB_DPKG_STATUS", (dir_ / "dpkg-status").c_str(), 1);
        setenv("INSTDB_RPM_DBPATH", db_.c_str(), 1);
    }
    void TearDown() override {
        // Without this, later tests in the same process would inherit a path into this test's
        // directory.
        unsetenv("INSTDB_RPM_DBPATH");
        RegistryTest::TearDown();
    }

    // rpm -qa on a copy of the database (rpm itself writes where it reads).
    std::vector<std::string> rpm_query(const std::string &format) {
        std::string copy = dir_ / "query-copy";
        // The copy is made at the first query and reused by later ones.
        // RequiresResolveToTheInstalledProvider also names this directory itself, which works only
        // after a call to rpm_query.
        if (!fs::exists(copy)) copy_database(copy);
        Outcome r = run({"rpm", "--dbpath", copy, "-qa", "--qf", format});
        // An EXPECT and not an ASSERT, because gtest's fatal assertions cannot be used in a
        // function that returns a value. After a failure the caller gets whatever rpm printed, as
        // lines.
        EXPECT_EQ(r.status, 0) << r.output;
        return sorted(lines_of(r.output));
    }

    std::string db_;
};

// Turns null into "-", the same mark the rpm query formats print for a missing tag, so both sides
// agree on absent values. For instdb_last_error it means that no error is set.
std::string text(const char *s) { return s ? s : "-"; }

std::string data_or(const instdb_component *c, const char *key) { return data_value(c, key).value_or("-"); }

// Each reference becomes text of the form id/instance/constraint, such as "data/1/(null)" for an
// installed package or "missing-thing/0/>= 2" for one that is not there. Sorting makes the
// comparison independent of the order in which the library returns them.
std::vector<std::string> refs_of(const instdb_component *c) {
    std::vector<std::string> refs;
    for (const Ident &i : take_identities(instdb_get_required_references(c))) {
        std::ostringstream s;
        s << i;
        refs.push_back(s.str());
    }
    return sorted(refs);
}

TEST_F(RpmDatabase, EveryPackageAsRpmQueryShowsIt) {
    Array pkgs(instdb_get_sys_pkgs(nullptr));
    ASSERT_NE(pkgs, nullptr) << text(instdb_last_error());
    EXPECT_EQ(instdb_last_error(), nullptr);
    std::vector<std::string> ours;
    // The array has no count; a null pointer ends it.
    for (auto **p = pkgs.get(); *p; ++p) {
        const instdb_component *c = *p;
        EXPECT_STREQ(instdb_get_unique_name(c), instdb_get_id(c));
        EXPECT_EQ(instdb_get_type(c), INSTDB_TYPE_PRODUCT);
        EXPECT_EQ(data_value(c, "package-manager"), "rpm") << instdb_get_id(c);
        // Eleven fields joined by tabs, in the same order as the tags in the query below. A field
        // added or moved here has to be added or moved there too, or every line differs.
        ours.push_back(text(instdb_get_id(c)) + "\t" + data_or(c, "rpm.arch") + "\t" + text(instdb_get_version(c)) +
                       "\t" + data_or(c, "rpm.epoch") + "\t" + data_or(c, "rpm.version") + "\t" +
                       data_or(c, "rpm.release") + "\t" + text(instdb_get_display_name(c, "en")) + "\t" +
                       text(instdb_get_vendor(c)) + "\t" + data_or(c, "rpm.sourcerpm") + "\t" +
                       data_or(c, "rpm.installtime") + "\t" + data_or(c, "rpm.modularitylabel"));
    }
    // EVR keeps an epoch of 0 apart from none, as the record's version
    // does; the vendor is the Packager where there is no Vendor.
    std::vector<std::string> theirs =
        rpm_query("%{NAME}\\t%{ARCH}\\t%{EVR}\\t%|EPOCH?{%{EPOCH}}:{-}|\\t%{VERSION}\\t%{RELEASE}\\t%{SUMMARY}\\t"
                  "%|VENDOR?{%{VENDOR}}:{%|PACKAGER?{%{PACKAGER}}:{-}|}|\\t%{SOURCERPM}\\t%{INSTALLTIME}\\t"
                  "%|MODULARITYLABEL?{%{MODULARITYLABEL}}:{-}|\\n");
    // Whole lines are compared in sorted order, so a missing package, an extra one and a single
    // wrong field all fail here.
    EXPECT_EQ(sorted(ours), theirs);
    // The fixture's cases are all there: the erased package is not.
    std::string all;
    for (const auto &line : theirs) all += line + "\n";
    // The comparison above would also hold if the fixture lacked these cases on both sides. This
    // makes sure that an epoch of 3, an epoch of 0, no epoch, a Packager in place of a Vendor, a
    // Vendor and a module label really occurred.
    for (const char *wanted : {"rbase\tx86_64\t3:2.0-1\t3\t", "zero\tx86_64\t0:1.0-2\t0\t", "data\tnoarch\t0.5-1\t-\t",
                               "\tA Packager <p@example.org>\t", "\tExample Vendor\t", "zero:1.0:8020:c0ffee"})
        EXPECT_NE(all.find(wanted), std::string::npos) << wanted << " is not in\n" << all;
    EXPECT_EQ(all.find("gone"), std::string::npos) << all;
}

TEST_F(RpmDatabase, TheEnglishNameIsTheSummaryAsWrittenInAnyLanguage) {
    // The doubled backslashes pass \t and \n on as two characters each, for rpm to expand in its
    // query format.
    const std::string format = "%{NAME}\\t%{SUMMARY}\\n";
    std::vector<std::string> written;
    {
        // The block ends this setting before the German one begins. What rpm shows under "C" is
        // the untranslated Summary that the library's English name has to equal.
        ScopedEnv language("LANGUAGE", "C");
        written = rpm_query(format);
    }
    ScopedEnv language("LANGUAGE", "de");
    // A precondition: if rpm showed the same text in German, the comparison at the end would prove
    // nothing about translation.
    ASSERT_NE(rpm_query(format), written) << "rpm shows no German Summary";
    Array pkgs(instdb_get_sys_pkgs(nullptr));
    ASSERT_NE(pkgs, nullptr) << text(instdb_last_error());
    std::vector<std::string> ours;
    for (auto **p = pkgs.get(); *p; ++p)
        ours.push_back(text(instdb_get_id(*p)) + "\t" + text(instdb_get_display_name(*p, "en")));
    EXPECT_EQ(sorted(ours), written);
}

TEST_F(RpmDatabase, TwoArchitecturesAreTwoInstancesTheMachinesOwnFirst) {
    Array pkgs(instdb_get_sys_pkgs(nullptr));
    ASSERT_NE(pkgs, nullptr) << text(instdb_last_error());
    std::vector<std::string> listing;
    for (auto **p = pkgs.get(); *p; ++p)
        listing.push_back(text(instdb_get_id(*p)) + " " + std::to_string(instdb_get_instance(*p)) + " " +
                          data_or(*p, "rpm.arch"));
    // The machine's architecture first, else by name; any order of the
    // database aside, by ID.
    bool x86 = machine() == "x86_64";
    // The listing is not sorted first, because its order is what is tested. Off x86_64 the
    // expected order of the two libm packages is by architecture name, and "i686" sorts before
    // "x86_64".
    EXPECT_EQ(listing, (std::vector<std::string>{"app 1 x86_64", "data 1 noarch", x86 ? "libm 1 x86_64" : "libm 1 i686",
                                                 x86 ? "libm 2 i686" : "libm 2 x86_64", "picky 1 x86_64",
                                                 "rbase 1 x86_64", "zero 1 x86_64"}));
}

TEST_F(RpmDatabase, AMachineWithBothListsDpkgsPackagesThenRpms) {
    // Replaces the empty list from SetUp. dtool stands before dlib here but is expected after it,
    // which shows that the dpkg part is ordered by ID and not by its place in the file.
    write_file(dir_ / "dpkg-status", "Package: dtool\nStatus: install ok installed\nVersion: 2\nArchitecture: all\n\n"
                                     "Package: dlib\nStatus: install ok installed\nVersion: 1\nArchitecture: all\n");
    Array pkgs(instdb_get_sys_pkgs(nullptr));
    ASSERT_NE(pkgs, nullptr) << text(instdb_last_error());
    std::vector<std::string> listing;
    for (auto **p = pkgs.get(); *p; ++p)
        listing.push_back(text(instdb_get_id(*p)) + " " + data_or(*p, "package-manager") + " " +
                          text(instdb_get_version(*p)));
    // Two packages from dpkg and the seven of the rpm fixture. The ASSERT also protects the
    // indexing below.
    ASSERT_EQ(listing.size(), 9u) << ::testing::PrintToString(listing);
    EXPECT_EQ(std::vector<std::string>(listing.begin(), listing.begin() + 2),
              (std::vector<std::string>{"dlib dpkg 1", "dtool dpkg 2"}));
    for (size_t i = 2; i < listing.size(); ++i) EXPECT_NE(listing[i].find(" rpm "), std::string::npos) << listing[i];
    // The rpm part starts its own order by ID: "app" would come before "dlib" if the two lists
    // were merged and sorted as one. The space ensures that the whole ID is matched.
    EXPECT_EQ(listing[2].substr(0, 4), "app ");
}

TEST_F(RpmDatabase, RequiresResolveToTheInstalledProvider) {
    Array pkgs(instdb_get_sys_pkgs(nullptr));
    ASSERT_NE(pkgs, nullptr) << text(instdb_last_error());
    // Holds only first instances, so "libm" stands for one package though two are installed. The
    // pointers belong to pkgs and are valid only as long as it lives.
    std::map<std::string, const instdb_component *> by_id;
    for (auto **p = pkgs.get(); *p; ++p)
        if (instdb_get_instance(*p) == 1) by_id[instdb_get_id(*p)] = *p;
    struct Case {
        const char *id;
        // Sorted as refs_of returns them. A missing constraint appears here as "/(null)", while
        // the broken mark leaves it out: "/usr/share/nowhere/0/(null)" here is
        // "required=/usr/share/nowhere/0" there.
        std::vector<std::string> required;
        const char *broken; // the broken mark, its parts sorted; null: none
    } cases[] = {
        // A package, a capability (versioned, satisfied) and a file of
        // another package are edges to it; what nothing provides keeps its
        // constraint. rpmlib() requirements are no edges.
        {"app", {"data/1/(null)", "missing-thing/0/>= 2", "rbase/1/(null)"}, "required=missing-thing/0/>= 2"},
        // A capability and a package at versions nothing installed has,
        // and a file that no package holds.
        {"picky",
         {"/usr/share/nowhere/0/(null)", "cap-x/0/>= 6", "libm/0/>= 5"},
         "required=/usr/share/nowhere/0, required=cap-x/0/>= 6, required=libm/0/>= 5"},
        // Its own provide is no edge.
        {"rbase", {}, nullptr},
        {"zero", {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // Stops before by_id[c.id] could insert a null pointer for an ID that was not listed.
        ASSERT_TRUE(by_id.count(c.id));
        EXPECT_EQ(refs_of(by_id[c.id]), c.required);
        std::optional<std::string> broken = data_value(by_id[c.id], "instdb.broken");
        if (!c.broken) {
            // With nothing unresolved the mark must be absent, not merely empty.
            EXPECT_EQ(broken, std::nullopt);
            continue;
        }
        ASSERT_TRUE(broken);
        std::vector<std::string> parts;
        // Splits at ", ". For the last part comma is npos, and substr cuts the overlong length to
        // what remains, so the part is stored before the loop ends.
        for (size_t at = 0;;) {
            size_t comma = broken->find(", ", at);
            parts.push_back(broken->substr(at, comma - at));
            if (comma == std::string::npos) break;
            at = comma + 2;
        }
        std::string joined;
        for (const auto &part : sorted(parts)) joined += (joined.empty() ? "" : ", ") + part;
        EXPECT_EQ(joined, c.broken);
    }
    // Each unversioned requirement ends where rpm -q --whatprovides says.
    int asked = 0;
    // The brackets repeat the format for each requirement of a package, and the "=" in %{=NAME}
    // repeats the single name along with them, giving one line per requirement.
    for (const std::string &line : rpm_query("[%{=NAME}\\t%{REQUIRENAME}\\t%{REQUIREVERSION}\\n]")) {
        std::vector<std::string> f;
        // Splits by hand because empty fields count: a requirement without a version ends in a tab
        // and must still give three fields, the last one empty. lines_of would lose such a field.
        for (size_t at = 0;;) {
            size_t tab = line.find('\t', at);
            f.push_back(line.substr(at, tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        ASSERT_EQ(f.size(), 3u) << line;
        // Left out are versioned requirements, since the question to rpm below carries no version,
        // the rpmlib() ones, which are no edges, and packages that by_id does not hold.
        if (!f[2].empty() || f[1].rfind("rpmlib(", 0) == 0 || !by_id.count(f[0])) continue;
        SCOPED_TRACE(line);
        Outcome who = run({"rpm", "--dbpath", dir_ / "query-copy", "-q", "--whatprovides", "--qf", "%{NAME}\\n", f[1]});
        std::vector<std::string> refs = refs_of(by_id[f[0]]);
        // A non-zero status is taken as "nothing provides it" and leaves provider empty. Where
        // several packages provide it, the first line counts.
        std::string provider = who.status == 0 ? lines_of(who.output).at(0) : std::string();
        if (provider == f[0]) {
            // A package that meets its own requirement must not show it as unresolved, which would
            // appear as a reference starting with the requirement's own name.
            EXPECT_TRUE(std::none_of(refs.begin(), refs.end(),
                                     [&](const std::string &r) { return r.rfind(f[1] + "/", 0) == 0; }));
        } else {
            // Without a provider the reference keeps the requirement's name and instance 0. With
            // one it names the provider: a requirement met by data has to appear as
            // "data/1/(null)", whatever the requirement is called.
            std::string wanted = provider.empty() ? f[1] + "/0/(null)" : provider + "/1/(null)";
            EXPECT_NE(std::find(refs.begin(), refs.end(), wanted), refs.end()) << wanted;
        }
        ++asked;
    }
    // Guards against a loop that skipped nearly everything and so passed without checking.
    EXPECT_GE(asked, 4) << "rpm -qa showed fewer requirements than the fixture has";
}

TEST_F(RpmDatabase, ADamagedDatabaseIsAnErrorWithItsReason) {
    // truncate fails on a missing path, so this replaces only a file that exists. An ASSERT inside
    // a lambda leaves the lambda alone; the test itself goes on.
    auto overwrite = [](const std::string &path, const std::string &content) {
        ASSERT_EQ(truncate(path.c_str(), 0), 0);
        write_file(path, content);
    };
    struct Case {
        const char *what;
        std::function<void(const std::string &)> damage; // given the database directory
        const char *reason;
    } cases[] = {
        {"the pages after the first overwritten",
         [&](const std::string &db) {
             std::string content = read_file(db + "/rpmdb.sqlite");
             // The start of the file stays, so it is still recognised as SQLite. The rest depends
             // only on the offset, which makes the damage the same on each run: from offset 8192
             // the bytes are 7, 138, 13 and so on.
             for (size_t i = 8192; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + 7);
             overwrite(db + "/rpmdb.sqlite", content);
         },
         "malformed"},
        {"cut in half",
         [&](const std::string &db) {
             std::string content = read_file(db + "/rpmdb.sqlite");
             overwrite(db + "/rpmdb.sqlite", content.substr(0, content.size() / 2));
         },
         "database disk image is malformed"},
        {"not a database at all", [&](const std::string &db) { overwrite(db + "/rpmdb.sqlite", "not sqlite\n"); },
         "file is not a database"},
        {"a package's header damaged",
         [&](const std::string &db) {
             sqlite3 *handle = nullptr;
             ASSERT_EQ(sqlite3_open((db + "/rpmdb.sqlite").c_str(), &handle), SQLITE_OK);
             // Only one record is spoiled and the others stay readable. The whole listing must
             // still fail, because leaving out the one package would pass for a complete answer.
             EXPECT_EQ(
                 sqlite3_exec(handle,
                              "UPDATE Packages SET blob = zeroblob(64) WHERE hnum = (SELECT min(hnum) FROM Packages)",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
             sqlite3_close(handle);
         },
         "rpmdbNextIterator: skipping h#"},
        {"a link",
         [&](const std::string &db) {
             // The link leads to the undamaged database, so only the link itself can be the reason
             // for the error.
             fs::rename(db + "/rpmdb.sqlite", db + "/elsewhere");
             fs::create_symlink(db + "/elsewhere", db + "/rpmdb.sqlite");
         },
         "rpmdb.sqlite is not a regular file"},
        {"a FIFO",
         [&](const std::string &db) {
             fs::remove(db + "/rpmdb.sqlite");
             // An ordinary open of a FIFO for reading waits for a writer, so code that opened the
             // file before checking its type would hang here.
             ASSERT_EQ(mkfifo((db + "/rpmdb.sqlite").c_str(), 0644), 0);
         },
         "rpmdb.sqlite is not a regular file"},
        {"another user's, read by root",
         [&](const std::string &db) { ASSERT_EQ(chown((db + "/rpmdb.sqlite").c_str(), 65534, 65534), 0); },
         "rpmdb.sqlite is not owned by root"},
        {"no database", [&](const std::string &db) { fs::remove(db + "/rpmdb.sqlite"); }, "no rpm database in"},
        // An empty file is an SQLite database without tables, which
        // librpm would make.
        {"empty", [&](const std::string &db) { overwrite(db + "/rpmdb.sqlite", ""); },
         "rpmdb.sqlite has no table of packages"},
        {"in the ndb format",
         [&](const std::string &db) {
             fs::remove(db + "/rpmdb.sqlite");
             // The content is all zero bytes, so the format cannot be told from what is in the
             // file.
             write_file(db + "/Packages.db", std::string(4096, '\0'));
         },
         "is in the ndb format, which this machine's librpm cannot read"},
    };
    // Root is needed for the chown case, and the copies then belong to root, which keeps the
    // ownership error out of the other cases.
    ASSERT_EQ(geteuid(), 0u) << "the tests run as root";
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A directory per case keeps one kind of damage from mixing with the next.
        std::string db = dir_ / ("damaged-" + std::to_string(++n));
        copy_database(db);
        c.damage(db);
        // Taken after the damage and before the read, so any difference later comes from the
        // library.
        const auto damaged = state_of(db);
        // Overrides the path from SetUp for this round of the loop only.
        ScopedEnv env("INSTDB_RPM_DBPATH", db.c_str());
        instdb_component **pkgs = instdb_get_sys_pkgs(nullptr);
        EXPECT_EQ(pkgs, nullptr);
        if (pkgs) instdb_free_component_array(pkgs);
        std::string why = text(instdb_last_error());
        // The message has to open with the general failure, name the database directory and carry
        // the case's reason. The three are checked apart, so the wording between them is free.
        EXPECT_EQ(why.rfind("cannot read the package list: ", 0), 0u) << why;
        EXPECT_NE(why.find(db), std::string::npos) << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        // EXPECT_TRUE on the comparison keeps a failure from printing both maps, which contain the
        // whole database files.
        EXPECT_TRUE(state_of(db) == damaged) << "reading the damaged database changed it";
    }
}

TEST_F(RpmDatabase, ReadingLeavesTheDatabaseAsItWas) {
    const auto before = state_of(db_);
    // Makes sure that the recorded state really covers the database and is not that of an empty
    // directory.
    ASSERT_TRUE(before.count("rpmdb.sqlite"));
    // The form "id instance version" has to match the lines that the helper prints for sys-pkgs,
    // since the two are compared below.
    std::vector<std::string> listing;
    {
        Array pkgs(instdb_get_sys_pkgs(nullptr));
        ASSERT_NE(pkgs, nullptr) << text(instdb_last_error());
        for (auto **p = pkgs.get(); *p; ++p)
            listing.push_back(text(instdb_get_id(*p)) + " " + std::to_string(instdb_get_instance(*p)) + " " +
                              text(instdb_get_version(*p)));
    }
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(state_of(db_), before) << "read in this process";

    // As another user, and on a read-only mount of the directory.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    std::string helper = INSTDB_TEST_HELPER;
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::function<std::string()> prepare;
    } cases[] = {
        {"as uid 65534", {helper, "--as-uid", "65534", "sys-pkgs", "-"}, nullptr},
        {"on a read-only mount",
         {helper, "sys-pkgs", "-"},
         [&]() -> std::string {
             // The mounts made from here on belong to the child's namespace and vanish with it, so
             // nothing has to be unmounted.
             std::string failure = private_mounts();
             if (!failure.empty()) return failure;
             // Read-only takes two steps on Linux: the bind makes the directory a mount of its
             // own, and only the remount applies MS_RDONLY to it, since a plain bind mount ignores
             // that flag.
             if (mount(db_.c_str(), db_.c_str(), nullptr, MS_BIND, nullptr) != 0) return errno_text("bind mount");
             if (mount(nullptr, db_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                 return errno_text("read-only remount");
             // A write there now fails, as on a read-only filesystem.
             int fd = open((db_ + "/probe").c_str(), O_WRONLY | O_CREAT, 0600);
             // Only EROFS proves the mount is read-only. Any other outcome, even another error,
             // stops the case, which would otherwise test nothing.
             if (fd >= 0 || errno != EROFS) return "the mount is not read-only";
             return std::string();
         }},
    };
    // The mode set above on the test's directory lets uid 65534 reach the database. It does not
    // touch the database directory itself, so before still holds.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = run(c.args, c.prepare);
        // GTEST_SKIP leaves the whole test, not just this round. The uid case needs no namespace
        // and comes first, so it has been checked by then.
        if (no_namespaces(r)) GTEST_SKIP() << r.output;
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(lines_of(r.output), listing);
        EXPECT_EQ(state_of(db_), before);
    }
}

TEST_F(RpmDatabase, TheDatabaseIsReadAsItStandsAndLeftAsItWas) {
    std::vector<std::string> all;
    {
        Array pkgs(instdb_get_sys_pkgs(nullptr));
        ASSERT_NE(pkgs, nullptr) << text(instdb_last_error());
        for (auto **p = pkgs.get(); *p; ++p)
            all.push_back(text(instdb_get_id(*p)) + " " + std::to_string(instdb_get_instance(*p)));
    }
    // Also a precondition of the erase below, which must not be given the end iterator.
    ASSERT_NE(std::find(all.begin(), all.end(), "zero 1"), all.end());
    std::vector<std::string> without_zero = all;
    without_zero.erase(std::find(without_zero.begin(), without_zero.end(), "zero 1"));
    struct Case {
        const char *what;
        std::function<void(const std::string &)> change; // given the database directory
        // A reference to all or without_zero, both of which have to outlive the cases.
        const std::vector<std::string> &listing;
        // How the database is named to the library. Cases that say nothing use its full path.
        enum { kItself, kThroughALink, kRelative } named = kItself;
    } cases[] = {
        // A package erased by a writer that has not check-pointed: the
        // change is in the WAL alone, as while rpm still holds it open.
        {"a change in the WAL alone",
         [](const std::string &db) {
             sqlite3 *handle = nullptr;
             ASSERT_EQ(sqlite3_open((db + "/rpmdb.sqlite").c_str(), &handle), SQLITE_OK);
             int on = 1;
             // Normally the last connection to close copies the WAL into the database and deletes
             // it, which would undo the situation this case is about.
             ASSERT_EQ(sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &on), SQLITE_OK);
             ASSERT_EQ(on, 1);
             char *error = nullptr;
             // Automatic checkpoints are off as well, so the deletion stays out of the main file.
             // A reader that ignored the WAL would still list zero.
             EXPECT_EQ(sqlite3_exec(handle,
                                    "PRAGMA wal_autocheckpoint = 0; DELETE FROM Packages WHERE hnum IN "
                                    "(SELECT hnum FROM Name WHERE key = 'zero')",
                                    nullptr, nullptr, &error),
                       SQLITE_OK)
                 << text(error);
             sqlite3_free(error);
             sqlite3_close(handle);
             // Confirms that the change was left in the WAL and that the case tests what it says.
             ASSERT_GT(fs::file_size(db + "/rpmdb.sqlite-wal"), 0u);
         },
         without_zero},
        // SQLite would make the WAL of a WAL database that has none.
        {"no WAL and no -shm",
         [](const std::string &db) {
             // fs::remove does not fail on a missing file, so it makes no difference whether the
             // copy had these two.
             fs::remove(db + "/rpmdb.sqlite-wal");
             fs::remove(db + "/rpmdb.sqlite-shm");
         },
         all},
        // /var/lib/rpm is a link to /usr/lib/sysimage/rpm on Fedora.
        {"named through a link to its directory",
         [&](const std::string &db) { fs::create_symlink(db, dir_ / "linked"); }, all, Case::kThroughALink},
        // librpm takes a relative path as relative to /.
        {"named relative to the working directory", [](const std::string &) {}, all, Case::kRelative},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string db = dir_ / ("db-" + std::to_string(++n));
        copy_database(db);
        c.change(db);
        // Follows the change, so a WAL or -shm file that reading creates and leaves behind would
        // show as a new entry.
        const auto before = state_of(db);
        // The bare directory name, "db-4" for the fourth case. It resolves only while the working
        // directory is the test's.
        const std::string relative = fs::path(db).filename().string();
        const std::string named = c.named == Case::kThroughALink ? std::string(dir_ / "linked")
                                  : c.named == Case::kRelative   ? relative
                                                                 : db;
        ScopedEnv env("INSTDB_RPM_DBPATH", named.c_str());
        // The working directory belongs to the whole process, so it is put back before the results
        // are checked.
        const fs::path cwd = fs::current_path();
        if (c.named == Case::kRelative) fs::current_path(dir_.path());
        std::vector<std::string> listing;
        std::string why;
        {
            Array pkgs(instdb_get_sys_pkgs(nullptr));
            // Fetched whether or not the read succeeded, so that a wrong listing below is reported
            // with the library's own reason.
            why = text(instdb_last_error());
            // A failed read leaves the listing empty instead of ending the test here, so the
            // working directory is still restored.
            for (auto **p = pkgs ? pkgs.get() : nullptr; p && *p; ++p)
                listing.push_back(text(instdb_get_id(*p)) + " " + std::to_string(instdb_get_instance(*p)));
        }
        fs::current_path(cwd);
        EXPECT_EQ(listing, c.listing) << why;
        EXPECT_EQ(state_of(db), before);
        if (c.named == Case::kRelative) {
            // Were the name taken as relative to /, a new database could appear there. Whatever
            // was made is removed, so that a failed run leaves nothing in the machine's root.
            EXPECT_FALSE(fs::exists("/" + relative)) << "a database made at /" << relative;
            if (fs::exists("/" + relative)) fs::remove_all("/" + relative);
        }
    }
}

// Where librpm is on this machine, as the dynamic loader finds it.
std::string librpm_file() {
    void *handle = dlopen(INSTDB_LIBRPM_SONAME, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) return std::string();
    link_map *map = nullptr;
    std::string path;
    // The link map belongs to the loaded library, so the path is copied out before dlclose.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = map->l_name;
    dlclose(handle);
    return path;
}

TEST_F(RpmDatabase, WithoutLibrpmTheDatabaseIsANoteNotAFailure) {
    // The full path is needed as the target of the bind mount and again in the expected note,
    // which quotes the loader's message.
    const std::string library = librpm_file();
    ASSERT_FALSE(library.empty()) << "cannot find " << INSTDB_LIBRPM_SONAME;
    // A package that does not depend on librpm, so a successful listing can be told from an empty
    // one in both cases.
    write_file(dir_ / "dpkg-status", "Package: hello\nStatus: install ok installed\nVersion: 2.10-3\n");
    write_file(dir_ / "empty", "");
    std::string empty = dir_ / "empty";
    const std::string note = "instdb: the rpm database " + db_ + " is not listed: cannot load " + INSTDB_LIBRPM_SONAME +
                             ": " + library + ": file too short (install librpm9)";
    // The second case is the control: the same helper and namespace without the bind mount, which
    // shows that the hidden library alone makes the difference.
    struct Case {
        const char *what;
        bool hidden;
    } cases[] = {{"librpm hidden", true}, {"librpm there", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The helper, a process that never loaded librpm, in a mount
        // namespace where librpm's file is an empty one.
        Outcome r = run({INSTDB_TEST_HELPER, "sys-pkgs", "-"}, [&]() -> std::string {
            std::string failure = private_mounts();
            if (!failure.empty()) return failure;
            if (c.hidden && mount(empty.c_str(), library.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return errno_text("bind mount over " + library);
            return std::string();
        });
        if (no_namespaces(r)) GTEST_SKIP() << r.output;
        // The helper has to succeed in both cases; a library that cannot be loaded costs the rpm
        // packages but not the listing.
        ASSERT_EQ(r.status, 0) << r.output;
        std::vector<std::string> lines = lines_of(r.output);
        auto has = [&](const std::string &line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
        // dpkg's packages are listed either way; rpm's only with librpm.
        EXPECT_TRUE(has("hello 1 2.10-3")) << r.output;
        EXPECT_EQ(has("rbase 1 3:2.0-1"), !c.hidden) << r.output;
        // The note must match as a whole line when librpm is hidden, and must be absent when it
        // loads.
        EXPECT_EQ(has(note), c.hidden) << r.output;
        EXPECT_EQ(r.output.find("null:"), std::string::npos) << r.output;
    }
}

} // namespace
} // namespace instdb_test
