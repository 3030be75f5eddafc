// SPDX-License-Identifier: Apache-2.0
// progress_support.h - progress listeners for the tests of the relayed and
// listing methods, and loading libswinv.so.1 into the JVM for tests whose
// Java code calls the native methods itself.
#ifndef PROGRESS_SUPPORT_H
#define PROGRESS_SUPPORT_H

#include <jni.h>

#include <vector>

#include "jvm_harness.h"

namespace progress {

// A com.quarn.swinv.testing.RecordingListener whose throw_at-th report
// (counting from 1) throws IllegalStateException; 0 for never.
inline jobject recording_listener(int throw_at = 0) {
    return harness::new_object("com/quarn/swinv/testing/RecordingListener", "(I)V", static_cast<jint>(throw_at));
}

// Every value a RecordingListener has heard, in order.
inline std::vector<int> heard(jobject listener) {
    JNIEnv *env = harness::env();
    auto values = static_cast<jintArray>(harness::call_object(listener, "values", "()[I"));
    if (env->ExceptionCheck() || values == nullptr) {
        ADD_FAILURE() << "RecordingListener.values() failed";
        return {};
    }
    std::vector<int> result(static_cast<std::size_t>(env->GetArrayLength(values)));
    if (!result.empty()) env->GetIntArrayRegion(values, 0, static_cast<jsize>(result.size()), result.data());
    env->DeleteLocalRef(values);
    return result;
}

// BrindleRegistry.load(): the JVM binds the native methods to the library
// this process already holds (the same file, so the same class cache).
inline void load_bridge_into_jvm() {
    JNIEnv *env = harness::env();
    jclass registry = harness::find_class("com/quarn/swinv/core/BrindleRegistry");
    jmethodID load = env->GetStaticMethodID(registry, "load", "()V");
    env->CallStaticVoidMethod(registry, load);
    if (env->ExceptionCheck()) ADD_FAILURE() << "BrindleRegistry.load() raised";
    env->DeleteLocalRef(registry);
}

} // namespace progress

#endif // PROGRESS_SUPPORT_H
