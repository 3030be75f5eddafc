// swinv_jni.cpp - the bridge's foundation (trace log, raisers, string
// access, class cache), the readers that copy Java objects into registry
// records, and the builder that makes Java objects from records.
#include "swinv_jni.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using swinv::LocalRef;
using swinv::UtfChars;

// ===========================================================================
// Trace log
//
// The log is on or off for the life of the process, as SWINV_NATIVE_LOG
// stood at the first trace call. The entry point and the writer each look the
// variable up once; the pointer getenv gives is kept, not the text.

namespace {

struct TraceSwitch {
    std::atomic<int> looked_up{0};
    std::atomic<const char *> value{nullptr};

    const char *path() {
        if (looked_up.load(std::memory_order_acquire) == 0) {
            value.store(std::getenv("SWINV_NATIVE_LOG"), std::memory_order_relaxed);
            looked_up.store(1, std::memory_order_release);
        }
        return value.load(std::memory_order_relaxed);
    }
};

TraceSwitch debug_log_switch;
TraceSwitch vlog_switch;

__attribute__((format(printf, 2, 0))) void _vlog_message(const char *prefix, const char *format, va_list arguments) {
    const char *path = vlog_switch.path();
    if (path == nullptr) return;
    // Opened and closed per line: nothing is held open between lines, and
    // lines from other threads or processes are appended whole.
    std::FILE *file = std::fopen(path, "a");
    if (file == nullptr) return;
    if (prefix != nullptr) std::fprintf(file, "%s:\t", prefix);
    std::vfprintf(file, format, arguments);
    std::fputs("\n", file);
    std::fclose(file);
}

} // namespace

void debug_log_message(const char *format, ...) {
    if (debug_log_switch.path() == nullptr) return;
    va_list arguments;
    va_start(arguments, format);
    _vlog_message("DEBUG", format, arguments);
    va_end(arguments);
}

// ===========================================================================
// Raisers

namespace {

void throw_new(JNIEnv *env, const char *class_name, const char *message) {
    // FindClass is not allowed with an exception pending; the pending one is
    // what Java sees either way.
    if (env->ExceptionCheck()) return;
    LocalRef<jclass> exception_class(env, env->FindClass(class_name));
    if (env->ExceptionCheck()) return;
    env->ThrowNew(exception_class.get(), message);
}

} // namespace

void throwRegistryNotAvailableException(JNIEnv *env, const char *message) {
    throw_new(env, "com/quarn/swinv/core/RegistryNotAvailableException", message);
}

void throwRegistryError(JNIEnv *env, const char *message) {
    throw_new(env, "com/quarn/swinv/core/RegistryError", message);
}

void throwNullPointerException(JNIEnv *env, const char *message) {
    throw_new(env, "java/lang/NullPointerException", message);
}

// ===========================================================================
// Null-safe string access

const char *instdb_jni_GetStringUTFChars(JNIEnv *env, jstring string, jboolean *isCopy) {
    if (string == nullptr) return nullptr;
    return env->GetStringUTFChars(string, isCopy);
}

void instdb_jni_ReleaseStringUTFChars(JNIEnv *env, jstring string, const char *chars) {
    if (string == nullptr) return;
    env->ReleaseStringUTFChars(string, chars);
}

// ===========================================================================
// Class cache

jclass component_class = nullptr;
jclass query_class = nullptr;
jclass component_ref_class = nullptr;
jclass component_type_class = nullptr;
jclass vector_class = nullptr;
jclass hashtable_class = nullptr;
jclass enum_class = nullptr;

