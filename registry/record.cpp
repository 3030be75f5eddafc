// SPDX-License-Identifier: Apache-2.0
// The C interface of component and query records: plain copies in and
// out, so callers keep ownership of everything they pass.
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "record.hpp"

using instdb::OptString;
using instdb::Reference;

namespace instdb {

namespace {

// The cast matters where char is signed: there '\xED' is negative and would never equal 0xED.
unsigned byte_at(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// A surrogate pair as two three-byte sequences: ED A0-AF xx, ED B0-BF xx.
bool pair_at(std::string_view s, size_t i) {
    // The length test comes first, so a sequence cut off at the end of s is never read past. The
    // second byte tells the halves apart: A0-AF is a high surrogate, B0-BF a low one. A lone half,
    // or a low one before a high one, does not match.
    return i + 6 <= s.size() && byte_at(s, i) == 0xED && (byte_at(s, i + 1) & 0xF0) == 0xA0 &&
           (byte_at(s, i + 2) & 0xC0) == 0x80 && byte_at(s, i + 3) == 0xED && (byte_at(s, i + 4) & 0xF0) == 0xB0 &&
           (byte_at(s, i + 5) & 0xC0) == 0x80;
}

void canonical_in_place(std::string &s) {
    // Assigns only when there is a pair to join, so a string already canonical costs one scan and
    // no allocation.
    if (needs_canonical(s)) s = canonical_utf8(s);
}

void canonical_in_place(OptString &s) {
    if (s) canonical_in_place(*s);
}

void canonical_in_place(OptBox &s) {
    if (s) canonical_in_place(*s);
}

} // namespace

bool needs_canonical(std::string_view s) {
    // A pair can start only at an ED byte, so the search jumps from one to the next. After an ED
    // that starts no pair it resumes one byte on, since the next sequence may still start one.
    for (size_t i = s.find('\xED'); i != std::string_view::npos; i = s.find('\xED', i + 1))
        if (pair_at(s, i)) return true;
    return false;
}

std::string canonical_utf8(std::string_view s) {
    std::string out;
    // Six bytes become four and all others are copied as they are, so the result never outgrows
    // the input and this one reservation is enough.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (!pair_at(s, i)) {
            out += s[i++];
            continue;
        }
        // Each half carries ten bits: four in its second byte, six in its third. For ED A0 BD ED
        // B8 80, high is 0x3D and low is 0x200, so code is 0x10000 + 0xF400 + 0x200 = 0x1F600,
        // written below as F0 9F 98 80.
        unsigned high = ((byte_at(s, i + 1) & 0x0F) << 6) | (byte_at(s, i + 2) & 0x3F);
        unsigned low = ((byte_at(s, i + 4) & 0x0F) << 6) | (byte_at(s, i + 5) & 0x3F);
        unsigned code = 0x10000 + (high << 10) + low;
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
        i += 6;
    }
    return out;
}

bool add_reference(References &list, const Reference &r) {
    auto [entry, added] = list.insert(r);
    // The entry found has the same ID and instance, so only the version can differ. A reference
    // without a version clears the one stored. The entry keeps its place in the list, and the
    // result is true either way: lack of memory shows as an exception.
    if (!added) entry->version = r.version;
    return true;
}

void set_data_pair(instdb_component &c, const std::string &key, const char *value) {
    if (value) {
        auto [entry, added] = c.data.insert({key, value});
        if (!added) entry->second = value;
        return;
    }
    // find() is const and walks the list when the index is behind, so the index is brought up to
    // date first.
    c.data.update_index();
    size_t at = c.data.find(key);
    // Erasing shifts the later entries down by one, which makes their indexed positions wrong.
    // erase_at therefore drops the whole index, and the next update builds it anew. A key that is
    // not listed is no error.
    if (at != DataPairs::npos) c.data.erase_at(at);
}

void put_display_name(instdb_component &c, const std::string &language, OptString name) {
    // name is copied here, not moved, because it is still needed below when the language is listed
    // already. The replaced entry keeps its position, so the first language added stays the first.
    auto [entry, added] = c.display_names.insert({language, name});
    if (!added) entry->second = std::move(name);
}

