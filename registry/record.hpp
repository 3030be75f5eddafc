// In-memory component and query records behind the opaque handles of
// instdb.h.
#ifndef INSTDB_RECORD_HPP
#define INSTDB_RECORD_HPP

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instdb.h"

#define INSTDB_EXPORT extern "C" __attribute__((visibility("default")))

namespace instdb {

using OptString = std::optional<std::string>;

// A related component, kept by identity only: that is all a relation
// needs and all the registry stores for it.
struct Reference {
    std::string id;
    int instance = 0;
    OptString version;
    bool operator==(const Reference &o) const {
        return id == o.id && instance == o.instance && version == o.version;
    }
};

// Key of the data pair that instdb_flag_broken_components sets on a
// broken record; never stored by instdb_register.
inline constexpr const char *kBrokenKey = "instdb.broken";

// Copies a C string into an optional (null stays empty).
inline OptString opt(const char *s) { return s ? OptString(s) : std::nullopt; }
inline const char *c_str(const OptString &s) { return s ? s->c_str() : nullptr; }

}  // namespace instdb

struct instdb_component {
    instdb::OptString id, version, unique_name, location, uninstaller, vendor;
    int instance = 0;
    int type = INSTDB_TYPE_COMPONENT;
    std::optional<instdb::Reference> parent;
    std::vector<instdb::Reference> children, required, dependents;
    // Ordered as added; a language appears once.
    std::vector<std::pair<std::string, instdb::OptString>> display_names;
    std::vector<std::string> compatible_versions;
    std::vector<std::pair<std::string, std::string>> data;
};

struct instdb_query {
    instdb::OptString id, version, location, unique_name;
    int instance = 0;
};

namespace instdb {

// Adds or replaces a relation; identity is ID and instance.
bool add_reference(std::vector<Reference> &list, const Reference &r);
// Sets, replaces or (value null) removes a data pair.
void set_data_pair(instdb_component &c, const std::string &key, const char *value);
// Malloc'd null-terminated array taking ownership of the records.
instdb_component **to_array(std::vector<instdb_component *> &records);

}  // namespace instdb

#endif
