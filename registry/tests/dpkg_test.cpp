// SPDX-License-Identifier: Apache-2.0
// The machine's packages, from a fixture dpkg status file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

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
    // Removed, half-installed, purged, malformed and nameless stanzas are left out; the
    // second architecture of a name is a second instance.
    EXPECT_EQ(ids, (std::vector<Ident>{{"libc6", 1, "2.36-9"}, {"curl", 1, "7.88.1-10"}, {"libc6", 2, "2.36-9"}}));

    const instdb_component *libc = pkgs.get()[0];
    EXPECT_STREQ(instdb_get_unique_name(libc), "libc6");
    EXPECT_STREQ(instdb_get_vendor(libc), "GNU Libc Maintainers <debian-glibc@lists.debian.org>");
    EXPECT_STREQ(instdb_get_display_name(libc, "en"), "GNU C Library: Shared libraries");
    EXPECT_EQ(instdb_get_type(libc), INSTDB_TYPE_PRODUCT);
    EXPECT_EQ(data_value(libc, "dpkg.architecture"), "amd64");
    EXPECT_EQ(data_value(pkgs.get()[2], "dpkg.architecture"), "i386");

    const instdb_component *curl = pkgs.get()[1];
    EXPECT_EQ(instdb_get_vendor(curl), nullptr);
    EXPECT_EQ(take_identities(instdb_get_required_references(curl)),
              (std::vector<Ident>{{"dpkg", 0, std::nullopt},
                                  {"libc6", 0, std::nullopt},
                                  {"libcurl4", 0, "7.88.1-10"},
                                  {"zlib1g", 0, std::nullopt},
                                  {"python3", 0, std::nullopt},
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
        EXPECT_EQ(ids, (std::vector<Ident>{{"before", 1, std::nullopt}, {"after", 1, std::nullopt}}));
        EXPECT_NE(err.find("instdb: " + (dir_ / "status") + ": a stanza from line 4 is over 16 MiB and is skipped"),
                  std::string::npos)
            << err;
    }
    // Just under the limit is a package like any other.
    use_status("Package: big\nStatus: install ok installed\nDescription: " + std::string((16u << 20) - 100, 'x') +
               "\n");
    EXPECT_EQ(take_identities(instdb_get_sys_pkgs(nullptr)), (std::vector<Ident>{{"big", 1, std::nullopt}}));
}

} // namespace
} // namespace instdb_test