void add_version(instdb_component &c, const std::string &version) {
    c.extra.edit().compatible_versions.insert(version);
}

static void index_lists(instdb_component &c) {
    c.required.update_index();
    c.display_names.update_index();
    c.data.update_index();
    // edit() would make the block for a record that has none, costing memory just to index empty
    // lists.
    if (!c.extra) return;
    Extra &e = c.extra.edit();
    e.children.update_index();
    e.dependents.update_index();
    e.compatible_versions.update_index();
}

void index_record(instdb_component &c) noexcept {
    try {
        index_lists(c);
    } catch (...) {
        // An index left behind (no memory for it) gives way to a walk: the
        // record stays right.
    }
}

// Works in two passes: the first only reads and returns early when no string has a pair to join,
// the second builds a whole new record. c is assigned at the very end, so an exception on the way
// leaves it as it was.
bool canonicalize(instdb_component &c) {
    auto reference_text = [](const Reference &r) {
        return needs_canonical(r.id) || (r.version && needs_canonical(*r.version));
    };
    // Without an Extra this refers to the shared empty one, so the loops below need no test for
    // it.
    const Extra &e = *c.extra;
    bool stale = false;
    for (const OptString *s : std::initializer_list<const OptString *>{&c.id, &c.version, &c.unique_name, &e.location,
                                                                       &e.uninstaller, &c.vendor})
        stale = stale || (*s && needs_canonical(**s));
    stale = stale || (e.parent && reference_text(*e.parent));
    for (const References *list : std::initializer_list<const References *>{&e.children, &c.required, &e.dependents})
        for (const auto &r : *list) stale = stale || reference_text(r);
    for (const auto &d : c.display_names)
        stale = stale || needs_canonical(d.first) || (d.second && needs_canonical(*d.second));
    for (const auto &v : e.compatible_versions) stale = stale || needs_canonical(v);
    for (const auto &d : c.data) stale = stale || needs_canonical(d.first) || needs_canonical(d.second);
    if (!stale) return false;

    // Two entries may now have one key: merge them as the setters would.
    instdb_component n;
    n.id = c.id;
    n.version = c.version;
    n.unique_name = c.unique_name;
    n.vendor = c.vendor;
    for (OptString *s : {&n.id, &n.version, &n.unique_name, &n.vendor}) canonical_in_place(*s);
    // The block is made only if the old record had one; the loops further down call edit() only
    // when they have an entry to add.
    if (c.extra) {
        Extra &ne = n.extra.edit();
        ne.location = e.location;
        ne.uninstaller = e.uninstaller;
        canonical_in_place(ne.location);
        canonical_in_place(ne.uninstaller);
    }
    n.instance = c.instance;
    n.type = c.type;
    auto reference = [](Reference r) {
        canonical_in_place(r.id);
        canonical_in_place(r.version);
        return r;
    };
    if (e.parent) n.extra.edit().parent = reference(*e.parent);
    // Two IDs that differed only in how a character was written are now one key. The entry stays
    // where the first stood and takes the version of the last.
    for (const auto &r : e.children) add_reference(n.extra.edit().children, reference(r));
    for (const auto &r : c.required) add_reference(n.required, reference(r));
    for (const auto &r : e.dependents) add_reference(n.extra.edit().dependents, reference(r));
    for (auto d : c.display_names) {
        canonical_in_place(d.second);
        put_display_name(n, canonical_utf8(d.first), std::move(d.second));
    }
    for (const auto &v : e.compatible_versions) add_version(n, canonical_utf8(v));
    // The temporary value lives until the call returns, and set_data_pair copies the bytes, so the
    // pointer need not last longer.
    for (const auto &d : c.data) set_data_pair(n, canonical_utf8(d.first), canonical_utf8(d.second).c_str());
    // e refers into the block that c gives up here and must not be used afterwards. c.place is
    // unaffected, as a BlockMark ignores assignment, so the record still knows the block it lies
    // in.
    c = std::move(n);
    return true;
}

// Storage and construction are separate steps to match release(), which calls the destructor and
// then ::operator delete.
RecordBlock *RecordBlock::make() { return new (::operator new(sizeof(RecordBlock))) RecordBlock(); }

