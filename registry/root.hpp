// SPDX-License-Identifier: Apache-2.0
// Where the registry lives and what this process may do there.
#ifndef INSTDB_ROOT_HPP
#define INSTDB_ROOT_HPP

#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace instdb {

inline constexpr const char *kDatabaseName = "registry.db";
inline constexpr const char *kOldRegistryName = "old-registry.zip";

// Who chose the root; it decides the modes of what the library creates.
enum class RootKind {
    kAlternate, // set by the caller or INSTDB_ROOT
    kSystem,    // the machine's registry, readable by every user
    kPerUser,   // private to its user
};

struct Root {
    std::string path; // empty: no usable location
    RootKind kind = RootKind::kAlternate;
};

// /var/lib/swinv (test builds may move it elsewhere).
std::string system_root();

// Root used when none was set: INSTDB_ROOT, else the system location
// when this process can write it, else the per-user location.
Root default_root();
// $XDG_DATA_HOME/swinv or $HOME/.local/share/swinv; empty when the user
// has no usable home. Never a shared directory.
std::string per_user_root();

// Modes of the directories and files the library creates under a root.
mode_t directory_mode(RootKind kind);
mode_t file_mode(RootKind kind);

// Absolute form of a path, relative to the current directory.
std::string absolute(const std::string &path);

// The directory part of a path ("." or "/" at the top).
std::string parent_of(const std::string &path);
bool is_directory(const std::string &path);
bool exists(const std::string &path);
// Whether this process (effective IDs) may create or change entries in
// the directory, or create it when it is missing.
bool directory_writable(const std::string &path);
bool file_writable(const std::string &path);
bool file_readable(const std::string &path);
// mkdir -p; every directory created gets exactly this mode. True when the
// directory exists afterwards.
bool make_directories(const std::string &path, mode_t mode);
// Creates an empty file of exactly this mode unless something is there
// already. Never follows a symbolic link. False (errno set) on failure.
bool create_file(const std::string &path, mode_t mode);

// A file descriptor, closed when the guard goes unless released.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    // Hands the descriptor on to an owner of its own.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Why a process running as root must not trust this root, or "" when it
// may: the root and every existing directory above it (symbolic links
// followed) must belong to root and not be writable by group or others
// unless sticky, as sudo and sshd require of their files.
std::string unsafe_root(const std::string &path);
// Why the system registry's directory must not be used, or "" when it
// may (or does not exist): it must not be writable by group or others,
// not even with the sticky bit.
std::string unsafe_system_root(const std::string &path);
// Why this registry file must not be opened, or "" when it is missing or
// a regular file with one link (owned by root when this process is root).
std::string unsafe_file(const std::string &path);

} // namespace instdb

#endif
