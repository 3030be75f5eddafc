// SPDX-License-Identifier: Apache-2.0
// The machine's rpm packages, read from rpm's database through librpm.
#ifndef INSTDB_RPM_HPP
#define INSTDB_RPM_HPP

#include <memory>
#include <string>
#include <vector>

#include "record.hpp"

namespace instdb {

// Appends one record per installed rpm package to out, sorted by ID and
// instance. True when there is no rpm database (nothing appended), when
// librpm cannot be loaded (a note on stderr), or when the database was
// read; false, with why, when it could not be.
bool read_rpm_db(std::vector<std::unique_ptr<instdb_component>> &out, std::string *why);

} // namespace instdb

#endif