instdb_component *RecordBlock::add() noexcept {
    // used_ only grows: the place of a freed record is not used again while the block lives.
    if (used_ == kRecords) return nullptr;
    auto *c = new (room_ + used_++ * sizeof(instdb_component)) instdb_component;
    c->place.block_ = this;
    // Relaxed order is enough, because the maker still holds the block while it adds records, so
    // the count cannot reach zero at the same time.
    holders_.fetch_add(1, std::memory_order_relaxed);
    return c;
}

RecordBlock::~RecordBlock() {
    // Only the lent pieces are freed here. The records were destroyed one by one in free_record,
    // each before it gave up its hold. The link to the piece before lies inside the piece, so it
    // is read out before the delete.
    while (lent_) {
        char *before;
        std::memcpy(&before, lent_, sizeof before);
        ::operator delete(lent_);
        lent_ = before;
    }
}

void *RecordBlock::lend(size_t n) noexcept {
    constexpr size_t kAlign = alignof(std::max_align_t), kHead = kAlign;
    // Rounding up keeps each piece of room aligned for any ordinary type: with an alignment of 16,
    // 40 bytes take 48. An n so large that the sum wraps round comes out as 0 and is turned away
    // by the next test.
    n = (n + kAlign - 1) / kAlign * kAlign;
    // A long list has a block of its own: lent room is for the many short.
    if (n == 0 || n > kLentPiece / 4) return nullptr;
    // What is left of the old piece is given up, less than the 4096 bytes that one request may ask
    // for. The first kHead bytes of a new piece hold the pointer to the one before, which the
    // destructor follows.
    if (!lent_ || kLentPiece - lent_used_ < n) {
        auto *piece = static_cast<char *>(::operator new(kLentPiece, std::nothrow));
        if (!piece) return nullptr;
        std::memcpy(piece, &lent_, sizeof lent_);
        lent_ = piece;
        lent_used_ = kHead;
    }
    void *at = lent_ + lent_used_;
    lent_used_ += n;
    return at;
}

void RecordBlock::release() noexcept {
    // fetch_sub returns the count before the call, so 1 means this was the last holder.
    // Acquire-release order makes everything other threads did to their records visible before the
    // memory goes. Any other caller must not touch the block after this line, since another thread
    // may free it.
    if (holders_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    this->~RecordBlock();
    ::operator delete(this);
}

void free_record(instdb_component *c) noexcept {
    if (!c) return;
    // Read before the record is destroyed, since the mark is part of the record.
    RecordBlock *block = c->place.block();
    if (!block) {
        delete c;
        return;
    }
    // The destructor must run before release(): the record lies inside the block, and release()
    // may free that memory. Lists in lent room destroy their entries here but leave the room to
    // the block.
    c->~instdb_component();
    block->release();
}

size_t work_threads() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    // hardware_concurrency may return 0 when it cannot tell, hence the lower bound of 1 below. 16
    // cores give 4 threads, 0 gives 1.
    size_t n = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<size_t>(CPU_COUNT(&set))
                                                           : std::thread::hardware_concurrency();
    return std::max<size_t>(1, std::min<size_t>(n, 4));
}

void run_sliced(size_t slices, const std::function<void(size_t)> &work) noexcept {
    std::vector<std::thread> helpers;
    // k is the first slice without a thread of its own; slice 0 is kept for the calling thread.
    // When starting a thread throws, k has not moved on, so that slice is not lost. With 4 slices
    // and no thread to be had for slice 3, this thread runs 3 and then 0.
    size_t k = 1;
    try {
        helpers.reserve(slices);
        for (; k < slices; ++k) helpers.emplace_back(work, k);
    } catch (...) {
        // no thread (or no memory for one) to be had
    }
    for (size_t rest = k; rest < slices; ++rest) work(rest);
    if (slices > 0) work(0);
    // A std::thread destroyed while joinable ends the process. The joins also mean that all slices
    // are done when the function returns.
    for (auto &t : helpers) t.join();
}

