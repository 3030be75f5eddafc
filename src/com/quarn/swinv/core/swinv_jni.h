// SPDX-License-Identifier: Apache-2.0
// swinv_jni.h - what crosses between the two sources of libswinv.so.1:
// swinv_jni.cpp (trace log, raisers, string access, class cache, readers,
// builder) and swinv.cpp (the native methods of BrindleRegistry).
//
// Nothing declared here is exported from the library; only the Java_...
// entry points are.
#ifndef SWINV_JNI_H
#define SWINV_JNI_H

#include <jni.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "instdb.h"

// instdb_last_error is linked weakly: a registry library from before it
// leaves the address null, and the bridge answers as it always did.
#pragma weak instdb_last_error
// So are instdb_close and instdb_backup, newer still: without the first,
// cleanup leaves the connection to the process's end; without the second,
// backup raises RegistryError.
#pragma weak instdb_close
#pragma weak instdb_backup

// ---------------------------------------------------------------------------
// Trace log, raisers and null-safe string access

// One trace line to the file named by SWINV_NATIVE_LOG, when it is set.
// Callers match the wording of trace lines exactly, odd spellings, spacing
// and stray newlines included ("getDependentomponents", "jdisplaynames :"):
// the text of every line stays as it is.
void debug_log_message(const char *format, ...) __attribute__((format(printf, 1, 2)));

namespace swinv {
// What debug_log_message found at its first call: unknown before it, off
// for the life of the process once the log was found unset.
enum : int { kTraceUnknown = 0, kTraceOff = 1 };
extern std::atomic<int> trace_state;
} // namespace swinv

// Every call site tests the switch inline: with the log off, a trace line
// costs one load and a branch, and its arguments are never evaluated or
// formatted. The function itself makes the once-only lookup.
#define debug_log_message(...)                                                                                         \
    (__builtin_expect(::swinv::trace_state.load(std::memory_order_relaxed) == ::swinv::kTraceOff, 1)                   \
         ? static_cast<void>(0)                                                                                        \
         : (debug_log_message)(__VA_ARGS__))

// Each leaves a Java exception pending: the one asked for, or the one that
// prevented it (an earlier one, or the failed class lookup).
void throwRegistryNotAvailableException(JNIEnv *env, const char *message);
void throwRegistryError(JNIEnv *env, const char *message);
void throwNullPointerException(JNIEnv *env, const char *message);
void throwOutOfMemoryError(JNIEnv *env, const char *message);
void throwIOException(JNIEnv *env, const char *message);

// An exception's message, formatted on the stack: raising asks for no
// memory, so no failure to get any can escape into the JVM. The format is
// always a literal of this library.
class Message {
public:
    __attribute__((format(printf, 2, 3))) explicit Message(const char *format, ...) {
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text_, sizeof text_, format, arguments);
        va_end(arguments);
    }
    const char *c_str() const { return text_; }

private:
    char text_[256];
};

namespace swinv {

// Why the registry library's last call on this thread failed, copied at once
// (its own text lasts only until the thread's next call into the library).
// No failure when that call succeeded, an empty answer included, or when the
// library cannot say.
class RegistryFailure {
public:
    static RegistryFailure last() {
        RegistryFailure failure;
        const char *reason = instdb_last_error != nullptr ? instdb_last_error() : nullptr;
        if (reason != nullptr) {
            failure.failed_ = true;
            std::snprintf(failure.reason_, sizeof failure.reason_, "%s", reason);
        }
        return failure;
    }
    explicit operator bool() const { return failed_; }
    const char *reason() const { return reason_; }

private:
    bool failed_ = false;
    char reason_[200] = "";
};

} // namespace swinv

// A null string gives null characters without a call into the JVM.
const char *instdb_jni_GetStringUTFChars(JNIEnv *env, jstring string, jboolean *isCopy);
void instdb_jni_ReleaseStringUTFChars(JNIEnv *env, jstring string, const char *chars);

// A new Java string of a registry string, or null for null (or when the JVM
// could not make one; an exception is then pending). Strings that are not
// modified UTF-8, as other tools may write them, are repaired first, since
// NewStringUTF would garble them silently.
jstring instdb_jni_NewStringUTF(JNIEnv *env, const char *chars);

