// SPDX-License-Identifier: Apache-2.0
// A progress callback that calls back into the registry: while a
// conversion holds its write transaction open, and while the system's
// packages are read.
#include <sys/stat.h>

#include <functional>

#include "archive.hpp"
#include "support.hpp"

namespace instdb_test {
namespace {

bool exists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// What the callback does; set by each test.
std::function<void(int)> on_progress;
void relay(int percent) {
    if (on_progress) on_progress(percent);
}

class Callback : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        Component before = make("before", 1, "1");
        ASSERT_EQ(instdb_register(before.get()), 1);
        Component doomed = make("doomed", 1, "1");
        ASSERT_EQ(instdb_register(doomed.get()), 1);
        archive_ = dir_ / "old.zip";
        write_zip(archive_, {{"registry.txt", numbered_registry("conv-", 10)}});
    }
    void TearDown() override {
        on_progress = nullptr;
        RegistryTest::TearDown();
    }
    // Converted so far, as the conversion's own transaction sees it.
    static int converted() {
        int n = 0;
        for (const auto &i : take_identities(instdb_get_xall())) n += i.id.rfind("conv-", 0) == 0;
        return n;
    }
    std::string archive_;
};

TEST_F(Callback, LookupsAndListingsDuringAConversionSeeItsRows) {
    int reports = 0, mismatches = 0;
    on_progress = [&](int percent) {
        // Between 10 and 100 the components are being written.
        if (percent <= 10 || percent >= 100) return;
        ++reports;
        int n = converted();
        if (n < 1 || n > 10) ++mismatches;
        if (!lookup("before", 1)) ++mismatches;
        if (!lookup(("conv-" + std::to_string(n - 1)).c_str(), 1)) ++mismatches;
        if (n < 10 && lookup(("conv-" + std::to_string(n)).c_str(), 1)) ++mismatches;
        if (!instdb_can_access_registry(INSTDB_ACCESS_READ_WRITE)) ++mismatches;
        Array all(instdb_get_xall());
        instdb_flag_broken_components(all.get());
        if (count(all.get()) != static_cast<size_t>(n) + 2) ++mismatches;
    };
    ASSERT_EQ(instdb_convert_registry(archive_.c_str(), nullptr, relay), INSTDB_CONVERT_SUCCESS);
    EXPECT_EQ(reports, 10);
    EXPECT_EQ(mismatches, 0);
    on_progress = nullptr;
    EXPECT_EQ(converted(), 10);
}

TEST_F(Callback, ChangesDuringAConversionAreMadeAtOnceWithIt) {
    const struct {
        const char *label;
        std::function<int()> change;
        const char *present, *absent;
        const char *version = nullptr; // of the present one
    } kCases[] = {
        {"register", [] { return instdb_register(make("inside", 1, "1").get()); }, "inside", nullptr, "1"},
        {"unregister", [] { return instdb_unregister(make("doomed", 1).get()); }, nullptr, "doomed"},
        {"replace a converted component",
         [] {
             Component c = make("conv-0", 1, "from-callback");
             return instdb_register(c.get());
         },
         "conv-0", nullptr, "from-callback"},
        {"convert another archive",
         [this] {
             write_zip(dir_ / "inner.zip", {{"registry.txt", numbered_registry("inner-", 3)}});
             return instdb_convert_registry((dir_ / "inner.zip").c_str(), nullptr, nullptr) == INSTDB_CONVERT_SUCCESS
                        ? 1
                        : 0;
         },
         "inner-2", nullptr},
        {"initialize", [] { return instdb_initialize(4, nullptr) == 0 ? 1 : 0; }, nullptr, nullptr},
        // Back to the same root: the conversion's connection serves it.
        {"same root set again",
         [this] {
             instdb_set_alternate_root(root().c_str());
             return instdb_register(make("same-root", 1).get());
         },
         "same-root", nullptr},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.label);
        ASSERT_EQ(instdb_set_alternate_root(root().c_str()), 1);
        int calls = 0, result = -1;
        on_progress = [&](int percent) {
            // Once, after the first converted component was written.
            if (percent <= 10 || percent >= 100 || calls++) return;
            result = k.change();
        };
        ASSERT_EQ(instdb_convert_registry(archive_.c_str(), nullptr, relay), INSTDB_CONVERT_SUCCESS);
        on_progress = nullptr;
        EXPECT_EQ(result, 1);
        if (k.present) {
            const instdb_component *got = lookup(k.present, 1);
            ASSERT_NE(got, nullptr);
            if (k.version) {
                EXPECT_STREQ(instdb_get_version(got), k.version);
            }
        }
        if (k.absent) {
            EXPECT_EQ(lookup(k.absent, 1), nullptr);
        }
        EXPECT_EQ(converted(), 10);
        // The connection stays usable afterwards.
        Component after = make("after", 1);
        EXPECT_EQ(instdb_register(after.get()), 1);
        EXPECT_NE(lookup("before", 1), nullptr);
    }
}

