// SPDX-License-Identifier: Apache-2.0
// The JNI floor of swinv_speed: the recorder and the replayer
// (jni_replay.hpp).
#include "jni_replay.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace jni_replay {

namespace {

// Records the JNI calls that a piece of bridge code makes and later issues the same calls without
// the bridge's own work between them. Recording swaps the function table of a JNIEnv for a copy
// whose wrappers log each call into a Trace and pass it on to the JVM. Objects differ from run to
// run, so a result is logged as a numbered slot, and replay fills the slots anew as it goes. The
// state is global and unlocked: one recording at a time, on one thread. replay also accepts
// dry_env, whose functions do nothing, to measure the cost of replaying itself.
[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "swinv_speed: %s\n", what.c_str());
    std::exit(1);
}

// calls_per indexes this table by the value of Fn, so the order must match that enumeration, with
// one name for each entry before Fn::Count.
const char *const kFnNames[] = {
    "NewObject",         "NewStringUTF",          "CallVoidMethod", "CallBooleanMethod", "CallObjectMethod",
    "CallIntMethod",     "DeleteLocalRef",        "ExceptionCheck", "ExceptionOccurred", "FindClass",
    "GetMethodID",       "IsInstanceOf",          "IsSameObject",   "GetArrayLength",    "GetObjectArrayElement",
    "GetStringUTFChars", "ReleaseStringUTFChars", "PushLocalFrame", "PopLocalFrame"};

} // namespace

// The JVM's own table, saved by install_recorder. The wrappers forward through it and not through
// env, whose table is the recording one: a wrapper calling through env would call itself.
const JNINativeInterface_ *jvm_functions = nullptr;
// Starts as a full copy of the JVM's table, so functions without a wrapper still work and simply
// leave no trace.
JNINativeInterface_ recording_functions;
// Null means that the wrappers only forward. It does not own the trace; record does.
Trace *recording = nullptr;
// The JVM may reuse an address once a local reference is freed. The newest result then takes over
// the entry, so a lookup gives the slot of the latest object at that address.
std::unordered_map<const void *, int> slot_of;           // local reference or UTF chars -> slot
// Never cleared, unlike slot_of: a method ID looked up once while the recorder was installed can
// still be read in later recordings, even if the code under test keeps the ID and does not look it
// up again.
std::unordered_map<jmethodID, std::string> signature_of; // from every GetMethodID seen

// A pointer returned by an earlier recorded call becomes its slot. Others, such as global
// references made beforehand, are kept as literals and passed unchanged on replay, so they must
// stay valid for as long as the trace is used. Null is never in the map and so stays a literal
// null.
Ref ref_of(const void *p) {
    Ref r;
    auto it = slot_of.find(p);
    if (it != slot_of.end())
        r.slot = it->second;
    else
        r.literal = static_cast<jobject>(const_cast<void *>(p));
    return r;
}

// Numbers results in order of appearance: the first non-null one gets 0, the next 1. Null gets -1,
// which replay's put ignores. recording->slots ends up as the size that replay needs for its slot
// vector.
int new_slot(const void *result) {
    if (result == nullptr) return -1;
    const int slot = recording->slots++;
    slot_of[result] = slot;
    return slot;
}

// The returned reference points into recording->ops and dies when the vector grows. Callers fill
// the entry in before anything else can be noted.
Op &note(Fn fn) {
    recording->calls[static_cast<size_t>(fn)]++;
    Op op{};
    op.fn = fn;
    recording->ops.push_back(op);
    return recording->ops.back();
}

