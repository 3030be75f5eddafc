// SPDX-License-Identifier: Apache-2.0
// fake_registry.cpp - the scripted registry library of the bridge's tests.
#include "fake_registry.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

// Plays the registry library for the bridge's tests: it answers calls from a script, logs them,
// and keeps accounts of the records, arrays, queries and strings it hands out. An entry point
// takes the state lock, logs the call, looks its handle up with known() and then acts, and misuse
// is noted as a problem instead of stopping the test. Strings and arrays come from an arena in
// which a freed block is only marked. A test fills script(), runs the bridge, reads the logs, asks
// problems() for misuse and leaks, and calls reset() before the next case. Where both locks are
// held, the state's is taken before the arena's.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// Says who must release a record. A Caller record needs its own instdb_free_component, an Array
// record goes with its array, and a Registry record goes with the query that found it. Freeing one
// of the last two directly is noted as a problem.
enum class Owner { Caller, Array, Registry };

// Releasing a record only sets its flag. The object stays until reset(), so its address is not
// reused and a later call on it can be named in a problem.
struct instdb_component {
    int serial = 0;
    fake::Record data;
    Owner owner = Owner::Caller;
    const char *origin = "";
    bool released = false;
};

// Kept after its release like a record, so that late use is recognised. The matches are serials,
// not pointers.
struct instdb_query {
    int serial = 0;
    fake::Query data;
    bool released = false;
    std::vector<int> matches; // registry-owned records, valid until the query is freed
};

// ===========================================================================
// Arena: everything the bridge releases with free() comes from here, so that
// the interposed free() below can tell these pointers from the heap's. So do
// the copies the bridge itself makes with strdup(), so that one it leaks or
// frees twice shows as well.

namespace {

// RecordString and Reason blocks stay the library's property, and free() on them is a problem. The
// other kinds belong to the bridge, and one that is never freed is reported as a leak.
enum class Kind { StringArray, PairArray, OldName, RecordString, BridgeCopy, Reason };

// The text in what is worded to fit into problem messages, such as "double free() of old registry
// name".
struct Allocation {
    Kind kind;
    std::string what;
    bool freed = false;
};

// One gibibyte of address space. It is mapped without reserving swap, and pages take up memory
// only once they are written, so the size costs little.
constexpr std::size_t arena_capacity = std::size_t{1} << 30;
// Atomic because fake_arena_owns reads it without taking the lock.
std::atomic<char *> arena_base{nullptr};
std::size_t arena_used = 0;
std::mutex arena_mutex;
// Keyed by the start of each block, so a pointer into the middle of one is not found and counts as
// never handed out.
std::map<const void *, Allocation> arena_allocations;
std::vector<std::string> arena_problems;
std::size_t bridge_copies_made = 0;
// Counts the arena's resets, so that a thread's reason from before a reset
// is never written to.
std::atomic<unsigned> arena_generation{0};

// Hands out blocks one after another and never reuses one before the next reset. A freed block
// therefore keeps its address and its entry, which is what lets a second free() be recognised.
void *arena_alloc(std::size_t bytes, Kind kind, std::string what) {
    std::lock_guard<std::mutex> lock(arena_mutex);
    if (arena_base.load() == nullptr) {
        void *base =
            mmap(nullptr, arena_capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) std::abort();
        arena_base.store(static_cast<char *>(base));
    }
    // Rounds up to a multiple of 16, so 1 to 16 bytes take 16 and 17 take 32, and each block is
    // aligned for the pointer arrays kept here. Callers ask for at least one byte; a request for
    // zero would give two blocks the same address.
    bytes = (bytes + 15) & ~std::size_t{15};
    if (arena_used + bytes > arena_capacity) std::abort();
    char *p = arena_base.load() + arena_used;
    arena_used += bytes;
    arena_allocations.emplace(p, Allocation{kind, std::move(what)});
    return p;
}

void arena_reset() {
    std::lock_guard<std::mutex> lock(arena_mutex);
    // Drops the used pages but keeps the mapping, so the base address stays the same for the whole
    // process and the pages read as zeros when next touched.
    if (arena_base.load() != nullptr && arena_used > 0) madvise(arena_base.load(), arena_used, MADV_DONTNEED);
    arena_used = 0;
    arena_allocations.clear();
    arena_problems.clear();
    bridge_copies_made = 0;
    // Raised under the same lock that empties the arena. From here on a reason text kept by any
    // thread counts as stale.
    ++arena_generation;
}

} // namespace

extern "C" void fake_strdup_fail_for(const char *text);

// strdup() called from libswinv.so.1 (strdup_failure.c).
extern "C" char *fake_bridge_copy(const char *text) {
    const std::size_t size = std::strlen(text) + 1;
    std::string what = "copy of \"" + std::string(text) + "\" made by strdup()";
    auto *copy = static_cast<char *>(arena_alloc(size, Kind::BridgeCopy, std::move(what)));
    std::memcpy(copy, text, size);
    // arena_alloc has already taken and released this lock. It is not recursive, so the count has
    // to lock it afresh and not around that call.
    std::lock_guard<std::mutex> lock(arena_mutex);
    ++bridge_copies_made;
    return copy;
}

// Takes no lock, so that free() can ask it even for heap memory that the containers here give back
// while arena_mutex is held.
extern "C" int fake_arena_owns(const void *p) {
    const char *base = arena_base.load(std::memory_order_relaxed);
    // Tests the whole reserved range, not just the part in use. A stale or interior pointer is
    // thus still claimed for the arena and reported there, and does not reach the heap's free().
    return base != nullptr && static_cast<const char *>(p) >= base &&
           static_cast<const char *>(p) < base + arena_capacity;
}

