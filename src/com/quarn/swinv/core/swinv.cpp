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
