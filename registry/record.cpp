// The C interface of component and query records: plain copies in and
// out, so callers keep ownership of everything they pass.
#include <cstdlib>
#include <cstring>
#include <new>

#include "record.hpp"

using instdb::OptString;
using instdb::Reference;

namespace instdb {

bool add_reference(std::vector<Reference> &list, const Reference &r) {
    for (auto &existing : list) {
        if (existing.id == r.id && existing.instance == r.instance) {
            existing.version = r.version;
            return true;
        }
    }
    list.push_back(r);
    return true;
}

void set_data_pair(instdb_component &c, const std::string &key, const char *value) {
    for (auto it = c.data.begin(); it != c.data.end(); ++it) {
        if (it->first == key) {
            if (value)
                it->second = value;
            else
                c.data.erase(it);
            return;
        }
    }
    if (value) c.data.emplace_back(key, value);
}

instdb_component **to_array(std::vector<instdb_component *> &records) {
    auto **array = static_cast<instdb_component **>(
        std::calloc(records.size() + 1, sizeof(instdb_component *)));
    if (!array) {
        for (auto *r : records) delete r;
        records.clear();
        return nullptr;
    }
    for (size_t i = 0; i < records.size(); ++i) array[i] = records[i];
    records.clear();
    return array;
}

}  // namespace instdb

namespace {

// Setters report failure instead of throwing across the C boundary.
template <class F>
int guarded(F &&f) {
    try {
        return f();
    } catch (...) {
        return 0;
    }
}

int set_string(instdb_component *c, OptString instdb_component::*field, const char *value) {
    if (!c) return 0;
    return guarded([&] {
        c->*field = instdb::opt(value);
        return 1;
    });
}

int add_relation(instdb_component *c, std::vector<Reference> instdb_component::*list,
                 const instdb_component *other) {
    if (!c || !other || !other->id || other->id->empty()) return 0;
    return guarded([&] {
        return instdb::add_reference(c->*list, Reference{*other->id, other->instance, other->version})
                   ? 1
                   : 0;
    });
}

instdb_component *reference_record(const Reference &r) {
    auto *rec = new (std::nothrow) instdb_component;
    if (!rec) return nullptr;
    try {
        rec->id = r.id;
        rec->instance = r.instance;
        rec->version = r.version;
    } catch (...) {
        delete rec;
        return nullptr;
    }
    return rec;
}

instdb_component **reference_array(const std::vector<Reference> &list) {
    try {
        std::vector<instdb_component *> records;
        for (const auto &r : list) {
            auto *rec = reference_record(r);
            if (!rec) {
                for (auto *done : records) delete done;
                return nullptr;
            }
            records.push_back(rec);
        }
        return instdb::to_array(records);
    } catch (...) {
        return nullptr;
    }
}

// The array alone is the caller's (freed with free); the strings stay
// the record's.
template <class T, class F>
const char **string_array(const std::vector<T> &items, size_t per_item, F &&fill) {
    auto **array = static_cast<const char **>(
        std::calloc(items.size() * per_item + 2, sizeof(const char *)));
    if (!array) return nullptr;
    for (size_t i = 0; i < items.size(); ++i) fill(items[i], array + i * per_item);
    return array;
}

}  // namespace

INSTDB_EXPORT instdb_component *instdb_create_component(const char *id) {
    auto *c = new (std::nothrow) instdb_component;
    if (c && id && !instdb_set_id(c, id)) {
        delete c;
        return nullptr;
    }
    return c;
}

INSTDB_EXPORT void instdb_free_component(instdb_component *c) { delete c; }

INSTDB_EXPORT void instdb_free_component_array(instdb_component **array) {
    if (!array) return;
    for (auto **p = array; *p; ++p) delete *p;
    std::free(array);
}

INSTDB_EXPORT int instdb_set_id(instdb_component *c, const char *v) {
    return set_string(c, &instdb_component::id, v);
}
INSTDB_EXPORT int instdb_set_version(instdb_component *c, const char *v) {
    return set_string(c, &instdb_component::version, v);
}
INSTDB_EXPORT int instdb_set_unique_name(instdb_component *c, const char *v) {
    return set_string(c, &instdb_component::unique_name, v);
}
INSTDB_EXPORT int instdb_set_location(instdb_component *c, const char *v) {
    return set_string(c, &instdb_component::location, v);
}
INSTDB_EXPORT int instdb_set_uninstaller(instdb_component *c, const char *v) {
    return set_string(c, &instdb_component::uninstaller, v);
}
INSTDB_EXPORT int instdb_set_vendor(instdb_component *c, const char *v) {
    return set_string(c, &instdb_component::vendor, v);
}

INSTDB_EXPORT int instdb_set_instance(instdb_component *c, int instance) {
    if (!c) return 0;
    c->instance = instance;
    return 1;
}

INSTDB_EXPORT int instdb_set_type(instdb_component *c, int type) {
    if (!c || type < INSTDB_TYPE_PRODUCT || type > INSTDB_TYPE_COMPONENT) return 0;
    c->type = type;
    return 1;
}

INSTDB_EXPORT int instdb_set_parent(instdb_component *c, const instdb_component *parent) {
    if (!c) return 0;
    if (!parent) {
        c->parent.reset();
        return 1;
    }
    if (!parent->id || parent->id->empty()) return 0;
    return guarded([&] {
        c->parent = Reference{*parent->id, parent->instance, parent->version};
        return 1;
    });
}