// Reads the variable arguments of a call by its method's signature.
void note_args(Op &op, jmethodID mid, va_list args) {
    auto it = signature_of.find(mid);
    // Variadic arguments carry no types, so without the signature there is no way to tell how many
    // there are or how to read them.
    if (it == signature_of.end()) fail("a method ID the recorder never saw looked up");
    op.id = mid;
    // The arguments of all calls share one vector; an operation owns the count entries that start
    // at first.
    op.first = static_cast<int>(recording->args.size());
    const std::string &sig = it->second;
    // Starts at 1 to skip the opening parenthesis. For (Ljava/lang/String;I)V the first round
    // reads a reference and leaves i on the semicolon, the second reads a jint, and the closing
    // parenthesis ends the loop with count at 2.
    for (size_t i = 1; i < sig.size() && sig[i] != ')'; ++i) {
        Arg a{};
        // An array is passed as a reference like other objects, so it is recorded under the same
        // kind.
        a.kind = sig[i] == '[' ? 'L' : sig[i];
        switch (sig[i]) {
        case 'Z':
            // In a variadic call, types smaller than int arrive as int and float arrives as
            // double. They must be read in that promoted type and then narrowed.
            a.value.z = static_cast<jboolean>(va_arg(args, int));
            break;
        case 'B':
            a.value.b = static_cast<jbyte>(va_arg(args, int));
            break;
        case 'C':
            a.value.c = static_cast<jchar>(va_arg(args, int));
            break;
        case 'S':
            a.value.s = static_cast<jshort>(va_arg(args, int));
            break;
        case 'I':
            a.value.i = va_arg(args, jint);
            break;
        case 'J':
            a.value.j = va_arg(args, jlong);
            break;
        case 'F':
            a.value.f = static_cast<jfloat>(va_arg(args, double));
            break;
        case 'D':
            a.value.d = va_arg(args, double);
            break;
        default: {
            while (sig[i] == '[') ++i;
            // Leaves i on the last character of this parameter: the semicolon of a class name, or
            // the element letter of an array such as [[I. The loop's ++i then reaches the next
            // parameter.
            if (sig[i] == 'L') i = sig.find(';', i);
            jobject o = va_arg(args, jobject);
            Ref r = ref_of(o);
            // Only one of the two matters on replay: a slot of 0 or more replaces the value,
            // otherwise the literal is used.
            a.slot = r.slot;
            a.value.l = r.literal;
        }
        }
        recording->args.push_back(a);
        ++op.count;
    }
}

// The C++ face of JNIEnv turns every variadic call into its V form, so the
// V forms are the ones to stand in for.
#define SWINV_SPEED_CALL(Name, Ret, Kind, Target)                                                                      \
    Ret JNICALL rec_##Name(JNIEnv *env, Target obj, jmethodID mid, va_list args) {                                     \
        va_list copy;                                                                                                  \
        va_copy(copy, args);                                                                                           \
        long at = -1;                                                                                                  \
        if (recording) {                                                                                               \
            Op &op = note(Fn::Kind);                                                                                   \
            op.target = ref_of(obj);                                                                                   \
            note_args(op, mid, copy);                                                                                  \
            at = static_cast<long>(recording->ops.size()) - 1;                                                         \
        }                                                                                                              \
        va_end(copy);                                                                                                  \
        auto result = jvm_functions->Name(env, obj, mid, args);                                                        \
        if (at >= 0) recording->ops[static_cast<size_t>(at)].result = SWINV_SPEED_SLOT(result);                        \
        return result;                                                                                                 \
    }

// Expanded inside the wrappers defined below. A boolean or int result is no reference, so it gets
// no slot; the object forms further down redefine this to new_slot.
#define SWINV_SPEED_SLOT(result) -1
// These wrappers find their entry again by index once the call is over. The Java method may call
// back into JNI through the same table and add operations, which can move the vector and leave a
// reference to the entry dangling.
SWINV_SPEED_CALL(CallBooleanMethodV, jboolean, CallBoolean, jobject)
SWINV_SPEED_CALL(CallIntMethodV, jint, CallInt, jobject)
#undef SWINV_SPEED_SLOT
#define SWINV_SPEED_SLOT(result) new_slot(result)
SWINV_SPEED_CALL(CallObjectMethodV, jobject, CallObject, jobject)
SWINV_SPEED_CALL(NewObjectV, jobject, NewObject, jclass)
#undef SWINV_SPEED_SLOT
#undef SWINV_SPEED_CALL

void JNICALL rec_CallVoidMethodV(JNIEnv *env, jobject obj, jmethodID mid, va_list args) {
    va_list copy;
    // A va_list can be walked only once. The recorder reads the copy, and the untouched original
    // goes to the JVM.
    va_copy(copy, args);
    if (recording) {
        Op &op = note(Fn::CallVoid);
        op.target = ref_of(obj);
        note_args(op, mid, copy);
    }
    va_end(copy);
    jvm_functions->CallVoidMethodV(env, obj, mid, args);
}

