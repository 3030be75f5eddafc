// SPDX-License-Identifier: Apache-2.0
// swinv.cpp - the native methods of com.quarn.swinv.core.BrindleRegistry.
//
// Each method reads top to bottom in the order of its work: access test,
// null test, create, read, operate, build, release, return.
#include "com_quarn_swinv_core_BrindleRegistry.h"
#include "swinv_jni.h"

#include <cstdlib>
#include <mutex>
#include <thread>

using swinv::ComponentArray;
using swinv::CString;
using swinv::LocalRef;
using swinv::RegistryFailure;
using swinv::UtfChars;

namespace {

// Access flags of isRegistryAvailable.
constexpr jint kAccessRead = 5;
constexpr jint kAccessReadWrite = 6;

} // namespace

// ===========================================================================
// Availability and set-up

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    isRegistryAvailable
 * Signature: (I)Z
 */
JNIEXPORT jboolean JNICALL Java_com_quarn_swinv_core_BrindleRegistry_isRegistryAvailable(JNIEnv *env, jclass,
                                                                                         jint access) {
    switch (access) {
    case kAccessRead:
        return instdb_can_access_registry(INSTDB_ACCESS_READ) != 0 ? JNI_TRUE : JNI_FALSE;
    case kAccessReadWrite:
        return instdb_can_access_registry(INSTDB_ACCESS_READ_WRITE) != 0 ? JNI_TRUE : JNI_FALSE;
    default:
        throwRegistryError(env, "isRegistryAvailable: invalid access flag");
        return JNI_FALSE;
    }
}

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    setAlternateRoot
 * Signature: (Ljava/lang/String;)V
 */
JNIEXPORT void JNICALL Java_com_quarn_swinv_core_BrindleRegistry_setAlternateRoot(JNIEnv *env, jclass, jstring path) {
    if (instdb_can_access_registry(INSTDB_ACCESS_READ) == 0) {
        throwRegistryNotAvailableException(env, "setAlternateRoot: registry not available");
        return;
    }
    UtfChars root(env, path);
    if (env->ExceptionCheck()) return;
    instdb_set_alternate_root(root.get());
}

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    initializeNoConversion
 * Signature: (Ljava/lang/String;)Z
 */
JNIEXPORT jboolean JNICALL Java_com_quarn_swinv_core_BrindleRegistry_initializeNoConversion(JNIEnv *env, jclass,
                                                                                            jstring path) {
    UtfChars root(env, path);
    if (env->ExceptionCheck()) return JNI_FALSE;
    const int status = instdb_initialize(INSTDB_INIT_NO_CONVERSION, root.get());
    return status == INSTDB_INIT_FAILED ? JNI_FALSE : JNI_TRUE;
}

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    getOldRegistryName
 * Signature: ()Ljava/lang/String;
 */
JNIEXPORT jstring JNICALL Java_com_quarn_swinv_core_BrindleRegistry_getOldRegistryName(JNIEnv *env, jclass) {
    CString name(instdb_get_old_registry_name());
    if (!name) return nullptr;
    // The registry's string is freed whatever NewStringUTF gives.
    return instdb_jni_NewStringUTF(env, name.get());
}

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    loadClasses
 * Signature: ()V
 */
JNIEXPORT void JNICALL Java_com_quarn_swinv_core_BrindleRegistry_loadClasses(JNIEnv *env, jclass) { load_classes(env); }

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    cleanup
 * Signature: ()V
 */
JNIEXPORT void JNICALL Java_com_quarn_swinv_core_BrindleRegistry_cleanup(JNIEnv *env, jclass) {
    unload_classes(env);
    // The registry's file left whole now, not only at the process's end:
    // a program may go on for long without the registry.
    if (instdb_close != nullptr) instdb_close();
}

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    backup
 * Signature: (Ljava/lang/String;)V
 */
