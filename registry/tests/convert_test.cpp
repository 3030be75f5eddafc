// SPDX-License-Identifier: Apache-2.0
// Converting old registry archives: what is read, and which status each
// kind of bad file gives, with nothing converted from a bad file.
#include <sys/stat.h>
#include <unistd.h>

#include "archive.hpp"
#include "support.hpp"

namespace instdb_test {
namespace {

const char kGoodText[] = "# written by an older installer\n"
                         "swinv-old-registry\t1\n"
                         "\n"
                         "component\teditor\t2\n"
                         "version\t3.1\n"
                         "unique_name\tcom.example.editor\n"
                         "location\t/opt/my editor\n"
                         "uninstaller\t/opt/my editor/uninstall\\t--all\n"
                         "vendor\tExample \\\\ Co\n"
                         "type\tfeature\n"
                         "display_name\ten\tEditor\n"
                         "display_name\tde\tBearbeiter\\nzweite Zeile\n"
                         "compatible_version\t3.0\n"
                         "data\tlicense\tMIT\n"
                         // A carriage return, then an escaped backslash before "r", and one at the end.
                         "data\tnote\ta\\rb \\\\r c\\\\\n"
                         "parent\tsuite\t1\t10\n"
                         "child\tspell\t1\n"
                         "required\truntime\t0\t8\n"
                         "dependent\tmacros\t1\t0.1\n"
                         "end\n"
                         "component\tsuite\t1\r\n"
                         "version\t10\r\n"
                         "type\tproduct\r\n"
                         "end\r\n";

class Convert : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        reports.clear();
        // Something registered before: a bad file must leave it alone.
        Component kept = make("kept", 1, "1");
        ASSERT_EQ(instdb_register(kept.get()), 1);
        Component replaced = make("suite", 1, "9");
        instdb_set_vendor(replaced.get(), "old vendor");
        ASSERT_EQ(instdb_register(replaced.get()), 1);
    }
    std::string archive(const std::string &name, const std::vector<Entry> &entries, bool stored = false) {
        std::string path = dir_ / name;
        write_zip(path, entries, stored);
        return path;
    }
    static std::vector<int> reports;
    static void record(int percent) { reports.push_back(percent); }
    const std::vector<Ident> before_{{"kept", 1, "1"}, {"suite", 1, "9"}};
};
std::vector<int> Convert::reports;

TEST_F(Convert, AGoodArchiveIsMergedIntoTheRegistry) {
    std::string path = archive("good.zip", {{"README", "ignored"}, {"registry.txt", kGoodText}});
    ASSERT_EQ(instdb_convert_registry(path.c_str(), nullptr, record), INSTDB_CONVERT_SUCCESS);
    EXPECT_EQ(take_identities(instdb_get_xall()),
              (std::vector<Ident>{{"editor", 2, "3.1"}, {"kept", 1, "1"}, {"suite", 1, "10"}}));

    const instdb_component *e = lookup("editor", 2);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(instdb_get_unique_name(e), "com.example.editor");
    EXPECT_STREQ(instdb_get_location(e), "/opt/my editor");
    EXPECT_STREQ(instdb_get_uninstaller(e), "/opt/my editor/uninstall\t--all");
    EXPECT_STREQ(instdb_get_vendor(e), "Example \\ Co");
    EXPECT_EQ(instdb_get_type(e), INSTDB_TYPE_FEATURE);
    EXPECT_STREQ(instdb_get_display_name(e, "de"), "Bearbeiter\nzweite Zeile");
    EXPECT_EQ(take_strings(instdb_get_compatible_versions(e)), std::vector<std::string>{"3.0"});
    EXPECT_EQ(data_value(e, "license"), "MIT");
    EXPECT_EQ(data_value(e, "note"), "a\rb \\r c\\");
    Component parent(instdb_get_parent_reference(e));
    ASSERT_NE(parent, nullptr);
    EXPECT_STREQ(instdb_get_id(parent.get()), "suite");
    EXPECT_STREQ(instdb_get_version(parent.get()), "10");
    EXPECT_EQ(take_identities(instdb_get_child_references(e)), (std::vector<Ident>{{"spell", 1, std::nullopt}}));
    EXPECT_EQ(take_identities(instdb_get_required_references(e)), (std::vector<Ident>{{"runtime", 0, "8"}}));
    EXPECT_EQ(take_identities(instdb_get_dependent_references(e)), (std::vector<Ident>{{"macros", 1, "0.1"}}));

    // The converted suite replaced the registered one entirely.
    const instdb_component *suite = lookup("suite", 1);
    ASSERT_NE(suite, nullptr);
    EXPECT_EQ(instdb_get_vendor(suite), nullptr);
    EXPECT_EQ(instdb_get_type(suite), INSTDB_TYPE_PRODUCT);

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), 0);
    EXPECT_EQ(reports.back(), 100);
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_LT(reports[i - 1], reports[i]);
}