// Returns an offset and not a pointer, because the buffer moves as it grows. Each text keeps a
// terminating zero so that replay can pass its address as a C string: "id" at 0 puts the next text
// at 3.
size_t add_text(const char *text) {
    const size_t at = recording->texts.size();
    recording->texts.append(text);
    recording->texts.push_back('\0');
    return at;
}

jstring JNICALL rec_NewStringUTF(JNIEnv *env, const char *utf) {
    // The JVM is called first because the entry needs its result. The text is copied, as the
    // caller's buffer may be gone by the time of the replay.
    jstring s = jvm_functions->NewStringUTF(env, utf);
    if (recording) {
        const size_t at = add_text(utf);
        Op &op = note(Fn::NewStringUTF);
        op.first = static_cast<int>(at);
        op.result = new_slot(s);
    }
    return s;
}

void JNICALL rec_DeleteLocalRef(JNIEnv *env, jobject obj) {
    if (recording) {
        Op &op = note(Fn::DeleteLocalRef);
        // The entry in slot_of stays after the deletion. It does no harm there, since new_slot
        // overwrites it when the JVM hands the address out again.
        op.target = ref_of(obj);
    }
    jvm_functions->DeleteLocalRef(env, obj);
}

jboolean JNICALL rec_ExceptionCheck(JNIEnv *env) {
    // The answer is not kept: replay repeats the calls in a fixed order and takes no branches.
    if (recording) note(Fn::ExceptionCheck);
    return jvm_functions->ExceptionCheck(env);
}

jthrowable JNICALL rec_ExceptionOccurred(JNIEnv *env) {
    jthrowable t = jvm_functions->ExceptionOccurred(env);
    // Usually nothing is pending, so the result is null and the slot -1. new_slot does not touch
    // ops, so the reference from note is still valid when the slot is stored.
    if (recording) note(Fn::ExceptionOccurred).result = new_slot(t);
    return t;
}

jclass JNICALL rec_FindClass(JNIEnv *env, const char *name) {
    jclass c = jvm_functions->FindClass(env, name);
    if (recording) {
        const size_t at = add_text(name);
        Op &op = note(Fn::FindClass);
        op.first = static_cast<int>(at);
        // FindClass returns a local reference, a new one on each replay, so the class gets a slot
        // like other objects.
        op.result = new_slot(c);
    }
    return c;
}

jmethodID JNICALL rec_GetMethodID(JNIEnv *env, jclass clazz, const char *name, const char *sig) {
    jmethodID mid = jvm_functions->GetMethodID(env, clazz, name, sig);
    // Done even when nothing is being recorded, so that IDs fetched earlier can be understood by
    // note_args later.
    if (mid) signature_of[mid] = sig;
    if (recording) {
        Op &op = note(Fn::GetMethodID);
        op.target = ref_of(clazz);
        op.first = static_cast<int>(add_text(name));
        // count holds no number of arguments here but the offset of a second text, the signature;
        // first is that of the name. The returned ID gets no slot, because later calls carry the
        // recorded ID itself.
        op.count = static_cast<int>(add_text(sig));
    }
    return mid;
}

jboolean JNICALL rec_IsInstanceOf(JNIEnv *env, jobject obj, jclass clazz) {
    if (recording) {
        Op &op = note(Fn::IsInstanceOf);
        op.target = ref_of(obj);
        op.second = ref_of(clazz);
    }
    return jvm_functions->IsInstanceOf(env, obj, clazz);
}

jboolean JNICALL rec_IsSameObject(JNIEnv *env, jobject a, jobject b) {
    if (recording) {
        Op &op = note(Fn::IsSameObject);
        op.target = ref_of(a);
        op.second = ref_of(b);
    }
    return jvm_functions->IsSameObject(env, a, b);
}

jsize JNICALL rec_GetArrayLength(JNIEnv *env, jarray array) {
    if (recording) note(Fn::GetArrayLength).target = ref_of(array);
    return jvm_functions->GetArrayLength(env, array);
}

jobject JNICALL rec_GetObjectArrayElement(JNIEnv *env, jobjectArray array, jsize index) {
    jobject o = jvm_functions->GetObjectArrayElement(env, array, index);
    if (recording) {
        Op &op = note(Fn::GetObjectArrayElement);
        op.target = ref_of(array);
        // The meaning of first depends on the function: an index here, a capacity for
        // PushLocalFrame, a text offset for names and strings, and the start of the arguments for
        // method calls.
        op.first = index;
        op.result = new_slot(o);
    }
    return o;
}

