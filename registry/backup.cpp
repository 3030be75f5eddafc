// SPDX-License-Identifier: Apache-2.0
#include "backup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "root.hpp"

namespace instdb {

namespace {

std::string real_path(const std::string &path) {
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return std::string();
    std::string out(real);
    std::free(real);
    return out;
}

std::string reason(const std::string &what) { return what + ": " + std::strerror(errno); }

} // namespace

BackupFile::BackupFile(const std::string &target, const std::string &registry_root) : target_(target) {
    const std::string path = absolute(target);
    const size_t slash = path.find_last_of('/');
    name_ = path.substr(slash + 1);
    if (name_.empty() || name_ == "." || name_ == "..") throw CopyError("not a file name");
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    if (!is_directory(parent)) throw CopyError(parent + " is not a directory");
    // Root writes only where no other user can swap the directories or
    // plant a link on the way (a sticky directory such as /tmp is fine).
    if (geteuid() == 0) {
        std::string why = unsafe_root(parent);
        if (!why.empty()) throw CopyError(why);
    }
    directory_ = real_path(parent);
    if (directory_.empty()) throw CopyError(reason(parent));
    registry_directory_ = real_path(registry_root);
    directory_fd_ = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd_ < 0) throw CopyError(reason(directory_));
    std::string why = refusal();
    if (!why.empty()) throw CopyError(why);
    // A name of our own, made with O_EXCL (nothing planted is followed)
    // and mode 0600 whatever the umask: the registry's content is for the
    // caller alone.
    std::string pattern = (directory_ == "/" ? std::string() : directory_) + "/." + name_ + "-XXXXXX.tmp";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd_ < 0) throw CopyError(reason("cannot create a file in " + directory_));
    partial_ = name.data();
}

BackupFile::~BackupFile() {
    if (fd_ >= 0) {
        if (!done_) unlink(partial_.c_str());
        ::close(fd_);
    }
    if (directory_fd_ >= 0) ::close(directory_fd_);
}

std::string BackupFile::refusal() const {
    if (!registry_directory_.empty() && directory_ == registry_directory_) {
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            if (name_ == std::string(kDatabaseName) + suffix) return "this is a file of the registry itself";
    }
    struct stat st {};
    if (fstatat(directory_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::string();
        return reason(target_);
    }
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    // The rename would leave the other names with the older content.
    if (st.st_nlink != 1) return "it has " + std::to_string(st.st_nlink) + " links, not 1";
    // Never keep, or replace, a file that another user put there.
    if (st.st_uid != geteuid()) return "the file belongs to another user";
    // A database with changes in a journal beside it is in use, or was
    // left so: renamed over, its writer would go on in the unlinked file,
    // and the next reader would apply that journal to ours. An empty one
    // holds nothing (a reader of a copy leaves an empty -wal behind).
    for (const char *suffix : {"-wal", "-journal"}) {
        struct stat journal {};
        if (fstatat(directory_fd_, (name_ + suffix).c_str(), &journal, AT_SYMLINK_NOFOLLOW) == 0 &&
            (!S_ISREG(journal.st_mode) || journal.st_size > 0))
            return target_ + suffix + " is beside it: a database in use";
    }
    return std::string();
}

void BackupFile::restart() {
    if (ftruncate(fd_, 0) != 0) throw CopyError(reason(partial_));
}

void BackupFile::commit() {
    if (fsync(fd_) != 0) throw CopyError(reason(partial_));
    // The name SQLite wrote is still the file made here.
    struct stat made {
    }, named{};
    if (fstat(fd_, &made) != 0 || lstat(partial_.c_str(), &named) != 0 || made.st_ino != named.st_ino ||
        made.st_dev != named.st_dev)
        throw CopyError(partial_ + " was replaced while the copy was written");
    std::string why = refusal();
    if (!why.empty()) throw CopyError(why);
    const size_t slash = partial_.find_last_of('/');
    if (renameat(directory_fd_, partial_.c_str() + slash + 1, directory_fd_, name_.c_str()) != 0)
        throw CopyError(reason("cannot rename the copy into place"));
    done_ = true;
    // The new name on the disk too. The copy is in place already: a
    // directory that cannot be flushed is no reason to say it is not.
    fsync(directory_fd_);
}

} // namespace instdb
