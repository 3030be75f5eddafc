// SPDX-License-Identifier: Apache-2.0
// Reading a dpkg status file of 100,000 packages: time, and the process's
// peak memory (its own binary, so nothing else counts towards the peak).
// Goal on the development machine: under 100 MB (the speed goal, against
// dpkg-query, is bench/readers.sh's). Also the heap that the returned
// records hold, in all and per package, which tells the records' share of
// the peak from the reader's.
//
//   build/bench/instdb_dpkg_bench
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "instdb.h"
#include "temp_root.hpp"

namespace {

constexpr int kPackages = 100000;

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
}

// Bytes of heap in use, small blocks and mapped ones.
double heap_bytes() {
    struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
}

bool marked_broken(const instdb_component *c) {
    const char **pairs = instdb_get_data_pairs(c);
    bool broken = false;
    for (size_t i = 0; pairs && pairs[i]; i += 2) broken = broken || std::string(pairs[i]) == "instdb.broken";
    std::free(pairs);
    return broken;
}

std::string write_status(const std::string &dir) {
    std::string path = dir + "/status";
    std::ofstream out(path);
    // As on a real machine, what is required is installed: a versioned
    // dependency, an alternative and a virtual package to resolve.
    for (const char *name : {"libc6", "zlib-ng", "mawk"}) {
        out << "Package: " << name << "\nStatus: install ok installed\nArchitecture: amd64\nVersion: 2.36-9\n"
            << (name[0] == 'm' ? "Provides: awk\n" : "") << "Description: a library\n\n";
    }
    for (int i = 3; i < kPackages; ++i) {
        out << "Package: package-" << i << "\nStatus: install ok installed\nPriority: optional\n"
            << "Section: libs\nInstalled-Size: 1234\nMaintainer: Someone <someone@example.org>\n"
            << "Architecture: amd64\nVersion: 1." << i << "-1\n"
            << "Depends: libc6 (>= 2.34), package-" << (i + 1 < kPackages ? i + 1 : 3)
            << " (>= 1.0), zlib1g | zlib-ng, awk\n"
            << "Description: package number " << i << "\n a longer description that runs\n"
            << " over several lines, as real ones do.\n .\n more text\n\n";
    }
    return path;
}

void BM_DpkgStatus100000(benchmark::State &state) {
    TempRoot dir;
    std::string path = write_status(dir.path);
    setenv("INSTDB_DPKG_STATUS", path.c_str(), 1);
    double before = peak_rss_mb();
    double held = 0;
    for (auto _ : state) {
        double heap_before = heap_bytes();
        instdb_component **pkgs = instdb_get_sys_pkgs(nullptr);
        held = heap_bytes() - heap_before;
        size_t n = 0;
        while (pkgs && pkgs[n]) ++n;
        if (n != kPackages) std::abort();
        for (size_t k = 0; k < n; ++k)
            if (marked_broken(pkgs[k])) std::abort(); // every dependency resolved
        instdb_free_component_array(pkgs);
    }
    state.counters["peak_rss_MB"] = peak_rss_mb();
    state.counters["rss_growth_MB"] = peak_rss_mb() - before;
    state.counters["held_MB"] = held / (1024.0 * 1024.0);
    state.counters["held_B_per_package"] = held / kPackages;
    state.SetItemsProcessed(state.iterations() * kPackages);
    unsetenv("INSTDB_DPKG_STATUS");
}
BENCHMARK(BM_DpkgStatus100000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