const char *JNICALL rec_GetStringUTFChars(JNIEnv *env, jstring s, jboolean *is_copy) {
    const char *chars = jvm_functions->GetStringUTFChars(env, s, is_copy);
    if (recording) {
        Op &op = note(Fn::GetStringUTFChars);
        op.target = ref_of(s);
        // The characters' address goes into the same map as references, so that
        // ReleaseStringUTFChars can be tied to the buffer obtained here.
        op.result = new_slot(chars);
    }
    return chars;
}

void JNICALL rec_ReleaseStringUTFChars(JNIEnv *env, jstring s, const char *chars) {
    if (recording) {
        Op &op = note(Fn::ReleaseStringUTFChars);
        op.target = ref_of(s);
        // On replay this slot yields the buffer that the replayed GetStringUTFChars returned, not
        // the recorded address.
        op.second = ref_of(chars);
    }
    jvm_functions->ReleaseStringUTFChars(env, s, chars);
}

jint JNICALL rec_PushLocalFrame(JNIEnv *env, jint capacity) {
    if (recording) note(Fn::PushLocalFrame).first = capacity;
    return jvm_functions->PushLocalFrame(env, capacity);
}

jobject JNICALL rec_PopLocalFrame(JNIEnv *env, jobject result) {
    Op *op = nullptr;
    if (recording) {
        op = &note(Fn::PopLocalFrame);
        // result belongs to the frame about to go, so it is looked up before the pop. The pop
        // returns a new reference to the same object in the outer frame, which gets a slot of its
        // own.
        op->target = ref_of(result);
    }
    jobject r = jvm_functions->PopLocalFrame(env, result);
    // Popping a frame runs no Java code, so no operation has been added since and the last entry
    // is still this one.
    if (op) recording->ops.back().result = new_slot(r);
    return r;
}

// The bridge also calls Throw, ThrowNew, ExceptionClear, NewGlobalRef and
// DeleteGlobalRef, never on the paths measured; recording one would be a
// fault of the bench.
jint JNICALL rec_unexpected_throw(JNIEnv *, jthrowable) { fail("the bridge raised an exception while recorded"); }
// Like rec_unexpected_throw it does not look at recording: with the table installed, throwing ends
// the process. fail does not return, so no value is needed.
jint JNICALL rec_unexpected_thrownew(JNIEnv *, jclass, const char *message) {
    fail(std::string("the bridge raised an exception while recorded: ") + message);
}

void install_recorder(JNIEnv *env) {
    // Must not run twice without remove_recorder between: the second call would save the recording
    // table as the JVM's, and the wrappers would forward to themselves without end.
    jvm_functions = env->functions;
    recording_functions = *jvm_functions;
    recording_functions.NewObjectV = rec_NewObjectV;
    recording_functions.NewStringUTF = rec_NewStringUTF;
    recording_functions.CallVoidMethodV = rec_CallVoidMethodV;
    recording_functions.CallBooleanMethodV = rec_CallBooleanMethodV;
    recording_functions.CallObjectMethodV = rec_CallObjectMethodV;
    recording_functions.CallIntMethodV = rec_CallIntMethodV;
    recording_functions.DeleteLocalRef = rec_DeleteLocalRef;
    recording_functions.ExceptionCheck = rec_ExceptionCheck;
    recording_functions.ExceptionOccurred = rec_ExceptionOccurred;
    recording_functions.FindClass = rec_FindClass;
    recording_functions.GetMethodID = rec_GetMethodID;
    recording_functions.IsInstanceOf = rec_IsInstanceOf;
    recording_functions.IsSameObject = rec_IsSameObject;
    recording_functions.GetArrayLength = rec_GetArrayLength;
    recording_functions.GetObjectArrayElement = rec_GetObjectArrayElement;
    recording_functions.GetStringUTFChars = rec_GetStringUTFChars;
    recording_functions.ReleaseStringUTFChars = rec_ReleaseStringUTFChars;
    recording_functions.PushLocalFrame = rec_PushLocalFrame;
    recording_functions.PopLocalFrame = rec_PopLocalFrame;
    recording_functions.Throw = rec_unexpected_throw;
    recording_functions.ThrowNew = rec_unexpected_thrownew;
    // Comes last, once the copy is complete. Only this JNIEnv is changed, so calls made through
    // another thread's are not seen.
    env->functions = &recording_functions;
}

