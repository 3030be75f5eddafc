// SPDX-License-Identifier: Apache-2.0
// The machine's packages, from a fixture dpkg status file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "support.hpp"

namespace instdb_test {
namespace {

const char kStatus[] = "Package: libc6\n"
                       "Status: install ok installed\n"
                       "Priority: optional\n"
                       "Architecture: amd64\n"
                       "Maintainer: GNU Libc Maintainers <debian-glibc@lists.debian.org>\n"
                       "Version: 2.36-9\n"
                       "Depends: libgcc-s1\n"
                       "Description: GNU C Library: Shared libraries\n"
                       " Contains the standard libraries that are used by nearly all programs on\n"
                       " the system.\n"
                       "\n"
                       "Package: removed-tool\n"
                       "Status: deinstall ok config-files\n"
                       "Version: 1.0\n"
                       "\n"
                       "Package: half-done\n"
                       "Status: install ok half-installed\n"
                       "Version: 2.0\n"
                       "\n"
                       "Package: purged\n"
                       "Status: purge ok not-installed\n"
                       "\n"
                       "Package: broken-stanza\n"
                       "Status: install ok installed\n"
                       "this line has no field name\n"
                       "Version: 9\n"
                       "\n"
                       "Status: install ok installed\n"
                       "Version: 1.0\n"
                       "Description: a stanza without a package name\n"
                       "\n"
                       "Package: curl\n"
                       "Status: install ok installed\n"
                       "Architecture: amd64\n"
                       "Version: 7.88.1-10\n"
                       "Pre-Depends: dpkg (>= 1.17)\n"
                       "Depends: libc6 (>= 2.34), libcurl4 (= 7.88.1-10), zlib1g | zlib-ng, python3:any, libssl3 "
                       "[amd64]\n"
                       // A field that is not kept: its continuation lines belong to it, never to Depends.
                       "Conffiles:\n"
                       " /etc/curlrc, not-a-dependency 0123abcd\n"
                       "Description: command line tool for transferring data with URL syntax\n"
                       "\n"
                       "\n"
                       "Package: libc6\n"
                       "Status: install ok installed\n"
                       "Architecture: i386\n"
                       "Version: 2.36-9\n"
                       "Description: GNU C Library: Shared libraries\n";

class SystemPackages : public RegistryTest {
protected:
    void use_status(const std::string &content) {
        write_file(dir_ / "status", content);
        setenv("INSTDB_DPKG_STATUS", (dir_ / "status").c_str(), 1);
    }
    static std::vector<int> reports;
    static void record(int percent) { reports.push_back(percent); }
    void SetUp() override {
        RegistryTest::SetUp();
        reports.clear();
    }
};
std::vector<int> SystemPackages::reports;

TEST_F(SystemPackages, InstalledPackagesBecomeRecords) {
    use_status(kStatus);
    Array pkgs(instdb_get_sys_pkgs(record));
    ASSERT_NE(pkgs, nullptr);
    std::vector<Ident> ids;
    for (auto **p = pkgs.get(); *p; ++p)
        ids.push_back({instdb_get_id(*p), instdb_get_instance(*p), str(instdb_get_version(*p))});
    // Removed, purged, malformed and nameless stanzas are left out, a half-installed package
    // is listed; the second architecture of a name is a second instance. As dpkg-query
    // lists them: by name, then instance.
    EXPECT_EQ(ids,
              (std::vector<Ident>{
                  {"curl", 1, "7.88.1-10"}, {"half-done", 1, "2.0"}, {"libc6", 1, "2.36-9"}, {"libc6", 2, "2.36-9"}}));

    const instdb_component *libc = pkgs.get()[2];
    EXPECT_STREQ(instdb_get_unique_name(libc), "libc6");
    EXPECT_STREQ(instdb_get_vendor(libc), "GNU Libc Maintainers <debian-glibc@lists.debian.org>");
    EXPECT_STREQ(instdb_get_display_name(libc, "en"), "GNU C Library: Shared libraries");
    EXPECT_EQ(instdb_get_type(libc), INSTDB_TYPE_PRODUCT);
    EXPECT_EQ(data_value(libc, "dpkg.architecture"), "amd64");
    EXPECT_EQ(data_value(pkgs.get()[3], "dpkg.architecture"), "i386");

    EXPECT_EQ(data_value(libc, "package-manager"), "dpkg");
    EXPECT_EQ(data_value(pkgs.get()[1], "dpkg.status"), "half-installed");

    const instdb_component *curl = pkgs.get()[0];
    EXPECT_EQ(instdb_get_vendor(curl), nullptr);
    // What is installed is named by its instance; what is not keeps its constraint.
    EXPECT_EQ(take_identities(instdb_get_required_references(curl)),
              (std::vector<Ident>{{"dpkg", 0, ">= 1.17"},
                                  {"libc6", 1, std::nullopt},
                                  {"libcurl4", 0, "7.88.1-10"},
                                  {"zlib1g", 0, std::nullopt},
                                  {"python3:any", 0, std::nullopt},
                                  {"libssl3", 0, std::nullopt}}));
}

TEST_F(SystemPackages, ProgressRunsFrom0To100) {
    std::string big;
    for (int i = 0; i < 300; ++i)
        big += "Package: p" + std::to_string(i) + "\nStatus: install ok installed\nVersion: 1\n\n";
    const struct {
        const char *label;
        std::string content;
        size_t at_least; // reports, 0 and 100 included
    } kCases[] = {{"fixture", kStatus, 2}, {"many stanzas", big, 50}, {"empty file", "", 2}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.label);
        reports.clear();
        use_status(k.content);
        Array pkgs(instdb_get_sys_pkgs(record));
        ASSERT_NE(pkgs, nullptr);
        ASSERT_GE(reports.size(), k.at_least);
        EXPECT_EQ(reports.front(), 0);
        EXPECT_EQ(reports.back(), 100);
        for (size_t i = 1; i < reports.size(); ++i) EXPECT_LT(reports[i - 1], reports[i]);
    }
    use_status(big);
    EXPECT_EQ(count(Array(instdb_get_sys_pkgs(nullptr)).get()), 300u);
}

TEST_F(SystemPackages, ManyDependencyGroupsAreEachKeptOnce) {
    constexpr int kGroups = 5000;
    std::string depends, repeated;
    for (int i = 0; i < kGroups; ++i) {
        depends += (i ? ", lib" : "lib") + std::to_string(i) + " (>= 1)";
        // The same names again, the last with an exact version.
        repeated += ", lib" + std::to_string(i) + (i + 1 == kGroups ? " (= 2.0)" : "");
    }
    use_status("Package: big\nStatus: install ok installed\nVersion: 1\nPre-Depends: " + depends + "\nDepends: dpkg" +
               repeated + "\n");
    Array pkgs(instdb_get_sys_pkgs(nullptr));
    ASSERT_EQ(count(pkgs.get()), 1u);
    auto refs = take_identities(instdb_get_required_references(pkgs.get()[0]));
    ASSERT_EQ(refs.size(), size_t{kGroups} + 1);
    for (int i = 0; i < kGroups; ++i) ASSERT_EQ(refs[i].id, "lib" + std::to_string(i));
    EXPECT_EQ(refs[kGroups - 1].version, "2.0");
    EXPECT_EQ(refs[kGroups].id, "dpkg");
}

TEST_F(SystemPackages, AnythingButARegularFileGivesNullAndSaysWhy) {
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);
    const struct {
        const char *label;
        std::string path;
        const char *why;
    } kCases[] = {
        {"missing file", dir_ / "no-such-status", "No such file or directory"},
        {"directory", dir_.path(), "not a regular file"},
        {"FIFO without a writer", dir_ / "fifo", "not a regular file"},
        {"endless device", "/dev/zero", "not a regular file"},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.label);
        setenv("INSTDB_DPKG_STATUS", k.path.c_str(), 1);
        // A hang or an endless read ends the test instead of the run.
        alarm(20);
        testing::internal::CaptureStderr();
        EXPECT_EQ(instdb_get_sys_pkgs(record), nullptr);
        std::string err = testing::internal::GetCapturedStderr();
        alarm(0);
        EXPECT_NE(err.find("instdb: cannot read the package list " + k.path + ": " + k.why), std::string::npos) << err;
    }
}