// Notes wrong releases and marks the block, but leaves its bytes alone. The kind is tested before
// the freed flag, so freeing a record's string twice gives the message about the record both
// times.
extern "C" void fake_arena_free(void *p) {
    std::lock_guard<std::mutex> lock(arena_mutex);
    auto found = arena_allocations.find(p);
    if (found == arena_allocations.end()) {
        arena_problems.push_back("free() of a pointer the registry never handed out as such");
        return;
    }
    Allocation &a = found->second;
    if (a.kind == Kind::RecordString) {
        arena_problems.push_back("free() of " + a.what + ", which the record holds");
    } else if (a.kind == Kind::Reason) {
        arena_problems.push_back("free() of " + a.what + ", which the library holds");
    } else if (a.freed) {
        arena_problems.push_back("double free() of " + a.what);
    }
    a.freed = true;
}

// ===========================================================================
// State

namespace {

// Holds the members as serials, so that freeing the array can release its records. The entry
// outlives the release, which is how a second one is noticed.
struct ArrayInfo {
    int serial;
    std::string origin;
    std::vector<int> members;
    bool released = false;
    std::thread::id released_by; // the thread that freed it
};

struct State {
    // Recursive because instdb_get runs a scripted lookup while it holds the lock, and that lookup
    // may call the control functions below, which lock again on the same thread.
    std::recursive_mutex mutex;
    fake::Script script;
    std::vector<std::string> calls;
    // Held through pointers so that a record keeps its address when the vector grows. The bridge
    // uses that address as its handle.
    std::vector<std::unique_ptr<instdb_component>> records; // by serial - 1
    std::unordered_map<const instdb_component *, instdb_component *> by_address;
    std::vector<int> created;
    std::vector<std::uintptr_t> creation_stack; // the stack's top at each instdb_create_component
    std::map<instdb_component **, ArrayInfo> arrays;
    // Owns the arrays until reset(). Were the storage released with the array, a new array could
    // get the same address and a double release would go unnoticed.
    std::vector<std::unique_ptr<instdb_component *[]>> array_storage;
    std::vector<std::unique_ptr<instdb_query>> queries;
    std::vector<fake::Record> registered, unregistered;
    std::vector<std::string> problems;
    std::vector<std::string> reasons_asked;
    int create_calls = 0;
};

State &state() {
    static State *s = new State; // never destroyed: the JVM may call in during exit
    return *s;
}

using Lock = std::lock_guard<std::recursive_mutex>;

std::string quoted(const char *s) {
    if (s == nullptr) return "null";
    return std::string("\"") + s + "\"";
}

std::string name_of(const instdb_component *c) {
    if (c == nullptr) return "null";
    return "#" + std::to_string(c->serial);
}

std::string name_of(const instdb_query *q) {
    if (q == nullptr) return "null";
    return "Q" + std::to_string(q->serial);
}

// An unknown array is logged as "?", so the call still appears in the log before the entry point
// notes the problem.
std::string name_of(instdb_component **a) {
    if (a == nullptr) return "null";
    auto found = state().arrays.find(a);
    return found == state().arrays.end() ? "?" : "A" + std::to_string(found->second.serial);
}

// The calling thread's last operation, and the reason instdb_last_error
// handed out for it (null until asked), both of one arena generation.
struct ThreadReason {
    unsigned generation = 0;
    std::string operation;
    char *text = nullptr;
};
// Each thread has its own, so a failure reason asked for on one thread is not mixed up with what
// another has called in the meantime.
thread_local ThreadReason thread_reason;

// Every operation but instdb_last_error passes here on entry: the thread's
// earlier reason ends, and its text is overwritten so that a late reader
// shows in what it read.
void enter_operation(const std::string &operation) {
    ThreadReason &r = thread_reason;
    // Text of an older generation lies in pages the reset has dropped or handed out again, so it
    // is left alone. For current text the end mark survives: "no access" becomes nine tildes and
    // is still a terminated string.
    if (r.text != nullptr && r.generation == arena_generation.load()) std::memset(r.text, '~', std::strlen(r.text));
    r.generation = arena_generation.load();
    r.operation = operation;
    r.text = nullptr;
}

void log_call(const std::string &text) {
    State &s = state();
    // The operation is the part before the parenthesis, so "instdb_set_id(#3, null)" gives
    // "instdb_set_id", the key into the scripted failure reasons. This happens even with logging
    // off, because instdb_last_error depends on it.
    enter_operation(text.substr(0, text.find('(')));
    if (s.script.log_calls) s.calls.push_back(text);
}

// Keeps a null pointer apart from an empty string, so that a test can tell the two.
fake::Text text_of(const char *s) { return s == nullptr ? fake::Text() : fake::Text(s); }

// A record the registry hands out, or null for one it does not know.
instdb_component *known(const instdb_component *c, const char *operation) {
    State &s = state();
    if (c == nullptr) {
        s.problems.push_back(std::string(operation) + " given a null record");
        return nullptr;
    }
    auto found = s.by_address.find(c);
    if (found == s.by_address.end()) {
        s.problems.push_back(std::string(operation) + " given a record the registry never made");
        return nullptr;
    }
    if (found->second->released) {
        s.problems.push_back(std::string(operation) + " on released record " + name_of(c));
        return nullptr;
    }
    return found->second;
}

// Has no case of its own for null, which matches no stored query and is therefore reported as one
// the registry never made.
instdb_query *known(const instdb_query *q, const char *operation) {
    State &s = state();
    for (auto &r : s.queries) {
        if (r.get() == q) {
            if (r->released) {
                s.problems.push_back(std::string(operation) + " on released query " + name_of(q));
                return nullptr;
            }
            return r.get();
        }
    }
    s.problems.push_back(std::string(operation) + " given a query the registry never made");
    return nullptr;
}

// The record gets its own copy of the data, so later changes to it do not reach the script or
// another record made from the same data.
instdb_component *new_record(const fake::Record &data, Owner owner, const char *origin) {
    State &s = state();
    auto record = std::make_unique<instdb_component>();
    // Serials start at 1 and records are not removed before reset(), so serial - 1 is the index
    // throughout: the third record is #3 at index 2.
    record->serial = static_cast<int>(s.records.size()) + 1;
    record->data = data;
    record->owner = owner;
    record->origin = origin;
    instdb_component *made = record.get();
    s.by_address.emplace(made, made);
    s.records.push_back(std::move(record));
    return made;
}

// Makes new records on each call, even for the same members, so each array has to be freed on its
// own. Three members take four slots, the last one null. An empty list gives an array holding only
// that null, which must be freed as well.
instdb_component **new_array(const std::vector<fake::Record> &members, const char *origin) {
    State &s = state();
    auto storage = std::make_unique<instdb_component *[]>(members.size() + 1);
    ArrayInfo info{static_cast<int>(s.arrays.size()) + 1, origin, {}, false, {}};
    for (std::size_t i = 0; i < members.size(); ++i) {
        storage[i] = new_record(members[i], Owner::Array, origin);
        info.members.push_back(storage[i]->serial);
    }
    storage[members.size()] = nullptr;
    instdb_component **array = storage.get();
    s.arrays.emplace(array, std::move(info));
    s.array_storage.push_back(std::move(storage));
    return array;
}

// Makes a new copy on each call, so a string already handed out does not change when the field is
// set again. An absent text gives null and allocates nothing.
const char *record_string(const instdb_component *c, const fake::Text &text, const char *field) {
    if (!text) return nullptr;
    auto *p = static_cast<char *>(
        arena_alloc(text->size() + 1, Kind::RecordString, std::string(field) + " string of record " + name_of(c)));
    std::memcpy(p, text->c_str(), text->size() + 1);
    return p;
}

const char **string_array(const instdb_component *c, const std::vector<const fake::Text *> &entries, Kind kind,
                          const char *what) {
    // Two slots beyond the entries leave room for the longer ending: two data pairs are four
    // entries and take six slots.
    auto **array = static_cast<const char **>(
        arena_alloc(sizeof(char *) * (entries.size() + 2), kind, std::string(what) + " array of record " + name_of(c)));
    std::size_t n = 0;
    // The entries are strings the record holds, even inside an array the bridge owns. The bridge
    // frees the array alone, and free() on an entry is a problem.
    for (const fake::Text *entry : entries) array[n++] = record_string(c, *entry, what);
    array[n++] = nullptr;
    array[n] = nullptr; // pair arrays end with a null key and a null value
    return array;
}

// The bridge hands its string setters a copy of its own, never the JVM's
// characters, and frees it only once the setter has returned.
void check_bridge_copy(const char *value, const char *setter_name) {
    std::lock_guard<std::mutex> lock(arena_mutex);
    // Looks the address up without reading the characters. It must be the start of a copy, so a
    // pointer further into one is reported too.
    auto found = arena_allocations.find(value);
    if (found == arena_allocations.end() || found->second.kind != Kind::BridgeCopy) {
        arena_problems.push_back(std::string(setter_name) + " given characters that are not the bridge's copy");
    } else if (found->second.freed) {
        arena_problems.push_back(std::string(setter_name) + " given a " + found->second.what + ", already freed");
    }
}

// The member pointer lets one body serve the string fields. The call is logged first, so attempts
// that fail or are refused show in the log as well.
int setter(instdb_component *c, const char *name, const char *value, fake::Text fake::Record::*field) {
    Lock lock(state().mutex);
    log_call(std::string(name) + "(" + name_of(c) + ", " + quoted(value) + ")");
    instdb_component *r = known(c, name);
    if (r == nullptr) return 0;
    // Null is a valid value that clears the field, and there is no copy to check for it.
    if (value != nullptr) check_bridge_copy(value, name);
    // A refused setter returns 0 and leaves the field as it was, after the value has been checked
    // like any other.
    if (state().script.refusing_setters.count(name) != 0) return 0;
    r->data.*field = text_of(value);
    return 1;
}

// Null can mean an absent field or a record that known() turned down. Only the second leaves a
// problem behind.
const char *getter(const instdb_component *c, const char *name, fake::Text fake::Record::*field) {
    Lock lock(state().mutex);
    log_call(std::string(name) + "(" + name_of(c) + ")");
    instdb_component *r = known(c, name);
    return r == nullptr ? nullptr : record_string(r, r->data.*field, name);
}

int add_relation(instdb_component *c, const instdb_component *member, const char *name,
                 std::vector<fake::Record> fake::Record::*relation) {
    Lock lock(state().mutex);
    log_call(std::string(name) + "(" + name_of(c) + ", " + name_of(member) + ")");
    // Both handles are looked up before either result is tested, so that two bad ones give two
    // problems.
    instdb_component *r = known(c, name);
    instdb_component *m = known(member, name);
    if (r == nullptr || m == nullptr) return 0;
    (r->data.*relation).push_back(m->data);
    return 1;
}

// The flag lets a script choose between no array at all and an empty one, two answers the bridge
// has to handle differently when it walks and frees them.
instdb_component **relation_array(const instdb_component *c, const char *name,
                                  std::vector<fake::Record> fake::Record::*relation, bool fake::Record::*null_flag) {
    Lock lock(state().mutex);
    log_call(std::string(name) + "(" + name_of(c) + ")");
    instdb_component *r = known(c, name);
    if (r == nullptr || r->data.*null_flag) return nullptr;
    return new_array(r->data.*relation, name);
}

int query_setter(instdb_query *q, const char *name, const char *value, fake::Text fake::Query::*field,
                 const char *criterion) {
    Lock lock(state().mutex);
    log_call(std::string(name) + "(" + name_of(q) + ", " + quoted(value) + ")");
    instdb_query *r = known(q, name);
    if (r == nullptr) return 0;
    r->data.*field = text_of(value);
    // Noted for a null value too, and once more for each repeated call, so the list shows the
    // order in which the criteria were really set.
    r->data.set_order.push_back(criterion);
    return 1;
}

} // namespace

