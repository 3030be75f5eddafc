// SPDX-License-Identifier: Apache-2.0
// Old registries: a zip archive holding "registry.txt" in the line format
// described in README.md.
#ifndef INSTDB_OLDREG_HPP
#define INSTDB_OLDREG_HPP

#include <functional>
#include <string>
#include <vector>

#include "record.hpp"

namespace instdb {

inline constexpr const char *kOldRegistryEntry = "registry.txt";

// Parses the text of an old registry; false (and nothing in out) when
// any line is malformed, with what and where in *why when why is given.
bool parse_old_registry(const std::string &text, std::vector<instdb_component> &out, std::string *why = nullptr);

// Reads the archive at path into out. Returns 0 or one of the
// INSTDB_CONVERT_* statuses 22, 23, 24, 26 and 2304; for 2304 (a bad
// registry file) and 26 (no libzip), what is wrong in *why when why is
// given.
int read_old_registry(const std::string &path, std::vector<instdb_component> &out, std::string *why = nullptr);

} // namespace instdb

#endif
