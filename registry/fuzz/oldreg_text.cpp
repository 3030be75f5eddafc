// SPDX-License-Identifier: Apache-2.0
// The old registry's line format, as registry.txt holds it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "oldreg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<instdb_component> out;
    bool ok = instdb::parse_old_registry(std::string(reinterpret_cast<const char *>(data), size), out);
    // A refused text converts nothing.
    if (!ok && !out.empty()) __builtin_trap();
    for (const auto &c : out)
        if (!c.id || c.id->empty()) __builtin_trap();
    return 0;
}
