// SPDX-License-Identifier: Apache-2.0
// jvm_harness.cpp - the test process's JVM and the shared test helpers.
#include "jvm_harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "com_quarn_swinv_core_BrindleRegistry.h"
#include "jvm_startup.h"

namespace harness {
namespace {

// Runs the test process's one JVM and gives the bridge tests their shared fixture and JNI helpers.
// main settles the trace log's path, starts the JVM with its output routed through jvm_vfprintf,
// and stores the handles below, which are null until then. The helpers use the JNIEnv of the
// thread that ran main, so they must be called on that thread. BridgeTest gives each test a local
// frame and a reset registry fake; its TearDown then turns a pending exception, the fake's
// problems and new JVM warnings into test failures.
JavaVM *the_jvm = nullptr;
JNIEnv *the_env = nullptr;
jclass the_registry_class = nullptr;
std::string the_trace_path;

// Guards the two variables below: the JVM may print from threads of its own while a test reads the
// warnings.
std::mutex warnings_mutex;
std::vector<std::string> warnings;
std::string partial_line;

// Everything the JVM prints passes here; JNI warnings are kept so that the
// test in which they appear fails.
jint JNICALL jvm_vfprintf(FILE *stream, const char *format, va_list arguments) {
    char buffer[4096];
    va_list copy;
    va_copy(copy, arguments);
    int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    std::fputs(buffer, stream);
    std::lock_guard<std::mutex> lock(warnings_mutex);
    // A line may arrive in several prints, so text waits here for its newline: "WARNING: a"
    // followed by "b\n" is stored as one line, "WARNING: ab". One print may also end several
    // lines, hence the loop.
    partial_line += buffer;
    std::size_t end;
    while ((end = partial_line.find('\n')) != std::string::npos) {
        std::string line = partial_line.substr(0, end);
        partial_line.erase(0, end + 1);
        if (line.find("WARNING") != std::string::npos) warnings.push_back(line);
    }
    return n;
}

// For conditions without which no test can go on: it ends the whole process with status 2 instead
// of failing one test.
void must(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "harness: %s\n", what);
        std::exit(2);
    }
}

// Calls a String getter without arguments on any object; the parameter's type is no restriction,
// and take_exception passes a class through it. No exception may be pending on entry.
std::string describe(JNIEnv *env, jthrowable exception, jmethodID method) {
    auto value = static_cast<jstring>(env->CallObjectMethod(exception, method));
    must(!env->ExceptionCheck(), "describing an exception raised another");
    if (value == nullptr) return "(null)";
    const char *chars = env->GetStringUTFChars(value, nullptr);
    std::string text(chars);
    env->ReleaseStringUTFChars(value, chars);
    env->DeleteLocalRef(value);
    return text;
}

// Fails the running test when the JVM printed a warning during it.
class WarningWatch : public ::testing::EmptyTestEventListener {
    // How many stored warnings are already accounted for. With 2 at the test's start and 3 at
    // check(), only index 2 is reported.
    std::size_t seen_ = 0;
    // Warnings from the JVM's start or from between tests belong to no test, so they count as
    // seen.
    void OnTestStart(const ::testing::TestInfo &) override { seen_ = jvm_warnings().size(); }
    void OnTestEnd(const ::testing::TestInfo &) override {}
    void OnTestPartResult(const ::testing::TestPartResult &) override {}

public:
    // Called from BridgeTest::TearDown, so tests on other fixtures are not checked. Moving seen_
    // on keeps a second call from reporting the same lines again.
    void check() {
        std::vector<std::string> all = jvm_warnings();
        for (std::size_t i = seen_; i < all.size(); ++i) ADD_FAILURE() << "JVM: " << all[i];
        seen_ = all.size();
    }
};

WarningWatch *warning_watch = nullptr;

} // namespace

JavaVM *jvm() { return the_jvm; }
JNIEnv *env() { return the_env; }
jclass registry_class() { return the_registry_class; }
std::string trace_path() { return the_trace_path; }

