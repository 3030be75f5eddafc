// SPDX-License-Identifier: Apache-2.0
// The reason of each thread's last failed registry call (instdb_last_error).
#ifndef INSTDB_ERROR_HPP
#define INSTDB_ERROR_HPP

#include <string>

namespace instdb {

// On entry of a call that can fail, and when it succeeds.
void clear_last_error() noexcept;
// When it fails. Never throws: out of memory keeps a fixed reason.
void set_last_error(const std::string &why) noexcept;
void set_last_error(const char *why) noexcept;
bool has_last_error() noexcept;

} // namespace instdb

#endif