TEST_F(SystemPackages, AStanzaOver16MiBIsSkippedWithANote) {
    const std::string kHuge(17u << 20, 'x');
    const struct {
        const char *label;
        std::string stanza;
    } kCases[] = {
        {"one long line", "Package: huge\nStatus: install ok installed\nDescription: " + kHuge + "\n"},
        {"many lines",
         [&] {
             std::string s = "Package: huge\nStatus: install ok installed\nDescription: big\n";
             for (size_t i = 0; i < kHuge.size(); i += 1000) s += " " + kHuge.substr(i, 999) + "\n";
             return s;
         }()},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.label);
        use_status("Package: before\nStatus: install ok installed\n\n" + k.stanza +
                   "\nPackage: after\nStatus: install ok installed\n");
        testing::internal::CaptureStderr();
        auto ids = take_identities(instdb_get_sys_pkgs(nullptr));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ids, (std::vector<Ident>{{"after", 1, std::nullopt}, {"before", 1, std::nullopt}}));
        EXPECT_NE(err.find("instdb: " + (dir_ / "status") + ": a stanza from line 4 is over 16 MiB and is skipped"),
                  std::string::npos)
            << err;
    }
    // Just under the limit is a package like any other.
    use_status("Package: big\nStatus: install ok installed\nDescription: " + std::string((16u << 20) - 100, 'x') +
               "\n");
    EXPECT_EQ(take_identities(instdb_get_sys_pkgs(nullptr)), (std::vector<Ident>{{"big", 1, std::nullopt}}));
}