TEST_F(Convert, WithoutAPathTheDefaultOldRegistryIsRead) {
    EXPECT_EQ(instdb_convert_registry(nullptr, nullptr, nullptr), INSTDB_CONVERT_FILE_NOT_FOUND);
    write_zip(root() + "/old-registry.zip", {{"registry.txt", numbered_registry("old-", 3)}});
    EXPECT_EQ(instdb_convert_registry(nullptr, nullptr, nullptr), INSTDB_CONVERT_SUCCESS);
    EXPECT_NE(lookup("old-2", 1), nullptr);
}

TEST_F(Convert, BadFilesGiveTheirStatusAndConvertNothing) {
    write_file(dir_ / "plain.txt", "swinv-old-registry\t1\n");
    write_file(dir_ / "empty.zip", "");
    std::string good = archive("whole.zip", {{"registry.txt", numbered_registry("x", 50)}});
    std::string bytes = read_file(good);
    write_file(dir_ / "truncated.zip", bytes.substr(0, bytes.size() / 2));
    // A stored entry whose bytes no longer match their checksum.
    std::string stored = archive("stored.zip", {{"registry.txt", numbered_registry("crc-", 5)}}, true);
    std::string damaged = read_file(stored);
    damaged[damaged.find("crc-3")] = 'X';
    write_file(dir_ / "damaged.zip", damaged);
    ASSERT_EQ(mkdir((dir_ / "a-directory.zip").c_str(), 0755), 0);
    // No writer will ever come: opening it to read must not wait for one.
    ASSERT_EQ(mkfifo((dir_ / "fifo.zip").c_str(), 0644), 0);
    alarm(20);

    const struct {
        const char *label;
        std::string path;
        int status;
    } kCases[] = {
        {"no such file", dir_ / "missing.zip", INSTDB_CONVERT_FILE_NOT_FOUND},
        {"below a plain file", dir_ / "plain.txt/x.zip", INSTDB_CONVERT_FILE_NOT_FOUND},
        {"a directory", dir_ / "a-directory.zip", INSTDB_CONVERT_NO_FILE_ACCESS},
        {"a FIFO", dir_ / "fifo.zip", INSTDB_CONVERT_NO_FILE_ACCESS},
        {"not an archive", dir_ / "plain.txt", INSTDB_CONVERT_UNZIP_ERROR},
        {"empty file", dir_ / "empty.zip", INSTDB_CONVERT_UNZIP_ERROR},
        {"truncated archive", dir_ / "truncated.zip", INSTDB_CONVERT_UNZIP_ERROR},
        {"checksum mismatch", dir_ / "damaged.zip", INSTDB_CONVERT_UNZIP_ERROR},
        {"no registry entry", archive("other.zip", {{"notes.txt", "x"}}), INSTDB_CONVERT_BAD_REGISTRY_FILE},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.label);
        EXPECT_EQ(instdb_convert_registry(k.path.c_str(), nullptr, nullptr), k.status);
        EXPECT_EQ(take_identities(instdb_get_xall()), before_);
    }
    alarm(0);
}