instdb_component **to_array(std::vector<std::unique_ptr<instdb_component>> records) noexcept {
    // Lookups never update an index, so this is the last point to do it before the records are
    // handed out. No entry of records may be null.
    for (auto &r : records) index_record(*r);
    // calloc clears the array, so the extra slot is already the terminator, and an empty list
    // gives an array holding just that. On failure the vector still owns the records and frees
    // them.
    auto **array = static_cast<instdb_component **>(std::calloc(records.size() + 1, sizeof(instdb_component *)));
    if (!array) return nullptr;
    for (size_t i = 0; i < records.size(); ++i) array[i] = records[i].release();
    return array;
}

} // namespace instdb

namespace {

// Setters report failure instead of throwing across the C boundary.
template <class F> int guarded(F &&f) {
    try {
        return f();
    } catch (...) {
        return 0;
    }
}

int set_string(instdb_component *c, OptString instdb_component::*field, const char *value) {
    if (!c) return 0;
    return guarded([&] {
        // The new string is complete before the field changes, so a failure keeps the old value,
        // and value may even be the pointer that the field's own getter returned. A null value
        // clears the field.
        c->*field = instdb::canonical(value);
        return 1;
    });
}

int set_extra_string(instdb_component *c, OptString instdb::Extra::*field, const char *value) {
    if (!c) return 0;
    // Clearing what was never set needs no block.
    if (!value && !c->extra) return 1;
    return guarded([&] {
        c->extra.edit().*field = instdb::canonical(value);
        return 1;
    });
}

// Records are canonical already when made through the setters; the copy
// is canonical whatever the other record holds.
Reference identity_of(const instdb_component &other) {
    // other.id must be set: both callers turn away a record with no ID or an empty one first.
    return Reference{instdb::canonical_utf8(*other.id), other.instance,
                     other.version ? OptString(instdb::canonical_utf8(*other.version)) : std::nullopt};
}

// list_of: the record's list to add to.
template <class List> int add_relation(instdb_component *c, List &&list_of, const instdb_component *other) {
    if (!c || !other || !other->id || other->id->empty()) return 0;
    // The list comes from a function, not as a reference, because reaching it may have to make the
    // Extra. That can throw, so it has to happen inside guarded.
    return guarded([&] { return instdb::add_reference(list_of(*c), identity_of(*other)) ? 1 : 0; });
}

std::unique_ptr<instdb_component> reference_record(const Reference &r) {
    // A record of its own, outside any block and independent of the one it was read from, so the
    // caller can keep it after the source is freed.
    auto rec = std::make_unique<instdb_component>();
    rec->id = r.id;
    rec->instance = r.instance;
    rec->version = r.version.opt();
    return rec;
}

instdb_component **reference_array(const instdb::References &list) {
    try {
        std::vector<std::unique_ptr<instdb_component>> records;
        // If a later step throws, the vector frees the records made so far.
        records.reserve(list.size());
        for (const auto &r : list) records.push_back(reference_record(r));
        return instdb::to_array(std::move(records));
    } catch (...) {
        return nullptr;
    }
}

// The array alone is the caller's (freed with free); the strings stay
// the record's.
template <class List, class F> const char **string_array(const List &items, size_t per_item, F &&fill) {
    // Two spare slots end a list of pairs with both a null key and a null value. Three pairs take
    // 3 * 2 + 2 = 8 slots: 0 to 5 are filled, 6 and 7 stay null. Short strings lie inside the
    // list's entries, so the pointers are good only until the list changes or the record is freed.
    auto **array = static_cast<const char **>(std::calloc(items.size() * per_item + 2, sizeof(const char *)));
    if (!array) return nullptr;
    for (size_t i = 0; i < items.size(); ++i) fill(items[i], array + i * per_item);
    return array;
}

} // namespace

INSTDB_EXPORT instdb_component *instdb_create_component(const char *id) {
    std::unique_ptr<instdb_component> c(new (std::nothrow) instdb_component);
    // When the ID cannot be stored the new record is freed on return, so a caller never gets one
    // that lacks the ID it asked for.
    if (c && id && !instdb_set_id(c.get(), id)) return nullptr;
    return c.release();
}

