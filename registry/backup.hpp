// SPDX-License-Identifier: Apache-2.0
// The file a backup of the registry goes to: written under a temporary
// name beside it and renamed over it once whole and on the disk.
#ifndef INSTDB_BACKUP_HPP
#define INSTDB_BACKUP_HPP

#include <string>

#include "store.hpp"

namespace instdb {

class BackupFile {
public:
    // Checks the target and makes the empty temporary file (mode 0600)
    // beside it. registry_root is the root of the registry copied, whose
    // own files are never a target. Throws CopyError saying why not.
    BackupFile(const std::string &target, const std::string &registry_root);
    // Removes the temporary file unless it became the target.
    ~BackupFile();
    BackupFile(const BackupFile &) = delete;
    BackupFile &operator=(const BackupFile &) = delete;

    // The temporary file's name, for SQLite (its directory's real path).
    const std::string &partial() const { return partial_; }
    // Empties the temporary file for another try.
    void restart();
    // Flushes the copy to the disk and renames it over the target, whose
    // checks are made again first. Throws CopyError.
    void commit();

private:
    // Why the target must not be replaced, or "" when it may.
    std::string refusal() const;

    std::string target_;
    std::string directory_; // the target's directory, its real path
    std::string name_;      // the target's name in it
    std::string partial_;
    std::string registry_directory_;
    int directory_fd_ = -1;
    int fd_ = -1;
    bool done_ = false;
};

} // namespace instdb

#endif