TEST_F(Callback, AChangeElsewhereFailsAtOnceAndTheConversionGoesOn) {
    // A registry that cannot be used, chosen from inside the callback.
    TempDir corrupt;
    write_file(corrupt / "registry.db", std::string(4096, 'z'));
    int result = -1, calls = 0;
    on_progress = [&](int percent) {
        if (percent <= 10 || percent >= 100 || calls++) return;
        instdb_set_alternate_root(corrupt.path().c_str());
        result = instdb_register(make("elsewhere", 1).get());
        instdb_set_alternate_root(root().c_str());
    };
    testing::internal::CaptureStderr();
    int status = instdb_convert_registry(archive_.c_str(), nullptr, relay);
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, INSTDB_CONVERT_SUCCESS);
    on_progress = nullptr;
    EXPECT_EQ(result, 0);
    // Why it failed, on stderr.
    EXPECT_NE(said.find("file is not a database"), std::string::npos) << said;
    EXPECT_EQ(converted(), 10);
    EXPECT_EQ(read_file(corrupt / "registry.db"), std::string(4096, 'z'));
    EXPECT_EQ(lookup("elsewhere", 1), nullptr);
}

TEST_F(Callback, CloseAndBackupFromInsideAConversionAreRefusedAndItGoesOn) {
    int closed = -1, backed_up = -1, calls = 0;
    std::string close_reason, backup_reason;
    on_progress = [&](int percent) {
        if (percent <= 10 || percent >= 100 || calls++) return;
        closed = instdb_close();
        close_reason = instdb_last_error() ? instdb_last_error() : "(none)";
        backed_up = instdb_backup((dir_ / "copy.db").c_str());
        backup_reason = instdb_last_error() ? instdb_last_error() : "(none)";
    };
    testing::internal::CaptureStderr();
    int status = instdb_convert_registry(archive_.c_str(), nullptr, relay);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, INSTDB_CONVERT_SUCCESS);
    on_progress = nullptr;
    EXPECT_EQ(closed, 0);
    EXPECT_NE(close_reason.find("a call under way uses it"), std::string::npos) << close_reason;
    EXPECT_EQ(backed_up, INSTDB_BACKUP_NO_REG_ACCESS);
    EXPECT_NE(backup_reason.find("not possible from a progress callback"), std::string::npos) << backup_reason;
    EXPECT_FALSE(exists(dir_ / "copy.db"));
    EXPECT_EQ(converted(), 10);
}

TEST_F(Callback, TheRegistryAnswersWhileSystemPackagesAreRead) {
    std::string status;
    for (int i = 0; i < 50; ++i)
        status += "Package: p" + std::to_string(i) + "\nStatus: install ok installed\nVersion: 1\n\n";
    write_file(dir_ / "status", status);
    setenv("INSTDB_DPKG_STATUS", (dir_ / "status").c_str(), 1);
    int calls = 0, failures = 0;
    on_progress = [&](int) {
        std::string id = "during-" + std::to_string(calls++);
        if (instdb_register(make(id.c_str(), 1).get()) != 1) ++failures;
        if (!lookup(id.c_str(), 1) || !lookup("before", 1)) ++failures;
        // before, doomed until the first call removes it, and this one.
        if (count(Array(instdb_get_xall()).get()) != (calls == 1 ? 3u : 2u)) ++failures;
        if (instdb_unregister(make(id.c_str(), 1).get()) != 1 || lookup(id.c_str(), 1)) ++failures;
        if (calls == 1 && instdb_unregister(make("doomed", 1).get()) != 1) ++failures;
    };
    Array pkgs(instdb_get_sys_pkgs(relay));
    on_progress = nullptr;
    EXPECT_EQ(count(pkgs.get()), 50u);
    EXPECT_GE(calls, 2);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(lookup("doomed", 1), nullptr);
}

} // namespace
} // namespace instdb_test
