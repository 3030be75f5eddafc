// SPDX-License-Identifier: Apache-2.0
// Databases as version 1 of the library wrote them, for the tests and the
// helper process: the same tables, text stored in whatever form it was
// given. Failures throw std::runtime_error.
#ifndef INSTDB_TESTS_OLDER_HPP
#define INSTDB_TESTS_OLDER_HPP

#include <string>
#include <vector>

namespace instdb_test {

// A new version-1 database at path, with no components.
void write_version_1(const std::string &path);
// Runs one statement with text parameters ?1, ?2, ...
void run_sql(const std::string &path, const std::string &sql, const std::vector<std::string> &params = {});
// The first column of the first row of a query, read-only; -1 when none.
long long query_number(const std::string &path, const std::string &sql);

} // namespace instdb_test

#endif