// ===========================================================================
// The registry interface

FAKE_EXPORT int instdb_can_access_registry(int access) {
    Lock lock(state().mutex);
    log_call("instdb_can_access_registry(" + std::to_string(access) + ")");
    // Any value other than the read constant gets the scripted answer for writing.
    return access == INSTDB_ACCESS_READ ? state().script.can_read : state().script.can_write;
}

FAKE_EXPORT int instdb_is_available(void) {
    Lock lock(state().mutex);
    log_call("instdb_is_available()");
    return state().script.available;
}

FAKE_EXPORT int instdb_set_alternate_root(const char *path) {
    Lock lock(state().mutex);
    log_call("instdb_set_alternate_root(" + quoted(path) + ")");
    return 1;
}

FAKE_EXPORT int instdb_initialize(int level, const char *path) {
    Lock lock(state().mutex);
    log_call("instdb_initialize(" + std::to_string(level) + ", " + quoted(path) + ")");
    return state().script.initialize_status;
}

#ifndef FAKE_WITHOUT_CLOSE
// This function and the next can be left out of the build, which gives a library that does not
// export them.
FAKE_EXPORT int instdb_close(void) {
    Lock lock(state().mutex);
    log_call("instdb_close()");
    return state().script.close_status;
}

FAKE_EXPORT int instdb_backup(const char *file) {
    Lock lock(state().mutex);
    log_call("instdb_backup(" + quoted(file) + ")");
    return state().script.backup_status;
}
#endif

