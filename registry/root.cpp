// SPDX-License-Identifier: Apache-2.0
#include "root.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace instdb {

namespace {

const char *env(const char *name) {
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

std::string join(const std::string &dir, const std::string &name) { return dir == "/" ? "/" + name : dir + "/" + name; }

// Components of a path, last first (so that the next one is at the back).
void push_components(const std::string &path, std::vector<std::string> &todo) {
    size_t end = path.size();
    while (end > 0) {
        size_t slash = path.rfind('/', end - 1);
        size_t start = slash == std::string::npos ? 0 : slash + 1;
        if (end > start) todo.push_back(path.substr(start, end - start));
        if (slash == std::string::npos) break;
        end = slash;
    }
}

std::string unsafe_directory(const std::string &path, const struct stat &st) {
    if (st.st_uid != 0) return path + " is not owned by root";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
        return path + " is writable by group or others without the sticky bit";
    return std::string();
}

} // namespace

std::string system_root() {
#ifdef INSTDB_TESTING
    // Lets the tests check the system registry's modes without the real one.
    if (const char *r = env("INSTDB_TEST_SYSTEM_ROOT")) return r;
#endif
    return "/var/lib/swinv";
}

std::string per_user_root() {
    if (const char *xdg = env("XDG_DATA_HOME"); xdg && xdg[0] == '/') return std::string(xdg) + "/swinv";
    std::string home;
    if (const char *h = env("HOME"); h && h[0] == '/') {
        home = h;
    } else {
        std::vector<char> buf(16384);
        passwd pw{}, *result = nullptr;
        if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
            result->pw_dir[0] == '/')
            home = result->pw_dir;
    }
    // No home of our own: no registry, rather than one in a shared place.
    if (home.empty()) return std::string();
    return join(home, ".local/share/swinv");
}

Root default_root() {
    if (const char *r = env("INSTDB_ROOT")) return {absolute(r), RootKind::kAlternate};
    std::string system = system_root();
    // A system registry that anyone may write is not the way to root's
    // registry for a user (root is refused it too, by check of the root).
    if (directory_writable(system) && (geteuid() == 0 || unsafe_system_root(system).empty()))
        return {system, RootKind::kSystem};
    return {per_user_root(), RootKind::kPerUser};
}

mode_t directory_mode(RootKind kind) { return kind == RootKind::kPerUser ? 0700 : 0755; }

mode_t file_mode(RootKind kind) { return kind == RootKind::kPerUser ? 0600 : 0644; }

std::string absolute(const std::string &path) {
    if (path.empty() || path[0] == '/') return path;
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return path;
        buf.resize(buf.size() * 2);
    }
    return join(buf.data(), path);
}

bool is_directory(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parent_of(const std::string &path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool directory_writable(const std::string &path) {
    std::string dir = path;
    // A missing directory is writable when its nearest existing ancestor
    // lets us create it.
    while (!exists(dir)) {
        if (errno != ENOENT) return false;
        std::string up = parent_of(dir);
        if (up == dir) return false;
        dir = up;
    }
    return is_directory(dir) && faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool file_writable(const std::string &path) { return faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0; }

bool file_readable(const std::string &path) { return faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0; }

bool make_directories(const std::string &path, mode_t mode) {
    if (path.empty()) return false;
    if (is_directory(path)) return true;
    std::string up = parent_of(path);
    if (up != path && !make_directories(up, mode)) return false;
    if (mkdir(path.c_str(), mode) == 0) {
        // The umask must not change it: users read the system registry,
        // and nobody else reads a private one.
        return chmod(path.c_str(), mode) == 0;
    }
    return errno == EEXIST && is_directory(path);
}

bool create_file(const std::string &path, mode_t mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return errno == EEXIST;
    bool ok = fchmod(fd, mode) == 0;
    int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

std::string unsafe_root(const std::string &path) {
    // Walks the path as the kernel resolves it, so a symbolic link is
    // judged by its owner and its target by the same rules.
    std::vector<std::string> todo;
    push_components(absolute(path), todo);
    std::string at = "/";
    struct stat st {};
    if (lstat("/", &st) != 0) return std::string("/: ") + std::strerror(errno);
    if (std::string why = unsafe_directory("/", st); !why.empty()) return why;
    int links = 0;
    while (!todo.empty()) {
        std::string name = std::move(todo.back());
        todo.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            at = parent_of(at);
            continue;
        }
        std::string next = join(at, name);
        if (lstat(next.c_str(), &st) != 0) {
            // What is missing is created by us, inside what was checked.
            if (errno == ENOENT) return std::string();
            return next + ": " + std::strerror(errno);
        }
        if (S_ISLNK(st.st_mode)) {
            if (st.st_uid != 0) return next + " is a symbolic link not owned by root";
            if (++links > 40) return next + ": too many levels of symbolic links";
            std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
            ssize_t n = readlink(next.c_str(), target.data(), target.size());
            if (n < 0 || static_cast<size_t>(n) >= target.size()) return next + ": cannot read the symbolic link";
            std::string to(target.data(), static_cast<size_t>(n));
            if (to[0] == '/') at = "/";
            push_components(to, todo);
            continue;
        }
        // Not a directory: the caller reports that on its own.
        if (!S_ISDIR(st.st_mode)) return std::string();
        if (std::string why = unsafe_directory(next, st); !why.empty()) return why;
        at = next;
    }
    return std::string();
}

std::string unsafe_system_root(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    // Sticky or not: every user could make the files the registry makes
    // next, and would take the machine's registry for their own.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return path + " is writable by group or others";
    return std::string();
}

std::string unsafe_file(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::string();
        return path + ": " + std::strerror(errno);
    }
    if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
    // A second name of the file (a hard link planted before the registry
    // made it) would have our writes land in someone else's file.
    if (st.st_nlink != 1) return path + " has " + std::to_string(st.st_nlink) + " links, not 1";
    if (geteuid() == 0 && st.st_uid != 0) return path + " is not owned by root";
    return std::string();
}

} // namespace instdb