// Leaves jvm_functions and signature_of as they are, so known method IDs can still be read after
// the next install.
void remove_recorder(JNIEnv *env) { env->functions = jvm_functions; }

// Records what f does through env. f runs once before, unrecorded: a first
// call loads classes, and the JDK's own natives that run meanwhile use the
// same table (their calls are none of the bridge's).
std::unique_ptr<Trace> record(JNIEnv *env, const std::function<void()> &f) {
    // The frame drops the references left by the trial run. It is pushed and popped through the
    // JVM's own table, so it does not show up in the trace.
    env->PushLocalFrame(16);
    f();
    env->PopLocalFrame(nullptr);
    auto trace = std::make_unique<Trace>();
    // Addresses left from before could otherwise match a pointer of this run and be taken for
    // slots that the new trace never fills.
    slot_of.clear();
    install_recorder(env);
    recording = trace.get();
    // No frame is pushed around this run, so local references that f does not release stay in the
    // caller's frame.
    f();
    recording = nullptr;
    remove_recorder(env);
    // The addresses are of no use once the run is over: the trace refers to objects by slot only.
    slot_of.clear();
    return trace;
}

// A table of do-nothing functions: replaying through it costs what the
// replay itself costs (reading the recording, preparing arguments, the
// indirect calls), which the floor subtracts.
char dry_object;
JNINativeInterface_ dry_functions = [] {
    JNINativeInterface_ f{};
    f.NewObjectA = [](JNIEnv *, jclass, jmethodID, const jvalue *) { return reinterpret_cast<jobject>(&dry_object); };
    f.NewStringUTF = [](JNIEnv *, const char *) { return reinterpret_cast<jstring>(&dry_object); };
    f.CallVoidMethodA = [](JNIEnv *, jobject, jmethodID, const jvalue *) {};
    f.NewObjectV = [](JNIEnv *, jclass, jmethodID, va_list) { return reinterpret_cast<jobject>(&dry_object); };
    f.CallVoidMethodV = [](JNIEnv *, jobject, jmethodID, va_list) {};
    f.CallBooleanMethodV = [](JNIEnv *, jobject, jmethodID, va_list) -> jboolean { return JNI_TRUE; };
    f.CallObjectMethodV = [](JNIEnv *, jobject, jmethodID, va_list) { return reinterpret_cast<jobject>(&dry_object); };
    f.CallIntMethodV = [](JNIEnv *, jobject, jmethodID, va_list) -> jint { return 0; };
    f.CallBooleanMethodA = [](JNIEnv *, jobject, jmethodID, const jvalue *) -> jboolean { return JNI_TRUE; };
    f.CallObjectMethodA = [](JNIEnv *, jobject, jmethodID, const jvalue *) {
        return reinterpret_cast<jobject>(&dry_object);
    };
    f.CallIntMethodA = [](JNIEnv *, jobject, jmethodID, const jvalue *) -> jint { return 0; };
    f.DeleteLocalRef = [](JNIEnv *, jobject) {};
    f.ExceptionCheck = [](JNIEnv *) -> jboolean { return JNI_FALSE; };
    f.ExceptionOccurred = [](JNIEnv *) -> jthrowable { return nullptr; };
    f.FindClass = [](JNIEnv *, const char *) { return reinterpret_cast<jclass>(&dry_object); };
    f.GetMethodID = [](JNIEnv *, jclass, const char *, const char *) {
        return reinterpret_cast<jmethodID>(&dry_object);
    };
    f.IsInstanceOf = [](JNIEnv *, jobject, jclass) -> jboolean { return JNI_TRUE; };
    f.IsSameObject = [](JNIEnv *, jobject, jobject) -> jboolean { return JNI_FALSE; };
    f.GetArrayLength = [](JNIEnv *, jarray) -> jsize { return 0; };
    f.GetObjectArrayElement = [](JNIEnv *, jobjectArray, jsize) { return reinterpret_cast<jobject>(&dry_object); };
    f.GetStringUTFChars = [](JNIEnv *, jstring, jboolean *) -> const char * { return &dry_object; };
    f.ReleaseStringUTFChars = [](JNIEnv *, jstring, const char *) {};
    f.PushLocalFrame = [](JNIEnv *, jint) -> jint { return 0; };
    f.PopLocalFrame = [](JNIEnv *, jobject) { return reinterpret_cast<jobject>(&dry_object); };
    return f;
}();
// In C++ a JNIEnv is a small structure around a pointer to the function table, so one can be built
// without a JVM. It works only for calls that dry_functions provides.
JNIEnv dry_env_storage = [] {
    JNIEnv e{};
    e.functions = &dry_functions;
    return e;
}();
JNIEnv *const dry_env = &dry_env_storage;

