// SPDX-License-Identifier: Apache-2.0
// Speed of the bridge: libswinv.so.1's natives over the real registry
// library, called with the JNIEnv of a JVM that this binary starts itself.
// Measured: registering and looking up one rich description, the loopback of
// that description, and listing 1,000 and 10,000 registered components.
//
//   build/bench/swinv_bench
//
// The trace log costs far more than the work measured: leave
// SWINV_NATIVE_LOG unset.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <jni.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/jvm_startup.h" // the tests' JVM start-up, shared
#include "com_quarn_swinv_core_BrindleRegistry.h"
#include "temp_root.hpp"

namespace {

// Calls the bridge's exported native functions directly from C++ and times them with Google
// Benchmark. main starts the JVM, loads the bridge's classes and builds one rich description and a
// query for it; the benchmarks then share these through the global fixture. Benchmarks that use
// the registry first point it at their root with use_root, because an earlier benchmark may have
// left it at another. Java objects are made and inspected by reflection-like helpers over the_env,
// which look members up by name and signature. A failed step ends the process through fail, so no
// figures are reported for work that went wrong.
JavaVM *the_jvm = nullptr;
// A JNIEnv is valid only on the thread it belongs to. Helpers and benchmarks share this one, so
// the benchmarks have to run on main's thread, without Google Benchmark's Threads option.
JNIEnv *the_env = nullptr;
jclass the_registry = nullptr; // global reference: the natives' receiver

// Room in each local frame: a native's result, or the few references of one
// building step.
constexpr jint frame_capacity = 16;

// Prints a pending Java exception with its stack trace before the message. the_env is tested
// because the JVM may have failed to start, in which case there is nothing to ask.
[[noreturn]] void fail(const char *what) {
    if (the_env != nullptr && the_env->ExceptionCheck()) the_env->ExceptionDescribe();
    std::fprintf(stderr, "swinv_bench: %s\n", what);
    std::exit(1);
}

// Belongs right after a JNI call that can throw: with an exception pending, most JNI functions may
// not be called. step only labels the error message.
void check(const char *step) {
    if (the_env->ExceptionCheck()) fail(step);
}

// Points the registry at root through the bridge, creating its database.
void use_root(const TempRoot &root) {
    JNIEnv *env = the_env;
    // The frame collects the path string and whatever local references the native leaves behind. A
    // nonzero result means that no frame was pushed, so a later PopLocalFrame would have nothing
    // of its own to pop.
    if (env->PushLocalFrame(frame_capacity) != 0) fail("PushLocalFrame");
    jstring path = env->NewStringUTF(root.path.c_str());
    check("NewStringUTF");
    const jboolean ready = Java_com_quarn_swinv_core_BrindleRegistry_initializeNoConversion(env, the_registry, path);
    check("initializeNoConversion");
    // An exception and a plain JNI_FALSE are two separate ways to fail. The exception is tested
    // first, since a return value means nothing while one is pending.
    if (ready != JNI_TRUE) fail("initializeNoConversion refused the temporary root");
    env->PopLocalFrame(nullptr);
}

// --- Java objects, built through their public constructors and setters -----

jclass find_class(const char *name) {
    // Names use slashes, as in com/quarn/swinv/core/ComponentType. With no Java method on the
    // stack, FindClass searches the system class loader, which is why start_jvm sets
    // java.class.path.
    jclass found = the_env->FindClass(name);
    check(name);
    return found;
}

// Finds inherited methods too, so callers can pass an object's runtime class. Nothing is cached:
// each call looks the name up again, which is acceptable because the helpers work outside the
// timed loops.
jmethodID method(jclass owner, const char *name, const char *signature) {
    jmethodID id = the_env->GetMethodID(owner, name, signature);
    check(name);
    return id;
}

// Needs a public constructor without arguments. method has already checked the lookup when
// NewObject runs, so the check here covers allocation and the constructor itself. The result is a
// local reference in the caller's frame.
jobject new_empty(const char *class_name) {
    jclass owner = find_class(class_name);
    jobject object = the_env->NewObject(owner, method(owner, "<init>", "()V"));
    check(class_name);
    the_env->DeleteLocalRef(owner);
    return object;
}

// NewStringUTF expects modified UTF-8. For text such as the ü in the German display name this is
// the same as ordinary UTF-8; it differs for U+0000 and for characters beyond U+FFFF.
jstring jstr(const char *text) {
    jstring string = the_env->NewStringUTF(text);
    check("NewStringUTF");
    return string;
}

// Calls a setter taking strings; the strings' references go at once.
void set_strings(jobject target, const char *name, const char *signature, const char *first,
                 const char *second = nullptr) {
    JNIEnv *env = the_env;
    jclass owner = env->GetObjectClass(target);
    jmethodID setter = method(owner, name, signature);
    jstring a = jstr(first);
    jstring b = second != nullptr ? jstr(second) : nullptr;
    // The number of strings passed has to agree with signature, because variadic arguments are not
    // checked against it. Leaving out second selects the call with one string.
    if (b != nullptr) {
        env->CallVoidMethod(target, setter, a, b);
    } else {
        env->CallVoidMethod(target, setter, a);
    }
    check(name);
    // b is null when only one string was given; DeleteLocalRef does nothing with a null reference.
    env->DeleteLocalRef(b);
    env->DeleteLocalRef(a);
    env->DeleteLocalRef(owner);
}

// The adders return a boolean; their value is of no interest here.
void add_string(jobject target, const char *name, const char *first, const char *second = nullptr) {
    JNIEnv *env = the_env;
    jclass owner = env->GetObjectClass(target);
    // The signature follows from second: addCompatibleVersion with "4.1.0" looks up
    // (Ljava/lang/String;)Z, while setData with "channel" and "stable" looks up the form with two
    // strings. The Z is why the call below is CallBooleanMethod.
    jmethodID adder = method(owner, name, second ? "(Ljava/lang/String;Ljava/lang/String;)Z" : "(Ljava/lang/String;)Z");
    jstring a = jstr(first);
    jstring b = second != nullptr ? jstr(second) : nullptr;
    if (b != nullptr) {
        env->CallBooleanMethod(target, adder, a, b);
    } else {
        env->CallBooleanMethod(target, adder, a);
    }
    check(name);
    env->DeleteLocalRef(b);
    env->DeleteLocalRef(a);
    env->DeleteLocalRef(owner);
}

// Serves descriptions and references alike, since the setters are looked up in the target's own
// class. The instance is an int and cannot go through set_strings, so it gets its own call.
void set_identity(jobject target, const char *id, jint instance, const char *version) {
    JNIEnv *env = the_env;
    set_strings(target, "setID", "(Ljava/lang/String;)V", id);
    jclass owner = env->GetObjectClass(target);
    env->CallVoidMethod(target, method(owner, "setInstance", "(I)V"), instance);
    check("setInstance");
    env->DeleteLocalRef(owner);
    set_strings(target, "setVersion", "(Ljava/lang/String;)V", version);
}

jobject new_reference(const char *id, jint instance, const char *version) {
    jobject reference = new_empty("com/quarn/swinv/core/ComponentReference");
    set_identity(reference, id, instance, version);
    return reference;
}

// A description with every kind of field a real installer fills in; a
// global reference.
jobject rich_description(const char *id) {
    JNIEnv *env = the_env;
    // Sixteen references are enough: six stay until the pop (description, owner, type_class,
    // product and two component references), and a helper adds at most three of its own, its class
    // and two strings, so nine live at once.
    if (env->PushLocalFrame(frame_capacity) != 0) fail("PushLocalFrame");
    jobject description = new_empty("com/quarn/swinv/core/ComponentDescription");
    jclass owner = env->GetObjectClass(description);
    set_identity(description, id, 1, "4.2.0");

    // expect_rich compares fixed numbers with what is set from here on: three display languages,
    // two required components, two compatible versions and three data pairs. Adding or removing an
    // entry means changing its count there.
    const char *display_name = "(Ljava/lang/String;Ljava/lang/String;)V";
    set_strings(description, "setDisplayName", display_name, "en", "Example Office Suite");
    set_strings(description, "setDisplayName", display_name, "de", "Beispiel-Bürosuite");
    set_strings(description, "setDisplayName", display_name, "fr", "Suite bureautique d'exemple");

    jclass type_class = find_class("com/quarn/swinv/core/ComponentType");
    jfieldID product_field = env->GetStaticFieldID(type_class, "PRODUCT", "Lcom/quarn/swinv/core/ComponentType;");
    // The field ID is checked before use, because GetStaticObjectField must not be given a null
    // ID.
    check("ComponentType.PRODUCT");
    jobject product = env->GetStaticObjectField(type_class, product_field);
    check("ComponentType.PRODUCT");
    env->CallVoidMethod(description, method(owner, "setComponentType", "(Lcom/quarn/swinv/core/ComponentType;)V"),
                        product);
    check("setComponentType");

    set_strings(description, "setLocation", "(Ljava/lang/String;)V", "/opt/example/office");
    set_strings(description, "setVendor", "(Ljava/lang/String;)V", "Example Software Ltd.");

    jmethodID add_required = method(owner, "addRequiredComponent", "(Lcom/quarn/swinv/core/ComponentReference;)Z");
    env->CallBooleanMethod(description, add_required, new_reference("org.example.runtime", 1, "2.1"));
    check("addRequiredComponent");
    env->CallBooleanMethod(description, add_required, new_reference("org.example.fonts", 1, "1.0"));
    check("addRequiredComponent");

    add_string(description, "addCompatibleVersion", "4.1.0");
    add_string(description, "addCompatibleVersion", "4.0.0");

    add_string(description, "setData", "installed-by", "swinv_bench");
    add_string(description, "setData", "channel", "stable");
    add_string(description, "setData", "licence", "site");

    // The global reference has to be taken before the frame is popped, as the pop frees the local
    // one. The caller owns it and must call DeleteGlobalRef.
    jobject global = env->NewGlobalRef(description);
    env->PopLocalFrame(nullptr);
    return global;
}

// A RegistryQuery for one ID; a global reference.
jobject query_for(const char *id) {
    JNIEnv *env = the_env;
    if (env->PushLocalFrame(frame_capacity) != 0) fail("PushLocalFrame");
    jobject query = new_empty("com/quarn/swinv/core/RegistryQuery");
    // Only the ID is set; the query's other properties stay as its constructor left them.
    set_strings(query, "setID", "(Ljava/lang/String;)V", id);
    jobject global = env->NewGlobalRef(query);
    env->PopLocalFrame(nullptr);
    return global;
}

// For set-up work, where a refusal must stop the run. BM_RegisterComponent calls the native
// itself, so that its loop holds little besides the call measured.
void register_component(jobject description) {
    const jboolean registered =
        Java_com_quarn_swinv_core_BrindleRegistry_registerComponent(the_env, the_registry, description);
    check("registerComponent");
    if (registered != JNI_TRUE) fail("registerComponent refused the description");
}

jint vector_size(jobject vector) {
    jclass owner = the_env->GetObjectClass(vector);
    const jint size = the_env->CallIntMethod(vector, method(owner, "size", "()I"));
    check("Vector.size");
    the_env->DeleteLocalRef(owner);
    return size;
}

// The getter must return an object array and not null, as its result goes straight to
// GetArrayLength.
jint array_length_of(jobject target, const char *getter, const char *signature) {
    jclass owner = the_env->GetObjectClass(target);
    auto array = static_cast<jobjectArray>(the_env->CallObjectMethod(target, method(owner, getter, signature)));
    check(getter);
    const jsize length = the_env->GetArrayLength(array);
    the_env->DeleteLocalRef(array);
    the_env->DeleteLocalRef(owner);
    return length;
}

// Looks size() up in the collection's own class, so one helper serves both the Vector of required
// components and the Hashtable of data.
jint size_of(jobject target, const char *getter, const char *signature) {
    jclass owner = the_env->GetObjectClass(target);
    jobject collection = the_env->CallObjectMethod(target, method(owner, getter, signature));
    check(getter);
    jclass collection_class = the_env->GetObjectClass(collection);
    const jint size = the_env->CallIntMethod(collection, method(collection_class, "size", "()I"));
    check("size");
    the_env->DeleteLocalRef(collection_class);
    the_env->DeleteLocalRef(collection);
    the_env->DeleteLocalRef(owner);
    return size;
}

// Once per benchmark, outside the timed loop: the description that came
// back holds every list of the rich one, so the work measured is complete.
void expect_rich(jobject description, const char *benchmark) {
    if (the_env->PushLocalFrame(frame_capacity) != 0) fail("PushLocalFrame");
    const bool complete = array_length_of(description, "getDisplayLanguages", "()[Ljava/lang/String;") == 3 &&
                          array_length_of(description, "getCompatibleVersions", "()[Ljava/lang/String;") == 2 &&
                          size_of(description, "getRequiredComponents", "()Ljava/util/Vector;") == 2 &&
                          size_of(description, "getData", "()Ljava/util/Hashtable;") == 3;
    // The counts are plain numbers by now, so the frame can go before the result is judged. The &&
    // chain stops at the first count that differs.
    the_env->PopLocalFrame(nullptr);
    if (!complete) {
        std::fprintf(stderr, "swinv_bench: %s: ", benchmark);
        fail("the description came back incomplete");
    }
}

// --- Shared state --------------------------------------------------------------

constexpr const char *rich_id = "org.example.office";

// The two jobjects are global references that the destructor does not release; main deletes them
// before it resets the fixture. listings is filled by listing_root, one root for each component
// count asked for.
struct Fixture {
    TempRoot root;                                     // for registration, lookup and loopback
    jobject description = nullptr;                     // the rich description
    jobject query = nullptr;                           // finds it by ID
    std::map<int, std::unique_ptr<TempRoot>> listings; // roots by component count
};
std::unique_ptr<Fixture> fixture;

// A root holding count components, filled on first use: Google Benchmark
// calls a benchmark function several times while it settles the iteration
// count, and filling 10,000 takes seconds.
const TempRoot &listing_root(int count) {
    // operator[] inserts a null pointer for a count not seen before, and null means "not filled
    // yet". slot is a reference into the map, so the assignment below stores the new root there.
    auto &slot = fixture->listings[count];
    // This early return does not call use_root, so the registry may still point elsewhere. The
    // caller has to select the root itself.
    if (slot) return *slot;
    slot = std::make_unique<TempRoot>();
    use_root(*slot);
    jobject listed = rich_description("placeholder");
    for (int i = 0; i < count; ++i) {
        // One frame per component keeps references left by the native from piling up over 10,000
        // rounds.
        if (the_env->PushLocalFrame(frame_capacity) != 0) fail("PushLocalFrame");
        char id[64];
        // The one description is registered again and again under a new ID, so the components
        // differ in nothing else. i = 7 gives org.example.listed-00007, and "placeholder" itself
        // is never registered.
        std::snprintf(id, sizeof id, "org.example.listed-%05d", i);
        set_strings(listed, "setID", "(Ljava/lang/String;)V", id);
        register_component(listed);
        the_env->PopLocalFrame(nullptr);
    }
    the_env->DeleteGlobalRef(listed);
    return *slot;
}

// --- Benchmarks -----------------------------------------------------------------

void BM_RegisterComponent(benchmark::State &state) {
    JNIEnv *env = the_env;
    // Untimed, like everything before the loop: Google Benchmark starts the clock when the loop
    // begins.
    use_root(fixture->root);
    for (auto _ : state) {
        // When Java calls a native, the JVM frees its local references on return. Called straight
        // from C++ nothing does, so each pass pushes and pops a frame, whose small cost is part of
        // the time.
        if (env->PushLocalFrame(frame_capacity) != 0) fail("PushLocalFrame");
        benchmark::DoNotOptimize(
            Java_com_quarn_swinv_core_BrindleRegistry_registerComponent(env, the_registry, fixture->description));
        if (env->ExceptionCheck()) fail("registerComponent");
        env->PopLocalFrame(nullptr);
    }
}
BENCHMARK(BM_RegisterComponent)->Unit(benchmark::kMicrosecond);

void BM_GetComponent(benchmark::State &state) {
    JNIEnv *env = the_env;
    use_root(fixture->root);
    // Registered here again so that the lookup succeeds even when a benchmark filter has left
    // BM_RegisterComponent out.
    register_component(fixture->description);
    if (env->PushLocalFrame(frame_capacity) != 0) fail("PushLocalFrame");
    jobject first = Java_com_quarn_swinv_core_BrindleRegistry_getComponent(env, the_registry, fixture->query);
    check("getComponent");
    if (first == nullptr) fail("getComponent found nothing");
    expect_rich(first, "getComponent");
    env->PopLocalFrame(nullptr);

    for (auto _ : state) {
        if (env->PushLocalFrame(frame_capacity) != 0) fail("PushLocalFrame");
        jobject found = Java_com_quarn_swinv_core_BrindleRegistry_getComponent(env, the_registry, fixture->query);
        // Both an exception and a null result end the run, so a lookup that finds nothing is not
        // timed as if it were a hit.
        if (env->ExceptionCheck() || found == nullptr) fail("getComponent found nothing");
        env->PopLocalFrame(nullptr);
    }
}
BENCHMARK(BM_GetComponent)->Unit(benchmark::kMicrosecond);

void BM_Loopback(benchmark::State &state) {
    // Selects no root, unlike the other benchmarks: the registry stays wherever it was last
    // pointed.
    JNIEnv *env = the_env;
    if (env->PushLocalFrame(frame_capacity) != 0) fail("PushLocalFrame");
    jobject first = Java_com_quarn_swinv_core_BrindleRegistry_loopback(env, the_registry, fixture->description);
    check("loopback");
    if (first == nullptr) fail("loopback gave nothing");
    expect_rich(first, "loopback");
    env->PopLocalFrame(nullptr);

    for (auto _ : state) {
        if (env->PushLocalFrame(frame_capacity) != 0) fail("PushLocalFrame");
        jobject rebuilt = Java_com_quarn_swinv_core_BrindleRegistry_loopback(env, the_registry, fixture->description);
        if (env->ExceptionCheck() || rebuilt == nullptr) fail("loopback gave nothing");
        env->PopLocalFrame(nullptr);
    }
}
BENCHMARK(BM_Loopback)->Unit(benchmark::kMicrosecond);

void BM_GetAllComponents(benchmark::State &state) {
    JNIEnv *env = the_env;
    // The value given to Arg, 1000 or 10000; it serves as the key of the root and as the expected
    // size of the listing.
    const int count = static_cast<int>(state.range(0));
    use_root(listing_root(count));
    // One listing outside the loop shows that every component comes back.
    if (env->PushLocalFrame(frame_capacity) != 0) fail("PushLocalFrame");
    jobject all = Java_com_quarn_swinv_core_BrindleRegistry_getAllComponents(env, the_registry, nullptr);
    check("getAllComponents");
    // With a null query the listing must hold exactly count components, neither fewer nor more.
    if (all == nullptr || vector_size(all) != count) fail("getAllComponents lost components");
    env->PopLocalFrame(nullptr);

    for (auto _ : state) {
        if (env->PushLocalFrame(frame_capacity) != 0) fail("PushLocalFrame");
        jobject listed = Java_com_quarn_swinv_core_BrindleRegistry_getAllComponents(env, the_registry, nullptr);
        if (env->ExceptionCheck() || listed == nullptr) fail("getAllComponents gave nothing");
        env->PopLocalFrame(nullptr);
    }
    // Makes the report show components per second: 3 iterations over 10,000 components count as
    // 30,000 items.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_GetAllComponents)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void start_jvm() {
    // No -Xcheck:jni: the checks would be measured along with the bridge.
    // The tests run every native under it.
    the_env = jvm_startup::start(&the_jvm, {std::string("-Djava.class.path=") + SWINV_BENCH_CLASSPATH});
    if (the_env == nullptr) fail("cannot start the JVM");
    the_registry = jvm_startup::global_class(the_env, "com/quarn/swinv/core/BrindleRegistry");
    check("com/quarn/swinv/core/BrindleRegistry");
}

} // namespace

int main(int argc, char **argv) {
    // Initialize takes the flags it knows out of argv; whatever is left is reported as an error on
    // the next line, before a JVM is started.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (std::getenv("SWINV_NATIVE_LOG") != nullptr)
        std::fprintf(stderr, "swinv_bench: SWINV_NATIVE_LOG is set; the figures include the trace log\n");

    start_jvm();
    // Comes before the other natives that this program calls; cleanup below comes after the last
    // of them.
    Java_com_quarn_swinv_core_BrindleRegistry_loadClasses(the_env, the_registry);
    check("loadClasses");
    fixture = std::make_unique<Fixture>();
    use_root(fixture->root);
    fixture->description = rich_description(rich_id);
    fixture->query = query_for(rich_id);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Global references can be deleted only while the JVM runs, so they go before DestroyJavaVM,
    // after which the_env must not be used.
    the_env->DeleteGlobalRef(fixture->query);
    the_env->DeleteGlobalRef(fixture->description);
    fixture.reset();
    Java_com_quarn_swinv_core_BrindleRegistry_cleanup(the_env, the_registry);
    the_env->DeleteGlobalRef(the_registry);
    the_jvm->DestroyJavaVM();
    return 0;
}
