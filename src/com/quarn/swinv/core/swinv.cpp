// swinv.cpp - the native methods of com.quarn.swinv.core.BrindleRegistry.
//
// Each method reads top to bottom in the order of its work: access test,
// null test, create, read, operate, build, release, return.
#include "com_quarn_swinv_core_BrindleRegistry.h"
#include "swinv_jni.h"

using swinv::CString;
using swinv::UtfChars;

namespace {

// Access flags of isRegistryAvailable.
constexpr jint ACCESS_READ = 5;
constexpr jint ACCESS_READ_WRITE = 6;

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
    case ACCESS_READ:
        return instdb_can_access_registry(INSTDB_ACCESS_READ) != 0 ? JNI_TRUE : JNI_FALSE;
    case ACCESS_READ_WRITE:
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
JNIEXPORT void JNICALL Java_com_quarn_swinv_core_BrindleRegistry_setAlternateRoot(JNIEnv *env, jclass,
                                                                                   jstring path) {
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
    const int status = instdb_initialize(4, root.get());
    root.reset();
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
    return env->NewStringUTF(name.get());
}

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    loadClasses
 * Signature: ()V
 */
JNIEXPORT void JNICALL Java_com_quarn_swinv_core_BrindleRegistry_loadClasses(JNIEnv *env, jclass) {
    load_classes(env);
}

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    cleanup
 * Signature: ()V
 */
JNIEXPORT void JNICALL Java_com_quarn_swinv_core_BrindleRegistry_cleanup(JNIEnv *env, jclass) {
    unload_classes(env);
}

// ===========================================================================
// Component lookup

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    getComponent
 * Signature: (Lcom/quarn/swinv/core/RegistryQuery;)Lcom/quarn/swinv/core/ComponentDescription;
 */
JNIEXPORT jobject JNICALL Java_com_quarn_swinv_core_BrindleRegistry_getComponent(JNIEnv *env, jclass,
                                                                                 jobject query) {
    if (instdb_can_access_registry(INSTDB_ACCESS_READ) == 0) {
        throwRegistryNotAvailableException(env, "getComponent: registry not available");
        return nullptr;
    }
    if (query == nullptr) {
        throwNullPointerException(env, "getComponent: registry query null");
        return nullptr;
    }
    if (!instdb_jni_classes_loaded()) {
        throwRegistryError(env, "getComponent: classes not loaded");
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
    if (match == nullptr) return nullptr;
    swinv::LocalRef<> component(env, instdb_jni_create_jcomponent(env, match, 0));
    if (env->ExceptionCheck()) return nullptr;

    query_record.reset();
    return component.release();
}

// ===========================================================================
// Conversion and progress relay

// ===========================================================================
// Component listings

// ===========================================================================
// Registration and loopback

using swinv::ComponentRecord;

namespace {

// 1 when the registry holds a component with the record's identity, 0 when
// it holds none or no query could be made (RegistryError is then pending).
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
    const bool found = instdb_get(query.get()) != nullptr;
    query.reset();
    return found ? 1 : 0;
}

} // namespace

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    registerComponent
 * Signature: (Lcom/quarn/swinv/core/ComponentDescription;)Z
 */
JNIEXPORT jboolean JNICALL Java_com_quarn_swinv_core_BrindleRegistry_registerComponent(JNIEnv *env, jclass,
                                                                                        jobject component) {
    if (instdb_is_available() == 0) {
        throwRegistryNotAvailableException(env, "registerComponent: registry not available");
        return JNI_FALSE;
    }
    if (component == nullptr) {
        throwNullPointerException(env, "registerComponent: componentDescription null");
        return JNI_FALSE;
    }
    if (!instdb_jni_classes_loaded()) {
        throwRegistryError(env, "registerComponent: classes not loaded");
        return JNI_FALSE;
    }
    ComponentRecord record(instdb_create_component(nullptr));
    if (!record) {
        throwRegistryError(env, "registerComponent: could not allocate component");
        return JNI_FALSE;
    }
    instdb_jni_fill_component(record.get(), env, component);
    if (env->ExceptionCheck()) return JNI_FALSE;
    const int status = instdb_register(record.get());
    record.reset();
    return status == 1 ? JNI_TRUE : JNI_FALSE;
}

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    unregisterComponent
 * Signature: (Lcom/quarn/swinv/core/ComponentDescription;)Z
 */
JNIEXPORT jboolean JNICALL Java_com_quarn_swinv_core_BrindleRegistry_unregisterComponent(JNIEnv *env, jclass,
                                                                                          jobject component) {
    if (instdb_is_available() == 0) {
        throwRegistryNotAvailableException(env, "unregisterComponent: registry not available");
        return JNI_FALSE;
    }
    if (component == nullptr) {
        throwNullPointerException(env, "unregisterComponent: componentDescription null");
        return JNI_FALSE;
    }
    if (!instdb_jni_classes_loaded()) {
        throwRegistryError(env, "unregisterComponent: classes not loaded");
        return JNI_FALSE;
    }
    ComponentRecord record(instdb_create_component(nullptr));
    if (!record) {
        throwRegistryError(env, "unregisterComponent: could not allocate component");
        return JNI_FALSE;
    }
    instdb_jni_fill_component(record.get(), env, component);
    if (env->ExceptionCheck()) return JNI_FALSE;
    // A component the registry does not hold counts as removed. When no
    // query could be made, the caller gets the pending RegistryError.
    if (_component_registered(env, record.get()) == 0) return JNI_TRUE;
    const int status = instdb_unregister(record.get());
    record.reset();
    return status == 1 ? JNI_TRUE : JNI_FALSE;
}

/*
 * Class:     com_quarn_swinv_core_BrindleRegistry
 * Method:    loopback
 * Signature: (Lcom/quarn/swinv/core/ComponentDescription;)Lcom/quarn/swinv/core/ComponentDescription;
 */
JNIEXPORT jobject JNICALL Java_com_quarn_swinv_core_BrindleRegistry_loopback(JNIEnv *env, jclass, jobject component) {
    // No availability test: the registry itself is never asked.
    if (!instdb_jni_classes_loaded()) {
        throwRegistryError(env, "loopback: classes not loaded");
        return nullptr;
    }
    ComponentRecord record(instdb_create_component(nullptr));
    if (!record) {
        throwRegistryError(env, "loopback: could not allocate component");
        return nullptr;
    }
    // A null component is the reader's to refuse.
    instdb_jni_fill_component(record.get(), env, component);
    if (env->ExceptionCheck()) return nullptr;
    swinv::LocalRef<> rebuilt(env, instdb_jni_create_jcomponent(env, record.get(), 0));
    if (env->ExceptionCheck()) return nullptr;
    record.reset();
    return rebuilt.release();
}
