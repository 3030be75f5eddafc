// SPDX-License-Identifier: Apache-2.0
// A write from a progress callback is a savepoint inside the conversion: one
// that fails halfway leaves the older record as it was.
#include "archive.hpp"
#include "older.hpp"
#include "support.hpp"

namespace instdb_test {
namespace {

int g_nested_result = -1;

void replace_from_callback(int percent) {
    if (g_nested_result != -1 || percent <= 10 || percent >= 100) return;
    // Its old rows are dropped first, then the trigger refuses a new one.
    Component c = make("kept");
    instdb_set_vendor(c.get(), "new vendor");
    instdb_set_data(c.get(), "refused", "by the trigger");
    g_nested_result = instdb_register(c.get());
}

class Nested : public RegistryTest {};

TEST_F(Nested, AFailedWriteFromACallbackLeavesTheOlderRecordWhole) {
    Component kept = make("kept", 1, "1.0");
    instdb_set_vendor(kept.get(), "old vendor");
    instdb_add_display_name(kept.get(), "en", "Kept");
    instdb_set_data(kept.get(), "license", "MIT");
    Component child = make("child");
    instdb_add_child_component(kept.get(), child.get());
    ASSERT_EQ(instdb_register(kept.get()), 1);
    ASSERT_EQ(instdb_set_alternate_root(root().c_str()), 1); // closes the database
    run_sql(root() + "/registry.db", "CREATE TRIGGER refuse BEFORE INSERT ON data WHEN NEW.key = 'refused' "
                                     "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");

    write_zip(dir_ / "old.zip", {{"registry.txt", numbered_registry("old", 5)}});
    g_nested_result = -1;
    testing::internal::CaptureStderr();
    const int status = instdb_convert_registry((dir_ / "old.zip").c_str(), nullptr, replace_from_callback);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, INSTDB_CONVERT_SUCCESS) << err;
    EXPECT_EQ(g_nested_result, 0) << err;
    EXPECT_NE(err.find("refused by the test"), std::string::npos) << err;

    const instdb_component *got = lookup("kept", 1);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(instdb_get_version(got), "1.0");
    EXPECT_STREQ(instdb_get_vendor(got), "old vendor");
    EXPECT_STREQ(instdb_get_display_name(got, "en"), "Kept");
    EXPECT_EQ(take_pairs(instdb_get_data_pairs(got)),
              (std::vector<std::pair<std::string, std::string>>{{"license", "MIT"}}));
    EXPECT_EQ(take_identities(instdb_get_child_references(got)), (std::vector<Ident>{{"child", 1, std::nullopt}}));
    // The conversion around it went through.
    EXPECT_EQ(count(Array(instdb_get_xall()).get()), 6u);
}

} // namespace
} // namespace instdb_test