// One installed package's stanza.
std::string stanza(const std::string &name, const std::string &arch, const std::string &version,
                   const std::string &more = "", const std::string &state = "installed") {
    return "Package: " + name + "\nStatus: install ok " + state + "\nArchitecture: " + arch + "\nVersion: " + version +
           "\n" + more + "Description: " + name + "\n\n";
}

const instdb_component *package(const Array &pkgs, const std::string &id, int instance = 1) {
    for (auto **p = pkgs.get(); *p; ++p)
        if (instdb_get_id(*p) == id && instdb_get_instance(*p) == instance) return *p;
    return nullptr;
}

// Dependencies resolve as dpkg satisfies them: the first installed
// alternative, providers of virtual names, versions compared as dpkg does,
// architectures as Multi-Arch says. What stays unsatisfied names the first
// alternative so that no listed package answers to it, and marks the
// package broken.
TEST_F(SystemPackages, DependenciesResolveToThePackageDpkgWouldUse) {
    const std::string base = stanza("libc6", "i386", "2.36-9", "Multi-Arch: same\n") +
                             stanza("libc6", "amd64", "2.36-9", "Multi-Arch: same\n") +
                             stanza("mawk", "amd64", "1.3.4-3", "Multi-Arch: foreign\nProvides: awk\n") +
                             stanza("python3", "amd64", "3.11.2-1", "Multi-Arch: allowed\n") +
                             stanza("make", "amd64", "4.3-4.1") +
                             stanza("libfoo1", "i386", "1.0-1", "Multi-Arch: same\n") +
                             stanza("openjdk-17-jdk", "amd64", "17.0.9", "Provides: java-sdk (= 17), java-runtime\n") +
                             stanza("data-all", "all", "1.0") + stanza("half", "amd64", "1.0", "", "unpacked") +
                             stanza("gone", "amd64", "1.0", "", "config-files");
    const struct {
        const char *arch, *depends;
        Ident expected;
    } kCases[] = {
        {"amd64", "openjdk-8-jdk | openjdk-11-jdk | openjdk-17-jdk", {"openjdk-17-jdk", 1, std::nullopt}},
        {"amd64", "openjdk-8-jdk | openjdk-11-jdk", {"openjdk-8-jdk", 0, std::nullopt}},
        {"amd64", "awk", {"mawk", 1, std::nullopt}},
        {"i386", "awk", {"mawk", 1, std::nullopt}},
        {"amd64", "java-sdk (>= 11)", {"openjdk-17-jdk", 1, std::nullopt}},
        {"amd64", "java-sdk (>= 21)", {"java-sdk", 0, ">= 21"}},
        {"amd64", "java-runtime (>= 1)", {"java-runtime", 0, ">= 1"}},
        {"amd64", "java-runtime (<< 99)", {"java-runtime", 0, "<< 99"}},
        {"amd64", "java-runtime", {"openjdk-17-jdk", 1, std::nullopt}},
        {"amd64", "libc6 (>= 2.34)", {"libc6", 1, std::nullopt}},
        {"i386", "libc6 (>= 2.34)", {"libc6", 2, std::nullopt}},
        {"amd64", "libc6 (>> 2.36-9)", {"libc6:amd64", 0, ">> 2.36-9"}},
        {"amd64", "libc6:i386", {"libc6", 2, std::nullopt}},
        {"i386", "libc6:native", {"libc6", 1, std::nullopt}},
        {"amd64", "python3:any", {"python3", 1, std::nullopt}},
        {"i386", "python3", {"python3:i386", 0, std::nullopt}},
        {"amd64", "make:any", {"make:any", 0, std::nullopt}},
        {"amd64", "libfoo1", {"libfoo1:amd64", 0, std::nullopt}},
        {"i386", "libfoo1 (= 1.0-1)", {"libfoo1", 1, "1.0-1"}},
        {"amd64", "data-all", {"data-all", 1, std::nullopt}},
        {"i386", "data-all", {"data-all:i386", 0, std::nullopt}},
        {"amd64", "half", {"half", 1, std::nullopt}},
        {"amd64", "gone", {"gone", 0, std::nullopt}},
        {"amd64", "libc6 (= 0:2.36-9)", {"libc6", 1, "2.36-9"}},
        {"amd64", "libc6 (>= 2.36~rc1)", {"libc6", 1, std::nullopt}},
        {"amd64", "libc6 (<< 2.36-10)", {"libc6", 1, std::nullopt}},
        {"amd64", "libc6 (<= 2.36-8)", {"libc6:amd64", 0, "<= 2.36-8"}},
    };
    std::string status = base;
    for (size_t i = 0; i < std::size(kCases); ++i)
        status += stanza("case" + std::to_string(i), kCases[i].arch, "1",
                         std::string("Depends: ") + kCases[i].depends + "\n");
    use_status(status);
    Array pkgs(instdb_get_sys_pkgs(nullptr));
    ASSERT_NE(pkgs, nullptr);
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(std::string(kCases[i].arch) + " depends on " + kCases[i].depends);
        const instdb_component *c = package(pkgs, "case" + std::to_string(i));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(take_identities(instdb_get_required_references(c)), std::vector<Ident>{kCases[i].expected});
        const Ident &e = kCases[i].expected;
        EXPECT_EQ(data_value(c, "instdb.broken"),
                  e.instance > 0
                      ? std::nullopt
                      : std::optional<std::string>("required=" + e.id + "/0" + (e.version ? "/" + *e.version : "")));
    }
    EXPECT_EQ(package(pkgs, "gone"), nullptr);
    EXPECT_EQ(data_value(package(pkgs, "half"), "instdb.broken"), "state=unpacked");
    EXPECT_EQ(data_value(package(pkgs, "mawk"), "dpkg.multi-arch"), "foreign");
    EXPECT_EQ(data_value(package(pkgs, "make"), "dpkg.multi-arch"), std::nullopt);
}