TEST_F(Convert, MalformedContentGives2304ConvertsNothingAndSaysWhereAndWhy) {
    const std::string header = "swinv-old-registry\t1\n";
    const std::string good = "component\tfine\t1\nend\n";
    // Line numbers count the header and the good component put ahead of
    // each fault (lines 2 and 3) where there is a header.
    const struct {
        const char *label;
        std::string text;
        const char *reason;
    } kCases[] = {
        {"empty text", "", "registry.txt: no header line"},
        {"no header", good, "registry.txt line 1: the first line is not \"swinv-old-registry\t1\""},
        {"unknown format version", "swinv-old-registry\t2\n" + good, "registry.txt line 1: the first line is not"},
        {"unknown keyword", header + "component\ta\t1\ncolour\tred\nend\n", "line 5: unknown field \"colour\""},
        {"attribute outside a component", header + "version\t1\n", "line 4: \"version\" outside a component"},
        {"missing end", header + good + "component\ta\t1\n", "registry.txt: component \"a\" has no \"end\" line"},
        {"nested component", header + "component\ta\t1\ncomponent\tb\t1\nend\nend\n",
         "line 5: \"component\" before the \"end\" of the one before"},
        {"instance not a number", header + "component\ta\tone\nend\n", "line 4: the instance \"one\" is not a number"},
        {"instance out of range", header + "component\ta\t99999999999\nend\n", "line 4: the instance \"99999999999\""},
        {"empty id", header + "component\t\t1\nend\n", "line 4: \"component\" takes an ID and an instance"},
        {"identity twice", header + good + good, "line 6: component \"fine\" 1 comes twice"},
        {"unknown escape", header + "component\ta\t1\nvendor\tA\\qB\nend\n",
         "line 5: a field holds a control character or an unknown escape"},
        {"unknown type", header + "component\ta\t1\ntype\tlibrary\nend\n", "line 5: unknown type \"library\""},
        {"field given twice", header + "component\ta\t1\nversion\t1\nversion\t2\nend\n",
         "line 6: \"version\" must come once"},
        {"relation without instance", header + "component\ta\t1\nrequired\tb\nend\n",
         "line 5: \"required\" takes an ID, an instance and a version"},
        {"too many fields", header + "component\ta\t1\tx\nend\n", "line 4: \"component\" takes an ID and an instance"},
        {"end with fields", header + "component\ta\t1\nend\tnow\nend\n", "line 5: \"end\" takes no fields"},
        {"stray NUL", header + std::string("component\ta\0\t1\nend\n", 19),
         "line 4: a field holds a control character"},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.label);
        // A good component ahead of the fault must not be converted either.
        std::string text = k.text;
        if (text.rfind(header, 0) == 0) text.insert(header.size(), "component\tearly\t1\nend\n");
        std::string path = archive("bad.zip", {{"registry.txt", text}});
        testing::internal::CaptureStderr();
        EXPECT_EQ(instdb_convert_registry(path.c_str(), nullptr, nullptr), INSTDB_CONVERT_BAD_REGISTRY_FILE);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("instdb: " + path + ": ", 0), 0u) << said;
        EXPECT_NE(said.find(k.reason), std::string::npos) << said;
        EXPECT_EQ(take_identities(instdb_get_xall()), before_);
    }
}

// libzip is loaded only for a conversion; without it the conversion says
// so (26) and the registry is untouched. One process per test: the library
// tries to load libzip once.
TEST_F(Convert, WithoutLibzipAConversionGives26AndSaysWhy) {
#ifndef INSTDB_TESTING
    GTEST_SKIP() << "only the test build can be pointed at a libzip that is not there";
#else
    std::string path = archive("good.zip", {{"registry.txt", kGoodText}});
    ScopedEnv missing("INSTDB_TEST_LIBZIP", "libzip-not-installed.so.4");
    std::string out = helper_output({"convert", root(), path});
    EXPECT_NE(out.find("status=26\n"), std::string::npos) << out;
    EXPECT_NE(out.find("instdb: " + path + ": cannot load libzip-not-installed.so.4"), std::string::npos) << out;
    EXPECT_EQ(take_identities(instdb_get_xall()), before_);
#endif
}

TEST_F(Convert, AnUnwritableRegistryGives20) {
    std::string path = archive("good.zip", {{"registry.txt", kGoodText}});
    write_file(dir_ / "file", "x");
    ASSERT_EQ(instdb_set_alternate_root((dir_ / "file/root").c_str()), 1);
    EXPECT_EQ(instdb_convert_registry(path.c_str(), nullptr, nullptr), INSTDB_CONVERT_NO_REG_ACCESS);

    TempDir corrupt;
    write_file(corrupt / "registry.db", std::string(4096, 'z'));
    ASSERT_EQ(instdb_set_alternate_root(corrupt.path().c_str()), 1);
    EXPECT_EQ(instdb_convert_registry(path.c_str(), nullptr, nullptr), INSTDB_CONVERT_NO_REG_ACCESS);
    EXPECT_EQ(read_file(corrupt / "registry.db"), std::string(4096, 'z'));
}

// Root reads every file, so as root the conversion runs as another user,
// in a process of its own.
TEST_F(Convert, AnUnreadableFileGives23) {
    std::string path = archive("locked.zip", {{"registry.txt", kGoodText}});
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
        EXPECT_EQ(helper_output({"--as-uid", "65534", "convert", root(), path}), "status=23\n");
    } else {
        EXPECT_EQ(instdb_convert_registry(path.c_str(), nullptr, nullptr), INSTDB_CONVERT_NO_FILE_ACCESS);
    }
    EXPECT_EQ(take_identities(instdb_get_xall()), before_);
}

} // namespace
} // namespace instdb_test
