#include "root.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace instdb {

namespace {

const char *env(const char *name) {
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

std::string parent_of(const std::string &path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::string per_user_root() {
    if (const char *xdg = env("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/swinv";
    std::string home;
    if (const char *h = env("HOME")) {
        home = h;
    } else {
        std::vector<char> buf(16384);
        passwd pw{}, *result = nullptr;
        if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
            result->pw_dir)
            home = result->pw_dir;
    }
    if (home.empty()) home = "/tmp";
    return home + "/.local/share/swinv";
}

std::string default_root() {
    if (const char *r = env("INSTDB_ROOT")) return absolute(r);
    if (directory_writable(kSystemRoot)) return kSystemRoot;
    return per_user_root();
}

std::string absolute(const std::string &path) {
    if (path.empty() || path[0] == '/') return path;
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return path;
        buf.resize(buf.size() * 2);
    }
    std::string cwd(buf.data());
    return cwd == "/" ? "/" + path : cwd + "/" + path;
}

bool is_directory(const std::string &path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string &path) {
    struct stat st{};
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

bool file_writable(const std::string &path) {
    return faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

bool file_readable(const std::string &path) {
    return faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

bool make_directories(const std::string &path) {
    if (path.empty()) return false;
    if (is_directory(path)) return true;
    std::string up = parent_of(path);
    if (up != path && !make_directories(up)) return false;
    if (mkdir(path.c_str(), 0755) == 0) return true;
    return errno == EEXIST && is_directory(path);
}

}  // namespace instdb
