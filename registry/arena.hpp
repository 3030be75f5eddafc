// SPDX-License-Identifier: Apache-2.0
// Text that lives as long as one reading of a package database: pieces
// appended to large blocks, so that many short strings cost neither an
// allocation nor a heap header each, and all go at once.
#ifndef INSTDB_ARENA_HPP
#define INSTDB_ARENA_HPP

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace instdb {

// Whether this process gets transparent huge pages for the asking: the
// system's setting is "always" or "madvise" (read once) and the process
// has not refused them (prctl PR_SET_THP_DISABLE).
bool huge_pages_available() noexcept;

// Memory of a mapping of its own, in whole huge pages (2 MiB, aligned to
// them) where the system gives them for the asking (transparent huge
// pages "always" or "madvise"): each costs one page fault instead of 512,
// and a reader's faults cost more than its parsing. Elsewhere they are
// ordinary pages.
class Pages {
public:
    static constexpr size_t kHuge = 2u << 20;
    Pages() noexcept = default;
    // At least n bytes, in huge pages when asked and had; throws
    // std::bad_alloc.
    explicit Pages(size_t n, bool huge = true) {
        const size_t size = (n + kHuge - 1) / kHuge * kHuge;
        // Mapped a huge page larger, then trimmed to the aligned part.
        void *m = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::bad_alloc();
        auto *at = static_cast<char *>(m);
        const size_t head = (kHuge - reinterpret_cast<uintptr_t>(at) % kHuge) % kHuge;
        if (head) munmap(at, head);
        munmap(at + head + size, kHuge - head);
        p_ = at + head;
        size_ = size;
#ifdef MADV_HUGEPAGE
        if (huge) madvise(p_, size_, MADV_HUGEPAGE);
#endif
    }
    Pages(Pages &&o) noexcept : p_(o.p_), size_(o.size_) {
        o.p_ = nullptr;
        o.size_ = 0;
    }
    Pages &operator=(Pages &&o) noexcept {
        if (this != &o) {
            if (p_) munmap(p_, size_);
            p_ = o.p_;
            size_ = o.size_;
            o.p_ = nullptr;
            o.size_ = 0;
        }
        return *this;
    }
    Pages(const Pages &) = delete;
    Pages &operator=(const Pages &) = delete;
    ~Pages() {
        if (p_) munmap(p_, size_);
    }
    char *get() const noexcept { return p_; }
    size_t size() const noexcept { return size_; }
    // The pages become the caller's, to give back with unmap.
    void release() noexcept {
        p_ = nullptr;
        size_ = 0;
    }
    static void unmap(void *p, size_t n) noexcept { munmap(p, n); }
    // Gives pages back to the system; they read as zeros when used again.
    static void forget(void *p, size_t n) noexcept { madvise(p, n, MADV_DONTNEED); }

private:
    char *p_ = nullptr;
    size_t size_ = 0;
};

class Arena {
public:
    // Blocks of this many bytes, or of one piece larger than that.
    explicit Arena(size_t block = 256 << 10) : block_(block) {}

    // A copy of a, sep and b joined; empty ones cost nothing.
    std::string_view keep(std::string_view a, std::string_view sep = {}, std::string_view b = {}) {
        const size_t n = a.size() + sep.size() + b.size();
        if (n == 0) return {};
        if (blocks_.empty() || block_ - used_ < n) {
            // Not cleared: every byte handed out is written first.
            std::unique_ptr<char[]> fresh(new char[std::max(n, block_)]);
            blocks_.push_back(std::move(fresh));
            used_ = 0;
        }
        char *at = blocks_.back().get() + used_;
        std::memcpy(at, a.data(), a.size());
        if (!sep.empty()) std::memcpy(at + a.size(), sep.data(), sep.size());
        if (!b.empty()) std::memcpy(at + a.size() + sep.size(), b.data(), b.size());
        // A piece larger than a block has one of its own: the next one
        // starts a new block.
        used_ = n > block_ ? block_ : used_ + n;
        return {at, n};
    }

private:
    size_t block_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = 0;
};

} // namespace instdb

#endif
