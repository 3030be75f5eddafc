// SPDX-License-Identifier: Apache-2.0
// Old-registry archives for the tests, written with libzip.
#ifndef INSTDB_TESTS_ARCHIVE_HPP
#define INSTDB_TESTS_ARCHIVE_HPP

#include <string>
#include <utility>
#include <vector>

namespace instdb_test {

struct Entry {
    std::string name, content;
};

// Writes a zip archive; stored (not deflated) entries keep their bytes
// findable in the file.
void write_zip(const std::string &path, const std::vector<Entry> &entries, bool stored = false);

// An old registry text with n numbered components named prefix0...
std::string numbered_registry(const std::string &prefix, int n);

} // namespace instdb_test

#endif
