// allocation_failure.cpp - the test binary's global operator new and
// delete. libswinv.so.1 calls them through this executable's definitions.
#include "allocation_failure.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <new>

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

void *allocate(std::size_t size) {
    if (fails_now()) throw std::bad_alloc();
    void *p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void *allocate_nothrow(std::size_t size) noexcept {
    if (fails_now()) return nullptr;
    return std::malloc(size != 0 ? size : 1);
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

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocate_nothrow(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocate_nothrow(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