JNIEXPORT void JNICALL Java_com_quarn_swinv_core_BrindleRegistry_backup(JNIEnv *env, jclass, jstring file) {
    if (file == nullptr) {
        throwNullPointerException(env, "backup: file is null");
        return;
    }
    if (instdb_backup == nullptr) {
        throwRegistryError(env, "backup: the registry library cannot make backups");
        return;
    }
    UtfChars name(env, file);
    if (env->ExceptionCheck()) return;
    const int status = instdb_backup(name.get());
    if (status == INSTDB_BACKUP_SUCCESS) return;
    const RegistryFailure failure = RegistryFailure::last();
    if (status == INSTDB_BACKUP_CANT_CREATE_FILE) {
        if (failure)
            throwIOException(env, Message("backup: %s", failure.reason()).c_str());
        else
            throwIOException(env, "backup: the file cannot be written");
        return;
    }
    if (failure)
        throwRegistryError(env, Message("backup: %s", failure.reason()).c_str());
    else
        throwRegistryError(env, "backup: the registry cannot be read");
}

// ===========================================================================
// Component lookup

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    getComponent
 * Signature: (Lcom/quarn/swinv/core/RegistryQuery;)Lcom/quarn/swinv/core/ComponentDescription;
 */
JNIEXPORT jobject JNICALL Java_com_quarn_swinv_core_BrindleRegistry_getComponent(JNIEnv *env, jclass, jobject query) {
    if (instdb_can_access_registry(INSTDB_ACCESS_READ) == 0) {
        throwRegistryNotAvailableException(env, "getComponent: registry not available");
        return nullptr;
    }
    if (query == nullptr) {
        throwNullPointerException(env, "getComponent: registry query null");
        return nullptr;
    }
    if (!instdb_jni_classes_loaded()) {
        throwRegistryError(env, "getComponent: classes not loaded; call BrindleRegistry.load() first");
        return nullptr;
    }

    swinv::QueryRecord query_record(instdb_query_create());
    if (!query_record) {
        throwRegistryError(env, "getComponent: could not allocate query");
        return nullptr;
    }
    instdb_jni_fill_query(query_record.get(), env, query);
    if (env->ExceptionCheck()) return nullptr;

    // The match belongs to the registry and lives as long as the query, so
    // the query is freed only once the build is over.
    instdb_component *match = instdb_get(query_record.get());
    if (match == nullptr) {
        // No match is an answer; a lookup that failed is not.
        if (const RegistryFailure failure = RegistryFailure::last()) {
            throwRegistryError(env, Message("getComponent: %s", failure.reason()).c_str());
        }
        return nullptr;
    }
    swinv::LocalRef<> component(env, instdb_jni_create_jcomponent(env, match, swinv::kFullDescription));
    // The builder stops at its own checks; this one stops the call.
    if (env->ExceptionCheck()) return nullptr;
    return component.release();
}

// ===========================================================================
// Conversion and progress relay
//
// The relay carries the registry library's progress reports to the Java
// listener of the native call that handed over _conversion_callback. It is
// kept per thread: the registry library calls back on the calling thread, so
// each thread's reports reach its own call's listener through its own
// JNIEnv, and calls on different threads never see each other's relay.