// Every state whose files are on the disk is listed with its state word;
// only a package fully installed is not broken.
TEST_F(SystemPackages, EveryStateWithFilesOnTheDiskIsListed) {
    const struct {
        const char *status;
        bool listed;
    } kCases[] = {
        {"install ok installed", true},        {"deinstall ok installed", true},
        {"hold ok installed", true},           {"install ok half-configured", true},
        {"install ok triggers-awaited", true}, {"install ok triggers-pending", true},
        {"install ok unpacked", true},         {"install reinstreq half-installed", true},
        {"install ok config-files", false},    {"deinstall ok config-files", false},
        {"purge ok not-installed", false},     {"install ok", false},
    };
    std::string status;
    for (size_t i = 0; i < std::size(kCases); ++i)
        status += "Package: p" + std::to_string(i) + "\nStatus: " + kCases[i].status + "\nVersion: 1\n\n";
    use_status(status);
    Array pkgs(instdb_get_sys_pkgs(nullptr));
    ASSERT_NE(pkgs, nullptr);
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].status);
        const instdb_component *c = package(pkgs, "p" + std::to_string(i));
        ASSERT_EQ(c != nullptr, kCases[i].listed);
        if (!c) continue;
        std::string state = kCases[i].status;
        state = state.substr(state.rfind(' ') + 1);
        EXPECT_EQ(data_value(c, "dpkg.status"), state);
        EXPECT_EQ(data_value(c, "instdb.broken"),
                  state == "installed" ? std::nullopt : std::optional<std::string>("state=" + state));
    }
}

