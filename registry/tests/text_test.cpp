// SPDX-License-Identifier: Apache-2.0
// The registry's text is standard UTF-8: surrogate pairs that arrive as
// two three-byte sequences (Java's modified UTF-8) are joined at every way
// in, everything else is kept byte for byte, and an older database is
// rewritten once.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <sqlite3.h>

#include "archive.hpp"
#include "older.hpp"
#include "support.hpp"

namespace instdb_test {
namespace {

// U+1F600 as Java hands it over (CESU) and in standard UTF-8.
const std::string kEmojiSix = "\xED\xA0\xBD\xED\xB8\x80";
// The halves of the pair combine as 0x10000 + (0xD83D - 0xD800) * 0x400 + (0xDE00 - 0xDC00) =
// 0x1F600.
const std::string kEmoji = "\xF0\x9F\x98\x80";
const std::string kHigh = "\xED\xA0\xBD"; // a lone U+D83D
const std::string kLow = "\xED\xB8\x80";  // a lone U+DE00
// Modified UTF-8 writes NUL this way so that no zero byte ends a C string early. Joining pairs
// must leave it alone.
const std::string kNul = "\xC0\x80";      // NUL in modified UTF-8

// given is the text handed to the library and stored is what must come back; the two are equal
// where there is nothing to join.
struct TextCase {
    const char *label;
    std::string given, stored;
};

// The BMP row ends in U+D7FF, which also starts with ED but lies just below the surrogates. In
// "high, then a pair" the first half must be kept and the search must resume at the second. The
// largest code point is the pair U+DBFF, U+DFFF. The two emoji rows share one stored form, and a
// test below counts on that being the only repeat.
const TextCase kTexts[] = {
    {"ASCII", "plain-id", "plain-id"},
    {"NUL stays C0 80", "a" + kNul + "b", "a" + kNul + "b"},
    {"BMP", "\xC3\xA9\xE4\xB8\xAD\xED\x9F\xBF", "\xC3\xA9\xE4\xB8\xAD\xED\x9F\xBF"},
    {"emoji as six bytes", "x" + kEmojiSix + "y", "x" + kEmoji + "y"},
    {"emoji as four bytes", "x" + kEmoji + "y", "x" + kEmoji + "y"},
    {"lone high surrogate", "h" + kHigh, "h" + kHigh},
    {"lone low surrogate", kLow + "l", kLow + "l"},
    {"low before high is no pair", kLow + kHigh, kLow + kHigh},
    {"high, then a pair", kHigh + kEmojiSix, kHigh + kEmoji},
    {"pair cut short", kHigh + "\xED\xB8", kHigh + "\xED\xB8"},
    {"largest code point", "\xED\xAF\xBF\xED\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"mix", kNul + kEmojiSix + kLow + "\xC3\xA9" + kEmoji + kHigh, kNul + kEmoji + kLow + "\xC3\xA9" + kEmoji + kHigh},
};

using StringSetter = int (*)(instdb_component *, const char *);
using StringGetter = const char *(*)(const instdb_component *);

class Text : public RegistryTest {};

// Works on components in memory only. Nothing is registered, so the conversion has to happen in
// the setters and not on the way to the database.
TEST_F(Text, EveryRecordSetterStoresTheStandardForm) {
    const struct {
        const char *name;
        StringSetter set;
        StringGetter get;
    } kFields[] = {
        {"version", instdb_set_version, instdb_get_version},
        {"unique_name", instdb_set_unique_name, instdb_get_unique_name},
        {"location", instdb_set_location, instdb_get_location},
        {"uninstaller", instdb_set_uninstaller, instdb_get_uninstaller},
        {"vendor", instdb_set_vendor, instdb_get_vendor},
    };
    for (const auto &t : kTexts) {
        SCOPED_TRACE(t.label);
        // The ID has no setter in this test; it is converted as the component is created.
        Component c(instdb_create_component(t.given.c_str()));
        EXPECT_EQ(str(instdb_get_id(c.get())), t.stored);
        for (const auto &f : kFields) {
            SCOPED_TRACE(f.name);
            ASSERT_NE(f.set(c.get(), t.given.c_str()), 0);
            EXPECT_EQ(str(f.get(c.get())), t.stored);
        }
        ASSERT_NE(instdb_add_display_name(c.get(), t.given.c_str(), t.given.c_str()), 0);
        EXPECT_EQ(take_strings(instdb_get_display_languages(c.get())), std::vector<std::string>{t.stored});
        // Either form of the language finds the name.
        EXPECT_EQ(str(instdb_get_display_name(c.get(), t.given.c_str())), t.stored);
        EXPECT_EQ(str(instdb_get_display_name(c.get(), t.stored.c_str())), t.stored);
        ASSERT_NE(instdb_add_compatible_version(c.get(), t.given.c_str()), 0);
        // The same version in its other form must not become a second entry. Where both forms are
        // equal, this checks a plain duplicate instead.
        ASSERT_NE(instdb_add_compatible_version(c.get(), t.stored.c_str()), 0);
        EXPECT_EQ(take_strings(instdb_get_compatible_versions(c.get())), std::vector<std::string>{t.stored});
        ASSERT_NE(instdb_set_data(c.get(), t.given.c_str(), t.given.c_str()), 0);
        // The key in its other form must overwrite the first value, so one pair is left. The added
        // "2" shows that the value is the later one.
        ASSERT_NE(instdb_set_data(c.get(), t.stored.c_str(), (t.given + "2").c_str()), 0);
        EXPECT_EQ(take_pairs(instdb_get_data_pairs(c.get())),
                  (std::vector<std::pair<std::string, std::string>>{{t.stored, t.stored + "2"}}));
    }
}

TEST_F(Text, RelationsKeepTheStandardFormOfTheirIdentity) {
    using Adder = int (*)(instdb_component *, const instdb_component *);
    using Lister = instdb_component **(*)(const instdb_component *);
    // Pairs each adder with the getter that lists what it added, so one loop covers the three
    // relations.
    const std::pair<Adder, Lister> kRelations[] = {
        {instdb_add_child_component, instdb_get_child_references},
        {instdb_add_required_component, instdb_get_required_references},
        {instdb_add_dependent_component, instdb_get_dependent_references},
    };
    for (const auto &t : kTexts) {
        SCOPED_TRACE(t.label);
        Component c(instdb_create_component("app"));
        // The text serves as both ID and version, since a reference carries both and each must be
        // converted.
        Component other = make(t.given.c_str(), 1, t.given.c_str());
        ASSERT_NE(instdb_set_parent(c.get(), other.get()), 0);
        // The getter hands over a component of the caller's own, which the wrapper frees.
        Component parent(instdb_get_parent_reference(c.get()));
        EXPECT_EQ(str(instdb_get_id(parent.get())), t.stored);
        EXPECT_EQ(str(instdb_get_version(parent.get())), t.stored);
        for (const auto &[add, list] : kRelations) {
            ASSERT_NE(add(c.get(), other.get()), 0);
            EXPECT_EQ(take_identities(list(c.get())), (std::vector<Ident>{{t.stored, 1, t.stored}}));
        }
    }
}

// Each case is registered twice under one identity, as version "1" in the given form and "2" in
// the stored form. Finding "2" by either form shows that the second registration replaced the
// first.
TEST_F(Text, EitherFormFindsTheOneRegisteredComponent) {
    for (const auto &t : kTexts) {
        SCOPED_TRACE(t.label);
        Component c = make(t.given.c_str(), 1, "1");
        instdb_set_location(c.get(), t.given.c_str());
        ASSERT_EQ(instdb_register(c.get()), 1);
        // Registered again in the other form: the same component.
        Component again = make(t.stored.c_str(), 1, "2");
        instdb_set_location(again.get(), t.stored.c_str());
        ASSERT_EQ(instdb_register(again.get()), 1);
        for (const std::string &form : {t.given, t.stored}) {
            const instdb_component *got = lookup(form.c_str(), 1);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(str(instdb_get_id(got)), t.stored);
            EXPECT_STREQ(instdb_get_version(got), "2");
            Query q(instdb_query_create());
            // Searching by location must convert its text too, not only a search by ID.
            instdb_query_set_location(q.get(), form.c_str());
            EXPECT_NE(instdb_get(q.get()), nullptr);
        }
    }
    // One row per case, though the two forms of each were registered.
    EXPECT_EQ(count(Array(instdb_get_xall()).get()), std::size(kTexts) - 1); // two emoji cases are one ID
}

// Builds an old registry as tab-separated text inside a zip, converts it, then looks up and
// replaces each component using the given form.
TEST_F(Text, ConvertedComponentsAreFoundByTheJavaForm) {
    std::string text = "swinv-old-registry\t1\n";
    for (size_t i = 0; i < std::size(kTexts); ++i) {
        // The row index keeps the IDs distinct: the two emoji cases would otherwise be one
        // component, but here end in 3 and 4.
        text += "component\t" + kTexts[i].given + std::to_string(i) + "\t1\n";
        text += "display_name\t" + kTexts[i].given + "\t" + kTexts[i].given + "\nend\n";
    }
    write_zip(dir_ / "old.zip", {{"registry.txt", text}});
    ASSERT_EQ(instdb_convert_registry((dir_ / "old.zip").c_str(), nullptr, nullptr), INSTDB_CONVERT_SUCCESS);
    for (size_t i = 0; i < std::size(kTexts); ++i) {
        const TextCase &t = kTexts[i];
        SCOPED_TRACE(t.label);
        const instdb_component *got = lookup((t.given + std::to_string(i)).c_str(), 1);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(str(instdb_get_id(got)), t.stored + std::to_string(i));
        EXPECT_EQ(str(instdb_get_display_name(got, t.given.c_str())), t.stored);
        // Registering the same identity from Java replaces it.
        Component java = make((t.given + std::to_string(i)).c_str(), 1, "new");
        ASSERT_EQ(instdb_register(java.get()), 1);
    }
    Array all(instdb_get_xall());
    // An unchanged count together with "new" on every component shows that each registration
    // replaced the converted one and added none beside it.
    ASSERT_EQ(count(all.get()), std::size(kTexts));
    for (auto **p = all.get(); *p; ++p) EXPECT_STREQ(instdb_get_version(*p), "new");
}

// Lets a test fill the database file with SQL before the library first opens it, so text can be
// stored in forms that the setters would have converted.
class OlderDatabase : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        // The base class only names the root, and SQLite does not create missing directories.
        ASSERT_EQ(mkdir(root().c_str(), 0755), 0);
        db_path_ = root() + "/registry.db";
    }
    void sql(const std::string &text, const std::vector<std::string> &params = {}) { run_sql(db_path_, text, params); }
    long long number(const std::string &text) { return query_number(db_path_, text); }
    void version_1() { write_version_1(db_path_); }
    // The row number is given explicitly because the tests depend on which component was
    // registered later.
    void component(int row, const std::string &id, const std::string &version) {
        sql("INSERT INTO component (rowid_, id, instance, version, type) VALUES (" + std::to_string(row) +
                ", ?1, 1, ?2, 2)",
            {id, version});
    }
    std::string db_path_;
};

TEST_F(OlderDatabase, IsRewrittenOnceAndFoundByTheJavaForm) {
    version_1();
    // The same identity in both forms: six goes into the old file, four is expected back.
    const std::string six = "emoji" + kEmojiSix, four = "emoji" + kEmoji;
    component(1, six, "1");
    sql("UPDATE component SET unique_name = ?1, location = ?1, uninstaller = ?1, vendor = ?1, parent_id = ?1, "
        "parent_instance = 1, parent_version = ?1 WHERE rowid_ = 1",
        {six});
    sql("INSERT INTO relation VALUES (1, 2, 0, ?1, 1, ?1)", {six});
    // Becomes the same identity as the relation before it once converted. Of the two, the later
    // entry must stay, hence the version 'later'.
    sql("INSERT INTO relation VALUES (1, 2, 1, ?1, 1, 'later')", {four});
    sql("INSERT INTO display_name VALUES (1, 0, ?1, ?1)", {six});
    sql("INSERT INTO display_name VALUES (1, 1, 'en', 'English')");
    // Merges with the first entry: the name comes from this later one, while the language keeps
    // its earlier place. The result is the emoji language, then "en", with "replaced" as the
    // emoji's name.
    sql("INSERT INTO display_name VALUES (1, 2, ?1, 'replaced')", {four});
    sql("INSERT INTO compatible_version VALUES (1, 0, ?1)", {six});
    sql("INSERT INTO compatible_version VALUES (1, 1, ?1)", {four});
    sql("INSERT INTO data VALUES (1, 0, ?1, ?1)", {six});
    // One identity in two forms: the later registered one stays, in
    // either order.
    component(2, "dup" + kEmojiSix, "older");
    // In "dup" the newer row is already standard and in "pud" it is the one to be rewritten.
    // Preferring either form, rather than the later row, would fail one of them.
    component(3, "dup" + kEmoji, "newer");
    component(4, "pud" + kEmoji, "older");
    component(5, "pud" + kEmojiSix, "newer");
    // Text already standard, with the last row number: still the latest.
    component(6, "plain", "1");
    // Rows 1 and 6 share a name, and the search below must give row 6. Row 1 is rewritten, and
    // that must not make it look like the later registration.
    sql("UPDATE component SET unique_name = 'shared' WHERE rowid_ IN (1, 6)");

    // The library's first access to the file, and so the point where the rewrite happens. The
    // search uses the old form although the row is standard by then.
    const instdb_component *got = lookup(six.c_str(), 1);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(number("PRAGMA user_version"), 2);
    EXPECT_EQ(str(instdb_get_id(got)), four);
    for (StringGetter get : {instdb_get_location, instdb_get_uninstaller, instdb_get_vendor})
        EXPECT_EQ(str(get(got)), four);
    Component parent(instdb_get_parent_reference(got));
    EXPECT_EQ(str(instdb_get_id(parent.get())), four);
    EXPECT_EQ(str(instdb_get_version(parent.get())), four);
    EXPECT_EQ(take_identities(instdb_get_required_references(got)), (std::vector<Ident>{{four, 1, "later"}}));
    EXPECT_EQ(take_strings(instdb_get_display_languages(got)), (std::vector<std::string>{four, "en"}));
    EXPECT_STREQ(instdb_get_display_name(got, four.c_str()), "replaced");
    EXPECT_EQ(take_strings(instdb_get_compatible_versions(got)), std::vector<std::string>{four});
    EXPECT_EQ(data_value(got, four), four);
    for (std::string id : {"dup", "pud"}) {
        const instdb_component *dup = lookup((id + kEmojiSix).c_str(), 1);
        ASSERT_NE(dup, nullptr) << id;
        EXPECT_STREQ(instdb_get_version(dup), "newer") << id;
    }
    Query shared(instdb_query_create());
    instdb_query_set_unique_name(shared.get(), "shared");
    ASSERT_NE(instdb_get(shared.get()), nullptr);
    EXPECT_STREQ(instdb_get_id(instdb_get(shared.get())), "plain");
    // Six rows went in. "dup" and "pud" each collapse to one, which leaves the emoji component,
    // those two and "plain".
    EXPECT_EQ(count(Array(instdb_get_xall()).get()), 4u);
    // No six-byte form is left anywhere in the file.
    for (const char *check :
         {"SELECT count(*) FROM component WHERE instr(CAST(id || ifnull(vendor, '') || ifnull(parent_id, '') AS BLOB), "
          "X'EDA0BD') > 0",
          "SELECT count(*) FROM relation WHERE instr(CAST(id || version AS BLOB), X'EDA0BD') > 0",
          "SELECT count(*) FROM display_name WHERE instr(CAST(language || name AS BLOB), X'EDA0BD') > 0",
          "SELECT count(*) FROM compatible_version WHERE instr(CAST(version AS BLOB), X'EDA0BD') > 0",
          "SELECT count(*) FROM data WHERE instr(CAST(key || value AS BLOB), X'EDA0BD') > 0"})
        EXPECT_EQ(number(check), 0) << check;
    // Counted in the file, since the getters alone would not show whether duplicates are gone from
    // it. Two relations became one and three display names became two.
    EXPECT_EQ(number("SELECT count(*) FROM relation"), 1);
    EXPECT_EQ(number("SELECT count(*) FROM display_name"), 2);
}

// Reads one line from fd (without its newline); empty at the end.
std::string line_from(int fd) {
    std::string line;
    // One byte at a time, so nothing past the newline is taken: the next call needs the rest of
    // the pipe.
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

TEST_F(OlderDatabase, AUserWhoMayOnlyReadFindsTheJavaFormBeforeAnyWriterHasRewrittenTheFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to leave a registry that another user cannot write";
    // mkdtemp makes the directory for its owner only, and the reader running as another user must
    // be able to pass through it.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    // With the -wal and -shm gone (as the last connection leaves them), and
    // with another connection holding them open.
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "-wal and -shm present" : "-wal and -shm removed");
        // Each pass has a root of its own, because the first one ends with its file rewritten.
        std::string r = dir_ / (held ? "held" : "removed");
        ASSERT_EQ(run_helper({"write-version-1", r}), 0);
        sqlite3 *holder = nullptr;
        if (held) {
            ASSERT_EQ(sqlite3_open_v2((r + "/registry.db").c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr),
                      SQLITE_OK);
            // SQLite opens the file lazily. A query is needed before this connection really holds
            // the database and its side files.
            ASSERT_EQ(sqlite3_exec(holder, "SELECT count(*) FROM component", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        int out = -1;
        // Runs as an unprivileged user and stays alive across the rewrite: it prints one line for
        // what it finds now and another after the registry has changed.
        pid_t reader = spawn_helper({"--as-uid", "65534", "follow", r, "emoji" + kEmoji}, &out);
        ASSERT_GT(reader, 0);
        // Waits until the reader has answered, so the version check below comes after its read and
        // before any write. If the reader dies, the line is empty and the expectation fails
        // instead of hanging.
        EXPECT_EQ(line_from(out), "found vendor=Vendor" + kEmoji + " count=1");
        EXPECT_EQ(query_number(r + "/registry.db", "PRAGMA user_version"), 1) << "the reader must not rewrite the file";
        // The first writer rewrites the file; the reader then reads it again.
        // Expectations only from here on: the reader is waited for either way.
        EXPECT_EQ(instdb_set_alternate_root(r.c_str()), 1);
        Component later = make("later", 1, "1");
        // This process may write, so registering rewrites the old file and also adds a second
        // component, which the reader's next count must show.
        EXPECT_EQ(instdb_register(later.get()), 1);
        EXPECT_EQ(line_from(out), "found vendor=Vendor" + kEmoji + " count=2");
        // Closed before the wait, so a reader with more to write gets an error instead of blocking
        // on a full pipe.
        close(out);
        int status = -1;
        waitpid(reader, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // holder is null in the pass without a second connection, and closing null does nothing.
        sqlite3_close(holder);
    }
}

// SetUp made only the directory, so registering creates the file. It must start at version 2, the
// same one an older file reaches by being rewritten, or it would be taken for an old one.
TEST_F(OlderDatabase, ANewDatabaseIsOfTheCurrentVersion) {
    Component c = make("app", 1);
    ASSERT_EQ(instdb_register(c.get()), 1);
    EXPECT_EQ(number("PRAGMA user_version"), 2);
}

} // namespace
} // namespace instdb_test