// slots and values belong to the caller so that repeated replays reuse their memory. Operations
// run in recorded order, which ensures that a slot is filled before a later operation reads it.
void replay(JNIEnv *env, const Trace &t, std::vector<void *> &slots, std::vector<jvalue> &values) {
    // Clears what the previous replay left; memory is allocated only when the vector's capacity is
    // too small for this trace.
    slots.assign(static_cast<size_t>(t.slots), nullptr);
    auto ref = [&](const Ref &r) -> jobject { return r.slot >= 0 ? static_cast<jobject>(slots[r.slot]) : r.literal; };
    auto args = [&](const Op &op) -> const jvalue * {
        // Grows the buffer and never shrinks it. The pointer returned below holds only until the
        // next use of args.
        if (values.size() < static_cast<size_t>(op.count)) values.resize(static_cast<size_t>(op.count));
        for (int i = 0; i < op.count; ++i) {
            const Arg &a = t.args[static_cast<size_t>(op.first + i)];
            values[i] = a.value;
            // The recorded value was copied first; for an object made during the trace, the
            // reference from this replay takes its place.
            if (a.slot >= 0) values[i].l = static_cast<jobject>(slots[a.slot]);
        }
        return values.data();
    };
    auto put = [&](const Op &op, const void *value) {
        // A result of -1 marks a call that returned null while recorded, or one that yields no
        // reference.
        if (op.result >= 0) slots[op.result] = const_cast<void *>(value);
    };
    // The bridge's C++ makes the variadic calls (JNIEnv's V forms); so does
    // the replay, for the calls of up to three integer or reference
    // arguments that it makes (each passed in a full word, as the x86-64
    // calling convention reads an int from one). Anything else goes
    // through the array form.
    auto words = [&](const Op &op, long long *w) {
        // Returns false to send the call through the array form. Two strings fill w[0] and w[1]
        // and are passed as two words, whereas four arguments, or a single double, are refused.
        if (op.count > 3) return false;
        for (int i = 0; i < op.count; ++i) {
            const Arg &a = t.args[static_cast<size_t>(op.first + i)];
            if (a.kind == 'L')
                w[i] = reinterpret_cast<long long>(a.slot >= 0 ? slots[a.slot] : a.value.l);
            else if (a.kind == 'I')
                w[i] = a.value.i;
            else if (a.kind == 'Z')
                w[i] = a.value.z;
            else
                return false;
        }
        return true;
    };
// Expands to a lambda called on the spot, so the whole switch can be used as the value given to
// put. ## builds the name of the array form, for example CallObjectMethodA from CallObjectMethod.
// The default case means three arguments, since words has refused more.
#define SWINV_SPEED_VARIADIC(call, first)                                                                              \
    [&]() {                                                                                                            \
        long long w[3] = {};                                                                                           \
        if (!words(op, w)) return env->call##A(first, mid, args(op));                                                  \
        switch (op.count) {                                                                                            \
        case 0:                                                                                                        \
            return env->call(first, mid);                                                                              \
        case 1:                                                                                                        \
            return env->call(first, mid, w[0]);                                                                        \
        case 2:                                                                                                        \
            return env->call(first, mid, w[0], w[1]);                                                                  \
        default:                                                                                                       \
            return env->call(first, mid, w[0], w[1], w[2]);                                                            \
        }                                                                                                              \
    }()
    // The trace does not change during a replay, so the address stays valid and the recorded
    // offsets can simply be added to it.
    const char *texts = t.texts.data();
    for (const Op &op : t.ops) {
        // Has a meaning only for the operations that call a method or constructor; the others do
        // not use it.
        auto mid = static_cast<jmethodID>(const_cast<void *>(op.id));
        switch (op.fn) {
        case Fn::NewObject:
            put(op, SWINV_SPEED_VARIADIC(NewObject, static_cast<jclass>(ref(op.target))));
            break;
        case Fn::NewStringUTF:
            put(op, env->NewStringUTF(texts + op.first));
            break;
        case Fn::CallVoid:
            SWINV_SPEED_VARIADIC(CallVoidMethod, ref(op.target));
            break;
        case Fn::CallBoolean:
            // The result is dropped, here and for the int calls: whatever the bridge decided from
            // it is already fixed in the order of the recorded operations.
            SWINV_SPEED_VARIADIC(CallBooleanMethod, ref(op.target));
            break;
        case Fn::CallObject:
            put(op, SWINV_SPEED_VARIADIC(CallObjectMethod, ref(op.target)));
            break;
        case Fn::CallInt:
            SWINV_SPEED_VARIADIC(CallIntMethod, ref(op.target));
            break;
        case Fn::DeleteLocalRef:
            env->DeleteLocalRef(ref(op.target));
            break;
        case Fn::ExceptionCheck:
            env->ExceptionCheck();
            break;
        case Fn::ExceptionOccurred:
            put(op, env->ExceptionOccurred());
            break;
        case Fn::FindClass:
            put(op, env->FindClass(texts + op.first));
            break;
        case Fn::GetMethodID:
            // count is the offset of the signature, as rec_GetMethodID stored it. The lookup is
            // made for its cost alone, and its result is not used.
            env->GetMethodID(static_cast<jclass>(ref(op.target)), texts + op.first, texts + op.count);
            break;
        case Fn::IsInstanceOf:
            env->IsInstanceOf(ref(op.target), static_cast<jclass>(ref(op.second)));
            break;
        case Fn::IsSameObject:
            env->IsSameObject(ref(op.target), ref(op.second));
            break;
        case Fn::GetArrayLength:
            env->GetArrayLength(static_cast<jarray>(ref(op.target)));
            break;
        case Fn::GetObjectArrayElement:
            put(op, env->GetObjectArrayElement(static_cast<jobjectArray>(ref(op.target)), op.first));
            break;
        case Fn::GetStringUTFChars:
            put(op, env->GetStringUTFChars(static_cast<jstring>(ref(op.target)), nullptr));
            break;
        case Fn::ReleaseStringUTFChars:
            env->ReleaseStringUTFChars(static_cast<jstring>(ref(op.target)),
                                       static_cast<const char *>(static_cast<void *>(ref(op.second))));
            break;
        case Fn::PushLocalFrame:
            env->PushLocalFrame(op.first);
            break;
        case Fn::PopLocalFrame:
            // Passes the reference to be kept from this replay's slots and stores the new one that
            // the outer frame receives.
            put(op, env->PopLocalFrame(ref(op.target)));
            break;
        // Not an operation, only the number of them; listed so that the switch names the whole
        // enumeration.
        case Fn::Count:
            break;
        }
    }
#undef SWINV_SPEED_VARIADIC
    // Checked once at the end: a check after every call would add as many
    // calls again. The bridge's own checks are in the recording.
    if (env->functions != &dry_functions && env->ExceptionCheck()) {
        env->ExceptionDescribe();
        fail("the replay of the bridge's calls raised an exception");
    }
}

// per is the number of items that the trace covers and must not be zero. With per at 1000, 3000
// calls of CallVoidMethod and 10000 of ExceptionCheck give "CallVoidMethod 3, ExceptionCheck 10".
std::string calls_per(const Trace &t, double per) {
    std::string out;
    for (size_t i = 0; i < static_cast<size_t>(Fn::Count); ++i) {
        // Functions that were not called are left out, so an empty trace gives an empty string.
        if (!t.calls[i]) continue;
        char buf[96];
        // The separator depends on out and not on i, because the first function printed need not
        // be the first in the table. The figure is rounded to four significant digits.
        std::snprintf(buf, sizeof buf, "%s%s %.4g", out.empty() ? "" : ", ", kFnNames[i], t.calls[i] / per);
        out += buf;
    }
    return out;
}

} // namespace jni_replay