// The native architecture is instance 1, whatever the file's order; the
// others follow by name. The dpkg database's own `arch` file says which
// is native.
TEST_F(SystemPackages, InstancesPutTheNativeArchitectureFirst) {
    const std::string status = stanza("libc6", "i386", "2.36-9", "Multi-Arch: same\n") +
                               stanza("libc6", "s390x", "2.36-9", "Multi-Arch: same\n") +
                               stanza("libc6", "amd64", "2.36-9", "Multi-Arch: same\n") +
                               stanza("libc6", "armhf", "2.36-9", "Multi-Arch: same\n") +
                               stanza("tool", "i386", "1", "Depends: libc6\n");
    const struct {
        const char *arch_file; // null: none, the architecture the library is built for
        std::vector<const char *> order;
        int tool_uses;
    } kCases[] = {
        {nullptr, {"amd64", "armhf", "i386", "s390x"}, 3},
        {"amd64\ni386\n", {"amd64", "armhf", "i386", "s390x"}, 3},
        {"i386\namd64\narmhf\n", {"i386", "amd64", "armhf", "s390x"}, 1},
    };
#if !defined(__x86_64__) || defined(__ILP32__)
    GTEST_SKIP() << "without an arch file the table assumes dpkg's amd64";
#endif
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.arch_file ? k.arch_file : "no arch file");
        unlink((dir_ / "arch").c_str());
        if (k.arch_file) write_file(dir_ / "arch", k.arch_file);
        use_status(status);
        Array pkgs(instdb_get_sys_pkgs(nullptr));
        ASSERT_NE(pkgs, nullptr);
        std::vector<std::string> order;
        for (int i = 1; i <= 4; ++i)
            order.push_back(data_value(package(pkgs, "libc6", i), "dpkg.architecture").value());
        EXPECT_EQ(order, std::vector<std::string>(k.order.begin(), k.order.end()));
        EXPECT_EQ(take_identities(instdb_get_required_references(package(pkgs, "tool"))),
                  (std::vector<Ident>{{"libc6", k.tool_uses, std::nullopt}}));
    }
}

// Names alike in their first bytes (which the sort compares first) are
// names of their own, each with its instances.
TEST_F(SystemPackages, NamesAlikeInTheirFirstBytesAreEachTheirOwn) {
    write_file(dir_ / "arch", "amd64\ni386\n");
    use_status(stanza("libreoffice-l10n-de", "amd64", "1", "Multi-Arch: same\n") +
               stanza("libreoffice-l10n-de", "i386", "1", "Multi-Arch: same\n") +
               stanza("libreoffice-l10n-fr", "amd64", "2", "Multi-Arch: same\n") +
               stanza("tool", "amd64", "1", "Depends: libreoffice-l10n-fr, libreoffice-l10n-de\n"));
    Array pkgs(instdb_get_sys_pkgs(nullptr));
    EXPECT_EQ(take_identities(instdb_get_required_references(package(pkgs, "tool"))),
              (std::vector<Ident>{{"libreoffice-l10n-fr", 1, std::nullopt}, {"libreoffice-l10n-de", 1, std::nullopt}}));
    std::vector<std::pair<std::string, int>> listed;
    for (auto **p = pkgs.get(); *p; ++p) listed.emplace_back(instdb_get_id(*p), instdb_get_instance(*p));
    EXPECT_EQ(listed,
              (std::vector<std::pair<std::string, int>>{
                  {"libreoffice-l10n-de", 1}, {"libreoffice-l10n-de", 2}, {"libreoffice-l10n-fr", 1}, {"tool", 1}}));
}