std::vector<std::string> jvm_warnings() {
    // The copy is made under the lock, so callers can walk it while the JVM goes on printing.
    std::lock_guard<std::mutex> lock(warnings_mutex);
    return warnings;
}

std::optional<PendingException> take_exception() {
    JNIEnv *e = env();
    jthrowable exception = e->ExceptionOccurred();
    if (exception == nullptr) return std::nullopt;
    // Must come before the lookups below: JNI allows only a few functions while an exception is
    // pending, and FindClass is not one of them.
    e->ExceptionClear();
    jclass throwable = e->FindClass("java/lang/Throwable");
    jclass klass = e->FindClass("java/lang/Class");
    jclass actual = e->GetObjectClass(exception);
    PendingException pending;
    pending.message = describe(e, exception, e->GetMethodID(throwable, "getMessage", "()Ljava/lang/String;"));
    // The class object itself is the target here, so getName comes from java.lang.Class; the cast
    // only satisfies describe's parameter.
    pending.class_name =
        describe(e, reinterpret_cast<jthrowable>(actual), e->GetMethodID(klass, "getName", "()Ljava/lang/String;"));
    e->DeleteLocalRef(actual);
    e->DeleteLocalRef(klass);
    e->DeleteLocalRef(throwable);
    e->DeleteLocalRef(exception);
    return pending;
}