namespace {

thread_local JNIEnv *conv_env = nullptr;
// The native call's own local reference; valid only while that call runs.
thread_local jobject conv_listener = nullptr;
thread_local int start_percent = 0;
thread_local int end_percent = 0;

// Sets this thread's relay up for one registry call and, when that call
// returns, puts back what stood before (nothing, unless a listener started
// a relayed operation of its own), so that no later report can reach a
// listener reference that has gone stale.
class RelayScope {
public:
    RelayScope(JNIEnv *env, jobject listener, int band_start, int band_end)
        : saved_env_(conv_env), saved_listener_(conv_listener), saved_start_(start_percent), saved_end_(end_percent) {
        conv_listener = listener;
        conv_env = env;
        start_percent = band_start;
        end_percent = band_end;
    }
    ~RelayScope() {
        conv_env = saved_env_;
        conv_listener = saved_listener_;
        start_percent = saved_start_;
        end_percent = saved_end_;
    }
    RelayScope(const RelayScope &) = delete;
    RelayScope &operator=(const RelayScope &) = delete;

private:
    JNIEnv *saved_env_;
    jobject saved_listener_;
    int saved_start_, saved_end_;
};

// The registry library's 0 to 100 mapped onto the band. The fraction is
// rounded to a double before the multiplication, as listeners have always
// heard it (29, 57 and 58 arrive as 28, 56 and 57 on the band 0 to 100).
int relayed_percent(int percent) {
    const int width = end_percent - start_percent;
    const double fraction = static_cast<double>(percent) / 100.0;
    const int scaled = static_cast<int>(static_cast<double>(width) * fraction);
    return scaled + start_percent;
}

void _conversion_callback(int percent) {
    JNIEnv *env = conv_env;
    if (conv_listener == nullptr || env == nullptr) return;
    // After a listener has thrown (or a lookup failed) every later report of
    // the operation does nothing; the exception waits for the Java caller.
    if (env->ExceptionCheck()) return;
    LocalRef<jclass> listener_class(env, env->FindClass("com/quarn/swinv/event/ProgressListener"));
    if (env->ExceptionCheck()) return;
    const int value = relayed_percent(percent);
    jmethodID set_progress = env->GetMethodID(listener_class.get(), "setProgress", "(I)V");
    // A missing method leaves NoSuchMethodError pending for the caller.
    if (set_progress == nullptr) return;
    env->CallVoidMethod(conv_listener, set_progress, value);
}

struct ConversionOutcome {
    int status;
    jint result;
    const char *name;
};

const ConversionOutcome conversion_outcomes[] = {
    {INSTDB_CONVERT_FILE_NOT_FOUND, 1, "FILE_NOT_FOUND"},
    {INSTDB_CONVERT_NO_REG_ACCESS, 2, "NO_REG_ACCESS"},
    {INSTDB_CONVERT_NO_FILE_ACCESS, 3, "NO_FILE_ACCESS"},
    {INSTDB_CONVERT_UNZIP_ERROR, 4, "UNZIP_ERROR"},
    {INSTDB_CONVERT_CANT_CREATE_TMP_DIR, 5, "CANT_CREATE_TMP_DIR"},
    {INSTDB_CONVERT_UNZIP_NOT_INSTALLED, 6, "UNZIP_NOT_INSTALLED"},
    {INSTDB_CONVERT_BAD_REGISTRY_FILE, 7, "BAD_REGISTRY_FILE"},
    {INSTDB_CONVERT_SUCCESS, 8, "SUCCESS"},
};

constexpr jint kConvertUnknownStatusResult = 2;

} // namespace

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    convert
 * Signature: (Ljava/lang/String;Lcom/quarn/swinv/event/ProgressListener;)I
 */
JNIEXPORT jint JNICALL Java_com_quarn_swinv_core_BrindleRegistry_convert(JNIEnv *env, jclass, jstring path,
                                                                         jobject listener) {
    UtfChars old_registry(env, path);
    // The characters could not be had; the JVM's exception is the answer.
    if (env->ExceptionCheck()) return kConvertUnknownStatusResult;
    int status;
    {
        RelayScope relay(env, listener, 0, 100);
        status = instdb_convert_registry(old_registry.get(), nullptr, _conversion_callback);
    }
    old_registry.reset(); // released before the result is told
    // An exception the listener raised stays pending and reaches Java in
    // place of the result code.
    for (const ConversionOutcome &outcome : conversion_outcomes) {
        if (outcome.status == status) {
            debug_log_message("convert: %s", outcome.name);
            return outcome.result;
        }
    }
    debug_log_message("convert: UNKNOWN ERROR: %d", status);
    throwRegistryError(env, "convert: unknown return value");
    return kConvertUnknownStatusResult;
}

// ===========================================================================
// Component listings
//
// Both listings share one procedure: access test, the Java lookups, the
// switch variable, fetching the array, then one new description per record
// with a progress report every ten records. They differ in the table below
// and in how the array is fetched.

