// SPDX-License-Identifier: Apache-2.0
// jvm_startup.h - starting the process's one JVM, for the test harness and
// the bridge benchmarks alike (bench/ includes it from here). Header only, so
// that neither needs a source of the other's.
#ifndef JVM_STARTUP_H
#define JVM_STARTUP_H

#include <jni.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace jvm_startup {

// Where the JVM prints, when a caller wants to see its output.
using PrintHook = jint(JNICALL *)(FILE *stream, const char *format, va_list arguments);

// JNI_CreateJavaVM, or the same function of a JVM library opened by hand.
using CreateJvm = jint(JNICALL *)(JavaVM **jvm, void **env, void *args);

// Starts the JVM through create with these options, in this order, its
// output through print when one is given. An option the JVM does not know
// fails the start. The calling thread's JNIEnv, or null when the JVM did
// not start.
inline JNIEnv *start_with(CreateJvm create, JavaVM **jvm, const std::vector<std::string> &options,
                          PrintHook print = nullptr) {
    std::vector<JavaVMOption> jvm_options;
    for (const std::string &option : options) jvm_options.push_back({const_cast<char *>(option.c_str()), nullptr});
    if (print != nullptr) jvm_options.push_back({const_cast<char *>("vfprintf"), reinterpret_cast<void *>(print)});
    JavaVMInitArgs args;
    args.version = JNI_VERSION_10;
    args.nOptions = static_cast<jint>(jvm_options.size());
    args.options = jvm_options.data();
    args.ignoreUnrecognized = JNI_FALSE;
    void *env = nullptr;
    if (create(jvm, &env, &args) != JNI_OK) return nullptr;
    return static_cast<JNIEnv *>(env);
}

// The same through the JVM library this program is linked with.
inline JNIEnv *start(JavaVM **jvm, const std::vector<std::string> &options, PrintHook print = nullptr) {
    return start_with(JNI_CreateJavaVM, jvm, options, print);
}

// A global reference to the named class, such as the natives' receiver;
// null, with the lookup's exception pending, when it is not found.
inline jclass global_class(JNIEnv *env, const char *name) {
    jclass found = env->FindClass(name);
    if (found == nullptr) return nullptr;
    auto kept = static_cast<jclass>(env->NewGlobalRef(found));
    env->DeleteLocalRef(found);
    return kept;
}

} // namespace jvm_startup

#endif // JVM_STARTUP_H
