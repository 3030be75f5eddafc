// SPDX-License-Identifier: Apache-2.0
// jvm_harness.h - one JVM per test process, started with -Xcheck:jni, and
// the helpers the bridge's tests share.
//
// Tests call the exported Java_ functions of libswinv.so.1 directly with the
// harness's JNIEnv. Every test runs inside a local frame of its own, starts
// with a reset registry fake and fails when the fake reports a leak, a double
// free or a use after release, when an exception is left pending, or when
// the JVM prints a JNI warning.
#ifndef JVM_HARNESS_H
#define JVM_HARNESS_H

#include <jni.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_registry.h"

namespace harness {

// The binary names of the exceptions the bridge raises.
constexpr const char *REGISTRY_ERROR = "com.quarn.swinv.core.RegistryError";
constexpr const char *NOT_AVAILABLE = "com.quarn.swinv.core.RegistryNotAvailableException";
constexpr const char *NULL_POINTER = "java.lang.NullPointerException";

JavaVM *jvm();
JNIEnv *env();

// The class passed as receiver to the static native methods.
jclass registry_class();

struct PendingException {
    std::string class_name; // binary name, such as java.lang.NullPointerException
    std::string message;    // "(null)" when the message is null
};

// Takes the pending exception, if any, and clears it.
std::optional<PendingException> take_exception();

// Lines of the trace log since the last clear_trace(), without "DEBUG:\t";
// raw_trace() gives the file as it stands.
std::vector<std::string> trace();
std::string raw_trace();
void clear_trace();
std::string trace_path();

// JVM output lines that contain "WARNING", since the process started.
std::vector<std::string> jvm_warnings();

// Small conveniences over JNI for building and inspecting test objects.
// Each looks its class and method up anew; none may be called with an
// exception pending. The call_ helpers leave the called method's exception
// pending.
jclass find_class(const char *name);
jobject new_object(const char *class_name, const char *signature, ...);
jstring jstr(const char *text);                  // null for null
std::optional<std::string> text(jobject string); // nullopt for null
jobject call_object(jobject target, const char *name, const char *signature, ...);
jint call_int(jobject target, const char *name, const char *signature, ...);
jboolean call_boolean(jobject target, const char *name, const char *signature, ...);
void call_void(jobject target, const char *name, const char *signature, ...);
jobject call_static_object(const char *class_name, const char *name, const char *signature, ...);
std::string class_name_of(jobject object);
// A Java string getter's value, such as string_of(description, "getID").
std::optional<std::string> string_of(jobject target, const char *getter);

// Fixture for every test that touches the bridge.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    JNIEnv *env_ = nullptr;
    jclass cls_ = nullptr;
    // Loads the class cache; most fixtures want it.
    bool load_cache_ = true;
};

} // namespace harness

// The pending exception has this class and exact message; it is cleared.
#define EXPECT_PENDING(class_name_, message_)                                                                          \
    do {                                                                                                               \
        auto pending_ = ::harness::take_exception();                                                                   \
        if (!pending_) {                                                                                               \
            ADD_FAILURE() << "no exception pending, expected " << (class_name_);                                       \
        } else {                                                                                                       \
            EXPECT_EQ(std::string(class_name_), pending_->class_name);                                                 \
            EXPECT_EQ(std::string(message_), pending_->message);                                                       \
        }                                                                                                              \
    } while (0)

#define EXPECT_NO_PENDING()                                                                                            \
    do {                                                                                                               \
        auto pending_ = ::harness::take_exception();                                                                   \
        EXPECT_FALSE(pending_.has_value()) << "unexpected " << pending_->class_name << ": " << pending_->message;      \
    } while (0)

#endif // JVM_HARNESS_H
