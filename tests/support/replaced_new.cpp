// SPDX-License-Identifier: Apache-2.0
// replaced_new.cpp - see replaced_new.h.
#include "replaced_new.h"

#include <cstdlib>
#include <new>

namespace {

// Serves the global new and delete from malloc and free, asking allocation_fails before each
// allocation; a refused or failed request throws here and gives null in allocate_nothrow.
void *allocate(std::size_t size) {
    if (allocation_fails()) throw std::bad_alloc();
    void *p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void *allocate_nothrow(std::size_t size) noexcept {
    if (allocation_fails()) return nullptr;
    // malloc(0) may return null, which would read as a failure, so an empty request takes one
    // byte.
    return std::malloc(size != 0 ? size : 1);
}

} // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocate_nothrow(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocate_nothrow(size); }
// Both allocators use malloc, so free fits every form below, and the sized ones can ignore the
// size.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
