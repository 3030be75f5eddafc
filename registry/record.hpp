// SPDX-License-Identifier: Apache-2.0
// In-memory component and query records behind the opaque handles of
// instdb.h.
#ifndef INSTDB_RECORD_HPP
#define INSTDB_RECORD_HPP

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "instdb.h"

#define INSTDB_EXPORT extern "C" __attribute__((visibility("default")))

namespace instdb {

using OptString = std::optional<std::string>;

// An optional string in one word, for what is nearly always absent (the
// version of a reference): no room is spent on it when it is.
class OptBox {
public:
    OptBox() noexcept = default;
    OptBox(std::nullopt_t) noexcept {} // NOLINT: as std::optional
    OptBox(const OptString &s) : p_(s ? std::make_unique<std::string>(*s) : nullptr) {}
    OptBox(OptString &&s) : p_(s ? std::make_unique<std::string>(std::move(*s)) : nullptr) {}
    OptBox(const std::string &s) : p_(std::make_unique<std::string>(s)) {}
    OptBox(std::string &&s) : p_(std::make_unique<std::string>(std::move(s))) {}
    OptBox(const OptBox &o) : p_(o.p_ ? std::make_unique<std::string>(*o.p_) : nullptr) {}
    OptBox(OptBox &&) noexcept = default;
    OptBox &operator=(const OptBox &o) {
        if (this != &o) *this = OptBox(o);
        return *this;
    }
    OptBox &operator=(OptBox &&) noexcept = default;

    explicit operator bool() const noexcept { return p_ != nullptr; }
    const std::string &operator*() const noexcept { return *p_; }
    std::string &operator*() noexcept { return *p_; }
    const std::string *operator->() const noexcept { return p_.get(); }
    // As std::optional, for whatever takes one.
    OptString opt() const { return p_ ? OptString(*p_) : std::nullopt; }
    const char *c_str() const noexcept { return p_ ? p_->c_str() : nullptr; }
    friend bool operator==(const OptBox &a, const OptBox &b) noexcept { return a.p_ ? b.p_ && *a.p_ == *b.p_ : !b.p_; }

private:
    std::unique_ptr<std::string> p_;
};

// A related component, kept by identity only: that is all a relation
// needs and all the registry stores for it.
struct Reference {
    std::string id;
    int instance = 0;
    OptBox version;
    bool operator==(const Reference &o) const { return id == o.id && instance == o.instance && version == o.version; }
};

// A record's string in 16 bytes: up to 15 bytes in place, longer ones on
// the heap, or a literal of the library, which is never copied. The
// record data of a package is mostly such short values under a few fixed
// keys, and a pair of these costs half of a pair of std::string.
class Text {
public:
    Text() noexcept { set_inline(0); }
    Text(std::string_view s) { assign(s); } // NOLINT: implicit, as std::string's
    Text(const std::string &s) { assign(s); }
    Text(const char *s) { assign(s); }
    // A string that outlives every record (a literal): borrowed.
    static Text literal(const char *s) noexcept {
        Text t;
        t.set_out(s, std::strlen(s), kLiteral);
        return t;
    }
    Text(const Text &o) { assign(o.view()); }
    Text(Text &&o) noexcept {
        std::memcpy(bytes_, o.bytes_, sizeof bytes_);
        o.set_inline(0);
    }
    Text &operator=(const Text &o) {
        if (this != &o) *this = Text(o);
        return *this;
    }
    Text &operator=(Text &&o) noexcept {
        if (this != &o) {
            release();
            std::memcpy(bytes_, o.bytes_, sizeof bytes_);
            o.set_inline(0);
        }
        return *this;
    }
    ~Text() { release(); }

    const char *c_str() const noexcept { return tag() < kHeap ? bytes_ : out_ptr(); }
    size_t size() const noexcept { return tag() < kHeap ? kInline - tag() : out_len(); }
    bool empty() const noexcept { return size() == 0; }
    std::string_view view() const noexcept { return {c_str(), size()}; }
    operator std::string_view() const noexcept { return view(); } // NOLINT: reads as a string
    std::string str() const { return std::string(view()); }