// ---------------------------------------------------------------------------
// Class cache: global class references and method IDs, filled by
// load_classes (loadClasses) and released by unload_classes (cleanup).

extern jclass component_class;
extern jclass query_class;
extern jclass component_ref_class;
extern jclass component_type_class;
extern jclass vector_class;
extern jclass hashtable_class;
extern jclass enum_class;

extern jmethodID hashtable_keys_mid;
extern jmethodID hashtable_get_mid;
extern jmethodID enum_has_more_mid;
extern jmethodID enum_next_element_mid;
extern jmethodID vector_element_at_mid;
extern jmethodID vector_size_mid;
extern jmethodID query_getid_mid;
extern jmethodID query_getinstance_mid;
extern jmethodID query_getversion_mid;
extern jmethodID query_getlocation_mid;
extern jmethodID query_getunique_mid;
extern jmethodID component_constructor_mid;
extern jmethodID component_getid_mid;
extern jmethodID component_getinstance_mid;
extern jmethodID component_getversion_mid;
extern jmethodID component_getdisplaylangs_mid;
extern jmethodID component_getdisplayname_mid;
extern jmethodID component_getparent_mid;
extern jmethodID component_getchildren_mid;
extern jmethodID component_getcomponenttype_mid;
extern jmethodID component_getreqd_mid;
extern jmethodID component_getdept_mid;
extern jmethodID component_getlocation_mid;
extern jmethodID component_getuninstaller_mid;
extern jmethodID component_getvendor_mid;
extern jmethodID component_getunique_mid;
extern jmethodID component_getcompat_mid;
extern jmethodID component_getdata_mid;
extern jmethodID componentref_setid_mid;
extern jmethodID componentref_setinstance_mid;
extern jmethodID componentref_setversion_mid;
extern jmethodID component_setdisplayname_mid;
extern jmethodID component_setparent_mid;
extern jmethodID component_addchild_mid;
extern jmethodID component_setcomponenttype_mid;
extern jmethodID component_addreqd_mid;
extern jmethodID component_adddept_mid;
extern jmethodID component_setlocation_mid;
extern jmethodID component_setuninstaller_mid;
extern jmethodID component_setvendor_mid;
extern jmethodID component_setunique_mid;
extern jmethodID component_addcompat_mid;
extern jmethodID component_setdata_mid;
extern jmethodID componenttype_constructor_mid;
extern jmethodID componenttype_getcomponenttype_mid;

void load_classes(JNIEnv *env);
void unload_classes(JNIEnv *env);

// True once load_classes has filled every slot. The native methods that read
// or build Java objects refuse to run without it rather than call through
// null IDs.
bool instdb_jni_classes_loaded();

// ---------------------------------------------------------------------------
// Readers (Java to registry) and builder (registry to Java)

// Fills record from object for the native method caller, whose name begins
// the messages of refusals. When the record is kept (registered, or shown by loopback),
// what the registry could not hold (a related component without an ID, a
// display name without a language, a null compatible version) is refused
// with RegistryError; a record only used to find a component (unregistering)
// lets the registry drop it, as nothing of it is kept.
void instdb_jni_fill_component(instdb_component *record, JNIEnv *env, jobject object, const char *caller,
                               bool keeps_record);
void instdb_jni_fill_query(instdb_query *query, JNIEnv *env, jobject object);
namespace swinv {
// The builder's reference-only flag: exactly 1 builds the identity alone.
constexpr unsigned char kFullDescription = 0;
constexpr unsigned char kIdentityOnly = 1;
} // namespace swinv
jobject instdb_jni_create_jcomponent(JNIEnv *env, instdb_component *record, unsigned char reference_only);
void instdb_jni_fill_jreference(jobject target, JNIEnv *env, instdb_component *record);

