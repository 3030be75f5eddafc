// SPDX-License-Identifier: Apache-2.0
// Text that lives as long as one reading of a package database: pieces
// appended to large blocks, so that many short strings cost neither an
// allocation nor a heap header each, and all go at once.
#ifndef INSTDB_ARENA_HPP
#define INSTDB_ARENA_HPP

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace instdb {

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
