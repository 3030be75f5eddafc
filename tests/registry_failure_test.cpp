// SPDX-License-Identifier: Apache-2.0
// A registry call that failed: with instdb_last_error the listings and
// lookups raise RegistryError naming the method and the reason instead of
// answering "empty" or "not found"; without it (a library from before it)
// they answer exactly as they always did.
#include <dlfcn.h>

#include <functional>

#include "com_quarn_swinv_core_BrindleRegistry.h"
#include "component_objects.h"
#include "progress_support.h"

using harness::BridgeTest;

namespace {

using harness::REGISTRY_ERROR;

constexpr const char *kReason = "database disk image is malformed";

// One native call whose registry operation answers null.
struct Method {
    const char *name;
    const char *operation; // the registry call that answers null
    // Runs the native; true when it gave what a registry without a failure
    // gives (an empty vector, no match, removed).
    std::function<bool(JNIEnv *, jclass)> call;
};

jint vector_size(jobject vector) { return harness::call_int(vector, "size", "()I"); }

std::vector<Method> methods() {
    return {
        {"getAllComponents", "instdb_get_xall",
         [](JNIEnv *env, jclass cls) {
             jobject vector = Java_com_quarn_swinv_core_BrindleRegistry_getAllComponents(env, cls, nullptr);
             return vector != nullptr && !env->ExceptionCheck() && vector_size(vector) == 0;
         }},
        {"getSystemComponents", "instdb_get_sys_pkgs",
         [](JNIEnv *env, jclass cls) {
             jobject vector = Java_com_quarn_swinv_core_BrindleRegistry_getSystemComponents(
                 env, cls, progress::recording_listener());
             return vector != nullptr && !env->ExceptionCheck() && vector_size(vector) == 0;
         }},
        {"getComponent", "instdb_get",
         [](JNIEnv *env, jclass cls) {
             jobject query = harness::new_object("com/quarn/swinv/core/RegistryQuery", "(Ljava/lang/String;)V",
                                                 harness::jstr("com.example.editor"));
             return Java_com_quarn_swinv_core_BrindleRegistry_getComponent(env, cls, query) == nullptr &&
                    !env->ExceptionCheck();
         }},
        {"unregisterComponent", "instdb_get",
         [](JNIEnv *env, jclass cls) {
             jobject editor = objects::make(objects::DESCRIPTION, "com.example.editor", 1, "2.4");
             return Java_com_quarn_swinv_core_BrindleRegistry_unregisterComponent(env, cls, editor) == JNI_TRUE &&
                    !env->ExceptionCheck();
         }},
    };
}

bool last_error_linked() { return dlsym(RTLD_DEFAULT, "instdb_last_error") != nullptr; }

class RegistryFailures : public BridgeTest {};

TEST_F(RegistryFailures, AFailedCallRaisesRegistryErrorWithTheMethodAndTheReason) {
    ASSERT_TRUE(last_error_linked());
    for (const Method &m : methods()) {
        CASE_SCOPE(m.name);
        fake::script().system_progress = {50};
        fake::script().failure_reasons[m.operation] = kReason;
        EXPECT_FALSE(m.call(env_, cls_));
        EXPECT_PENDING(REGISTRY_ERROR, std::string(m.name) + ": " + kReason);
        // Asked once, right after the call that failed.
        EXPECT_EQ(std::vector<std::string>{std::string(m.operation) + ": " + kReason}, fake::reasons_asked());
        // Nothing is removed on a lookup that failed.
        EXPECT_TRUE(fake::calls_starting("instdb_unregister").empty());
        objects::expect_clean(m.name);
    }
}

// Null with no reason is an empty answer, and an array or record is an
// answer whatever a reason may say: neither raises, and only a null answer
// makes the bridge ask.
TEST_F(RegistryFailures, AnEmptyAnswerOrAnAnswerGivenIsNoFailure) {
    ASSERT_TRUE(last_error_linked());
    for (const Method &m : methods()) {
        CASE_SCOPE(std::string(m.name) + ", null and no reason");
        EXPECT_TRUE(m.call(env_, cls_));
        EXPECT_NO_PENDING();
        EXPECT_EQ(std::vector<std::string>{std::string(m.operation) + ": null"}, fake::reasons_asked());
        objects::expect_clean(m.name);
    }
    {
        CASE_SCOPE("empty listings with a reason beside them");
        fake::script().failure_reasons["instdb_get_xall"] = kReason;
        fake::script().failure_reasons["instdb_get_sys_pkgs"] = kReason;
        fake::script().all = std::vector<fake::Record>{};
        fake::script().system = std::vector<fake::Record>{};
        EXPECT_TRUE(methods()[0].call(env_, cls_));
        EXPECT_TRUE(methods()[1].call(env_, cls_));
        EXPECT_NO_PENDING();
        EXPECT_TRUE(fake::reasons_asked().empty());
        objects::expect_clean("empty listings");
    }
}

// A listener that raised while the packages were read is what the caller
// sees, not the reason of the read.
TEST_F(RegistryFailures, AListenersExceptionComesFirst) {
    fake::script().system_progress = {10};
    fake::script().failure_reasons["instdb_get_sys_pkgs"] = kReason;
    jobject listener = progress::recording_listener(1);
    EXPECT_EQ(nullptr, Java_com_quarn_swinv_core_BrindleRegistry_getSystemComponents(env_, cls_, listener));
    EXPECT_PENDING("java.lang.IllegalStateException", "listener refuses 5");
}

// The trace tells of the failure after the lines a null array always had.
TEST_F(RegistryFailures, TheTraceTellsTheReason) {
    fake::script().failure_reasons["instdb_get_xall"] = "disk I/O error\nDEBUG:\tforged";
    EXPECT_EQ(nullptr, Java_com_quarn_swinv_core_BrindleRegistry_getAllComponents(env_, cls_, nullptr));
    EXPECT_PENDING(REGISTRY_ERROR, "getAllComponents: disk I/O error\nDEBUG:\tforged");
    // Word for word: the trace lines are a contract with whoever reads the log.
    EXPECT_EQ((std::vector<std::string>{"instdb_is_available", "instdb_is_available true", "instdb_get_xall",
                                        "instdb_get_xall returns 0x0", "instdb_flag_broken",
                                        "instdb_flag_broken returns", "instdb_get_xall count: 0", "",
                                        "getAllComponents fails: disk I/O error\\nDEBUG:\\tforged"}),
              harness::trace());
}

// In a process whose registry library has no instdb_last_error (the fake
// built without it comes first on the library path): every method answers
// as before, with the same calls and trace lines, whatever reason the
// script holds. Without that library first, this suite skips.
class IsolatedWithoutFailureReasons : public BridgeTest {
protected:
    void SetUp() override {
        if (last_error_linked()) GTEST_SKIP() << "needs a registry library without instdb_last_error";
        BridgeTest::SetUp();
    }
};

TEST_F(IsolatedWithoutFailureReasons, EveryMethodAnswersAsBefore) {
    for (const Method &m : methods()) {
        CASE_SCOPE(m.name);
        EXPECT_TRUE(m.call(env_, cls_));
        EXPECT_NO_PENDING();
        const std::vector<std::string> calls = fake::calls();
        const std::vector<std::string> trace = harness::trace();
        objects::expect_clean(m.name);

        fake::reset();
        harness::clear_trace();
        fake::script().failure_reasons[m.operation] = kReason;
        EXPECT_TRUE(m.call(env_, cls_));
        EXPECT_NO_PENDING();
        EXPECT_EQ(calls, fake::calls());
        EXPECT_EQ(trace, harness::trace());
        EXPECT_TRUE(fake::reasons_asked().empty());
        objects::expect_clean(m.name);
        fake::reset();
        harness::clear_trace();
    }
}

} // namespace