    friend bool operator==(const Text &a, const Text &b) noexcept { return a.view() == b.view(); }
    friend bool operator!=(const Text &a, const Text &b) noexcept { return !(a == b); }
    friend bool operator==(const Text &a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator!=(const Text &a, std::string_view b) noexcept { return a.view() != b; }
    friend bool operator==(const Text &a, const char *b) noexcept { return a.view() == b; }
    friend bool operator!=(const Text &a, const char *b) noexcept { return a.view() != b; }
    friend bool operator==(const Text &a, const std::string &b) noexcept { return a.view() == b; }
    friend bool operator!=(const Text &a, const std::string &b) noexcept { return a.view() != b; }
    friend bool operator<(const Text &a, const Text &b) noexcept { return a.view() < b.view(); }

private:
    static constexpr size_t kInline = 15, kTag = 15;
    // The last byte: 15 - length in place (so a string of 15 ends in the
    // tag's NUL), else where the bytes are.
    static constexpr unsigned char kHeap = 16, kLiteral = 17;
    unsigned char tag() const noexcept { return static_cast<unsigned char>(bytes_[kTag]); }
    void set_inline(size_t n) noexcept {
        bytes_[n] = '\0';
        bytes_[kTag] = static_cast<char>(kInline - n);
    }
    void assign(std::string_view s) {
        if (s.size() <= kInline) {
            if (!s.empty()) std::memcpy(bytes_, s.data(), s.size());
            set_inline(s.size());
            return;
        }
        if (s.size() >= UINT32_MAX) throw std::length_error("a string of 4 GiB or more");
        char *p = static_cast<char *>(::operator new(s.size() + 1));
        std::memcpy(p, s.data(), s.size());
        p[s.size()] = '\0';
        set_out(p, s.size(), kHeap);
    }
    // Out of place: the pointer in bytes 0-7, the length in 8-11.
    void set_out(const char *p, size_t n, unsigned char where) noexcept {
        const auto len = static_cast<uint32_t>(n);
        std::memcpy(bytes_, &p, sizeof p);
        std::memcpy(bytes_ + sizeof p, &len, sizeof len);
        bytes_[kTag] = static_cast<char>(where);
    }
    const char *out_ptr() const noexcept {
        const char *p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    uint32_t out_len() const noexcept {
        uint32_t n;
        std::memcpy(&n, bytes_ + sizeof(const char *), sizeof n);
        return n;
    }
    void release() noexcept {
        if (tag() == kHeap) ::operator delete(const_cast<char *>(out_ptr()));
    }
    alignas(8) char bytes_[16];
};
static_assert(sizeof(Text) == 16, "a Text is two words");

// The registry's text is standard UTF-8. Java hands over modified UTF-8,
// where a character beyond U+FFFF is a surrogate pair written as two
// three-byte sequences; canonical_utf8 joins each such pair into its
// four-byte form and keeps every other byte as it is (a lone surrogate and
// C0 80 stay, so nothing a Java string holds is lost).
bool needs_canonical(std::string_view s);
std::string canonical_utf8(std::string_view s);
inline OptString canonical(const char *s) { return s ? OptString(canonical_utf8(s)) : std::nullopt; }

// The entries of a list, as a std::vector keeps them, or in room lent by
// the block of records the list's record was made in (RecordBlock::lend):
// that room is never freed by the list but goes with the block, so that
// freeing the records of a listing frees no list of theirs. A lent list
// that grows past its room moves to a block of its own; a copy always has
// one. A move takes the room along: lists move only within their record.
template <class T> class Items {
    static_assert(std::is_nothrow_move_constructible<T>::value && std::is_nothrow_move_assignable<T>::value,
                  "entries move without throwing");

public:
    Items() noexcept = default;
    Items(const Items &o) {
        if (o.size_ == 0) return;
        Items copy;
        copy.p_ = allocate(o.size_);
        copy.room_ = o.size_;
        for (; copy.size_ < o.size_; ++copy.size_) new (copy.p_ + copy.size_) T(o.p_[copy.size_]);
        swap(copy);
    }
    Items(Items &&o) noexcept { swap(o); }
    Items &operator=(const Items &o) {
        if (this != &o) {
            Items copy(o);
            swap(copy);
        }
        return *this;
    }
    Items &operator=(Items &&o) noexcept {
        if (this != &o) {
            Items gone;
            swap(gone);
            swap(o);
        }
        return *this;
    }
    ~Items() {
        for (size_t i = 0; i < size_; ++i) p_[i].~T();
        if (!lent_) ::operator delete(p_);
    }

    // Room for n entries that the list does not own; only for a list with
    // no room yet.
    void lend(void *room, size_t n) noexcept {
        if (p_ || !room) return;
        p_ = static_cast<T *>(room);
        room_ = n;
        lent_ = true;
    }

    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const T &operator[](size_t at) const noexcept { return p_[at]; }
    T &operator[](size_t at) noexcept { return p_[at]; }
    const T &front() const noexcept { return p_[0]; }
    T &back() noexcept { return p_[size_ - 1]; }
    const T *begin() const noexcept { return p_; }
    const T *end() const noexcept { return p_ + size_; }

    void reserve(size_t n) {
        if (n > room_) move_to(n);
    }
    template <class... Args> void emplace_back(Args &&...args) {
        if (size_ == room_) {
            // Made before the entries move, so that args may name one.
            T made(std::forward<Args>(args)...);
            move_to(room_ ? size_t{room_} * 2 : 1); // past 4 billion allocate refuses, not wraps
            new (p_ + size_) T(std::move(made));
        } else {
            new (p_ + size_) T(std::forward<Args>(args)...);
        }
        ++size_;
    }
    void push_back(T &&item) { emplace_back(std::move(item)); }
    void erase(size_t at) noexcept {
        for (size_t i = at; i + 1 < size_; ++i) p_[i] = std::move(p_[i + 1]);
        p_[--size_].~T();
    }
    // A list of its own gives back its spare room, where there is memory
    // for the move; lent room is the block's.
    void shrink_to_fit() noexcept {
        if (lent_ || room_ == size_) return;
        try {
            move_to(size_);
        } catch (const std::bad_alloc &) {
            // keeps its room
        }
    }

private:
    static T *allocate(size_t n) {
        if (n > UINT32_MAX) throw std::length_error("a list of 4 billion entries or more");
        return static_cast<T *>(::operator new(n * sizeof(T)));
    }
    // Moves the entries to a block of their own of n entries (n >= size_).
    void move_to(size_t n) {
        T *q = n ? allocate(n) : nullptr;
        for (size_t i = 0; i < size_; ++i) {
            new (q + i) T(std::move(p_[i]));
            p_[i].~T();
        }
        if (!lent_) ::operator delete(p_);
        p_ = q;
        room_ = n;
        lent_ = false;
    }
    void swap(Items &o) noexcept {
        std::swap(p_, o.p_);
        std::swap(size_, o.size_);
        std::swap(room_, o.room_);
        std::swap(lent_, o.lent_);
    }
    T *p_ = nullptr;
    uint32_t size_ = 0, room_ = 0;
    bool lent_ = false;
};

// A list in insertion order whose entries are unique by key (Traits::key),
// with a hash index so that finding an entry does not walk the list. Short
// lists are searched directly. The entries are held privately: they change
// only through the members below, which keep the index true.
template <class T, class Traits> class IndexedList {
public:
    using Key = typename Traits::Key;
    using value_type = T;
    using const_iterator = const T *;
    static constexpr size_t npos = static_cast<size_t>(-1);

    IndexedList() = default;
    IndexedList(IndexedList &&) noexcept = default;
    IndexedList &operator=(IndexedList &&) noexcept = default;
    IndexedList(const IndexedList &other) : items_(other.items_) {
        if (other.at_) at_ = std::make_unique<Index>(*other.at_);
    }
    IndexedList &operator=(const IndexedList &other) {
        if (this != &other) *this = IndexedList(other);
        return *this;
    }

    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const T &operator[](size_t at) const { return items_[at]; }
    const T &front() const { return items_.front(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    void reserve(size_t n) { items_.reserve(n); }
    // Room for n entries lent by the record's block (see Items::lend).
    void lend(void *room, size_t n) noexcept { items_.lend(room, n); }
    // Appends without looking for an entry of the same key, for entries the
    // caller knows to be unique (rows of the database, a new record's
    // first); the index takes them in at its next update.
    template <class... Args> void append_unique(Args &&...args) { items_.emplace_back(std::forward<Args>(args)...); }
    void shrink_to_fit() { items_.shrink_to_fit(); }

    // Position of the entry with this key, or npos. Never changes the
    // index, so records may be read from several threads: an index that is
    // behind (entries appended since) gives way to a walk.
    size_t find(const Key &key) const {
        if (at_ && items_.size() > kDirect && at_->indexed == items_.size()) {
            auto range = at_->at.equal_range(hash(key));
            for (auto it = range.first; it != range.second; ++it)
                if (it->second < items_.size() && Traits::key(items_[it->second]) == key) return it->second;
            return npos;
        }
        for (size_t i = 0; i < items_.size(); ++i)
            if (Traits::key(items_[i]) == key) return i;
        return npos;
    }
    // Brings the index up to date with entries appended since.
    void update_index() {
        if (at_ && at_->indexed > items_.size()) reindex();
        if (items_.size() <= kDirect) return;
        if (!at_) at_ = std::make_unique<Index>();
        for (size_t &i = at_->indexed; i < items_.size(); ++i) at_->at.emplace(hash(Traits::key(items_[i])), i);
    }
    // The entry with item's key, or item appended; second: appended.
    std::pair<T *, bool> insert(T item) {
        update_index();
        size_t at = find(Traits::key(item));
        if (at != npos) return {&items_[at], false};
        items_.push_back(std::move(item));
        update_index();
        return {&items_.back(), true};
    }
    void erase_at(size_t at) {
        items_.erase(at);
        reindex();
    }

private:
    static constexpr size_t kDirect = 8;
    // Positions by key hash, of the first `indexed` entries.
    struct Index {
        std::unordered_multimap<size_t, size_t> at;
        size_t indexed = 0;
    };
    static size_t hash(const Key &key) { return Traits::hash(key); }
    void reindex() { at_.reset(); }
    Items<T> items_;
    // Made once the list is longer than kDirect: most lists never are, and
    // pay one pointer for it.
    std::unique_ptr<Index> at_;
};

// Relations are unique by ID and instance.
struct ReferenceKey {
    using Key = std::pair<std::string_view, int>;
    static Key key(const Reference &r) { return {r.id, r.instance}; }
    static size_t hash(const Key &k) {
        return std::hash<std::string_view>()(k.first) * 31 + std::hash<int>()(k.second);
    }
};
// Pairs (display names, data) are unique by their first member.
template <class Pair> struct FirstKey {
    using Key = std::string_view;
    static Key key(const Pair &p) { return p.first; }
    static size_t hash(Key k) { return std::hash<std::string_view>()(k); }
};
struct StringKey {
    using Key = std::string_view;
    static Key key(const std::string &s) { return s; }
    static size_t hash(Key k) { return std::hash<std::string_view>()(k); }
};

using References = IndexedList<Reference, ReferenceKey>;
using DisplayName = std::pair<std::string, OptString>;
using DisplayNames = IndexedList<DisplayName, FirstKey<DisplayName>>;
using Versions = IndexedList<std::string, StringKey>;
using DataPair = std::pair<Text, Text>;
using DataPairs = IndexedList<DataPair, FirstKey<DataPair>>;

// What few records have (a dpkg package none of it), in a block of its
// own so that a record without it is about half the size.
struct Extra {
    OptString location, uninstaller;
    std::optional<Reference> parent;
    References children, dependents;
    Versions compatible_versions;
};

// Owns the Extra of a record, made at the first edit(); a record without
// one reads as having an empty one. Copies are deep.
class ExtraBox {
public:
    ExtraBox() = default;
    ExtraBox(ExtraBox &&) noexcept = default;
    ExtraBox &operator=(ExtraBox &&) noexcept = default;
    ExtraBox(const ExtraBox &other) {
        if (other.p_) p_ = std::make_unique<Extra>(*other.p_);
    }
    ExtraBox &operator=(const ExtraBox &other) {
        if (this != &other) *this = ExtraBox(other);
        return *this;
    }

    // Whether the block was made.
    explicit operator bool() const { return p_ != nullptr; }
    // Reading never makes the block, so records may be read from several
    // threads.
    const Extra &operator*() const { return p_ ? *p_ : empty(); }
    const Extra *operator->() const { return &**this; }
    Extra &edit() {
        if (!p_) p_ = std::make_unique<Extra>();
        return *p_;
    }

private:
    static const Extra &empty() {
        static const Extra none;
        return none;
    }
    std::unique_ptr<Extra> p_;
};

// Key of the data pair that instdb_flag_broken_components sets on a
// broken record; never stored by instdb_register.
inline constexpr const char *kBrokenKey = "instdb.broken";

inline const char *c_str(const OptString &s) { return s ? s->c_str() : nullptr; }

} // namespace instdb

namespace instdb {

class RecordBlock;

// The block a record was made in, null for one of its own: the record's
// place, never copied or moved with what the record holds.
class BlockMark {
public:
    BlockMark() noexcept = default;
    BlockMark(const BlockMark &) noexcept {}
    BlockMark &operator=(const BlockMark &) noexcept { return *this; }
    RecordBlock *block() const noexcept { return block_; }

private:
    friend class RecordBlock;
    RecordBlock *block_ = nullptr;
};

} // namespace instdb

// A dpkg listing hands back one per package: what every record has is
// here, the rest (location, uninstaller, parent, children, dependents,
// compatible versions) in extra.
struct instdb_component {
    instdb::OptString id, version, unique_name, vendor;
    int instance = 0;
    int type = INSTDB_TYPE_COMPONENT;
    instdb::References required;
    // Ordered as added; a language appears once.
    instdb::DisplayNames display_names;
    instdb::DataPairs data;
    instdb::ExtraBox extra;
    instdb::BlockMark place;
};

namespace instdb {

// Records made together, as the packages of a listing are, in one
// allocation: a record freed alone (instdb_free_component, the caller's
// choice) gives its place back to the block, and the block goes with the
// last of its records. Setters change a record in a block as any other.
// Records are made on one thread; they may be freed on any.
class RecordBlock {
public:
    // Room for this many records a block.
    static constexpr size_t kRecords = 256;

    // A new, empty block, held by its maker until release(); throws
    // std::bad_alloc.
    static RecordBlock *make();
    // A new empty record, or null when the block is full.
    instdb_component *add() noexcept;
    // One holder fewer (the maker, or a record that was freed); the last
    // frees the block.
    void release() noexcept;
    // Room for the entries of a list of one of the block's records, n
    // bytes that last as long as the block (see Items); null when there is
    // no memory for it (the list then has a block of its own). Only while
    // the records are made: on one thread at a time.
    void *lend(size_t n) noexcept;

private:
    // Provided, so that making a block does not clear its room first:
    // each record is made where it goes.
    RecordBlock() noexcept {} // NOLINT(modernize-use-equals-default)
    ~RecordBlock();
    // Room lent to lists, in pieces of kLentPiece bytes, each starting
    // with the one before.
    static constexpr size_t kLentPiece = 16u << 10;
    std::atomic<size_t> holders_{1};
    size_t used_ = 0;
    char *lent_ = nullptr; // the latest piece
    size_t lent_used_ = 0; // of the latest piece
    alignas(instdb_component) unsigned char room_[kRecords * sizeof(instdb_component)];
};

// Frees a record, wherever it was made.
void free_record(instdb_component *c) noexcept;

} // namespace instdb

// Records owned in C++ code are freed as the C API frees them.
namespace std {
template <> struct default_delete<instdb_component> {
    void operator()(instdb_component *c) const noexcept { instdb::free_record(c); }
};
} // namespace std

struct instdb_query {
    instdb::OptString id, version, location, unique_name;
    int instance = 0;
};

namespace instdb {

// Adds or replaces a relation; identity is ID and instance.
bool add_reference(References &list, const Reference &r);
// Sets, replaces or (value null) removes a data pair.
void set_data_pair(instdb_component &c, const std::string &key, const char *value);
// Adds a display name or replaces the name of its language.
void put_display_name(instdb_component &c, const std::string &language, OptString name);
// Adds a compatible version unless it is listed already.
void add_version(instdb_component &c, const std::string &version);
// Brings every list's index up to date, so lookups on a record handed
// out stay fast without changing it. Never throws: without memory for an
// index, lookups walk the list.
void index_record(instdb_component &c) noexcept;
// The record with every string in canonical form, lists merged as their
// setters merge them; false when it was canonical already.
bool canonicalize(instdb_component &c);
// The C hand-off of a list of records: a malloc'd null-terminated array
// that takes them over, or null (the records freed) when there is no
// memory for it.
instdb_component **to_array(std::vector<std::unique_ptr<instdb_component>> records) noexcept;

// The threads a long piece of work may be split over: the cores this
// process may run on, at most four (more gain little on the lists a
// machine has).
size_t work_threads() noexcept;
// Runs work(k) for every k below slices, on up to `slices` threads, this
// one included; where no thread can be had, this thread runs the rest.
// work must not throw.
void run_sliced(size_t slices, const std::function<void(size_t)> &work) noexcept;

} // namespace instdb

#endif