// Versions as dpkg writes them (no 0: epoch); the source package and its
// version, the package's own when the field leaves them out.
TEST_F(SystemPackages, VersionsAndSourcePackagesAsDpkgShowsThem) {
    const struct {
        const char *version, *source;
        const char *shown, *source_name, *source_version;
    } kCases[] = {
        {"0:2009.10.04-2+b1", nullptr, "2009.10.04-2+b1", "p0", "2009.10.04-2+b1"},
        {"1:2.0-1", "openssl", "1:2.0-1", "openssl", "1:2.0-1"},
        {"3.0.11-1~deb12u2", "openssl (3.0.11-1~deb12u1)", "3.0.11-1~deb12u2", "openssl", "3.0.11-1~deb12u1"},
        {"2.2.40-1.1", "gnupg2 (0:2.2.40-1)", "2.2.40-1.1", "gnupg2", "2.2.40-1"},
        {"00:1.0", "src (2:1.0)", "1.0", "src", "2:1.0"},
        {"10:1.0", nullptr, "10:1.0", "p5", "10:1.0"},
    };
    std::string status;
    for (size_t i = 0; i < std::size(kCases); ++i)
        status += "Package: p" + std::to_string(i) + "\nStatus: install ok installed\nVersion: " + kCases[i].version +
                  "\n" + (kCases[i].source ? std::string("Source: ") + kCases[i].source + "\n" : "") + "\n";
    use_status(status);
    Array pkgs(instdb_get_sys_pkgs(nullptr));
    ASSERT_NE(pkgs, nullptr);
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].version);
        const instdb_component *c = package(pkgs, "p" + std::to_string(i));
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(instdb_get_version(c), kCases[i].shown);
        EXPECT_EQ(data_value(c, "dpkg.source"), kCases[i].source_name);
        EXPECT_EQ(data_value(c, "dpkg.source-version"), kCases[i].source_version);
    }
}

// A NUL byte would cut a value short: its stanza is refused, the rest read.
// A file with CR LF line ends is one dpkg cannot read: no list, and why.
TEST_F(SystemPackages, ANulStanzaIsSkippedAndACrLfFileRefused) {
    use_status("Package: before\nStatus: install ok installed\n\nPackage: nul\nStatus: install ok installed\n" +
               std::string("Description: nul\0evil\n", 22) + "\nPackage: after\nStatus: install ok installed\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(take_identities(instdb_get_sys_pkgs(nullptr)),
              (std::vector<Ident>{{"after", 1, std::nullopt}, {"before", 1, std::nullopt}}));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("instdb: " + (dir_ / "status") + ": the stanza from line 4 holds a NUL byte and is skipped"),
              std::string::npos)
        << err;

    use_status("Package: a\r\nStatus: install ok installed\r\n\r\nPackage: b\r\nStatus: install ok installed\r\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(instdb_get_sys_pkgs(nullptr), nullptr);
    EXPECT_EQ(str(instdb_last_error()), "cannot read the package list " + (dir_ / "status") +
                                            ": line 1 ends in CR LF; dpkg reads no status file with such line ends");
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("instdb: cannot read the package list " + (dir_ / "status") +
                       ": line 1 ends in CR LF; dpkg reads no status file with such line ends"),
              std::string::npos)
        << err;
}

