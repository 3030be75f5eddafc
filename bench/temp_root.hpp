// SPDX-License-Identifier: Apache-2.0
// A registry root of its own for a benchmark: a new directory under $TMPDIR
// (else /tmp), removed with everything in it at the end.
#ifndef SWINV_BENCH_TEMP_ROOT_HPP
#define SWINV_BENCH_TEMP_ROOT_HPP

#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

class TempRoot {
public:
    TempRoot() {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/swinv-bench-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) {
            std::perror("cannot make a temporary registry root");
            std::exit(1);
        }
        path = buf.data();
    }
    ~TempRoot() {
        nftw(
            path.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return std::remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;
    std::string db() const { return path + "/registry.db"; }
    std::string path;
};

#endif