FAKE_EXPORT char *instdb_get_old_registry_name(void) {
    Lock lock(state().mutex);
    log_call("instdb_get_old_registry_name()");
    const fake::Text &name = state().script.old_registry_name;
    if (!name) return nullptr;
    // This kind makes the caller responsible for free(), and problems() reports a name that is
    // kept. With no scripted name the answer is null and there is nothing to free.
    auto *p = static_cast<char *>(arena_alloc(name->size() + 1, Kind::OldName, "old registry name"));
    std::memcpy(p, name->c_str(), name->size() + 1);
    return p;
}

// Takes what it needs from the script under the lock and lets go before any callback runs. A
// conversion started from inside a callback or on another thread can then enter freely.
FAKE_EXPORT int instdb_convert_registry(const char *path, const char *reserved, instdb_progress_fn progress) {
    std::function<int(const char *, instdb_progress_fn)> hook;
    std::vector<int> reports;
    int status;
    {
        Lock lock(state().mutex);
        log_call("instdb_convert_registry(" + quoted(path) + ", " + quoted(reserved) + ")");
        // The hook is copied, not referenced, because it runs after the lock is released. When
        // there is one, its return value is the status and the scripted reports and status go
        // unused.
        hook = state().script.convert_hook;
        reports = state().script.convert_progress;
        status = state().script.convert_status;
    }
    // Progress runs unlocked: other threads may convert meanwhile.
    if (hook) return hook(path, progress);
    for (int percent : reports) progress(percent);
    return status;
}

