// Out of memory inside the library: each public call is run again and
// again with the n-th allocation of its own failing, for every n until the
// call gets through untouched. The library is loaded by a JVM or by a tool,
// so an exception that escapes it ends someone else's process: every call
// must come back with its failure value, and the registry must still work
// afterwards.
//
// The program's global operator new is replaced_new.cpp's, which the shared
// library calls through the executable's definition.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive.hpp"
#include "replaced_new.h"
#include "support.hpp"

namespace {

// -1: allocations succeed; n >= 0: the allocation after n more fails.
thread_local long fail_after = -1;
thread_local bool failed = false;

} // namespace

// The n-th request from now fails.
bool allocation_fails() {
    if (fail_after < 0 || fail_after-- != 0) return false;
    failed = true;
    return true;
}

namespace instdb_test {
namespace {

const char kOldRegistry[] = "swinv-old-registry\t1\n"
                            "component\teditor\t2\n"
                            "version\t3.1\n"
                            "display_name\ten\tEditor\n"
                            "data\tlicense\tMIT\n"
                            "required\truntime\t0\t8\n"
                            "end\n";

const char kDpkgStatus[] = "Package: editor\n"
                           "Status: install ok installed\n"
                           "Version: 3.1-1\n"
                           "Architecture: amd64\n"
                           "Maintainer: Example <e@example.com>\n"
                           "Depends: libc6 (>= 2.36), runtime (= 8) | other\n"
                           "Description: an editor\n"
                           " More text.\n"
                           "\n"
                           "Package: libc6\n"
                           "Status: install ok installed\n"
                           "Version: 2.36\n"
                           "\n";

// A record with every kind of field, and lists long enough to be indexed.
// Only the library allocates here (texts on the stack), so that a failure
// is always the library's.
Component rich(const char *id) {
    Component c(instdb_create_component(id));
    if (!c) return c;
    instdb_set_instance(c.get(), 1);
    instdb_set_version(c.get(), "2.4");
    instdb_set_unique_name(c.get(), "com.example.rich");
    instdb_set_location(c.get(), "/opt/rich");
    instdb_set_vendor(c.get(), "Example");
    Component base(instdb_create_component("base"));
    if (base) instdb_set_parent(c.get(), base.get());
    if (base) instdb_add_required_component(c.get(), base.get());
    for (int i = 0; i < 12; ++i) {
        char language[8], name[16], version[8], key[8];
        std::snprintf(language, sizeof language, "l%d", i);
        std::snprintf(name, sizeof name, "name %d", i);
        std::snprintf(version, sizeof version, "1.%d", i);
        std::snprintf(key, sizeof key, "key%d", i);
        instdb_add_display_name(c.get(), language, name);
        instdb_add_compatible_version(c.get(), version);
        instdb_set_data(c.get(), key, "value");
    }
    return c;
}

class OutOfMemory : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        Component base = make("base", 1, "1");
        ASSERT_EQ(instdb_register(base.get()), 1);
        Component kept = rich("kept");
        ASSERT_EQ(instdb_register(kept.get()), 1);
        old_registry_ = dir_ / "old.zip";
        write_zip(old_registry_, {{"registry.txt", kOldRegistry}});
        write_zip(old_registry_name(), {{"registry.txt", kOldRegistry}});
        write_file(dir_ / "status", kDpkgStatus);
        dpkg_status_.emplace("INSTDB_DPKG_STATUS", (dir_ / "status").c_str());
    }

    // Runs call with its n-th allocation failing, n = 0, 1, ... until a run
    // meets no failure; after each failed run the registry still answers.
    // Returns how many runs failed an allocation.
    int fail_each_allocation(const std::function<void()> &call) {
        int runs = 0;
        for (long n = 0;; ++n) {
            failed = false;
            fail_after = n;
            try {
                call();
            } catch (const std::exception &e) {
                fail_after = -1;
                ADD_FAILURE() << e.what() << " escaped the library at failing allocation " << n;
                break;
            }
            fail_after = -1;
            if (!failed) break;
            ++runs;
            EXPECT_NE(lookup("kept"), nullptr) << "after failing allocation " << n;
            if (::testing::Test::HasFailure()) break;
        }
        return runs;
    }

    std::string old_registry_;
    std::optional<ScopedEnv> dpkg_status_;
};

TEST_F(OutOfMemory, EveryCallComesBackWithItsFailureAndTheRegistryStillWorks) {
    struct Case {
        const char *name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"register",
         [] {
             Component c = rich("new");
             instdb_register(c.get());
         }},
        {"unregister",
         [] {
             long armed = fail_after;
             fail_after = -1;
             Component c = make("gone", 1, "1");
             instdb_register(c.get());
             fail_after = armed;
             instdb_unregister(c.get());
         }},
        {"lookup",
         [] {
             Query q(instdb_query_create());
             if (q) instdb_query_set_id(q.get(), "kept");
             if (q) instdb_get(q.get());
         }},
        {"listing and marking",
         [] {
             Array all(instdb_get_xall());
             if (all) instdb_flag_broken_components(all.get());
         }},
        {"conversion", [this] { instdb_convert_registry(old_registry_.c_str(), nullptr, nullptr); }},
        {"conversion of the default file", [] { instdb_convert_registry(nullptr, nullptr, nullptr); }},
        {"system packages", [] { Array packages(instdb_get_sys_pkgs(nullptr)); }},
        {"record building", [] { rich("built"); }},
        {"record reading",
         [] {
             Query q(instdb_query_create());
             if (!q || !instdb_query_set_id(q.get(), "kept")) return;
             const instdb_component *c = instdb_get(q.get());
             if (!c) return;
             instdb_get_display_name(c, "l7");
             Array required(instdb_get_required_references(c));
             Component parent(instdb_get_parent_reference(c));
             for (auto *list :
                  {instdb_get_display_languages(c), instdb_get_compatible_versions(c), instdb_get_data_pairs(c)})
                 std::free(list);
         }},
        {"set-up",
         [root = root()] {
             instdb_set_alternate_root(root.c_str());
             instdb_initialize(0, root.c_str());
             instdb_can_access_registry(INSTDB_ACCESS_READ_WRITE);
             instdb_is_available();
             std::free(instdb_get_old_registry_name());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int runs = fail_each_allocation(c.call);
        if (HasFailure()) return;
        EXPECT_GT(runs, 0) << "the call allocates nothing: the case tests nothing";
    }
}

} // namespace
} // namespace instdb_test
