// SPDX-License-Identifier: Apache-2.0
// The rewrite of a version-1 file: every kind of field, every value.
#include <sys/stat.h>

#include <functional>

#include "older.hpp"
#include "support.hpp"

namespace instdb_test {
namespace {

// U+1F600 as Java's modified UTF-8 writes it, and as standard UTF-8.
const std::string kSix = "\xED\xA0\xBD\xED\xB8\x80";
// The six bytes are two three-byte halves, D83D and DE00, which combine as 0x10000 + 0x3D * 0x400
// + 0x200 = 0x1F600. A rewritten value is thus two bytes shorter than the old one.
const std::string kFour = "\xF0\x9F\x98\x80";

// Puts a version-1 file in place before the library is asked for anything, so that the first
// lookup in a test is what meets the older form.
class Upgrade : public RegistryTest {
protected:
    // The base class comes first because root() is used right after it. The directory must not
    // exist yet, or mkdir fails and the test body is skipped.
    void SetUp() override {
        RegistryTest::SetUp();
        ASSERT_EQ(mkdir(root().c_str(), 0755), 0);
        db_ = root() + "/registry.db";
        write_version_1(db_);
    }
    // Writes straight to the file, past the library, which is how values in the older form get in.
    void sql(const std::string &text, const std::vector<std::string> &params) { run_sql(db_, text, params); }
    std::string db_;
};

// A std::string must not be built from a null pointer. The marker lets a lost field fail its
// comparison and show in the message.
std::string text(const char *s) { return s ? s : "(null)"; }

// Fills the older file by SQL, lets one lookup trigger the rewrite, then checks the result twice:
// through the library's getters and by queries on the file itself.
TEST_F(Upgrade, EveryKindOfFieldIsRewrittenWithItsOwnValue) {
    // Each field holds its own name, so that a value put in the wrong
    // place shows as well as one left in the older form.
    auto six = [](const char *name) { return std::string(name) + kSix; };
    // Gives the value expected after the rewrite: the same name as six() stored, with only the
    // encoding of the character changed.
    auto four = [](const char *name) { return std::string(name) + kFour; };
    // The numbers differ on purpose: instance 7 here, 5 for the parent, and 2, 3 and 4 for the
    // relations below, so that a mixed-up instance shows too.
    sql("INSERT INTO component (rowid_, id, instance, version, unique_name, location, uninstaller, vendor, type, "
        "parent_id, parent_instance, parent_version) VALUES (1, ?1, 7, ?2, ?3, ?4, ?5, ?6, 1, ?7, 5, ?8)",
        {six("id"), six("version"), six("unique"), six("location"), six("uninstaller"), six("vendor"), six("parent"),
         six("parent-version")});
    // The second value tells the kind of relation: 1 is read back as a child, 2 as required, 3 as
    // dependent. The fifth is the instance of the component referred to.
    sql("INSERT INTO relation VALUES (1, 1, 0, ?1, 2, ?2)", {six("child"), six("child-version")});
    sql("INSERT INTO relation VALUES (1, 2, 0, ?1, 3, ?2)", {six("required"), six("required-version")});
    sql("INSERT INTO relation VALUES (1, 3, 0, ?1, 4, ?2)", {six("dependent"), six("dependent-version")});
    sql("INSERT INTO display_name VALUES (1, 0, ?1, ?2)", {six("language"), six("name")});
    sql("INSERT INTO compatible_version VALUES (1, 0, ?1)", {six("compatible")});
    sql("INSERT INTO data VALUES (1, 0, ?1, ?2)", {six("key"), six("value")});
    // A row whose key has nothing to rewrite while its value has, so the two columns cannot depend
    // on each other.
    sql("INSERT INTO data VALUES (1, 1, 'plain-key', ?1)", {six("plain-value")});

    // A writer rewrites the file when it opens it.
    const instdb_component *got = lookup(four("id").c_str(), 7);
    // The search used the four-byte id, so a match already shows that the id was rewritten. The
    // getters below need a record, hence the fatal check.
    ASSERT_NE(got, nullptr);
    // Read from the file, this shows that the upgrade was stored and not merely applied to the
    // values handed out.
    EXPECT_EQ(query_number(db_, "PRAGMA user_version"), 2);
    Component parent(instdb_get_parent_reference(got));
    // Expects exactly one reference. With none or several it returns a marker that equals no
    // wanted identity, so the comparison fails without indexing an empty vector.
    auto one = [](instdb_component **refs) {
        auto ids = take_identities(refs);
        return ids.size() == 1 ? ids[0] : Ident{"(not one)", 0, std::nullopt};
    };
    // Every value is turned into a string so that numbers, identities and lists fit one table. The
    // lambdas capture by reference and run only in the loop below, while got, parent and one are
    // still in scope.
    const struct {
        const char *field;
        std::function<std::string()> value;
        std::string wanted;
    } kFields[] = {
        {"id", [&] { return text(instdb_get_id(got)); }, four("id")},
        {"version", [&] { return text(instdb_get_version(got)); }, four("version")},
        {"unique name", [&] { return text(instdb_get_unique_name(got)); }, four("unique")},
        {"location", [&] { return text(instdb_get_location(got)); }, four("location")},
        {"uninstaller", [&] { return text(instdb_get_uninstaller(got)); }, four("uninstaller")},
        {"vendor", [&] { return text(instdb_get_vendor(got)); }, four("vendor")},
        {"type", [&] { return std::to_string(instdb_get_type(got)); }, "1"},
        {"parent id", [&] { return text(instdb_get_id(parent.get())); }, four("parent")},
        {"parent instance", [&] { return std::to_string(instdb_get_instance(parent.get())); }, "5"},
        {"parent version", [&] { return text(instdb_get_version(parent.get())); }, four("parent-version")},
        {"child", [&] { return testing::PrintToString(one(instdb_get_child_references(got))); },
         testing::PrintToString(Ident{four("child"), 2, four("child-version")})},
        {"required", [&] { return testing::PrintToString(one(instdb_get_required_references(got))); },
         testing::PrintToString(Ident{four("required"), 3, four("required-version")})},
        {"dependent", [&] { return testing::PrintToString(one(instdb_get_dependent_references(got))); },
         testing::PrintToString(Ident{four("dependent"), 4, four("dependent-version")})},
        {"display language", [&] { return testing::PrintToString(take_strings(instdb_get_display_languages(got))); },
         testing::PrintToString(std::vector<std::string>{four("language")})},
        {"display name", [&] { return text(instdb_get_display_name(got, four("language").c_str())); }, four("name")},
        {"compatible version",
         [&] { return testing::PrintToString(take_strings(instdb_get_compatible_versions(got))); },
         testing::PrintToString(std::vector<std::string>{four("compatible")})},
        {"data", [&] { return testing::PrintToString(take_pairs(instdb_get_data_pairs(got))); },
         testing::PrintToString(std::vector<std::pair<std::string, std::string>>{{four("key"), four("value")},
                                                                                 {"plain-key", four("plain-value")}})},
    };
    // A failed EXPECT does not end the loop, so one run names every wrong field.
    for (const auto &f : kFields) EXPECT_EQ(f.value(), f.wanted) << f.field;

    // Nothing in the older form is left in any text column of the file.
    for (const char *check : {
             "SELECT count(*) FROM component WHERE instr(CAST(id || ifnull(version, '') || ifnull(unique_name, '') || "
             "ifnull(location, '') || ifnull(uninstaller, '') || ifnull(vendor, '') || ifnull(parent_id, '') || "
             "ifnull(parent_version, '') AS BLOB), X'EDA0BD') > 0",
             "SELECT count(*) FROM relation WHERE instr(CAST(id || ifnull(version, '') AS BLOB), X'EDA0BD') > 0",
             "SELECT count(*) FROM display_name WHERE instr(CAST(language || ifnull(name, '') AS BLOB), X'EDA0BD') > 0",
             "SELECT count(*) FROM compatible_version WHERE instr(CAST(version AS BLOB), X'EDA0BD') > 0",
             "SELECT count(*) FROM data WHERE instr(CAST(key || value AS BLOB), X'EDA0BD') > 0",
         })
        EXPECT_EQ(query_number(db_, check), 0) << check;
    // The searches above would also find nothing in an empty table, so the row counts prove that
    // rows were rewritten, not dropped or doubled.
    for (const char *table : {"component", "display_name", "compatible_version"})
        EXPECT_EQ(query_number(db_, std::string("SELECT count(*) FROM ") + table), 1) << table;
    // One row for each kind of relation inserted above.
    EXPECT_EQ(query_number(db_, "SELECT count(*) FROM relation"), 3);
    EXPECT_EQ(query_number(db_, "SELECT count(*) FROM data"), 2);
}

} // namespace
} // namespace instdb_test