// A list of many megabytes is read in pieces, on several threads where
// there are cores: it reads as one file would. Dependencies and providers
// reach across pieces, architectures first met late keep their names,
// and what the file says of a line counts the lines of every piece
// before it.
TEST_F(SystemPackages, AListOfManyMegabytesReadsAsOneFile) {
    constexpr int kNames = 24000, kHalf = kNames / 2;
    write_file(dir_ / "arch", "amd64\ni386\n");
    auto name = [](int i) {
        char n[16];
        std::snprintf(n, sizeof n, "p%05d", i);
        return std::string(n);
    };
    const std::string text(200, 't');
    // Far away, in the second half: there for both architectures.
    auto far = [](int i) { return kHalf + (i * 7919 + 13) % kHalf; };
    // The first half only for i386 (the provider of "virt", for every
    // architecture, first), the second for amd64 and i386; each package
    // needs the next name, one far away (behind an alternative no one
    // installs) and "virt".
    auto stanza = [&](int i, const char *arch) {
        std::string s = "Package: " + name(i) + "\nStatus: install ok installed\nArchitecture: " + arch +
                        "\nVersion: 1." + std::to_string(i) + "\n";
        s += i == 0 ? "Multi-Arch: foreign\nProvides: virt\n" : "Multi-Arch: same\n";
        s += "Depends: " + name((i + 1) % kNames) + ", nowhere | " + name(far(i)) + ", virt\n";
        return s + "Description: package " + name(i) + "\n " + text + "\n\n";
    };
    std::string file;
    size_t nul_line = 0;
    for (int i = 0; i < kNames; ++i)
        for (const char *arch : {"amd64", "i386"}) {
            if (i < kHalf && arch[0] == 'a') continue;
            if (i == kNames - 100 && arch[0] == 'i') {
                nul_line = static_cast<size_t>(std::count(file.begin(), file.end(), '\n')) + 1;
                static const char kNul[] = "Package: nul\nStatus: install ok installed\nDescription: a\0b\n\n";
                file.append(kNul, sizeof kNul - 1);
            }
            file += stanza(i, arch);
        }
    ASSERT_GT(file.size(), size_t{8} << 20);
    use_status(file);
    testing::internal::CaptureStderr();
    Array pkgs(instdb_get_sys_pkgs(nullptr));
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(pkgs, nullptr);
    EXPECT_NE(err.find("instdb: " + (dir_ / "status") + ": the stanza from line " + std::to_string(nul_line) +
                       " holds a NUL byte and is skipped"),
              std::string::npos)
        << err;
    ASSERT_EQ(count(pkgs.get()), size_t{kNames + kHalf});
    // The instance of i's package that a package of arch depends on.
    auto instance_for = [&](int i, const std::string &arch) { return i < kHalf || arch == "amd64" ? 1 : 2; };
    size_t at = 0;
    for (int i = 0; i < kNames; ++i)
        for (const std::string arch : {"amd64", "i386"}) {
            if (i < kHalf && arch == "amd64") continue;
            SCOPED_TRACE(name(i) + ":" + arch);
            const instdb_component *c = pkgs.get()[at++];
            ASSERT_EQ(instdb_get_id(c), name(i));
            ASSERT_EQ(instdb_get_instance(c), instance_for(i, arch));
            ASSERT_EQ(data_value(c, "dpkg.architecture"), arch);
            ASSERT_EQ(str(instdb_get_version(c)), "1." + std::to_string(i));
            const int next = (i + 1) % kNames;
            // A package needed twice is one reference.
            std::vector<Ident> needs{{name(next), instance_for(next, arch), std::nullopt}};
            if (far(i) != next) needs.push_back({name(far(i)), instance_for(far(i), arch), std::nullopt});
            if (next != 0) needs.push_back({name(0), 1, std::nullopt});
            ASSERT_EQ(take_identities(instdb_get_required_references(c)), needs);
            ASSERT_EQ(data_value(c, "instdb.broken"), std::nullopt);
        }

    // A CR LF line in a late piece: no list, and the line it is on.
    const size_t crlf_at = file.rfind("Package: " + name(kNames - 10));
    const size_t crlf_line = static_cast<size_t>(std::count(file.begin(), file.begin() + crlf_at, '\n')) + 1;
    file.insert(file.find('\n', crlf_at), "\r");
    use_status(file);
    testing::internal::CaptureStderr();
    EXPECT_EQ(instdb_get_sys_pkgs(nullptr), nullptr);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(str(instdb_last_error()), "cannot read the package list " + (dir_ / "status") + ": line " +
                                            std::to_string(crlf_line) +
                                            " ends in CR LF; dpkg reads no status file with such line ends");
}