INSTDB_EXPORT void instdb_free_component(instdb_component *c) { instdb::free_record(c); }

INSTDB_EXPORT void instdb_free_component_array(instdb_component **array) {
    if (!array) return;
    // Stops at the first null, so the array must be null-terminated, as to_array makes it. Each
    // record may lie in a block or on its own; free_record tells which.
    for (auto **p = array; *p; ++p) instdb::free_record(*p);
    std::free(array);
}

INSTDB_EXPORT int instdb_set_id(instdb_component *c, const char *v) { return set_string(c, &instdb_component::id, v); }
INSTDB_EXPORT int instdb_set_version(instdb_component *c, const char *v) {
    return set_string(c, &instdb_component::version, v);
}
INSTDB_EXPORT int instdb_set_unique_name(instdb_component *c, const char *v) {
    return set_string(c, &instdb_component::unique_name, v);
}
INSTDB_EXPORT int instdb_set_location(instdb_component *c, const char *v) {
    return set_extra_string(c, &instdb::Extra::location, v);
}
INSTDB_EXPORT int instdb_set_uninstaller(instdb_component *c, const char *v) {
    return set_extra_string(c, &instdb::Extra::uninstaller, v);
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
    // A type outside the range is refused and the record keeps the one it had.
    if (!c || type < INSTDB_TYPE_PRODUCT || type > INSTDB_TYPE_COMPONENT) return 0;
    c->type = type;
    return 1;
}

INSTDB_EXPORT int instdb_set_parent(instdb_component *c, const instdb_component *parent) {
    if (!c) return 0;
    if (!parent) {
        // A parent can only be there if the Extra is. edit() then has nothing to allocate, so this
        // path needs no guarded.
        if (c->extra) c->extra.edit().parent.reset();
        return 1;
    }
    if (!parent->id || parent->id->empty()) return 0;
    return guarded([&] {
        // Only ID, instance and version are copied, so the caller may free parent right after the
        // call.
        c->extra.edit().parent = identity_of(*parent);
        return 1;
    });
}

INSTDB_EXPORT int instdb_add_child_component(instdb_component *c, const instdb_component *o) {
    return add_relation(
        c, [](instdb_component & r) -> auto & { return r.extra.edit().children; }, o);
}
INSTDB_EXPORT int instdb_add_required_component(instdb_component *c, const instdb_component *o) {
    return add_relation(
        c, [](instdb_component & r) -> auto & { return r.required; }, o);
}
INSTDB_EXPORT int instdb_add_dependent_component(instdb_component *c, const instdb_component *o) {
    return add_relation(
        c, [](instdb_component & r) -> auto & { return r.extra.edit().dependents; }, o);
}

INSTDB_EXPORT int instdb_add_display_name(instdb_component *c, const char *language, const char *name) {
    // A null language could not be listed in a null-terminated array.
    if (!c || !language) return 0;
    return guarded([&] {
        // A null name is stored as such: the language is listed, but looking it up gives null.
        instdb::put_display_name(*c, instdb::canonical_utf8(language), instdb::canonical(name));
        return 1;
    });
}

INSTDB_EXPORT int instdb_add_compatible_version(instdb_component *c, const char *version) {
    if (!c || !version) return 0;
    return guarded([&] {
        instdb::add_version(*c, instdb::canonical_utf8(version));
        return 1;
    });
}

INSTDB_EXPORT int instdb_set_data(instdb_component *c, const char *key, const char *value) {
    if (!c || !key) return 0;
    return guarded([&] {
        // Named so that the string outlives the call that takes its pointer. A null value stays
        // null through c_str and so removes the pair, and removing a key that was never set also
        // returns 1.
        auto canonical_value = instdb::canonical(value);
        instdb::set_data_pair(*c, instdb::canonical_utf8(key), instdb::c_str(canonical_value));
        return 1;
    });
}

