// SPDX-License-Identifier: Apache-2.0
// The machine's installed packages, read from dpkg's status file.
#ifndef INSTDB_DPKG_HPP
#define INSTDB_DPKG_HPP

#include <string>

#include "record.hpp"

namespace instdb {

inline constexpr const char *kDefaultDpkgStatus = "/var/lib/dpkg/status";

// Path of the status file: INSTDB_DPKG_STATUS, else the default.
std::string dpkg_status_path();

// One record per package whose files are on the disk, sorted by ID and
// instance, dependencies resolved as dpkg resolves them; null when the
// file cannot be read. Malformed stanzas are skipped.
instdb_component **read_dpkg_status(const std::string &path, instdb_progress_fn progress);

} // namespace instdb

#endif
