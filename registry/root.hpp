// Where the registry lives and what this process may do there.
#ifndef INSTDB_ROOT_HPP
#define INSTDB_ROOT_HPP

#include <string>

namespace instdb {

inline constexpr const char *kSystemRoot = "/var/lib/swinv";
inline constexpr const char *kDatabaseName = "registry.db";
inline constexpr const char *kOldRegistryName = "old-registry.zip";

// Root used when none was set: INSTDB_ROOT, else the system location
// when this process can write it, else the per-user location.
std::string default_root();
std::string per_user_root();

// Absolute form of a path, relative to the current directory.
std::string absolute(const std::string &path);

bool is_directory(const std::string &path);
bool exists(const std::string &path);
// Whether this process (effective IDs) may create or change entries in
// the directory, or create it when it is missing.
bool directory_writable(const std::string &path);
bool file_writable(const std::string &path);
bool file_readable(const std::string &path);
// mkdir -p; true when the directory exists afterwards.
bool make_directories(const std::string &path);

}  // namespace instdb

#endif
