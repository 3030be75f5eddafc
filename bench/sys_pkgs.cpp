// SPDX-License-Identifier: Apache-2.0
// Lists the system's packages through instdb_get_sys_pkgs, one line each
// (ID, version), as a process of its own: what bench/system_packages.sh
// times against dpkg-query and rpm -qa. Its peak memory goes to stderr.
//
//   build/bench/instdb_sys_pkgs >/dev/null
#include <sys/resource.h>

#include <cstdio>

#include "instdb.h"

int main() {
    instdb_component **pkgs = instdb_get_sys_pkgs(nullptr);
    if (!pkgs) {
        const char *why = instdb_last_error();
        std::fprintf(stderr, "instdb_sys_pkgs: %s\n", why ? why : "no list");
        return 2;
    }
    size_t n = 0;
    for (; pkgs[n]; ++n) {
        const char *version = instdb_get_version(pkgs[n]);
        std::printf("%s %s\n", instdb_get_id(pkgs[n]), version ? version : "");
    }
    instdb_free_component_array(pkgs);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "instdb_sys_pkgs: %zu packages, peak %.1f MB\n", n,
                 static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