namespace {

jint _count_components(instdb_component **array) {
    if (array == nullptr) return 0;
    jint count = 0;
    while (array[count] != nullptr) ++count;
    return count;
}

// A component array just handed over by the registry library, not yet in a
// guard, and its count; without an array, why the library failed, if it did.
struct FetchedComponents {
    instdb_component **array;
    jint count;
    RegistryFailure failure;
};

// Every registered record, with the broken ones marked.
FetchedComponents fetch_all_components(JNIEnv *, jobject) {
    debug_log_message("instdb_get_xall");
    instdb_component **array = instdb_get_xall();
    // Asked before the marking call ends the reason's life.
    const RegistryFailure failure = array == nullptr ? RegistryFailure::last() : RegistryFailure();
    debug_log_message("instdb_get_xall returns 0x%llx", swinv::handle_value(array));
    debug_log_message("instdb_flag_broken");
    instdb_flag_broken_components(array);
    debug_log_message("instdb_flag_broken returns");
    const jint count = _count_components(array);
    debug_log_message("instdb_get_xall count: %d\n", count);
    return {array, count, failure};
}

// The system's packages; while the registry library reads them, its
// progress goes to the listener on the first half of the range.
FetchedComponents fetch_system_components(JNIEnv *env, jobject listener) {
    debug_log_message("instdb_get_pkg_db");
    instdb_component **array;
    {
        RelayScope relay(env, listener, 0, 50);
        array = instdb_get_sys_pkgs(_conversion_callback);
    }
    const RegistryFailure failure = array == nullptr ? RegistryFailure::last() : RegistryFailure();
    // A listener that raised meanwhile ends the listing; the caller releases.
    // The caller checks again, for either listing: this check keeps the
    // lines below from telling of an array that will not be listed.
    if (env->ExceptionCheck()) return {array, 0, failure};
    debug_log_message("instdb_get_pkg_db returns 0x%llx", swinv::handle_value(array));
    const jint count = _count_components(array);
    debug_log_message("instdb_get_pkg_db count: %d\n", count);
    return {array, count, failure};
}

// A long listing's array is freed on a thread of its own while Java goes on
// with what was built: glibc frees the million small blocks of 63,000 system
// packages in 0.1 s. At most one such free is under way; the next listing
// waits for it, so the frees of two listings never overlap and each array is
// gone before the next one is read. Made on first use, after the registry
// library's own state, so that at exit it waits for the free before that
// state goes.
class ArrayFreer {
public:
    ArrayFreer() = default;
    ~ArrayFreer() { wait(); }
    ArrayFreer(const ArrayFreer &) = delete;
    ArrayFreer &operator=(const ArrayFreer &) = delete;

    void free_aside(instdb_component **array) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (worker_.joinable()) worker_.join();
        try {
            worker_ = std::thread(instdb_free_component_array, array);
        } catch (...) {
            // No thread to be had: freed here, as a short listing is.
            instdb_free_component_array(array);
        }
    }
    void wait() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (worker_.joinable()) worker_.join();
    }

private:
    std::mutex mutex_;
    std::thread worker_;
};

ArrayFreer &array_freer() {
    static ArrayFreer freer;
    return freer;
}

// From this many records on, with the trace log off, the system listing's
// array is freed aside; shorter ones (and every traced listing, whose lines
// keep their order) free it before the listing returns.
constexpr jint kFreeAsideFrom = 4096;

struct ListingKind {
    const char *method;
    const char *not_available;   // message of RegistryNotAvailableException
    const char *classes_missing; // message of RegistryError without the cache
    const char *switch_variable; // set, even empty: an empty vector
    FetchedComponents (*fetch)(JNIEnv *env, jobject listener);
    double loop_scale; // the loop reports done / count * scale, truncated,
    jint loop_offset;  // plus this
    bool frees_aside;  // a long array is freed on a thread of its own
};

const ListingKind all_components_listing = {
    "getAllComponents",
    "getAllComponents: registry not available",
    "getAllComponents: classes not loaded; call BrindleRegistry.load() first",
    "SWINV_NO_INSTDB",
    fetch_all_components,
    100.0,
    0,
    false,
};

const ListingKind system_components_listing = {
    "getSystemComponents",
    "getSystemComponents: registry not available",
    "getSystemComponents: classes not loaded; call BrindleRegistry.load() first",
    "SWINV_NO_SYSTEM",
    fetch_system_components,
    50.0,
    50,
    true,
};