// The pointer these getters return belongs to the record and lasts until the field is set again or
// the record is freed.
INSTDB_EXPORT const char *instdb_get_id(const instdb_component *c) { return c ? instdb::c_str(c->id) : nullptr; }
INSTDB_EXPORT const char *instdb_get_version(const instdb_component *c) {
    return c ? instdb::c_str(c->version) : nullptr;
}
INSTDB_EXPORT const char *instdb_get_unique_name(const instdb_component *c) {
    return c ? instdb::c_str(c->unique_name) : nullptr;
}
INSTDB_EXPORT const char *instdb_get_location(const instdb_component *c) {
    // Reading through extra falls back on the shared empty Extra, so a record without one gives
    // null and no block is made.
    return c ? instdb::c_str(c->extra->location) : nullptr;
}
INSTDB_EXPORT const char *instdb_get_uninstaller(const instdb_component *c) {
    return c ? instdb::c_str(c->extra->uninstaller) : nullptr;
}
INSTDB_EXPORT const char *instdb_get_vendor(const instdb_component *c) {
    return c ? instdb::c_str(c->vendor) : nullptr;
}

INSTDB_EXPORT const char *instdb_get_display_name(const instdb_component *c, const char *language) {
    if (!c || c->display_names.empty()) return nullptr;
    // With no language given, the first name added is the answer.
    if (!language) return instdb::c_str(c->display_names.front().second);
    size_t at = instdb::DisplayNames::npos;
    try {
        // The usual language needs no conversion and is looked up without a copy; only one with a
        // pair to join may allocate. The list holds canonical keys when filled through the setter,
        // so the unconverted form would not match.
        at = instdb::needs_canonical(language) ? c->display_names.find(instdb::canonical_utf8(language))
                                               : c->display_names.find(language);
    } catch (...) {
        return nullptr; // no memory for the canonical form of the language
    }
    // Null means either that the language is not listed or that it was listed without a name.
    // There is no fallback to another language.
    return at == instdb::DisplayNames::npos ? nullptr : instdb::c_str(c->display_names[at].second);
}

INSTDB_EXPORT int instdb_get_instance(const instdb_component *c) { return c ? c->instance : 0; }
INSTDB_EXPORT int instdb_get_type(const instdb_component *c) { return c ? c->type : INSTDB_TYPE_COMPONENT; }

INSTDB_EXPORT instdb_component *instdb_get_parent_reference(const instdb_component *c) {
    if (!c || !c->extra->parent) return nullptr;
    try {
        // The caller owns this record and frees it with instdb_free_component. Null stands for no
        // parent as well as for no memory.
        return reference_record(*c->extra->parent).release();
    } catch (...) {
        return nullptr;
    }
}

INSTDB_EXPORT instdb_component **instdb_get_child_references(const instdb_component *c) {
    // A record without relations gives an array with just the terminator, while null means no
    // record or no memory. Each reference is a new record, so the result is freed with
    // instdb_free_component_array.
    return c ? reference_array(c->extra->children) : nullptr;
}
INSTDB_EXPORT instdb_component **instdb_get_required_references(const instdb_component *c) {
    return c ? reference_array(c->required) : nullptr;
}
INSTDB_EXPORT instdb_component **instdb_get_dependent_references(const instdb_component *c) {
    return c ? reference_array(c->extra->dependents) : nullptr;
}

INSTDB_EXPORT const char **instdb_get_display_languages(const instdb_component *c) {
    if (!c) return nullptr;
    // Languages come in the order they were added, so the first is the one whose name a null
    // language selects.
    return string_array(c->display_names, 1, [](const auto &entry, const char **out) { out[0] = entry.first.c_str(); });
}

INSTDB_EXPORT const char **instdb_get_compatible_versions(const instdb_component *c) {
    if (!c) return nullptr;
    return string_array(c->extra->compatible_versions, 1,
                        [](const std::string &v, const char **out) { out[0] = v.c_str(); });
}

INSTDB_EXPORT const char **instdb_get_data_pairs(const instdb_component *c) {
    if (!c) return nullptr;
    // Keys and values alternate: slot 2i holds the key of pair i, slot 2i + 1 its value.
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
        // Query strings take the same canonical form as record strings, so equal text has equal
        // bytes on both sides. A null value clears the field.
        q->*field = instdb::canonical(value);
        return 1;
    });
}
} // namespace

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
