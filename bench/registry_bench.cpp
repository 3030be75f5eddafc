// Speed of the registry library: registering 10,000 components (one
// transaction each) and listing them back, and reading a dpkg status
// file of 5,000 packages.
//
//   build-registry/bench/instdb_bench
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "instdb.h"

namespace {

class TempRoot {
public:
    TempRoot() {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/instdb-bench-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) std::abort();
        path = buf.data();
    }
    ~TempRoot() {
        nftw(
            path.c_str(),
            [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    std::string path;
};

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

void register_components(TempRoot &root, int n) {
    instdb_set_alternate_root(root.path.c_str());
    for (int i = 0; i < n; ++i) {
        instdb_component *c = sample(i);
        if (instdb_register(c) != 1) std::abort();
        instdb_free_component(c);
    }
}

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
        std::ofstream out(path);
        for (int i = 0; i < 5000; ++i) {
            out << "Package: package-" << i << "\nStatus: install ok installed\nPriority: optional\n"
                << "Section: libs\nInstalled-Size: 1234\nMaintainer: Someone <someone@example.org>\n"
                << "Architecture: amd64\nVersion: 1." << i << "-1\n"
                << "Depends: libc6 (>= 2.34), package-" << (i + 1) % 5000 << " (= 1.0), zlib1g | zlib-ng\n"
                << "Description: package number " << i << "\n a longer description that runs\n"
                << " over several lines, as real ones do.\n .\n more text\n\n";
        }
    }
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

}  // namespace

BENCHMARK_MAIN();
