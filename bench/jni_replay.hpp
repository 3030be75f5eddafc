// SPDX-License-Identifier: Apache-2.0
// The JNI floor of swinv_speed: the bridge's calls, recorded once and
// replayed.
//
// While recording, the thread's JNI function table is a copy whose entries
// for the functions the bridge uses write each call down (function, method
// or class, arguments, which earlier result an argument was) before calling
// the JVM's own. Replaying makes exactly those calls again, through the
// JVM's own table, with nothing else in between.
#ifndef SWINV_BENCH_JNI_REPLAY_HPP
#define SWINV_BENCH_JNI_REPLAY_HPP

#include <jni.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace jni_replay {

enum class Fn : unsigned char {
    NewObject,
    NewStringUTF,
    CallVoid,
    CallBoolean,
    CallObject,
    CallInt,
    DeleteLocalRef,
    ExceptionCheck,
    ExceptionOccurred,
    FindClass,
    GetMethodID,
    IsInstanceOf,
    IsSameObject,
    GetArrayLength,
    GetObjectArrayElement,
    GetStringUTFChars,
    ReleaseStringUTFChars,
    PushLocalFrame,
    PopLocalFrame,
    Count
};
struct Ref {
    int slot = -1;             // an earlier call's result, or
    jobject literal = nullptr; // a reference from outside (global, argument)
};

struct Op {
    Fn fn;
    int result = -1;          // slot of what the call returns
    Ref target;               // object, class, string or array the call is about
    Ref second;               // IsInstanceOf's class, IsSameObject's other object
    const void *id = nullptr; // method ID
    int first = 0, count = 0; // arguments in Trace::args; or text at Trace::texts + first; or an integer
};

struct Arg {
    jvalue value;
    int slot = -1; // an object argument that an earlier call returned
    char kind = 0; // its signature letter: 'L' for any reference
};

struct Trace {
    std::vector<Op> ops;
    std::vector<Arg> args;
    std::string texts;
    int slots = 0;
    size_t calls[static_cast<size_t>(Fn::Count)] = {};
};

// Makes the recorder see what env is used for (until remove_recorder).
void install_recorder(JNIEnv *env);
void remove_recorder(JNIEnv *env);
// Records what f does through env (f runs once before, unrecorded).
std::unique_ptr<Trace> record(JNIEnv *env, const std::function<void()> &f);
// Makes the recorded calls again through env; through dry_env they cost
// only the replay's own machinery.
void replay(JNIEnv *env, const Trace &t, std::vector<void *> &slots, std::vector<jvalue> &values);
extern JNIEnv *const dry_env;
// The recording's calls of each kind, per item.
std::string calls_per(const Trace &t, double per);

} // namespace jni_replay

#endif // SWINV_BENCH_JNI_REPLAY_HPP