INSTDB_EXPORT int instdb_add_child_component(instdb_component *c, const instdb_component *o) {
    return add_relation(c, &instdb_component::children, o);
}
INSTDB_EXPORT int instdb_add_required_component(instdb_component *c, const instdb_component *o) {
    return add_relation(c, &instdb_component::required, o);
}
INSTDB_EXPORT int instdb_add_dependent_component(instdb_component *c, const instdb_component *o) {
    return add_relation(c, &instdb_component::dependents, o);
}

INSTDB_EXPORT int instdb_add_display_name(instdb_component *c, const char *language,
                                          const char *name) {
    // A null language could not be listed in a null-terminated array.
    if (!c || !language) return 0;
    return guarded([&] {
        for (auto &entry : c->display_names) {
            if (entry.first == language) {
                entry.second = instdb::opt(name);
                return 1;
            }
        }
        c->display_names.emplace_back(language, instdb::opt(name));
        return 1;
    });
}

INSTDB_EXPORT int instdb_add_compatible_version(instdb_component *c, const char *version) {
    if (!c || !version) return 0;
    return guarded([&] {
        for (const auto &v : c->compatible_versions)
            if (v == version) return 1;
        c->compatible_versions.emplace_back(version);
        return 1;
    });
}

INSTDB_EXPORT int instdb_set_data(instdb_component *c, const char *key, const char *value) {
    if (!c || !key) return 0;
    return guarded([&] {
        instdb::set_data_pair(*c, key, value);
        return 1;
    });
}

INSTDB_EXPORT const char *instdb_get_id(const instdb_component *c) {
    return c ? instdb::c_str(c->id) : nullptr;
}
INSTDB_EXPORT const char *instdb_get_version(const instdb_component *c) {
    return c ? instdb::c_str(c->version) : nullptr;
}
INSTDB_EXPORT const char *instdb_get_unique_name(const instdb_component *c) {
    return c ? instdb::c_str(c->unique_name) : nullptr;
}
INSTDB_EXPORT const char *instdb_get_location(const instdb_component *c) {
    return c ? instdb::c_str(c->location) : nullptr;
}
INSTDB_EXPORT const char *instdb_get_uninstaller(const instdb_component *c) {
    return c ? instdb::c_str(c->uninstaller) : nullptr;
}
INSTDB_EXPORT const char *instdb_get_vendor(const instdb_component *c) {
    return c ? instdb::c_str(c->vendor) : nullptr;
}

INSTDB_EXPORT const char *instdb_get_display_name(const instdb_component *c,
                                                  const char *language) {
    if (!c || c->display_names.empty()) return nullptr;
    if (!language) return instdb::c_str(c->display_names.front().second);
    for (const auto &entry : c->display_names)
        if (entry.first == language) return instdb::c_str(entry.second);
    return nullptr;
}

INSTDB_EXPORT int instdb_get_instance(const instdb_component *c) { return c ? c->instance : 0; }
INSTDB_EXPORT int instdb_get_type(const instdb_component *c) {
    return c ? c->type : INSTDB_TYPE_COMPONENT;
}

INSTDB_EXPORT instdb_component *instdb_get_parent_reference(const instdb_component *c) {
    if (!c || !c->parent) return nullptr;
    return reference_record(*c->parent);
}

INSTDB_EXPORT instdb_component **instdb_get_child_references(const instdb_component *c) {
    return c ? reference_array(c->children) : nullptr;
}
INSTDB_EXPORT instdb_component **instdb_get_required_references(const instdb_component *c) {
    return c ? reference_array(c->required) : nullptr;
}
INSTDB_EXPORT instdb_component **instdb_get_dependent_references(const instdb_component *c) {
    return c ? reference_array(c->dependents) : nullptr;
}

INSTDB_EXPORT const char **instdb_get_display_languages(const instdb_component *c) {
    if (!c) return nullptr;
    return string_array(c->display_names, 1,
                        [](const auto &entry, const char **out) { out[0] = entry.first.c_str(); });
}

INSTDB_EXPORT const char **instdb_get_compatible_versions(const instdb_component *c) {
    if (!c) return nullptr;
    return string_array(c->compatible_versions, 1,
                        [](const std::string &v, const char **out) { out[0] = v.c_str(); });
}

INSTDB_EXPORT const char **instdb_get_data_pairs(const instdb_component *c) {
    if (!c) return nullptr;
    return string_array(c->data, 2, [](const auto &pair, const char **out) {
        out[0] = pair.first.c_str();
        out[1] = pair.second.c_str();
    });
}

INSTDB_EXPORT instdb_query *instdb_query_create(void) { return new (std::nothrow) instdb_query; }
INSTDB_EXPORT void instdb_query_free(instdb_query *q) { delete q; }

namespace {
int set_query_string(instdb_query *q, OptString instdb_query::*field, const char *value) {
    if (!q) return 0;
    return guarded([&] {
        q->*field = instdb::opt(value);
        return 1;
    });
}
}  // namespace

INSTDB_EXPORT int instdb_query_set_id(instdb_query *q, const char *v) {
    return set_query_string(q, &instdb_query::id, v);
}
INSTDB_EXPORT int instdb_query_set_version(instdb_query *q, const char *v) {
    return set_query_string(q, &instdb_query::version, v);
}
INSTDB_EXPORT int instdb_query_set_location(instdb_query *q, const char *v) {
    return set_query_string(q, &instdb_query::location, v);
}
INSTDB_EXPORT int instdb_query_set_unique_name(instdb_query *q, const char *v) {
    return set_query_string(q, &instdb_query::unique_name, v);
}
INSTDB_EXPORT int instdb_query_set_instance(instdb_query *q, int instance) {
    if (!q) return 0;
    q->instance = instance;
    return 1;
}
