// SPDX-License-Identifier: Apache-2.0
// allocation_failure.cpp - which requests the bridge tests' operator new
// (replaced_new.cpp) fails.
#include "allocation_failure.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstring>

#include "replaced_new.h"

namespace {

thread_local long countdown = -1;
thread_local bool has_failed = false;
thread_local bool looking = false;

const char *base_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The first caller outside this program and the C++ library decides.
bool asked_by_bridge() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void *>(&asked_by_bridge), &self) == 0) return false;
    void *frames[24];
    const int depth = backtrace(frames, 24);
    for (int i = 1; i < depth; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr) return false;
        if (info.dli_fbase == self.dli_fbase) continue;
        const char *name = base_name(info.dli_fname);
        if (std::strncmp(name, "libstdc++.so", 12) == 0) continue;
        return std::strcmp(name, "libswinv.so.1") == 0;
    }
    return false;
}

bool fails_now() {
    if (countdown < 0 || looking) return false;
    looking = true;
    const bool bridge = asked_by_bridge();
    looking = false;
    if (!bridge || countdown-- > 0) return false;
    has_failed = true;
    return true;
}

} // namespace

namespace allocation_failure {

void fail_bridge_request(long n) {
    if (n >= 0) {
        // backtrace() loads its unwinder on first use: not while armed.
        void *frame[1];
        backtrace(frame, 1);
        has_failed = false;
    }
    countdown = n;
}

bool failed() { return has_failed; }

} // namespace allocation_failure

bool allocation_fails() { return fails_now(); }
