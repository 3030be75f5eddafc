// SPDX-License-Identifier: Apache-2.0
// Lists the system's packages through instdb_get_sys_pkgs, one line each
// (ID, version), as a process of its own: what bench/system_packages.sh
// and bench/readers.sh time against dpkg-query and rpm -qa. Its peak
// memory goes to stderr, and so does the time of the reader's own call
// (instdb_get_sys_pkgs and freeing the list, printing left out).
//
//   build/bench/instdb_sys_pkgs >/dev/null
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "instdb.h"

namespace {
double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main() {
    auto start = std::chrono::steady_clock::now();
    instdb_component **pkgs = instdb_get_sys_pkgs(nullptr);
    double read_ms = ms_since(start);
    if (!pkgs) {
        const char *why = instdb_last_error();
        std::fprintf(stderr, "instdb_sys_pkgs: %s\n", why ? why : "no list");
        return 2;
    }
    // Printed as plainly as dpkg-query prints: no format to parse a line.
    static char out[1 << 16];
    std::setvbuf(stdout, out, _IOFBF, sizeof out);
    size_t n = 0;
    for (; pkgs[n]; ++n) {
        const char *version = instdb_get_version(pkgs[n]);
        fputs_unlocked(instdb_get_id(pkgs[n]), stdout);
        putc_unlocked(' ', stdout);
        fputs_unlocked(version ? version : "", stdout);
        putc_unlocked('\n', stdout);
    }
    std::fflush(stdout);
    start = std::chrono::steady_clock::now();
    instdb_free_component_array(pkgs);
    double free_ms = ms_since(start);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "instdb_sys_pkgs: %zu packages, peak %.1f MB\n", n,
                 static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::fprintf(stderr, "instdb_sys_pkgs: read %.1f ms, freed %.1f ms, call %.1f ms\n", read_ms, free_ms,
                 read_ms + free_ms);
    return 0;
}
