// SPDX-License-Identifier: Apache-2.0
// component_objects.h - building the Java component objects that the reader
// and registration tests hand to the bridge. Every helper deletes the local
// references it makes, apart from the object it returns.
#ifndef COMPONENT_OBJECTS_H
#define COMPONENT_OBJECTS_H

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "jvm_harness.h"

namespace objects {

constexpr const char *DESCRIPTION = "com/quarn/swinv/core/ComponentDescription";
constexpr const char *REFERENCE = "com/quarn/swinv/core/ComponentReference";
constexpr const char *RECORDING_DESCRIPTION = "com/quarn/swinv/testing/RecordingDescription";
constexpr const char *RECORDING_REFERENCE = "com/quarn/swinv/testing/RecordingReference";

using harness::NOT_AVAILABLE;
using harness::NULL_POINTER;
using harness::REGISTRY_ERROR;
constexpr const char *ILLEGAL_STATE = "java.lang.IllegalStateException";

// What trace lines show for a string that may be null.
inline std::string shown(const char *text) { return text != nullptr ? text : "null"; }

inline void drop(jobject ref) {
    if (ref != nullptr) harness::env()->DeleteLocalRef(ref);
}

// Every Java call a helper makes is followed by this: a test object whose
// building raised is a broken test, and checked JNI wants the look.
inline void settle(const char *what) {
    if (!harness::env()->ExceptionCheck()) return;
    auto pending = harness::take_exception();
    ADD_FAILURE() << what << " raised " << pending->class_name << ": " << pending->message;
}

// A local frame of its own, for each row of a table of cases or for the
// many references a test's own inspection makes.
class Frame {
public:
    explicit Frame(jint capacity = 48) { harness::env()->PushLocalFrame(capacity); }
    ~Frame() { harness::env()->PopLocalFrame(nullptr); }
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;
};

// One row of a table of cases: its name on every failure inside it, a local
// frame of its own, a reset registry fake and an empty trace log.
class CaseScope {
public:
    CaseScope(const char *file, int line, const std::string &name) : trace_(file, line, name) {
        fake::reset();
        harness::clear_trace();
    }

private:
    ::testing::ScopedTrace trace_;
    Frame frame_;
};

// The fake's accounts of one row, before the next row resets them.
inline void expect_clean(const std::string &row) {
    for (const std::string &problem : fake::problems()) ADD_FAILURE() << row << ": registry fake: " << problem;
}

#define CASE_SCOPE(name_) ::objects::CaseScope case_scope_(__FILE__, __LINE__, (name_))

// new class_name(id, instance, version)
inline jobject make(const char *class_name, const char *id, int instance, const char *version) {
    jstring java_id = harness::jstr(id), java_version = harness::jstr(version);
    jobject made =
        harness::new_object(class_name, "(Ljava/lang/String;ILjava/lang/String;)V", java_id, instance, java_version);
    settle(class_name);
    drop(java_id);
    drop(java_version);
    return made;
}

// A setter taking one String, such as set(description, "setVendor", "Quarn").
inline void set(jobject target, const char *setter, const char *value) {
    jstring java_value = harness::jstr(value);
    harness::call_void(target, setter, "(Ljava/lang/String;)V", java_value);
    settle(setter);
    drop(java_value);
}

inline void set_display_name(jobject description, const char *language, const char *name) {
    jstring java_language = harness::jstr(language), java_name = harness::jstr(name);
    harness::call_void(description, "setDisplayName", "(Ljava/lang/String;Ljava/lang/String;)V", java_language,
                       java_name);
    settle("setDisplayName");
    drop(java_language);
    drop(java_name);
}

inline void add_compatible_version(jobject description, const char *version) {
    jstring java_version = harness::jstr(version);
    harness::call_boolean(description, "addCompatibleVersion", "(Ljava/lang/String;)Z", java_version);
    settle("addCompatibleVersion");
    drop(java_version);
}

inline void set_data(jobject description, const char *key, const char *value) {
    jstring java_key = harness::jstr(key), java_value = harness::jstr(value);
    harness::call_boolean(description, "setData", "(Ljava/lang/String;Ljava/lang/String;)Z", java_key, java_value);
    settle("setData");
    drop(java_key);
    drop(java_value);
}

// A new ComponentType(name) on the description; name may be null.
inline void set_type(jobject description, const char *name) {
    jstring java_name = harness::jstr(name);
    jobject type = harness::new_object("com/quarn/swinv/core/ComponentType", "(Ljava/lang/String;)V", java_name);
    settle("new ComponentType");
    harness::call_void(description, "setComponentType", "(Lcom/quarn/swinv/core/ComponentType;)V", type);
    settle("setComponentType");
    drop(type);
    drop(java_name);
}

inline void set_parent(jobject description, jobject parent) {
    harness::call_void(description, "setParent", "(Lcom/quarn/swinv/core/ComponentReference;)V", parent);
    settle("setParent");
}
inline void add_child(jobject description, jobject child) {
    harness::call_void(description, "addChild", "(Lcom/quarn/swinv/core/ComponentReference;)V", child);
    settle("addChild");
}
inline void add_required(jobject description, jobject required) {
    harness::call_boolean(description, "addRequiredComponent", "(Lcom/quarn/swinv/core/ComponentReference;)Z",
                          required);
    settle("addRequiredComponent");
}
inline void add_dependent(jobject description, jobject dependent) {
    harness::call_boolean(description, "addDependentComponent", "(Lcom/quarn/swinv/core/ComponentReference;)Z",
                          dependent);
    settle("addDependentComponent");
}

// An option of a recording double taking one String, such as
// option(description, "failIn", "getVendor").
inline void option(jobject recording, const char *name, const char *value) {
    jstring java_value = harness::jstr(value);
    drop(harness::call_object(recording, name, "(Ljava/lang/String;)Lcom/quarn/swinv/testing/RecordingDescription;",
                              java_value));
    settle(name);
    drop(java_value);
}

// Adds an element of any class to a vector or table, past Java's generics.
inline void vector_add(jobject vector, jobject element) {
    harness::call_boolean(vector, "add", "(Ljava/lang/Object;)Z", element);
    settle("Vector.add");
}
inline void table_put(jobject table, jobject key, jobject value) {
    drop(harness::call_object(table, "put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;", key, value));
    settle("Hashtable.put");
}

// The strings of a String[], null entries as "null".
inline std::vector<std::string> strings(jobject array) {
    std::vector<std::string> result;
    if (array == nullptr) return result;
    JNIEnv *e = harness::env();
    const jsize length = e->GetArrayLength(static_cast<jobjectArray>(array));
    for (jsize i = 0; i < length; ++i) {
        jobject element = e->GetObjectArrayElement(static_cast<jobjectArray>(array), i);
        result.push_back(harness::text(element).value_or("null"));
        drop(element);
    }
    return result;
}

// The getters a recording double has seen called, in order.
inline std::vector<std::string> calls_of(jobject recording) {
    jobject array = harness::call_object(recording, "calls", "()[Ljava/lang/String;");
    settle("calls");
    std::vector<std::string> result = strings(array);
    drop(array);
    return result;
}

// A handle or address as trace lines show it: "0x" and its hex digits, at
// full width.
inline std::string address(const void *handle) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(handle));
    return text;
}

// Record #serial's handle as trace lines show it.
inline std::string record_address(int serial) { return address(fake::handle(serial)); }

// What the original of a loopback and its expected copy share, and what
// the reader's row-by-row test reads: every scalar field, one display name,
// two compatible versions and one data pair, with the type given.
inline void describe_editor(jobject description, const char *type) {
    set(description, "setUniqueName", "quarn-editor");
    set_display_name(description, "en", "Editor");
    set_type(description, type);
    set(description, "setLocation", "/opt/quarn/editor");
    set(description, "setUninstaller", "/opt/quarn/editor/uninstall");
    set(description, "setVendor", "Quarn");
    add_compatible_version(description, "3.0");
    add_compatible_version(description, "2.9");
    set_data(description, "channel", "stable");
}

} // namespace objects

#endif // COMPONENT_OBJECTS_H
