// SPDX-License-Identifier: Apache-2.0
// Reading object graphs with shared parts through loopback: each description
// is read in full once per call, and met again only for its identity, so the
// cost follows the number of objects, not the number of paths through them.
// Part of swinv_bench: it uses the JVM and the class cache that
// bridge_bench.cpp's main sets up.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "com_quarn_swinv_core_BrindleRegistry.h"

namespace {

constexpr jint frame_capacity = 16;

[[noreturn]] void fail(JNIEnv *env, const char *what) {
    if (env != nullptr && env->ExceptionCheck()) env->ExceptionDescribe();
    std::fprintf(stderr, "swinv_bench (shared parts): %s\n", what);
    std::exit(1);
}

JNIEnv *current_env() {
    JavaVM *vm = nullptr;
    jsize count = 0;
    if (JNI_GetCreatedJavaVMs(&vm, 1, &count) != JNI_OK || count != 1) fail(nullptr, "no JVM");
    void *env = nullptr;
    if (vm->GetEnv(&env, JNI_VERSION_10) != JNI_OK) fail(nullptr, "no JNIEnv on this thread");
    return static_cast<JNIEnv *>(env);
}

// The Java side of one graph: the classes and methods that build it.
struct Builder {
    JNIEnv *env;
    jclass description_class;
    jmethodID constructor, add_child, add_required;

    explicit Builder(JNIEnv *e) : env(e) {
        description_class = env->FindClass("com/quarn/swinv/core/ComponentDescription");
        if (description_class == nullptr) fail(env, "ComponentDescription");
        constructor = env->GetMethodID(description_class, "<init>", "(Ljava/lang/String;ILjava/lang/String;)V");
        add_child = env->GetMethodID(description_class, "addChild", "(Lcom/quarn/swinv/core/ComponentReference;)V");
        add_required =
            env->GetMethodID(description_class, "addRequiredComponent", "(Lcom/quarn/swinv/core/ComponentReference;)Z");
        if (env->ExceptionCheck()) fail(env, "ComponentDescription's methods");
    }
    ~Builder() { env->DeleteLocalRef(description_class); }

    // A new description with a vendor-like ID of its own; a global reference.
    jobject make(int level, int index) {
        if (env->PushLocalFrame(frame_capacity) != 0) fail(env, "PushLocalFrame");
        char id[64];
        std::snprintf(id, sizeof id, "org.example.part-%03d-%04d", level, index);
        jstring java_id = env->NewStringUTF(id);
        jstring version = env->NewStringUTF("1.0");
        jobject made = env->NewObject(description_class, constructor, java_id, 1, version);
        if (env->ExceptionCheck()) fail(env, "new ComponentDescription");
        jobject global = env->NewGlobalRef(made);
        env->PopLocalFrame(nullptr);
        return global;
    }
    void child(jobject parent, jobject child_object) {
        env->CallVoidMethod(parent, add_child, child_object);
        if (env->ExceptionCheck()) fail(env, "addChild");
    }
    void required(jobject component, jobject part) {
        env->CallBooleanMethod(component, add_required, part);
        if (env->ExceptionCheck()) fail(env, "addRequiredComponent");
    }
};

// A graph's objects as global references, the first the one read.
class Graph {
public:
    explicit Graph(JNIEnv *env) : env_(env) {}
    ~Graph() {
        for (jobject object : objects_) env_->DeleteGlobalRef(object);
    }
    Graph(const Graph &) = delete;
    Graph &operator=(const Graph &) = delete;
    std::vector<jobject> &objects() { return objects_; }
    jobject top() const { return objects_.front(); }

private:
    JNIEnv *env_;
    std::vector<jobject> objects_;
};

// Layers of 100 descriptions under one top; each names two of the next
// layer as children and two as required components, overlapping, so every
// part below the first layer is met four times.
void build_dag(Builder &b, Graph &graph, int count) {
    constexpr int width = 100;
    const int layers = (count - 1) / width;
    std::vector<jobject> &all = graph.objects();
    all.push_back(b.make(0, 0));
    std::vector<jobject> above{all.front()};
    for (int layer = 1; layer <= layers; ++layer) {
        std::vector<jobject> here;
        for (int i = 0; i < width; ++i) here.push_back(b.make(layer, i));
        all.insert(all.end(), here.begin(), here.end());
        for (std::size_t j = 0; j < above.size(); ++j) {
            b.child(above[j], here[j % width]);
            b.child(above[j], here[(j + 1) % width]);
            b.required(above[j], here[j % width]);
            b.required(above[j], here[(j + 2) % width]);
        }
        if (layer == 1) {
            for (int i = 3; i < width; ++i) b.child(above[0], here[i]); // the top holds the whole first layer
        }
        above = here;
    }
}

// The same number of descriptions as a tree: a top, 100 features, each
// with its own parts; every object met once.
void build_tree(Builder &b, Graph &graph, int count) {
    constexpr int features = 100;
    const int parts_each = (count - 1 - features) / features;
    std::vector<jobject> &all = graph.objects();
    all.push_back(b.make(0, 0));
    for (int f = 0; f < features; ++f) {
        jobject feature = b.make(1, f);
        all.push_back(feature);
        b.child(all.front(), feature);
        for (int p = 0; p < parts_each; ++p) {
            jobject part = b.make(2, f * parts_each + p);
            all.push_back(part);
            b.child(feature, part);
        }
    }
}

void run_loopback(benchmark::State &state, void (*build)(Builder &, Graph &, int)) {
    JNIEnv *env = current_env();
    jclass registry = env->FindClass("com/quarn/swinv/core/BrindleRegistry");
    if (registry == nullptr) fail(env, "BrindleRegistry");
    Graph graph(env);
    {
        Builder builder(env);
        build(builder, graph, static_cast<int>(state.range(0)));
    }
    for (auto _ : state) {
        if (env->PushLocalFrame(frame_capacity) != 0) fail(env, "PushLocalFrame");
        jobject rebuilt = Java_com_quarn_swinv_core_BrindleRegistry_loopback(env, registry, graph.top());
        if (env->ExceptionCheck() || rebuilt == nullptr) fail(env, "loopback of the graph");
        env->PopLocalFrame(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(graph.objects().size()));
    state.counters["objects"] = static_cast<double>(graph.objects().size());
    env->DeleteLocalRef(registry);
}

void BM_LoopbackSharedPartsDag(benchmark::State &state) { run_loopback(state, build_dag); }
BENCHMARK(BM_LoopbackSharedPartsDag)->Arg(1001)->Arg(10001)->Unit(benchmark::kMillisecond);

void BM_LoopbackTreeOfAsManyObjects(benchmark::State &state) { run_loopback(state, build_tree); }
BENCHMARK(BM_LoopbackTreeOfAsManyObjects)->Arg(10001)->Unit(benchmark::kMillisecond);

} // namespace