FAKE_EXPORT instdb_component *instdb_create_component(const char *id) {
    Lock lock(state().mutex);
    State &s = state();
    log_call("instdb_create_component(" + quoted(id) + ")");
    // Noted for calls that are about to fail too. Comparing the entries shows whether the stack
    // deepens from one creation to the next.
    s.creation_stack.push_back(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
    // Calls are counted from one, failing ones included: with create_fails_at set to 2, the second
    // call returns null and the third succeeds. The failing call makes no record and uses up no
    // serial.
    if (++s.create_calls == s.script.create_fails_at) return nullptr;
    fake::Record data;
    data.id = text_of(id);
    instdb_component *c = new_record(data, Owner::Caller, "instdb_create_component");
    s.created.push_back(c->serial);
    return c;
}

FAKE_EXPORT void instdb_free_component(instdb_component *c) {
    Lock lock(state().mutex);
    State &s = state();
    log_call("instdb_free_component(" + name_of(c) + ")");
    // Null is accepted without a problem, though the call is still logged.
    if (c == nullptr) return;
    instdb_component *r = known(c, "instdb_free_component");
    if (r == nullptr) return;
    if (r->owner == Owner::Array) {
        s.problems.push_back("instdb_free_component of " + name_of(r) + ", which an array holds");
        return;
    }
    if (r->owner == Owner::Registry) {
        s.problems.push_back("instdb_free_component of " + name_of(r) + ", which the registry keeps");
        return;
    }
    r->released = true;
}

FAKE_EXPORT void instdb_free_component_array(instdb_component **array) {
    Lock lock(state().mutex);
    State &s = state();
    log_call("instdb_free_component_array(" + name_of(array) + ")");
    if (array == nullptr) return;
    auto found = s.arrays.find(array);
    if (found == s.arrays.end()) {
        s.problems.push_back("instdb_free_component_array of an array the registry never made");
        return;
    }
    if (found->second.released) {
        s.problems.push_back("double instdb_free_component_array of A" + std::to_string(found->second.serial));
        return;
    }
    found->second.released = true;
    found->second.released_by = std::this_thread::get_id();
    // The members go with their array, so they need no release of their own, and using one
    // afterwards is reported as use of a released record.
    for (int serial : found->second.members) s.records[serial - 1]->released = true;
}

FAKE_EXPORT int instdb_set_id(instdb_component *c, const char *value) {
    return setter(c, "instdb_set_id", value, &fake::Record::id);
}
FAKE_EXPORT int instdb_set_version(instdb_component *c, const char *value) {
    return setter(c, "instdb_set_version", value, &fake::Record::version);
}
FAKE_EXPORT int instdb_set_unique_name(instdb_component *c, const char *value) {
    return setter(c, "instdb_set_unique_name", value, &fake::Record::unique_name);
}
FAKE_EXPORT int instdb_set_location(instdb_component *c, const char *value) {
    return setter(c, "instdb_set_location", value, &fake::Record::location);
}
FAKE_EXPORT int instdb_set_uninstaller(instdb_component *c, const char *value) {
    return setter(c, "instdb_set_uninstaller", value, &fake::Record::uninstaller);
}
FAKE_EXPORT int instdb_set_vendor(instdb_component *c, const char *value) {
    return setter(c, "instdb_set_vendor", value, &fake::Record::vendor);
}

FAKE_EXPORT int instdb_set_instance(instdb_component *c, int instance) {
    Lock lock(state().mutex);
    log_call("instdb_set_instance(" + name_of(c) + ", " + std::to_string(instance) + ")");
    instdb_component *r = known(c, "instdb_set_instance");
    if (r == nullptr) return 0;
    r->data.instance = instance;
    return 1;
}

FAKE_EXPORT int instdb_set_type(instdb_component *c, int type) {
    Lock lock(state().mutex);
    log_call("instdb_set_type(" + name_of(c) + ", " + std::to_string(type) + ")");
    instdb_component *r = known(c, "instdb_set_type");
    if (r == nullptr) return 0;
    r->data.type = type;
    // Remembers that a type was given at all, which a type value alone could not show.
    r->data.type_set = true;
    return 1;
}

FAKE_EXPORT int instdb_set_parent(instdb_component *c, const instdb_component *parent) {
    Lock lock(state().mutex);
    log_call("instdb_set_parent(" + name_of(c) + ", " + name_of(parent) + ")");
    instdb_component *r = known(c, "instdb_set_parent");
    instdb_component *p = known(parent, "instdb_set_parent");
    if (r == nullptr || p == nullptr) return 0;
    // Takes a copy of the parent as it is now, so the parent's record can be freed or changed
    // afterwards without touching this one.
    r->data.parent = std::make_shared<fake::Record>(p->data);
    return 1;
}

FAKE_EXPORT int instdb_add_child_component(instdb_component *c, const instdb_component *child) {
    return add_relation(c, child, "instdb_add_child_component", &fake::Record::children);
}
FAKE_EXPORT int instdb_add_required_component(instdb_component *c, const instdb_component *required) {
    return add_relation(c, required, "instdb_add_required_component", &fake::Record::required);
}
FAKE_EXPORT int instdb_add_dependent_component(instdb_component *c, const instdb_component *dependent) {
    return add_relation(c, dependent, "instdb_add_dependent_component", &fake::Record::dependent);
}

FAKE_EXPORT int instdb_add_display_name(instdb_component *c, const char *language, const char *name) {
    Lock lock(state().mutex);
    log_call("instdb_add_display_name(" + name_of(c) + ", " + quoted(language) + ", " + quoted(name) + ")");
    instdb_component *r = known(c, "instdb_add_display_name");
    if (r == nullptr) return 0;
    // Appends without looking for the language, so two names for "en" both stay and
    // instdb_get_display_name finds the first.
    r->data.display_names.emplace_back(text_of(language), text_of(name));
    return 1;
}

FAKE_EXPORT int instdb_add_compatible_version(instdb_component *c, const char *version) {
    Lock lock(state().mutex);
    log_call("instdb_add_compatible_version(" + name_of(c) + ", " + quoted(version) + ")");
    instdb_component *r = known(c, "instdb_add_compatible_version");
    if (r == nullptr) return 0;
    r->data.compatible_versions.push_back(text_of(version));
    return 1;
}

FAKE_EXPORT int instdb_set_data(instdb_component *c, const char *key, const char *value) {
    Lock lock(state().mutex);
    log_call("instdb_set_data(" + name_of(c) + ", " + quoted(key) + ", " + quoted(value) + ")");
    instdb_component *r = known(c, "instdb_set_data");
    if (r == nullptr) return 0;
    // Appends as well: setting a key twice leaves two pairs in the order of the calls, which makes
    // a repeated call visible to the test.
    r->data.data.emplace_back(text_of(key), text_of(value));
    return 1;
}

FAKE_EXPORT const char *instdb_get_id(const instdb_component *c) {
    return getter(c, "instdb_get_id", &fake::Record::id);
}
FAKE_EXPORT const char *instdb_get_version(const instdb_component *c) {
    return getter(c, "instdb_get_version", &fake::Record::version);
}
FAKE_EXPORT const char *instdb_get_unique_name(const instdb_component *c) {
    return getter(c, "instdb_get_unique_name", &fake::Record::unique_name);
}
FAKE_EXPORT const char *instdb_get_location(const instdb_component *c) {
    return getter(c, "instdb_get_location", &fake::Record::location);
}
FAKE_EXPORT const char *instdb_get_uninstaller(const instdb_component *c) {
    return getter(c, "instdb_get_uninstaller", &fake::Record::uninstaller);
}
FAKE_EXPORT const char *instdb_get_vendor(const instdb_component *c) {
    return getter(c, "instdb_get_vendor", &fake::Record::vendor);
}

FAKE_EXPORT const char *instdb_get_display_name(const instdb_component *c, const char *language) {
    Lock lock(state().mutex);
    log_call("instdb_get_display_name(" + name_of(c) + ", " + quoted(language) + ")");
    instdb_component *r = known(c, "instdb_get_display_name");
    if (r == nullptr) return nullptr;
    for (const fake::TextPair &entry : r->data.display_names) {
        // Compares optional texts, so a null language matches an entry stored with a null
        // language, and not one stored with an empty string.
        if (entry.first == text_of(language)) return record_string(r, entry.second, "display name");
    }
    return nullptr;
}

FAKE_EXPORT int instdb_get_instance(const instdb_component *c) {
    Lock lock(state().mutex);
    log_call("instdb_get_instance(" + name_of(c) + ")");
    instdb_component *r = known(c, "instdb_get_instance");
    return r == nullptr ? 0 : r->data.instance;
}

FAKE_EXPORT int instdb_get_type(const instdb_component *c) {
    Lock lock(state().mutex);
    log_call("instdb_get_type(" + name_of(c) + ")");
    instdb_component *r = known(c, "instdb_get_type");
    return r == nullptr ? 0 : r->data.type;
}

FAKE_EXPORT instdb_component *instdb_get_parent_reference(const instdb_component *c) {
    Lock lock(state().mutex);
    log_call("instdb_get_parent_reference(" + name_of(c) + ")");
    instdb_component *r = known(c, "instdb_get_parent_reference");
    if (r == nullptr || !r->data.parent) return nullptr;
    // Each call makes a new record that the caller must free by itself, unlike the related
    // records, which come in an array and are freed through it.
    return new_record(*r->data.parent, Owner::Caller, "instdb_get_parent_reference");
}

FAKE_EXPORT instdb_component **instdb_get_child_references(const instdb_component *c) {
    return relation_array(c, "instdb_get_child_references", &fake::Record::children, &fake::Record::null_children);
}
FAKE_EXPORT instdb_component **instdb_get_required_references(const instdb_component *c) {
    return relation_array(c, "instdb_get_required_references", &fake::Record::required, &fake::Record::null_required);
}
FAKE_EXPORT instdb_component **instdb_get_dependent_references(const instdb_component *c) {
    return relation_array(c, "instdb_get_dependent_references", &fake::Record::dependent,
                          &fake::Record::null_dependent);
}

FAKE_EXPORT const char **instdb_get_display_languages(const instdb_component *c) {
    Lock lock(state().mutex);
    log_call("instdb_get_display_languages(" + name_of(c) + ")");
    instdb_component *r = known(c, "instdb_get_display_languages");
    if (r == nullptr || r->data.null_languages) return nullptr;
    std::vector<const fake::Text *> entries;
    for (const fake::TextPair &entry : r->data.display_names) entries.push_back(&entry.first);
    return string_array(r, entries, Kind::StringArray, "display language");
}

FAKE_EXPORT const char **instdb_get_compatible_versions(const instdb_component *c) {
    Lock lock(state().mutex);
    log_call("instdb_get_compatible_versions(" + name_of(c) + ")");
    instdb_component *r = known(c, "instdb_get_compatible_versions");
    if (r == nullptr || r->data.null_compatible) return nullptr;
    std::vector<const fake::Text *> entries;
    for (const fake::Text &entry : r->data.compatible_versions) entries.push_back(&entry);
    return string_array(r, entries, Kind::StringArray, "compatible version");
}

FAKE_EXPORT const char **instdb_get_data_pairs(const instdb_component *c) {
    Lock lock(state().mutex);
    log_call("instdb_get_data_pairs(" + name_of(c) + ")");
    instdb_component *r = known(c, "instdb_get_data_pairs");
    if (r == nullptr || r->data.null_data) return nullptr;
    std::vector<const fake::Text *> entries;
    // Flattens the pairs, key before value: two pairs come out as key, value, key, value, followed
    // by the two nulls that string_array adds.
    for (const fake::TextPair &entry : r->data.data) {
        entries.push_back(&entry.first);
        entries.push_back(&entry.second);
    }
    return string_array(r, entries, Kind::PairArray, "data pair");
}

FAKE_EXPORT instdb_query *instdb_query_create(void) {
    Lock lock(state().mutex);
    State &s = state();
    log_call("instdb_query_create()");
    // A scripted failure leaves no query behind, so problems() expects no release for it.
    if (s.script.query_create_fails) return nullptr;
    auto q = std::make_unique<instdb_query>();
    q->serial = static_cast<int>(s.queries.size()) + 1;
    s.queries.push_back(std::move(q));
    return s.queries.back().get();
}

FAKE_EXPORT void instdb_query_free(instdb_query *q) {
    Lock lock(state().mutex);
    State &s = state();
    log_call("instdb_query_free(" + name_of(q) + ")");
    // A null query is noted as a problem here, while instdb_free_component accepts null.
    instdb_query *r = known(q, "instdb_query_free");
    if (r == nullptr) return;
    r->released = true;
    // What the lookup found lives no longer than its query.
    for (int serial : r->matches) s.records[serial - 1]->released = true;
}

FAKE_EXPORT int instdb_query_set_id(instdb_query *q, const char *id) {
    return query_setter(q, "instdb_query_set_id", id, &fake::Query::id, "id");
}
FAKE_EXPORT int instdb_query_set_version(instdb_query *q, const char *version) {
    return query_setter(q, "instdb_query_set_version", version, &fake::Query::version, "version");
}
FAKE_EXPORT int instdb_query_set_location(instdb_query *q, const char *location) {
    return query_setter(q, "instdb_query_set_location", location, &fake::Query::location, "location");
}
FAKE_EXPORT int instdb_query_set_unique_name(instdb_query *q, const char *unique_name) {
    return query_setter(q, "instdb_query_set_unique_name", unique_name, &fake::Query::unique_name, "unique_name");
}

FAKE_EXPORT int instdb_query_set_instance(instdb_query *q, int instance) {
    Lock lock(state().mutex);
    log_call("instdb_query_set_instance(" + name_of(q) + ", " + std::to_string(instance) + ")");
    instdb_query *r = known(q, "instdb_query_set_instance");
    if (r == nullptr) return 0;
    r->data.instance = instance;
    r->data.set_order.push_back("instance");
    return 1;
}

FAKE_EXPORT instdb_component *instdb_get(const instdb_query *q) {
    Lock lock(state().mutex);
    State &s = state();
    log_call("instdb_get(" + name_of(q) + ")");
    instdb_query *r = known(q, "instdb_get");
    if (r == nullptr) return nullptr;
    // A scripted lookup decides from the criteria set so far and takes precedence over the fixed
    // match. Either may find nothing, which gives null without a problem.
    std::optional<fake::Record> found = s.script.lookup ? s.script.lookup(r->data) : s.script.match;
    if (!found) return nullptr;
    // Each call makes a new record, even for the same match. The registry keeps it, so the bridge
    // must have read it before it frees the query.
    instdb_component *c = new_record(*found, Owner::Registry, "instdb_get");
    r->matches.push_back(c->serial);
    return c;
}

FAKE_EXPORT int instdb_register(instdb_component *c) {
    Lock lock(state().mutex);
    log_call("instdb_register(" + name_of(c) + ")");
    instdb_component *r = known(c, "instdb_register");
    // Copies the data at the moment of the call, so tests can inspect it after the record is
    // freed. The copy is kept whatever status the script then returns.
    if (r != nullptr) state().registered.push_back(r->data);
    return state().script.register_status;
}

FAKE_EXPORT int instdb_unregister(instdb_component *c) {
    Lock lock(state().mutex);
    log_call("instdb_unregister(" + name_of(c) + ")");
    instdb_component *r = known(c, "instdb_unregister");
    if (r != nullptr) state().unregistered.push_back(r->data);
    return state().script.unregister_status;
}

FAKE_EXPORT instdb_component **instdb_get_xall(void) {
    Lock lock(state().mutex);
    log_call("instdb_get_xall()");
    const auto &all = state().script.all;
    // A script without a list gives null, and one with an empty list gives an array that holds
    // just its closing null.
    return all ? new_array(*all, "instdb_get_xall") : nullptr;
}

FAKE_EXPORT void instdb_flag_broken_components(instdb_component **array) {
    Lock lock(state().mutex);
    log_call("instdb_flag_broken_components(" + name_of(array) + ")");
}

FAKE_EXPORT instdb_component **instdb_get_sys_pkgs(instdb_progress_fn progress) {
    std::vector<int> reports;
    {
        Lock lock(state().mutex);
        log_call("instdb_get_sys_pkgs()");
        reports = state().script.system_progress;
    }
    // Runs unlocked, as in the conversion, so a listener can call back into the library.
    for (int percent : reports) progress(percent);
    Lock lock(state().mutex);
    // Read only after the last report, so a change to the script made during the reports still
    // counts.
    const auto &system = state().script.system;
    return system ? new_array(*system, "instdb_get_sys_pkgs") : nullptr;
}

#ifndef FAKE_WITHOUT_LAST_ERROR
// Does not go through log_call, which would make this the thread's last operation and wipe the
// reason being asked for. Its own log is reasons_asked.
FAKE_EXPORT const char *instdb_last_error(void) {
    Lock lock(state().mutex);
    State &s = state();
    ThreadReason &r = thread_reason;
    // False when the thread has called nothing since the last reset. Its remembered operation then
    // belongs to an earlier case and must not pick a reason from this one's script.
    const bool current = r.generation == arena_generation.load();
    auto found = current ? s.script.failure_reasons.find(r.operation) : s.script.failure_reasons.end();
    const bool failed = found != s.script.failure_reasons.end();
    s.reasons_asked.push_back((current ? r.operation : std::string("(nothing)")) + ": " +
                              (failed ? found->second : std::string("null")));
    if (!failed) return nullptr;
    // Asking again before the next operation returns the same pointer, and that operation then
    // overwrites the text.
    if (r.text == nullptr) {
        r.text = static_cast<char *>(
            arena_alloc(found->second.size() + 1, Kind::Reason, "reason \"" + found->second + "\" of " + r.operation));
        std::memcpy(r.text, found->second.c_str(), found->second.size() + 1);
    }
    return r.text;
}
#endif

// ===========================================================================
// Control

namespace fake {

// Gives the live script, not a copy. The reference stays valid across reset(), but the settings
// made through it are gone.
Script &script() { return state().script; }

std::vector<std::string> calls() {
    Lock lock(state().mutex);
    return state().calls;
}

std::vector<std::string> calls_starting(const std::string &prefix) {
    std::vector<std::string> matching;
    for (const std::string &call : calls()) {
        // Including the parenthesis narrows the match: "instdb_get(" finds the lookups, while
        // "instdb_get" finds instdb_get_id and the rest as well. An empty prefix matches every
        // call.
        if (call.compare(0, prefix.size(), prefix) == 0) matching.push_back(call);
    }
    return matching;
}

std::vector<Record> created() {
    Lock lock(state().mutex);
    std::vector<Record> records;
    // Shows the data as it stands now, including what setters added after creation, and covers
    // freed records too. Records handed out by getters or lookups are not among them.
    for (int serial : state().created) records.push_back(state().records[serial - 1]->data);
    return records;
}

std::vector<std::uintptr_t> creation_stack() {
    Lock lock(state().mutex);
    return state().creation_stack;
}

std::vector<Record> registered() {
    Lock lock(state().mutex);
    return state().registered;
}

std::vector<Record> unregistered() {
    Lock lock(state().mutex);
    return state().unregistered;
}

std::vector<std::string> reasons_asked() {
    Lock lock(state().mutex);
    return state().reasons_asked;
}

std::vector<Query> queries() {
    Lock lock(state().mutex);
    std::vector<Query> result;
    for (const auto &q : state().queries) result.push_back(q->data);
    return result;
}

const void *handle(int serial) {
    Lock lock(state().mutex);
    // Throws std::out_of_range for a serial that was not given out since the last reset, including
    // 0.
    return state().records.at(serial - 1).get();
}

std::size_t bridge_copies() {
    std::lock_guard<std::mutex> lock(arena_mutex);
    return bridge_copies_made;
}

void fail_strdup_of(const Text &text) { fake_strdup_fail_for(text ? text->c_str() : nullptr); }

// Still finds an array after its release, since the entry stays until reset(). An unknown serial
// gives null.
const void *array_handle(int serial) {
    Lock lock(state().mutex);
    for (const auto &[array, info] : state().arrays) {
        if (info.serial == serial) return array;
    }
    return nullptr;
}

// Empty both for an array that is still held and for a serial that does not exist.
std::optional<std::thread::id> array_freed_by(int serial) {
    Lock lock(state().mutex);
    for (const auto &entry : state().arrays) {
        if (entry.second.serial == serial && entry.second.released) return entry.second.released_by;
    }
    return std::nullopt;
}

// Puts the misuse noted so far together with the leaks found at this moment, so it belongs after
// the bridge has finished: a record still in use would count as never freed. It clears nothing,
// and asking twice gives the same answer.
std::vector<std::string> problems() {
    Lock lock(state().mutex);
    State &s = state();
    std::vector<std::string> found = s.problems;
    for (const auto &r : s.records) {
        // Array and Registry records are skipped, because their release is judged through the
        // array or query that holds them.
        if (r->owner == Owner::Caller && !r->released)
            found.push_back("record " + name_of(r.get()) + " from " + r->origin + " never freed");
    }
    for (const auto &[array, info] : s.arrays) {
        if (!info.released)
            found.push_back("record array A" + std::to_string(info.serial) + " from " + info.origin + " never freed");
    }
    for (const auto &q : s.queries) {
        if (!q->released) found.push_back("query " + name_of(q.get()) + " never freed");
    }
    std::lock_guard<std::mutex> arena_lock(arena_mutex);
    found.insert(found.end(), arena_problems.begin(), arena_problems.end());
    for (const auto &[pointer, allocation] : arena_allocations) {
        // What the record or the library holds is not the bridge's to free, so it is no leak.
        if (allocation.kind != Kind::RecordString && allocation.kind != Kind::Reason && !allocation.freed)
            found.push_back(allocation.what + " never freed");
    }
    return found;
}

// Forgets leaks and misuse without reporting them, so a test must read problems() first. Handles
// from before are invalid afterwards, and the serials start again at 1 because the containers they
// are counted from are empty.
void reset() {
    Lock lock(state().mutex);
    State &s = state();
    s.script = Script();
    s.calls.clear();
    s.records.clear();
    s.by_address.clear();
    s.created.clear();
    s.creation_stack.clear();
    s.arrays.clear();
    s.array_storage.clear();
    s.queries.clear();
    s.registered.clear();
    s.unregistered.clear();
    s.problems.clear();
    s.reasons_asked.clear();
    s.create_calls = 0;
    // Null ends a strdup() failure chosen through fail_strdup_of, so that it does not carry over
    // into the next case.
    fake_strdup_fail_for(nullptr);
    arena_reset();
}

} // namespace fake
