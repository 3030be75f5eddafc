// SPDX-License-Identifier: Apache-2.0
// An old registry archive, read from a regular file in memory the way
// instdb_convert_registry reads one: libzip's reading of the container,
// then the text of its registry.txt.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "oldreg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int fd = memfd_create("old-registry.zip", MFD_CLOEXEC);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    std::vector<instdb_component> out;
    int status = instdb::read_old_registry("/proc/self/fd/" + std::to_string(fd), out);
    close(fd);
    if (status != INSTDB_CONVERT_SUCCESS && status != INSTDB_CONVERT_UNZIP_ERROR &&
        status != INSTDB_CONVERT_BAD_REGISTRY_FILE)
        __builtin_trap();
    if (status != INSTDB_CONVERT_SUCCESS && !out.empty()) __builtin_trap();
    return 0;
}
