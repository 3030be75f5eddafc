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

// ===========================================================================
// Conversion and progress relay

// ===========================================================================
// Component listings

// ===========================================================================
// Registration and loopback
