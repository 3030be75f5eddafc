// SPDX-License-Identifier: Apache-2.0
// Speed of the registry library: registering 10,000 components (one
// transaction each) and listing them back, reading a dpkg status file of
// 5,000 packages, and records with very many entries of one kind (10,000
// and 100,000 side by side: about ten times the time means linear).
//
//   build-registry/bench/instdb_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "instdb.h"
#include "temp_root.hpp"

namespace {

// Component i requires component i - 1, so component 7 names component-6 and component 0 names
// nothing. Registered in rising order, a record finds its requirement already there. The caller
// frees the result; req is freed as soon as it has been added.
instdb_component *sample(int i) {
    std::string id = "component-" + std::to_string(i);
    instdb_component *c = instdb_create_component(id.c_str());
    instdb_set_instance(c, 1);
    instdb_set_version(c, "1.2.3");
    instdb_set_unique_name(c, ("org.example." + id).c_str());
    instdb_set_location(c, ("/opt/example/" + id).c_str());
    instdb_set_vendor(c, "Example Inc.");
    instdb_add_display_name(c, "en", id.c_str());
    instdb_set_data(c, "installed-by", "bench");
    if (i > 0) {
        instdb_component *req = instdb_create_component(("component-" + std::to_string(i - 1)).c_str());
        instdb_add_required_component(c, req);
        instdb_free_component(req);
    }
    return c;
}

// Leaves the alternate root set to root, so a caller must reset it before root is destroyed. A
// refused registration aborts the process, because a run with missing records would report a time
// for less work.
void register_components(TempRoot &root, int n) {
    instdb_set_alternate_root(root.path.c_str());
    for (int i = 0; i < n; ++i) {
        instdb_component *c = sample(i);
        if (instdb_register(c) != 1) std::abort();
        instdb_free_component(c);
    }
}

// Creating and destroying the temporary root falls inside the timed loop. A fresh root per
// iteration keeps the work equal: 10,000 first registrations, not replacements of records left by
// the iteration before.
void BM_Register10000(benchmark::State &state) {
    for (auto _ : state) {
        TempRoot root;
        register_components(root, 10000);
        instdb_set_alternate_root(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Register10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_List10000(benchmark::State &state) {
    TempRoot root;
    register_components(root, 10000);
    for (auto _ : state) {
        // The timed part covers fetching the list, marking broken entries, walking to the
        // terminating null and freeing. A null list counts as zero entries and so aborts at the
        // check below.
        instdb_component **all = instdb_get_xall();
        instdb_flag_broken_components(all);
        size_t n = 0;
        while (all && all[n]) ++n;
        if (n != 10000) std::abort();
        instdb_free_component_array(all);
    }
    instdb_set_alternate_root(nullptr);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_List10000)->Unit(benchmark::kMillisecond);

void BM_Lookup(benchmark::State &state) {
    TempRoot root;
    register_components(root, 10000);
    instdb_query *q = instdb_query_create();
    int i = 0;
    for (auto _ : state) {
        // The IDs are taken in order and wrap after component-9999. Building the ID string and
        // setting it in the query are part of the time. The one query is reused for all lookups
        // and freed after the loop.
        instdb_query_set_id(q, ("component-" + std::to_string(i++ % 10000)).c_str());
        benchmark::DoNotOptimize(instdb_get(q));
    }
    instdb_query_free(q);
    instdb_set_alternate_root(nullptr);
}
BENCHMARK(BM_Lookup)->Unit(benchmark::kMicrosecond);

void BM_DpkgStatus5000(benchmark::State &state) {
    TempRoot root;
    std::string path = root.path + "/status";
    {
        // The stream lives in its own scope, so the file is flushed and closed before the first
        // read of it.
        std::ofstream out(path);
        for (int i = 0; i < 5000; ++i) {
            // The second dependency forms a ring: package-0 names package-1, and package-4999
            // names package-0 through the remainder. Each stanza ends with an empty line, which
            // separates it from the next.
            out << "Package: package-" << i << "\nStatus: install ok installed\nPriority: optional\n"
                << "Section: libs\nInstalled-Size: 1234\nMaintainer: Someone <someone@example.org>\n"
                << "Architecture: amd64\nVersion: 1." << i << "-1\n"
                << "Depends: libc6 (>= 2.34), package-" << (i + 1) % 5000 << " (= 1.0), zlib1g | zlib-ng\n"
                << "Description: package number " << i << "\n a longer description that runs\n"
                << " over several lines, as real ones do.\n .\n more text\n\n";
        }
    }
    // The variable steers the reader to the generated file, so it must be set before the loop. It
    // is unset afterwards, while the file still exists, so that later benchmarks in this process
    // don't inherit the path.
    setenv("INSTDB_DPKG_STATUS", path.c_str(), 1);
    for (auto _ : state) {
        instdb_component **pkgs = instdb_get_sys_pkgs(nullptr);
        size_t n = 0;
        while (pkgs && pkgs[n]) ++n;
        if (n != 5000) std::abort();
        instdb_free_component_array(pkgs);
    }
    unsetenv("INSTDB_DPKG_STATUS");
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_DpkgStatus5000)->Unit(benchmark::kMillisecond);

// One record with n entries of one kind: made through the setters,
// registered, looked up and every entry read back.
enum WideKind { kDisplayNames, kCompatibleVersions, kData, kChildren };

void BM_WideRecord(benchmark::State &state) {
    const auto kind = static_cast<WideKind>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    // The keys are built before timing starts and are distinct, which the count check at the end
    // of an iteration relies on.
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) keys.push_back("entry-" + std::to_string(i));
    TempRoot root;
    instdb_set_alternate_root(root.path.c_str());
    for (auto _ : state) {
        // The root is shared by the iterations, so from the second one on the registration meets a
        // record with the same ID and instance.
        instdb_component *c = instdb_create_component("wide");
        instdb_set_instance(c, 1);
        for (const auto &k : keys) {
            switch (kind) {
            case kDisplayNames:
                instdb_add_display_name(c, k.c_str(), "name");
                break;
            case kCompatibleVersions:
                instdb_add_compatible_version(c, k.c_str());
                break;
            case kData:
                instdb_set_data(c, k.c_str(), "value");
                break;
            case kChildren: {
                instdb_component *child = instdb_create_component(k.c_str());
                instdb_add_child_component(c, child);
                instdb_free_component(child);
                break;
            }
            }
        }
        if (instdb_register(c) != 1) std::abort();
        instdb_free_component(c);
        instdb_query *q = instdb_query_create();
        instdb_query_set_id(q, "wide");
        instdb_component *got = instdb_get(q);
        if (!got) std::abort();
        size_t found = 0;
        if (kind == kDisplayNames) {
            // Display names are counted by one lookup per language, n calls in all, whereas the
            // other kinds come back as a single array.
            for (const auto &k : keys) found += instdb_get_display_name(got, k.c_str()) != nullptr;
        } else if (kind == kChildren) {
            instdb_component **children = instdb_get_child_references(got);
            while (children[found]) ++found;
            instdb_free_component_array(children);
        } else {
            const char **list = kind == kData ? instdb_get_data_pairs(got) : instdb_get_compatible_versions(got);
            // Data pairs lie flat as key, value, key, value, then null, so the step of 2 visits
            // keys alone: with 10,000 pairs the loop stops at index 20,000. Versions use a step of
            // 1.
            for (size_t step = kind == kData ? 2 : 1; list[found * step]; ++found) {}
            std::free(list);
        }
        if (found != keys.size()) std::abort();
        instdb_query_free(q);
    }
    instdb_set_alternate_root(nullptr);
    state.SetItemsProcessed(state.iterations() * n);
}
// Four kinds times two sizes give eight runs of two iterations each.
BENCHMARK(BM_WideRecord)
    ->ArgNames({"kind", "entries"})
    ->ArgsProduct({{kDisplayNames, kCompatibleVersions, kData, kChildren}, {10000, 100000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// One package whose Depends lists n groups.
void BM_DpkgDependencyGroups(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    TempRoot root;
    std::string path = root.path + "/status";
    {
        std::ofstream out(path);
        out << "Package: wide\nStatus: install ok installed\nVersion: 1\nDepends: ";
        // For n = 2 this writes lib0 (>= 1.0) | other0, lib1 (>= 1.0) | other1. The check below
        // expects 2, so a group with alternatives must come back as one required component.
        for (int i = 0; i < n; ++i) out << (i ? ", " : "") << "lib" << i << " (>= 1.0) | other" << i;
        out << "\n";
    }
    setenv("INSTDB_DPKG_STATUS", path.c_str(), 1);
    for (auto _ : state) {
        instdb_component **pkgs = instdb_get_sys_pkgs(nullptr);
        if (!pkgs || !pkgs[0]) std::abort();
        instdb_component **required = instdb_get_required_references(pkgs[0]);
        int found = 0;
        while (required[found]) ++found;
        if (found != n) std::abort();
        instdb_free_component_array(required);
        instdb_free_component_array(pkgs);
    }
    unsetenv("INSTDB_DPKG_STATUS");
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DpkgDependencyGroups)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
