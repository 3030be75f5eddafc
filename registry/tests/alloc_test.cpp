// SPDX-License-Identifier: Apache-2.0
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
    // The call checks its own answer once it has disarmed.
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

// Stops failing allocations, for what a case does around the call itself;
// gives what rearm() takes to go on.
long disarm() {
    const long armed = fail_after;
    fail_after = -1;
    return armed;
}
void rearm(long armed) { fail_after = armed; }

// The stored record as rich() made it: no entry lost on the way.
void expect_whole(const char *id) {
    const instdb_component *c = lookup(id);
    ASSERT_NE(c, nullptr) << id;
    EXPECT_STREQ(instdb_get_vendor(c), "Example");
    EXPECT_STREQ(instdb_get_display_name(c, "l11"), "name 11");
    EXPECT_EQ(take_strings(instdb_get_display_languages(c)).size(), 12u);
    EXPECT_EQ(take_strings(instdb_get_compatible_versions(c)).size(), 12u);
    EXPECT_EQ(take_pairs(instdb_get_data_pairs(c)).size(), 12u);
    EXPECT_EQ(take_identities(instdb_get_required_references(c)).size(), 1u);
}

TEST_F(OutOfMemory, EveryCallComesBackWithItsFailureAndTheRegistryStillWorks) {
    // Each call runs with allocations failing, then disarms and checks what
    // it answered: the usual answer with nothing lost, or its failure value
    // with nothing half done.
    struct Case {
        const char *name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"register",
         [] {
             const long armed = disarm();
             Component c = rich("new");
             Component old = make("new", 1);
             instdb_unregister(old.get());
             rearm(armed);
             const int stored = instdb_register(c.get());
             disarm();
             if (stored == 1) {
                 expect_whole("new");
             } else {
                 EXPECT_EQ(lookup("new"), nullptr);
             }
         }},
        {"unregister",
         [] {
             const long armed = disarm();
             Component c = make("gone", 1, "1");
             ASSERT_EQ(instdb_register(c.get()), 1);
             rearm(armed);
             const int removed = instdb_unregister(c.get());
             disarm();
             EXPECT_EQ(lookup("gone") == nullptr, removed == 1);
         }},
        {"lookup",
         [] {
             Query q(instdb_query_create());
             if (q) instdb_query_set_id(q.get(), "kept");
             const bool found = q && instdb_get(q.get()) != nullptr;
             disarm();
             // The record found is the thread's last one: checked through
             // a lookup of its own only when this one found it.
             if (found) {
                 expect_whole("kept");
             }
         }},
        {"listing and marking",
         [] {
             Array all(instdb_get_xall());
             if (all) instdb_flag_broken_components(all.get());
             disarm();
             if (all) {
                 Array again(instdb_get_xall());
                 EXPECT_EQ(count(all.get()), count(again.get())) << "a listing lost records";
             }
         }},
        {"conversion",
         [this] {
             const int status = instdb_convert_registry(old_registry_.c_str(), nullptr, nullptr);
             disarm();
             const instdb_component *editor = lookup("editor", 2);
             if (status == INSTDB_CONVERT_SUCCESS) {
                 ASSERT_NE(editor, nullptr);
                 EXPECT_STREQ(instdb_get_display_name(editor, "en"), "Editor");
             }
         }},
        {"conversion of the default file",
         [] {
             const int status = instdb_convert_registry(nullptr, nullptr, nullptr);
             disarm();
             if (status == INSTDB_CONVERT_SUCCESS) {
                 EXPECT_NE(lookup("editor", 2), nullptr);
             }
         }},
        {"system packages",
         [] {
             Array packages(instdb_get_sys_pkgs(nullptr));
             disarm();
             if (packages) {
                 EXPECT_EQ(take_identities(packages.release()).size(), 2u);
             }
         }},
        {"record building",
         [] {
             Component c = rich("built");
             disarm();
             // A setter that could not copy says so with 0; what it did take stays.
             if (c) {
                 EXPECT_STREQ(instdb_get_id(c.get()), "built");
             }
         }},
        {"record reading",
         [] {
             Query q(instdb_query_create());
             if (!q || !instdb_query_set_id(q.get(), "kept")) return;
             const instdb_component *c = instdb_get(q.get());
             if (!c) return;
             const char *name = instdb_get_display_name(c, "l7");
             Array required(instdb_get_required_references(c));
             Component parent(instdb_get_parent_reference(c));
             const char **lists[] = {instdb_get_display_languages(c), instdb_get_compatible_versions(c),
                                     instdb_get_data_pairs(c)};
             disarm();
             if (name) {
                 EXPECT_STREQ(name, "name 7");
             }
             if (required) {
                 EXPECT_EQ(count(required.get()), 1u);
             }
             if (parent) {
                 EXPECT_STREQ(instdb_get_id(parent.get()), "base");
             }
             for (const char **list : lists) std::free(list);
         }},
        {"set-up",
         [root = root()] {
             const int moved = instdb_set_alternate_root(root.c_str());
             instdb_initialize(0, root.c_str());
             instdb_can_access_registry(INSTDB_ACCESS_READ_WRITE);
             instdb_is_available();
             std::free(instdb_get_old_registry_name());
             disarm();
             // Wherever it failed, the root is this test's, as before.
             if (moved == 1) {
                 EXPECT_EQ(old_registry_name(), root + "/old-registry.zip");
             }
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