// The packages of a listing are made a few hundred to an allocation, the
// entries of their lists with them. Each record is still one of its own:
// changed by the setters (its lists growing, shrinking, replacing
// entries), freed alone (in any order, on any thread) while the others
// stay whole, and the last one freed takes the allocation with it (the
// sanitized run finds a leak or a record used after its allocation went).
TEST_F(SystemPackages, RecordsOfAListingChangeAndGoEachAlone) {
    constexpr int kPackages = 1000;
    auto name = [](int i) { return "q" + std::to_string(10000 + i); };
    std::string file;
    for (int i = 0; i < kPackages; ++i)
        file += "Package: " + name(i) +
                "\nStatus: install ok installed\nArchitecture: amd64\nVersion: " + std::to_string(i) +
                "\nDepends: " + name((i + 1) % kPackages) + ", absent-" + std::to_string(i) +
                "\nDescription: package " + std::to_string(i) + " of a long listing\n\n";
    use_status(file);
    instdb_component **pkgs = instdb_get_sys_pkgs(nullptr);
    ASSERT_EQ(count(pkgs), size_t{kPackages});
    std::vector<instdb_component *> kept(pkgs, pkgs + kPackages);
    std::free(pkgs); // the array alone: the records are freed one by one below
    // Every third record changed; then a shuffled half freed alone.
    Component base(instdb_create_component("base"));
    Component next(instdb_create_component("q-next"));
    for (int i = 0; i < kPackages; i += 3) {
        ASSERT_EQ(instdb_set_version(kept[i], ("changed " + std::to_string(i)).c_str()), 1);
        ASSERT_EQ(instdb_set_data(kept[i], "note", std::string(40, 'n').c_str()), 1);
        ASSERT_EQ(instdb_set_data(kept[i], "dpkg.source", nullptr), 1);
        ASSERT_EQ(instdb_set_data(kept[i], "dpkg.architecture", "all"), 1);
        ASSERT_EQ(instdb_add_required_component(kept[i], base.get()), 1);
        ASSERT_EQ(instdb_add_display_name(kept[i], "en", "replaced"), 1);
        ASSERT_EQ(instdb_add_display_name(kept[i], "de", "Paket"), 1);
    }
    std::vector<int> order(kPackages);
    for (int i = 0; i < kPackages; ++i) order[i] = i;
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    for (int k = 0; k < kPackages / 2; ++k) {
        instdb_free_component(kept[order[k]]);
        kept[order[k]] = nullptr;
    }
    for (int i = 0; i < kPackages; ++i) {
        if (!kept[i]) continue;
        SCOPED_TRACE(i);
        const bool changed = i % 3 == 0;
        ASSERT_EQ(instdb_get_id(kept[i]), name(i));
        ASSERT_EQ(str(instdb_get_version(kept[i])), changed ? "changed " + std::to_string(i) : std::to_string(i));
        ASSERT_EQ(data_value(kept[i], "note"),
                  changed ? std::optional<std::string>(std::string(40, 'n')) : std::nullopt);
        ASSERT_EQ(data_value(kept[i], "dpkg.source"), changed ? std::nullopt : std::optional<std::string>(name(i)));
        ASSERT_EQ(data_value(kept[i], "dpkg.architecture"), changed ? "all" : "amd64");
        ASSERT_EQ(data_value(kept[i], "dpkg.source-version"), std::to_string(i));
        ASSERT_EQ(data_value(kept[i], "package-manager"), "dpkg");
        std::vector<Ident> required{{name((i + 1) % kPackages), 1, std::nullopt},
                                    {"absent-" + std::to_string(i), 0, std::nullopt}};
        if (changed) required.push_back({"base", 0, std::nullopt});
        ASSERT_EQ(take_identities(instdb_get_required_references(kept[i])), required);
        ASSERT_EQ(str(instdb_get_display_name(kept[i], "en")),
                  changed ? "replaced" : "package " + std::to_string(i) + " of a long listing");
        ASSERT_EQ(str(instdb_get_display_name(kept[i], "de")),
                  changed ? std::optional<std::string>("Paket") : std::nullopt);
        const std::vector<std::string> languages =
            changed ? std::vector<std::string>{"en", "de"} : std::vector<std::string>{"en"};
        ASSERT_EQ(take_strings(instdb_get_display_languages(kept[i])), languages);
    }
    // The rest on another thread.
    std::thread([&] {
        for (auto *c : kept) instdb_free_component(c);
    }).join();
}

// The limit is on the stanza's bytes, newlines included: 16 MiB is a
// package, one byte more is skipped.
TEST_F(SystemPackages, AStanzaOfExactly16MiBIsKept) {
    const std::string head = "Package: big\nStatus: install ok installed\nDescription: ";
    for (size_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        std::string big = head + std::string((16u << 20) - head.size() - 1 + extra, 'x') + "\n";
        ASSERT_EQ(big.size(), (16u << 20) + extra);
        use_status("Package: before\nStatus: install ok installed\n\n" + big +
                   "\nPackage: after\nStatus: install ok installed\n");
        testing::internal::CaptureStderr();
        auto ids = take_identities(instdb_get_sys_pkgs(nullptr));
        std::string err = testing::internal::GetCapturedStderr();
        if (extra == 0)
            EXPECT_EQ(ids, (std::vector<Ident>{
                               {"after", 1, std::nullopt}, {"before", 1, std::nullopt}, {"big", 1, std::nullopt}}));
        else
            EXPECT_EQ(ids, (std::vector<Ident>{{"after", 1, std::nullopt}, {"before", 1, std::nullopt}}));
        EXPECT_EQ(err.find("is over 16 MiB") != std::string::npos, extra == 1) << err;
    }
}

} // namespace
} // namespace instdb_test