jobject list_components(JNIEnv *env, jobject listener, const ListingKind &kind) {
    // The previous listing's array is gone before anything else is asked.
    if (kind.frees_aside) array_freer().wait();
    debug_log_message("instdb_is_available");
    if (instdb_can_access_registry(INSTDB_ACCESS_READ) == 0) {
        debug_log_message("instdb_is_available false");
        throwRegistryNotAvailableException(env, kind.not_available);
        return nullptr;
    }
    debug_log_message("instdb_is_available true");
    // The builder reads the class cache.
    if (!instdb_jni_classes_loaded()) {
        throwRegistryError(env, kind.classes_missing);
        return nullptr;
    }

    LocalRef<jclass> vector_class_ref(env, env->FindClass("java/util/Vector"));
    if (env->ExceptionCheck()) return nullptr;
    LocalRef<jclass> listener_class(env, env->FindClass("com/quarn/swinv/event/ProgressListener"));
    if (env->ExceptionCheck()) return nullptr;
    jmethodID set_progress = env->GetMethodID(listener_class.get(), "setProgress", "(I)V");
    if (env->ExceptionCheck()) return nullptr;
    jmethodID add_element = env->GetMethodID(vector_class_ref.get(), "addElement", "(Ljava/lang/Object;)V");
    if (env->ExceptionCheck()) return nullptr;
    jmethodID vector_constructor = env->GetMethodID(vector_class_ref.get(), "<init>", "()V");
    if (env->ExceptionCheck()) return nullptr;
    LocalRef<> result(env, env->NewObject(vector_class_ref.get(), vector_constructor));
    if (env->ExceptionCheck()) return nullptr;

    if (std::getenv(kind.switch_variable) != nullptr) return result.release();

    const FetchedComponents fetched = kind.fetch(env, listener);
    ComponentArray array(fetched.array);
    // Nothing is built with an exception pending (a listener's, from the
    // registry library's progress).
    if (env->ExceptionCheck()) return nullptr;
    if (!array) {
        // No array is an empty listing unless the library says it failed:
        // an unreadable registry is never shown as an empty one.
        if (fetched.failure) {
            debug_log_message("%s fails: %s", kind.method, fetched.failure.reason());
            throwRegistryError(env, Message("%s: %s", kind.method, fetched.failure.reason()).c_str());
            return nullptr;
        }
        return result.release();
    }

    const jint count = fetched.count;
    jint done = 0;
    const swinv::BatchedBuilds batched(env, static_cast<std::size_t>(count));
    const bool describes = batched.describes();
    for (instdb_component **entry = array.get(); *entry != nullptr; ++entry) {
        if (describes) {
            // Built and added in one call into Java.
            if (!batched.describe(*entry, result.get())) return nullptr;
        } else {
            // The builder deletes its own references; ours go per record, so
            // the frame holds the same few however long the listing.
            LocalRef<> description(env, instdb_jni_create_jcomponent(env, *entry, swinv::kFullDescription));
            // The builder stops at its own checks; this one stops the listing.
            if (env->ExceptionCheck()) return nullptr;
            env->CallVoidMethod(result.get(), add_element, description.get());
            description.reset(); // deleted before the check
            if (env->ExceptionCheck()) return nullptr;
        }
        ++done;
        if (done % 10 == 0 && listener != nullptr) {
            const double share = static_cast<double>(done) / static_cast<double>(count);
            const jint percent = static_cast<jint>(share * kind.loop_scale) + kind.loop_offset;
            env->CallVoidMethod(listener, set_progress, percent);
            if (env->ExceptionCheck()) return nullptr;
        }
    }
    if (kind.frees_aside && count >= kFreeAsideFrom &&
        swinv::trace_state.load(std::memory_order_relaxed) == swinv::kTraceOff) {
        array_freer().free_aside(array.release());
    }
    return result.release();
}

} // namespace

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    getAllComponents
 * Signature: (Lcom/quarn/swinv/event/ProgressListener;)Ljava/util/Vector;
 */
JNIEXPORT jobject JNICALL Java_com_quarn_swinv_core_BrindleRegistry_getAllComponents(JNIEnv *env, jclass,
                                                                                     jobject listener) {
    return list_components(env, listener, all_components_listing);
}

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    getSystemComponents
 * Signature: (Lcom/quarn/swinv/event/ProgressListener;)Ljava/util/Vector;
 */
JNIEXPORT jobject JNICALL Java_com_quarn_swinv_core_BrindleRegistry_getSystemComponents(JNIEnv *env, jclass,
                                                                                        jobject listener) {
    return list_components(env, listener, system_components_listing);
}

// ===========================================================================
// Registration and loopback

using swinv::ComponentRecord;