jmethodID hashtable_keys_mid = nullptr;
jmethodID hashtable_get_mid = nullptr;
jmethodID enum_has_more_mid = nullptr;
jmethodID enum_next_element_mid = nullptr;
jmethodID vector_element_at_mid = nullptr;
jmethodID vector_size_mid = nullptr;
jmethodID query_getid_mid = nullptr;
jmethodID query_getinstance_mid = nullptr;
jmethodID query_getversion_mid = nullptr;
jmethodID query_getlocation_mid = nullptr;
jmethodID query_getunique_mid = nullptr;
jmethodID component_constructor_mid = nullptr;
jmethodID component_getid_mid = nullptr;
jmethodID component_getinstance_mid = nullptr;
jmethodID component_getversion_mid = nullptr;
jmethodID component_getdisplaylangs_mid = nullptr;
jmethodID component_getdisplayname_mid = nullptr;
jmethodID component_getparent_mid = nullptr;
jmethodID component_getchildren_mid = nullptr;
jmethodID component_getcomponenttype_mid = nullptr;
jmethodID component_getreqd_mid = nullptr;
jmethodID component_getdept_mid = nullptr;
jmethodID component_getlocation_mid = nullptr;
jmethodID component_getuninstaller_mid = nullptr;
jmethodID component_getvendor_mid = nullptr;
jmethodID component_getunique_mid = nullptr;
jmethodID component_getcompat_mid = nullptr;
jmethodID component_getdata_mid = nullptr;
jmethodID componentref_setid_mid = nullptr;
jmethodID componentref_setinstance_mid = nullptr;
jmethodID componentref_setversion_mid = nullptr;
jmethodID component_setdisplayname_mid = nullptr;
jmethodID component_setparent_mid = nullptr;
jmethodID component_addchild_mid = nullptr;
jmethodID component_setcomponenttype_mid = nullptr;
jmethodID component_addreqd_mid = nullptr;
jmethodID component_adddept_mid = nullptr;
jmethodID component_setlocation_mid = nullptr;
jmethodID component_setuninstaller_mid = nullptr;
jmethodID component_setvendor_mid = nullptr;
jmethodID component_setunique_mid = nullptr;
jmethodID component_addcompat_mid = nullptr;
jmethodID component_setdata_mid = nullptr;
jmethodID componenttype_constructor_mid = nullptr;
jmethodID componenttype_getcomponenttype_mid = nullptr;

namespace {

struct ClassSlot {
    jclass *slot;
    const char *name;
};

// In the order of filling.
const ClassSlot class_slots[] = {
    {&component_class, "com/quarn/swinv/core/ComponentDescription"},
    {&query_class, "com/quarn/swinv/core/RegistryQuery"},
    {&component_ref_class, "com/quarn/swinv/core/ComponentReference"},
    {&component_type_class, "com/quarn/swinv/core/ComponentType"},
    {&vector_class, "java/util/Vector"},
    {&hashtable_class, "java/util/Hashtable"},
    {&enum_class, "java/util/Enumeration"},
};

struct MethodSlot {
    jmethodID *slot;
    jclass *owner;
    const char *name;
    const char *signature;
};

// In the order of filling. The identity setters are resolved on
// ComponentReference, every other component method on ComponentDescription.
const MethodSlot method_slots[] = {
    {&hashtable_keys_mid, &hashtable_class, "keys", "()Ljava/util/Enumeration;"},
    {&hashtable_get_mid, &hashtable_class, "get", "(Ljava/lang/Object;)Ljava/lang/Object;"},
    {&enum_has_more_mid, &enum_class, "hasMoreElements", "()Z"},
    {&enum_next_element_mid, &enum_class, "nextElement", "()Ljava/lang/Object;"},
    {&vector_element_at_mid, &vector_class, "elementAt", "(I)Ljava/lang/Object;"},
    {&vector_size_mid, &vector_class, "size", "()I"},
    {&query_getid_mid, &query_class, "getID", "()Ljava/lang/String;"},
    {&query_getinstance_mid, &query_class, "getInstance", "()I"},
    {&query_getversion_mid, &query_class, "getVersion", "()Ljava/lang/String;"},
    {&query_getlocation_mid, &query_class, "getLocation", "()Ljava/lang/String;"},
    {&query_getunique_mid, &query_class, "getUniqueName", "()Ljava/lang/String;"},
    {&component_constructor_mid, &component_class, "<init>", "()V"},
    {&component_getid_mid, &component_class, "getID", "()Ljava/lang/String;"},
    {&component_getinstance_mid, &component_class, "getInstance", "()I"},
    {&component_getversion_mid, &component_class, "getVersion", "()Ljava/lang/String;"},
    {&component_getdisplaylangs_mid, &component_class, "getDisplayLanguages", "()[Ljava/lang/String;"},
    {&component_getdisplayname_mid, &component_class, "getDisplayName", "(Ljava/lang/String;)Ljava/lang/String;"},
    {&component_getparent_mid, &component_class, "getParent", "()Lcom/quarn/swinv/core/ComponentReference;"},
    {&component_getchildren_mid, &component_class, "getChildren", "()[Lcom/quarn/swinv/core/ComponentReference;"},
    {&component_getcomponenttype_mid, &component_class, "getComponentType", "()Lcom/quarn/swinv/core/ComponentType;"},
    {&component_getreqd_mid, &component_class, "getRequiredComponents", "()Ljava/util/Vector;"},
    {&component_getdept_mid, &component_class, "getDependentComponents", "()Ljava/util/Vector;"},
    {&component_getlocation_mid, &component_class, "getLocation", "()Ljava/lang/String;"},
    {&component_getuninstaller_mid, &component_class, "getUninstaller", "()Ljava/lang/String;"},
    {&component_getvendor_mid, &component_class, "getVendor", "()Ljava/lang/String;"},
    {&component_getunique_mid, &component_class, "getUniqueName", "()Ljava/lang/String;"},
    {&component_getcompat_mid, &component_class, "getCompatibleVersions", "()[Ljava/lang/String;"},
    {&component_getdata_mid, &component_class, "getData", "()Ljava/util/Hashtable;"},
    {&componentref_setid_mid, &component_ref_class, "setID", "(Ljava/lang/String;)V"},
    {&componentref_setinstance_mid, &component_ref_class, "setInstance", "(I)V"},
    {&componentref_setversion_mid, &component_ref_class, "setVersion", "(Ljava/lang/String;)V"},
    {&component_setdisplayname_mid, &component_class, "setDisplayName", "(Ljava/lang/String;Ljava/lang/String;)V"},
    {&component_setparent_mid, &component_class, "setParent", "(Lcom/quarn/swinv/core/ComponentReference;)V"},
    {&component_addchild_mid, &component_class, "addChild", "(Lcom/quarn/swinv/core/ComponentReference;)V"},
    {&component_setcomponenttype_mid, &component_class, "setComponentType", "(Lcom/quarn/swinv/core/ComponentType;)V"},
    {&component_addreqd_mid, &component_class, "addRequiredComponent", "(Lcom/quarn/swinv/core/ComponentReference;)Z"},
    {&component_adddept_mid, &component_class, "addDependentComponent", "(Lcom/quarn/swinv/core/ComponentReference;)Z"},
    {&component_setlocation_mid, &component_class, "setLocation", "(Ljava/lang/String;)V"},
    {&component_setuninstaller_mid, &component_class, "setUninstaller", "(Ljava/lang/String;)V"},
    {&component_setvendor_mid, &component_class, "setVendor", "(Ljava/lang/String;)V"},
    {&component_setunique_mid, &component_class, "setUniqueName", "(Ljava/lang/String;)V"},
    {&component_addcompat_mid, &component_class, "addCompatibleVersion", "(Ljava/lang/String;)Z"},
    {&component_setdata_mid, &component_class, "setData", "(Ljava/lang/String;Ljava/lang/String;)Z"},
    {&componenttype_constructor_mid, &component_type_class, "<init>", "(Ljava/lang/String;)V"},
    {&componenttype_getcomponenttype_mid, &component_type_class, "getComponentType", "()Ljava/lang/String;"},
};

static_assert(sizeof class_slots / sizeof class_slots[0] == 7, "seven class slots");
static_assert(sizeof method_slots / sizeof method_slots[0] == 45, "forty-five method slots");

// Deletes every global class reference, in slot order, and empties the slots,
// so that a repeated release deletes nothing twice.
void release_class_slots(JNIEnv *env) {
    for (const ClassSlot &entry : class_slots) {
        if (*entry.slot != nullptr) env->DeleteGlobalRef(std::exchange(*entry.slot, nullptr));
    }
}

} // namespace

