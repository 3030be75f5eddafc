// SPDX-License-Identifier: Apache-2.0
// dpkg's status file, read from a regular file in memory the way
// instdb_get_sys_pkgs reads /var/lib/dpkg/status.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "dpkg.hpp"
#include "error.hpp"

namespace {

int last_percent = -1;

void progress(int percent) {
    // Each value once, rising, within 0 to 100.
    if (percent <= last_percent || percent < 0 || percent > 100) __builtin_trap();
    last_percent = percent;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int fd = memfd_create("status", MFD_CLOEXEC);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    last_percent = -1;
    instdb::clear_last_error();
    instdb_component **pkgs = instdb::read_dpkg_status("/proc/self/fd/" + std::to_string(fd), progress);
    close(fd);
    // A file refused as a whole (CR LF line ends, say) is a failure with its
    // reason, never a silent null; anything read runs to 100 %.
    if (!pkgs) {
        if (!instdb::has_last_error()) __builtin_trap();
        return 0;
    }
    if (last_percent != 100) __builtin_trap();
    for (instdb_component **p = pkgs; *p; ++p)
        if (!(*p)->id || (*p)->id->empty() || (*p)->instance < 1) __builtin_trap();
    instdb_free_component_array(pkgs);
    return 0;
}
