// SPDX-License-Identifier: Apache-2.0
// Out of memory inside the bridge: each native is run again and again with
// the n-th request for memory that libswinv.so.1 makes failing, for every n
// until the call gets through untouched (the trace log is on, so every call
// asks for some). A C++ exception must never reach the JVM: each run either
// answers as usual, handing the registry and asking it exactly what a run
// with memory to spare does and building an equal description or listing
// (only a trace line may be lost), or fails the
// way the native fails, with a Java exception pending and nothing
// registered; the fake's accounts are clean either way.
#include <functional>

#include "allocation_failure.h"
#include "com_quarn_swinv_core_BrindleRegistry.h"
#include "component_objects.h"
#include "progress_support.h"

using harness::BridgeTest;
using namespace objects;

namespace {

constexpr const char *OUT_OF_MEMORY = "java.lang.OutOfMemoryError";
constexpr jint CONVERTED = 8; // BrindleRegistry.SUCCESS

fake::Record in_standard_utf8(const char *id) {
    fake::Record record;
    record.id = id;
    record.instance = 1;
    record.version = "1";
    // Longer than a short string holds in place, so that repairing them asks
    // for memory.
    record.display_names = {{"en", "Bücher und Schriften \xF0\x9F\x93\x9A"}};
    record.data = {{"note", "ein Lächeln für alle \xF0\x9F\x98\x80"}};
    return record;
}

// An installer's tree: a suite and its editor, each naming the other.
struct Suite {
    jobject suite, editor;
};
Suite suite_with_editor() {
    Suite tree{make(DESCRIPTION, "com.example.suite", 1, "10"), make(DESCRIPTION, "com.example.editor", 1, "2.4")};
    set_parent(tree.editor, tree.suite);
    add_child(tree.suite, tree.editor);
    return tree;
}

// What a call gave: whether it answered as it does with memory to spare,
// and the description or listing it built, if it builds one.
struct Outcome {
    bool usual;
    jobject built = nullptr;
};
Outcome answered(bool usual) { return {usual}; }
Outcome built(jobject object) { return {object != nullptr, object}; }

// Java's own equals: every field of a description, element by element for
// a listing.
bool equal_objects(jobject a, jobject b) {
    JNIEnv *env = harness::env();
    jclass object_class = harness::find_class("java/lang/Object");
    jmethodID equals = env->GetMethodID(object_class, "equals", "(Ljava/lang/Object;)Z");
    const bool same = env->CallBooleanMethod(a, equals, b) == JNI_TRUE;
    env->DeleteLocalRef(object_class);
    objects::settle("equals");
    return same;
}

class OutOfMemory : public BridgeTest {};

TEST_F(OutOfMemory, EveryNativeFailsCleanlyWhereverMemoryRunsOut) {
    struct Case {
        const char *name;
        // Builds the call's arguments; the call runs with requests failing
        // and tells what it gave.
        std::function<std::function<Outcome()>(JNIEnv *, jclass)> arrange;
        const char *usual_exception; // the refusal the call makes anyway, or null
    };
    const Case cases[] = {
        {"registering a tree with back-links and shared parts",
         [](JNIEnv *env, jclass cls) {
             const Suite tree = suite_with_editor();
             jobject shared = make(DESCRIPTION, "com.example.runtime", 1, "8");
             add_required(tree.suite, shared);
             add_required(tree.editor, shared);
             return std::function<Outcome()>([=] {
                 return answered(Java_com_quarn_swinv_core_BrindleRegistry_registerComponent(env, cls, tree.suite) ==
                                 JNI_TRUE);
             });
         },
         nullptr},
        {"registering a required component without an ID",
         [](JNIEnv *env, jclass cls) {
             jobject suite = make(DESCRIPTION, "com.example.suite", 1, "10");
             add_required(suite, make(REFERENCE, nullptr, 1, "1"));
             return std::function<Outcome()>([=] {
                 return answered(Java_com_quarn_swinv_core_BrindleRegistry_registerComponent(env, cls, suite) ==
                                 JNI_FALSE);
             });
         },
         REGISTRY_ERROR},
        {"loopback of a rich description",
         [](JNIEnv *env, jclass cls) {
             jobject editor = make(DESCRIPTION, "com.example.editor", 1, "2.4");
             describe_editor(editor, "product");
             add_required(editor, make(REFERENCE, "com.example.runtime", 1, "8"));
             return std::function<Outcome()>(
                 [=] { return built(Java_com_quarn_swinv_core_BrindleRegistry_loopback(env, cls, editor)); });
         },
         nullptr},
        {"a lookup that finds text in standard UTF-8",
         [](JNIEnv *env, jclass cls) {
             fake::script().match = in_standard_utf8("emoji\xF0\x9F\x98\x80");
             jobject query = harness::new_object("com/quarn/swinv/core/RegistryQuery", "(Ljava/lang/String;)V",
                                                 harness::jstr("emoji"));
             return std::function<Outcome()>(
                 [=] { return built(Java_com_quarn_swinv_core_BrindleRegistry_getComponent(env, cls, query)); });
         },
         nullptr},
        {"unregistering a tree with back-links",
         [](JNIEnv *env, jclass cls) {
             const Suite tree = suite_with_editor();
             return std::function<Outcome()>([=] {
                 return answered(Java_com_quarn_swinv_core_BrindleRegistry_unregisterComponent(env, cls, tree.editor) ==
                                 JNI_TRUE);
             });
         },
         nullptr},
        {"a conversion reporting progress",
         [](JNIEnv *env, jclass cls) {
             fake::script().convert_progress = {0, 40, 100};
             jobject listener = progress::recording_listener();
             jstring path = harness::jstr("/old/registry.zip");
             return std::function<Outcome()>([=] {
                 return answered(Java_com_quarn_swinv_core_BrindleRegistry_convert(env, cls, path, listener) ==
                                 CONVERTED);
             });
         },
         nullptr},
        {"the system's packages in standard UTF-8",
         [](JNIEnv *env, jclass cls) {
             fake::script().system = std::vector<fake::Record>{in_standard_utf8("pkg\xF0\x9F\x98\x80")};
             jobject listener = progress::recording_listener();
             return std::function<Outcome()>([=] {
                 return built(Java_com_quarn_swinv_core_BrindleRegistry_getSystemComponents(env, cls, listener));
             });
         },
         nullptr},
        {"a listing of text in standard UTF-8",
         [](JNIEnv *env, jclass cls) {
             fake::script().all = std::vector<fake::Record>{in_standard_utf8("a\xF0\x9F\x98\x80"),
                                                            in_standard_utf8("b\xF0\x9F\x98\x80")};
             return std::function<Outcome()>(
                 [=] { return built(Java_com_quarn_swinv_core_BrindleRegistry_getAllComponents(env, cls, nullptr)); });
         },
         nullptr},
    };
    for (const Case &c : cases) {
        // What the registry is handed and asked with memory to spare: a run
        // that answers as usual must have done the same.
        std::vector<std::string> spared;
        jobject spared_built = nullptr; // a global reference, past the row's frame
        {
            CASE_SCOPE(std::string(c.name) + ", nothing failing");
            const std::function<Outcome()> call = c.arrange(env_, cls_);
            const Outcome outcome = call();
            EXPECT_TRUE(outcome.usual);
            harness::take_exception(); // the refusal that case makes anyway
            spared = fake::calls();
            if (outcome.built != nullptr) spared_built = env_->NewGlobalRef(outcome.built);
            expect_clean(c.name);
        }
        long runs = 0;
        for (long n = 0;; ++n) {
            CASE_SCOPE(std::string(c.name) + ", request " + std::to_string(n) + " failing");
            const std::function<Outcome()> call = c.arrange(env_, cls_);
            allocation_failure::fail_bridge_request(n);
            Outcome outcome{false};
            try {
                outcome = call();
            } catch (const std::exception &e) {
                allocation_failure::fail_bridge_request(-1);
                ADD_FAILURE() << e.what() << " escaped the bridge";
                return;
            }
            allocation_failure::fail_bridge_request(-1);
            const bool usual = outcome.usual;
            const bool failed = allocation_failure::failed();
            auto pending = harness::take_exception();
            if (c.usual_exception != nullptr) {
                ASSERT_TRUE(pending.has_value());
                EXPECT_TRUE(pending->class_name == c.usual_exception || pending->class_name == OUT_OF_MEMORY)
                    << pending->class_name << ": " << pending->message;
                EXPECT_TRUE(usual);
                if (pending->class_name == c.usual_exception) {
                    EXPECT_EQ(spared, fake::calls()) << "the usual refusal, reached another way";
                }
            } else if (pending) {
                EXPECT_TRUE(failed) << pending->class_name << ": " << pending->message;
                // The JVM's own error, or the reader's refusal that names it.
                EXPECT_TRUE(pending->class_name == OUT_OF_MEMORY ||
                            (pending->class_name == REGISTRY_ERROR &&
                             pending->message.find("out of memory") != std::string::npos))
                    << pending->class_name << ": " << pending->message;
                EXPECT_FALSE(usual) << "a result with an exception pending";
                EXPECT_TRUE(fake::registered().empty()) << "registered after a failure";
            } else {
                EXPECT_TRUE(usual) << "a failure with no exception pending";
                EXPECT_EQ(spared, fake::calls()) << "the usual answer, but not from the usual calls";
                // A value lost on the way (a display name left null, say)
                // still answers as usual: the object must equal the spared one.
                if (spared_built != nullptr) {
                    EXPECT_TRUE(outcome.built != nullptr && equal_objects(outcome.built, spared_built))
                        << "the usual answer, but not what was built with memory to spare";
                }
            }
            expect_clean(c.name);
            if (HasFailure() || !failed) break;
            ++runs;
        }
        if (spared_built != nullptr) env_->DeleteGlobalRef(spared_built);
        EXPECT_GT(runs, 0) << c.name << ": the bridge asked for no memory, so nothing was tested";
        if (HasFailure()) return;
    }
}

} // namespace