namespace swinv {
// While one lives, a listing on its thread can hand each record to Java in
// one call (BuilderCalls.describe), which makes the same calls on the same
// objects in the same order as the step-by-step build: a listing makes a
// million and more calls into Java otherwise. Only with the trace log off,
// whose lines follow the calls one by one; and not when the class is missing
// (a jar older than this library), whose lookup failure is cleared. Made by
// the listings after their own lookups, with the number of records they are
// about to build; the texts that recur across those records are shared.
class BatchedBuilds {
public:
    BatchedBuilds(JNIEnv *env, std::size_t records);
    ~BatchedBuilds();

    // Whether a listed record can be built in one call into Java.
    bool describes() const;
    // Builds the record's full description in that one call, which adds it
    // to the listing (a Vector); false with an exception pending.
    bool describe(instdb_component *record, jobject listing) const;
    BatchedBuilds(const BatchedBuilds &) = delete;
    BatchedBuilds &operator=(const BatchedBuilds &) = delete;

private:
    JNIEnv *env_;
    jclass calls_class_ = nullptr;
    jclass string_class_ = nullptr;
};
} // namespace swinv

// ---------------------------------------------------------------------------
// Guards: each owns one thing and releases it on every way out. release()
// hands ownership on; reset() releases early where the order matters.

namespace swinv {

// A JNI local reference; DeleteLocalRef is allowed with an exception pending.
template <typename T = jobject> class LocalRef {
public:
    LocalRef(JNIEnv *env, T ref) : env_(env), ref_(ref) {}
    ~LocalRef() { reset(); }
    LocalRef(LocalRef &&other) noexcept : env_(other.env_), ref_(other.release()) {}
    LocalRef(const LocalRef &) = delete;
    LocalRef &operator=(const LocalRef &) = delete;
    LocalRef &operator=(LocalRef &&) = delete;

    T get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }
    [[nodiscard]] T release() { return std::exchange(ref_, nullptr); }
    void reset() {
        if (ref_ != nullptr) env_->DeleteLocalRef(std::exchange(ref_, nullptr));
    }

private:
    JNIEnv *env_;
    T ref_;
};

// The modified UTF-8 characters of a Java string, or null for a null string
// (or when the JVM could not give them; an exception is then pending).
class UtfChars {
public:
    UtfChars(JNIEnv *env, jstring string)
        : env_(env), string_(string), chars_(instdb_jni_GetStringUTFChars(env, string, nullptr)) {}
    ~UtfChars() { reset(); }
    UtfChars(const UtfChars &) = delete;
    UtfChars &operator=(const UtfChars &) = delete;

    const char *get() const { return chars_; }
    // What trace lines show for these characters.
    const char *shown() const { return chars_ != nullptr ? chars_ : "null"; }
    void reset() {
        if (chars_ != nullptr) instdb_jni_ReleaseStringUTFChars(env_, string_, std::exchange(chars_, nullptr));
    }

private:
    JNIEnv *env_;
    jstring string_;
    const char *chars_;
};

// Something of the registry library's (or malloc's) with its one release.
template <typename T, void (*Release)(T)> class Owned {
public:
    explicit Owned(T value = nullptr) : value_(value) {}
    ~Owned() { reset(); }
    Owned(Owned &&other) noexcept : value_(other.release()) {}
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;

    T get() const { return value_; }
    explicit operator bool() const { return value_ != nullptr; }
    [[nodiscard]] T release() { return std::exchange(value_, nullptr); }
    void reset() {
        if (value_ != nullptr) Release(std::exchange(value_, nullptr));
    }

private:
    T value_;
};

inline void free_string_array(const char **array) { std::free(static_cast<void *>(array)); }
inline void free_c_string(char *string) { std::free(string); }

using ComponentRecord = Owned<instdb_component *, instdb_free_component>;
using ComponentArray = Owned<instdb_component **, instdb_free_component_array>;
using QueryRecord = Owned<instdb_query *, instdb_query_free>;
// String and key/value arrays: the array alone is freed, its strings belong
// to the record.
using StringArray = Owned<const char **, free_string_array>;
using CString = Owned<char *, free_c_string>;

// Handles and addresses in trace lines, at full width.
inline unsigned long long handle_value(const void *handle) {
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle));
}

} // namespace swinv

// Trace text for a string that may be null.
inline const char *shown(const char *string) { return string != nullptr ? string : "null"; }

#endif // SWINV_JNI_H