namespace {

// 1 when the registry holds a component with the record's identity, 0 when
// it holds none, or when no query could be made or the lookup failed
// (RegistryError is then pending).
int _component_registered(JNIEnv *env, const instdb_component *record) {
    swinv::QueryRecord query(instdb_query_create());
    if (!query) {
        throwRegistryError(env, "could not allocate memory for query");
        return 0;
    }
    instdb_query_set_id(query.get(), instdb_get_id(record));
    instdb_query_set_unique_name(query.get(), instdb_get_unique_name(record));
    instdb_query_set_version(query.get(), instdb_get_version(record));
    instdb_query_set_instance(query.get(), instdb_get_instance(record));
    instdb_query_set_location(query.get(), instdb_get_location(record));
    // The record found stays the registry's; it is only looked at for null.
    if (instdb_get(query.get()) != nullptr) return 1;
    // A lookup that failed says nothing of the component: never "removed".
    if (const RegistryFailure failure = RegistryFailure::last()) {
        throwRegistryError(env, Message("unregisterComponent: %s", failure.reason()).c_str());
    }
    return 0;
}

// The record that registerComponent and unregisterComponent hand on: the
// availability and null tests, then a new record filled from the
// description. Empty, with an exception pending, when a step refused; a
// record that was made is freed on that way out.
ComponentRecord _described_record(JNIEnv *env, jobject component, const char *method, bool keeps_record) {
    if (instdb_is_available() == 0) {
        throwRegistryNotAvailableException(env, Message("%s: registry not available", method).c_str());
        return ComponentRecord();
    }
    if (component == nullptr) {
        throwNullPointerException(env, Message("%s: componentDescription null", method).c_str());
        return ComponentRecord();
    }
    if (!instdb_jni_classes_loaded()) {
        throwRegistryError(env, Message("%s: classes not loaded; call BrindleRegistry.load() first", method).c_str());
        return ComponentRecord();
    }
    ComponentRecord record(instdb_create_component(nullptr));
    if (!record) {
        throwRegistryError(env, Message("%s: could not allocate component", method).c_str());
        return ComponentRecord();
    }
    instdb_jni_fill_component(record.get(), env, component, method, keeps_record);
    // The reader stops at its own checks; this one stops the call.
    if (env->ExceptionCheck()) return ComponentRecord();
    return record;
}

} // namespace

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    registerComponent
 * Signature: (Lcom/quarn/swinv/core/ComponentDescription;)Z
 */
JNIEXPORT jboolean JNICALL Java_com_quarn_swinv_core_BrindleRegistry_registerComponent(JNIEnv *env, jclass,
                                                                                       jobject component) {
    ComponentRecord record = _described_record(env, component, "registerComponent", true);
    if (!record) return JNI_FALSE;
    return instdb_register(record.get()) == INSTDB_OK ? JNI_TRUE : JNI_FALSE;
}

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    unregisterComponent
 * Signature: (Lcom/quarn/swinv/core/ComponentDescription;)Z
 */
JNIEXPORT jboolean JNICALL Java_com_quarn_swinv_core_BrindleRegistry_unregisterComponent(JNIEnv *env, jclass,
                                                                                         jobject component) {
    ComponentRecord record = _described_record(env, component, "unregisterComponent", false);
    if (!record) return JNI_FALSE;
    // A component the registry does not hold counts as removed. When no
    // query could be made or the lookup failed, the caller gets the pending
    // RegistryError.
    if (_component_registered(env, record.get()) == 0) return JNI_TRUE;
    return instdb_unregister(record.get()) == INSTDB_OK ? JNI_TRUE : JNI_FALSE;
}

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    loopback
 * Signature: (Lcom/quarn/swinv/core/ComponentDescription;)Lcom/quarn/swinv/core/ComponentDescription;
 */
JNIEXPORT jobject JNICALL Java_com_quarn_swinv_core_BrindleRegistry_loopback(JNIEnv *env, jclass, jobject component) {
    // No availability test: the registry itself is never asked.
    if (!instdb_jni_classes_loaded()) {
        throwRegistryError(env, "loopback: classes not loaded; call BrindleRegistry.load() first");
        return nullptr;
    }
    ComponentRecord record(instdb_create_component(nullptr));
    if (!record) {
        throwRegistryError(env, "loopback: could not allocate component");
        return nullptr;
    }
    // A null component is the reader's to refuse.
    instdb_jni_fill_component(record.get(), env, component, "loopback", true);
    // The reader and the builder stop at their own checks; these stop the call.
    if (env->ExceptionCheck()) return nullptr;
    swinv::LocalRef<> rebuilt(env, instdb_jni_create_jcomponent(env, record.get(), swinv::kFullDescription));
    if (env->ExceptionCheck()) return nullptr;
    return rebuilt.release();
}