void load_classes(JNIEnv *env) {
    // A second load replaces what the first one made; a failed load leaves
    // the slots it did not reach empty, and its exception pending.
    release_class_slots(env);
    for (const MethodSlot &entry : method_slots) *entry.slot = nullptr;

    for (const ClassSlot &entry : class_slots) {
        LocalRef<jclass> found(env, env->FindClass(entry.name));
        if (env->ExceptionCheck()) return;
        *entry.slot = static_cast<jclass>(env->NewGlobalRef(found.get()));
        if (*entry.slot == nullptr) {
            if (!env->ExceptionCheck()) throwRegistryError(env, "loadClasses: could not keep class reference");
            return;
        }
    }
    for (const MethodSlot &entry : method_slots) {
        *entry.slot = env->GetMethodID(*entry.owner, entry.name, entry.signature);
        if (env->ExceptionCheck()) return;
    }
}

void unload_classes(JNIEnv *env) { release_class_slots(env); }

bool instdb_jni_classes_loaded() {
    return component_class != nullptr && enum_class != nullptr && componenttype_getcomponenttype_mid != nullptr;
}

// ===========================================================================
// Attribute readers: display names, type, compatible versions, application
// data (Java to registry)

// ===========================================================================
// Component reader and relation readers (Java to registry)

// ===========================================================================
// Query reader (Java to registry)

// ===========================================================================
// Builder (registry to Java)
