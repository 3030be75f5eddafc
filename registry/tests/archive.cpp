// SPDX-License-Identifier: Apache-2.0
#include "archive.hpp"

#include <zip.h>

#include <stdexcept>

namespace instdb_test {

void write_zip(const std::string &path, const std::vector<Entry> &entries, bool stored) {
    int error = 0;
    zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) throw std::runtime_error("zip_open failed");
    for (const auto &e : entries) {
        zip_source_t *src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
        zip_int64_t index = src ? zip_file_add(z, e.name.c_str(), src, ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds, so here it is still ours
            // to free; after a failed zip_source_buffer src is null, which zip_source_free
            // ignores.
            zip_source_free(src);
            zip_discard(z);
            throw std::runtime_error("zip_file_add failed");
        }
        if (stored) zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // The buffers must live until the archive is written here.
    if (zip_close(z) != 0) {
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(z);
        throw std::runtime_error("zip_close failed");
    }
}

// With prefix "a" and n = 2 the text holds a0 and a1, each of instance 1 and version 1.0; n = 0
// gives the header line alone.
std::string numbered_registry(const std::string &prefix, int n) {
    std::string text = "swinv-old-registry\t1\n";
    for (int i = 0; i < n; ++i) {
        text += "component\t" + prefix + std::to_string(i) + "\t1\nversion\t1.0\n";
        text += "data\tindex\t" + std::to_string(i) + "\nend\n";
    }
    return text;
}

} // namespace instdb_test
