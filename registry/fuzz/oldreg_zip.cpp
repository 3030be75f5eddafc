// An old registry archive: libzip's reading of the container, then the
// text of its registry.txt.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "oldreg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<instdb_component> out;
    int status = instdb::read_old_registry_bytes(data, size, out);
    if (status != INSTDB_CONVERT_SUCCESS && status != INSTDB_CONVERT_UNZIP_ERROR &&
        status != INSTDB_CONVERT_BAD_REGISTRY_FILE)
        __builtin_trap();
    if (status != INSTDB_CONVERT_SUCCESS && !out.empty()) __builtin_trap();
    return 0;
}