std::string raw_trace() {
    std::ifstream in(the_trace_path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> trace() {
    std::vector<std::string> lines;
    std::string content = raw_trace();
    std::size_t start = 0, end;
    const std::string prefix = "DEBUG:\t";
    // Only finished lines count: "DEBUG:\ta\nb\nc" gives "a" and "b". A line without the prefix is
    // kept as it stands.
    while ((end = content.find('\n', start)) != std::string::npos) {
        std::string line = content.substr(start, end - start);
        if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

void clear_trace() {
    // Truncating empties the file in place, so an existing one keeps its mode; a missing one is
    // created. An empty path means that the harness knows of no log.
    if (!the_trace_path.empty()) std::ofstream(the_trace_path, std::ios::trunc);
}

jclass find_class(const char *name) {
    jclass found = env()->FindClass(name);
    // The lookup's exception is taken and becomes a test failure, so the caller gets null with
    // nothing pending.
    if (found == nullptr) {
        auto pending = take_exception();
        ADD_FAILURE() << "class " << name << " not found: " << (pending ? pending->class_name : "");
    }
    return found;
}

jobject new_object(const char *class_name, const char *signature, ...) {
    JNIEnv *e = env();
    jclass c = find_class(class_name);
    jmethodID constructor = e->GetMethodID(c, "<init>", signature);
    must(constructor != nullptr, "constructor not found");
    va_list arguments;
    va_start(arguments, signature);
    jobject made = e->NewObjectV(c, constructor, arguments);
    va_end(arguments);
    // Allowed even when the constructor threw and its exception is still pending.
    e->DeleteLocalRef(c);
    return made;
}

jstring jstr(const char *text) { return text == nullptr ? nullptr : env()->NewStringUTF(text); }

std::optional<std::string> text(jobject string) {
    if (string == nullptr) return std::nullopt;
    JNIEnv *e = env();
    // The bytes are modified UTF-8, in which U+0000 takes two non-zero bytes, so the copy below
    // does not stop early at one.
    const char *chars = e->GetStringUTFChars(static_cast<jstring>(string), nullptr);
    std::string copy(chars);
    e->ReleaseStringUTFChars(static_cast<jstring>(string), chars);
    return copy;
}

namespace {

// Looks the method up in the target's runtime class, which finds inherited methods too. A wrong
// name or signature ends the process, so callers never see null.
jmethodID method_of(jobject target, const char *name, const char *signature) {
    JNIEnv *e = env();
    jclass c = e->GetObjectClass(target);
    jmethodID method = e->GetMethodID(c, name, signature);
    // The method ID outlives this reference, as the target keeps its class loaded.
    e->DeleteLocalRef(c);
    if (method == nullptr) {
        take_exception();
        std::fprintf(stderr, "harness: no method %s%s\n", name, signature);
        std::exit(2);
    }
    return method;
}

// -Xcheck:jni wants every call into Java checked before the next JNI call;
// the exception, if any, stays pending for the test to take.
void checked() { env()->ExceptionCheck(); }

} // namespace

jobject call_object(jobject target, const char *name, const char *signature, ...) {
    jmethodID method = method_of(target, name, signature);
    va_list arguments;
    va_start(arguments, signature);
    jobject result = env()->CallObjectMethodV(target, method, arguments);
    va_end(arguments);
    checked();
    return result;
}

// When the called method threw, the number returned means nothing; look for a pending exception
// first.
jint call_int(jobject target, const char *name, const char *signature, ...) {
    jmethodID method = method_of(target, name, signature);
    va_list arguments;
    va_start(arguments, signature);
    jint result = env()->CallIntMethodV(target, method, arguments);
    va_end(arguments);
    checked();
    return result;
}

jboolean call_boolean(jobject target, const char *name, const char *signature, ...) {
    jmethodID method = method_of(target, name, signature);
    va_list arguments;
    va_start(arguments, signature);
    jboolean result = env()->CallBooleanMethodV(target, method, arguments);
    va_end(arguments);
    checked();
    return result;
}

void call_void(jobject target, const char *name, const char *signature, ...) {
    jmethodID method = method_of(target, name, signature);
    va_list arguments;
    va_start(arguments, signature);
    env()->CallVoidMethodV(target, method, arguments);
    va_end(arguments);
    checked();
}

jobject call_static_object(const char *class_name, const char *name, const char *signature, ...) {
    JNIEnv *e = env();
    jclass c = find_class(class_name);
    jmethodID method = e->GetStaticMethodID(c, name, signature);
    must(method != nullptr, "static method not found");
    va_list arguments;
    va_start(arguments, signature);
    jobject result = e->CallStaticObjectMethodV(c, method, arguments);
    va_end(arguments);
    checked();
    e->DeleteLocalRef(c);
    return result;
}

std::string class_name_of(jobject object) {
    JNIEnv *e = env();
    jclass c = e->GetObjectClass(object);
    // The class object is the target, so method_of finds getName in java.lang.Class; a Java string
    // gives "java.lang.String".
    jobject name = call_object(c, "getName", "()Ljava/lang/String;");
    std::string result = text(name).value_or("");
    e->DeleteLocalRef(name);
    e->DeleteLocalRef(c);
    return result;
}

std::optional<std::string> string_of(jobject target, const char *getter) {
    jobject value = call_object(target, getter, "()Ljava/lang/String;");
    // A getter that threw and one that returned null both give nullopt; only the first leaves an
    // exception pending.
    if (env()->ExceptionCheck()) return std::nullopt;
    std::optional<std::string> result = text(value);
    if (value != nullptr) env()->DeleteLocalRef(value);
    return result;
}

void BridgeTest::SetUp() {
    // TearDown reads a null env_ as a sign that this never ran, as when a derived SetUp skips
    // first.
    env_ = env();
    cls_ = registry_class();
    // A native method's own frame: what the bridge leaves behind is dropped
    // with it, and -Xcheck:jni warns past its capacity.
    ASSERT_EQ(0, env_->PushLocalFrame(64));
    fake::reset();
    if (load_cache_) {
        Java_com_quarn_swinv_core_BrindleRegistry_loadClasses(env_, cls_);
        ASSERT_FALSE(env_->ExceptionCheck());
    }
    fake::reset(); // what loading did is no business of the test
    clear_trace();
}

void BridgeTest::TearDown() {
    if (env_ == nullptr) return; // skipped before SetUp ran
    // Taken before cleanup and the frame's end, so that cleanup does not run with the test's
    // exception pending.
    auto pending = take_exception();
    // The message is evaluated only when the expectation fails, so pending is dereferenced only
    // when it holds a value.
    EXPECT_FALSE(pending.has_value()) << "exception left pending: " << pending->class_name << ": " << pending->message;
    // Runs before the fake's problems and the JVM's warnings are read, so those that cleanup
    // causes count against this test.
    if (load_cache_) Java_com_quarn_swinv_core_BrindleRegistry_cleanup(env_, cls_);
    env_->PopLocalFrame(nullptr);
    for (const std::string &problem : fake::problems()) ADD_FAILURE() << "registry fake: " << problem;
    if (warning_watch != nullptr) warning_watch->check();
}

} // namespace harness

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);

    // The trace log is on for the whole process, as its variable stands at
    // the first trace call: each process gets a log of its own unless the
    // test run decides otherwise (an empty SWINV_TEST_TRACE leaves it unset).
    const char *trace_mode = std::getenv("SWINV_TEST_TRACE");
    // The log has a directory of its own, so that tests can replace that too.
    if (trace_mode == nullptr) {
        // An array and not a pointer to a literal, since mkdtemp writes the final name into it.
        char directory[] = "/tmp/swinv-trace-XXXXXX";
        harness::must(mkdtemp(directory) != nullptr, "cannot make a trace directory");
        const std::string path = std::string(directory) + "/trace.log";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        harness::must(fd >= 0, "cannot make a trace file");
        close(fd);
        harness::the_trace_path = path;
        // Must be set before the first trace call, which fixes the log for the whole process.
        setenv("SWINV_NATIVE_LOG", path.c_str(), 1);
    } else if (std::getenv("SWINV_NATIVE_LOG") != nullptr) {
        harness::the_trace_path = std::getenv("SWINV_NATIVE_LOG");
    }

    const char *class_path = std::getenv("SWINV_TEST_CLASSPATH");
    harness::the_env =
        jvm_startup::start(&harness::the_jvm,
                           {
                               std::string("-Djava.class.path=") + (class_path ? class_path : SWINV_TEST_CLASSPATH),
                               std::string("-Dswinv.library=") + SWINV_LIBRARY_FILE,
                               "-Xcheck:jni",
                               SWINV_NATIVE_ACCESS_OPTION,
                           },
                           &harness::jvm_vfprintf);
    harness::must(harness::the_env != nullptr, "cannot start the JVM");

    // A global reference, since a local one would not outlast the frame it was made in.
    harness::the_registry_class = jvm_startup::global_class(harness::the_env, "com/quarn/swinv/core/BrindleRegistry");
    if (harness::the_registry_class == nullptr) {
        // The failed lookup leaves its exception pending, which must go before the next FindClass.
        harness::the_env->ExceptionClear();
        // Without the classes on the class path a stand-in receiver will do:
        // the natives never look at it.
        harness::the_registry_class = jvm_startup::global_class(harness::the_env, "java/lang/Object");
    }

    // The listener list takes ownership on Append; the pointer is kept so that TearDown can call
    // check().
    harness::warning_watch = new harness::WarningWatch;
    ::testing::UnitTest::GetInstance()->listeners().Append(harness::warning_watch);
    int status = RUN_ALL_TESTS();
    // Removes only what this run created: with SWINV_TEST_TRACE set, the log belongs to whoever
    // started the tests.
    if (!harness::the_trace_path.empty() && trace_mode == nullptr) {
        unlink(harness::the_trace_path.c_str());
        rmdir(harness::the_trace_path.substr(0, harness::the_trace_path.rfind('/')).c_str());
    }
    // Leave the JVM running: DestroyJavaVM waits for every non-daemon thread.
    std::fflush(stdout);
    // Skips static destructors and atexit handlers while the JVM's threads still run. It need not
    // flush stdio either, hence the fflush before it.
    std::_Exit(status);
}
