// SPDX-License-Identifier: Apache-2.0
// swinv_speed: the bridge and the registry library side by side with what
// bounds them, in one process and interleaved rounds, printed as a table of
// medians and per-round ratios.
//
//   scripts/bench            (builds, then runs build/bench/swinv_speed)
//   build/bench/swinv_speed [--quick] [--rounds N] [--jdk DIR]
//   build/bench/swinv_speed --profile bridge|floor [SECONDS]   (for perf)
//
// Rows: the JNI floor (the bridge's own sequence of JNI calls, recorded once
// from the bridge and replayed with nothing else), the bridge's natives with
// the registry's share timed apart, JNA, FFM and plain Java building the same
// objects, and the registry library against raw SQLite doing the same
// statements. bench/README.md explains each row and keeps the last table.
#include <dlfcn.h>
#include <ftw.h>
#include <jni.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "../tests/support/jvm_startup.h"
#include "com_quarn_swinv_core_BrindleRegistry.h"
#include "instdb.h"
#include "jni_replay.hpp"
#include "temp_root.hpp"

namespace {

using jni_replay::calls_per;
using jni_replay::dry_env;
using jni_replay::install_recorder;
using jni_replay::record;
using jni_replay::remove_recorder;
using jni_replay::replay;
using jni_replay::Trace;

// Does not return, which lets callers use a value straight after the test that guards it. The
// message goes to stderr, apart from the table on stdout.
[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "swinv_speed: %s\n", what.c_str());
    std::exit(1);
}

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system's wall time during a run cannot bend a figure.
double elapsed_ns(Clock::time_point since) {
    return std::chrono::duration<double, std::nano>(Clock::now() - since).count();
}

template <class F> double time_ns(F &&f) {
    const auto start = Clock::now();
    f();
    return elapsed_ns(start);
}

// Takes a copy, so sorting leaves the caller's values in round order; flatness pairs them by index
// afterwards. An even count averages the middle two: 1, 2, 3, 10 gives 2.5. No values give 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The root is state of the whole process, so each workload calls this before it touches the
// registry. The two calls report success differently: 1 from the first, 0 from the second.
void use_root(const TempRoot &root) {
    if (instdb_set_alternate_root(root.path.c_str()) != 1 || instdb_initialize(4, root.path.c_str()) != 0)
        fail("cannot set up the registry under " + root.path);
}

// --- The registry's share, timed inside the bridge's own calls -------------
//
// Every registry function libswinv.so.1 imports is defined again in this
// executable, which the dynamic linker searches before libinstdb.so.1, so
// the bridge's calls land here: each reads the time stamp counter before and
// after calling the library's own and adds the difference to its kind's
// share. So does free() for the arrays and strings the registry handed out
// (the bridge frees those itself). Calls the registry makes to its own
// exported functions are nested and not counted twice. The bench's own
// calls, made with the switch off, are only forwarded.
//
// What the clock itself costs is calibrated in each round on a function
// that does nothing, wrapped the same way: the part of it that falls
// between the two readings is taken off each call's figure, and the whole
// extra cost of a wrapped call over a plain one off the bridge's total.

enum Kind { kOperation, kRecord, kCalibration, kKinds };

// One kind's sum of raw counter ticks and of calls. The ticks still contain the clock's own cost,
// which stop_share removes using the call count.
struct Tally {
    unsigned long long ticks = 0, calls = 0;
};

Tally tallies[kKinds];
// The switch of the measurement. With it off the wrappers still keep depth balanced but read no
// counter and add to no tally.
bool timing = false;
// How many wrappers are active at the moment. A call is timed when it enters at 0, so a registry
// function that calls another exported one is counted once, with the inner time inside the outer.
int depth = 0;
unsigned long long nested = 0;
instdb_component **listed_array = nullptr; // instdb_get_xall's last result

// The readings wait for what came before them (lfence), so a call's figure
// holds that call and not the bridge's work still in flight around it.
inline unsigned long long tick() {
    // The first fence waits for earlier instructions to finish; the second keeps the measured call
    // from starting before the counter has been read. Without either, work could drift across the
    // edge of the measured span.
    _mm_lfence();
    const unsigned long long t = __rdtsc();
    _mm_lfence();
    return t;
}

// RTLD_NEXT searches the objects after this executable, so it finds the library's definition. An
// ordinary lookup would find the wrapper of the same name, which would then call itself without
// end.
template <class F> F real(const char *name) {
    void *f = dlsym(RTLD_NEXT, name);
    if (!f) fail(std::string("no ") + name + " in the registry library");
    return reinterpret_cast<F>(f);
}

// Measures from its construction to the end of the enclosing scope. A wrapper's return expression
// is evaluated before its locals are destroyed, so the second reading comes after the library call
// has finished.
template <Kind K> struct Timed {
    // Decided once, before depth is raised, so the outermost call sees 0 and the destructor
    // follows the same decision even if the switch has changed meanwhile.
    const bool on = timing && depth == 0;
    unsigned long long start = 0;
    Timed() {
        // Depth rises before the first reading and falls after the second, which keeps this
        // bookkeeping out of the measured span.
        ++depth;
        if (on) start = tick();
    }
    ~Timed() {
        if (on) {
            tallies[K].ticks += tick() - start;
            tallies[K].calls++;
        } else if (timing) {
            // An inner call is only counted; tell_calls prints the number, and the call's time is
            // already part of the outer one.
            ++nested;
        }
        --depth;
    }
    // A copy would run the destructor a second time, lowering depth twice and adding the same span
    // again.
    Timed(const Timed &) = delete;
    Timed &operator=(const Timed &) = delete;
};

// What the registry handed out for the bridge to free(): the three string
// arrays a description is read with, and the old registry's name. Only a
// few are held at a time.
thread_local void *handed_out[16];
// Per thread, so one thread's free() does not search another's pointers. The constant initial
// value means free() can read it from its first call, with no initializer to run.
thread_local int handed_out_count = 0;
// Pointers that found the list full. Their later free() is forwarded without being timed, so the
// record share lacks it; tell_calls prints this number as not followed.
unsigned long long untracked = 0;

// Returns its argument unchanged. Pointers are noted only while the clock runs, and null is left
// out, so the list never holds a null that a free(nullptr) could match.
template <class P> P hand_out(P p) {
    if (!p || !timing) return p;
    if (handed_out_count == 16)
        ++untracked;
    else
        handed_out[handed_out_count++] = const_cast<void *>(static_cast<const void *>(p));
    return p;
}

bool take_back(void *p) {
    for (int i = 0; i < handed_out_count; ++i)
        if (handed_out[i] == p) {
            // The last entry fills the gap, since order has no meaning here: taking A from A, B, C
            // leaves C, B. Removing the entry also keeps a later allocation at the same address
            // from being mistaken for this one.
            handed_out[i] = handed_out[--handed_out_count];
            return true;
        }
    return false;
}

} // namespace

// glibc's own free under its second name. Finding the real one through dlsym could allocate or
// free memory itself and come back into the wrapper.
extern "C" void __libc_free(void *);

extern "C" {
// Every free() of the process (the JVM's too) passes here: when nothing is
// handed out, one load and a branch.
void free(void *p) noexcept {
    // A pointer that was not handed out takes the direct way. One that was leaves the list first
    // and is then freed under the clock as part of reading its record.
    if (__builtin_expect(handed_out_count == 0, 1) || !take_back(p)) return __libc_free(p);
    Timed<kRecord> t;
    __libc_free(p);
}

// Defines a function with the library's exported name. The library's address is looked up on the
// first call and kept, and that happens before the timer is constructed, so the lookup stays out
// of the tally. The same return form serves functions that return void.
#define SWINV_SPEED_TIMED(kind, ret, name, params, args)                                                               \
    ret name params {                                                                                                  \
        static const auto f = real<ret(*) params>(#name);                                                              \
        Timed<kind> t;                                                                                                 \
        return f args;                                                                                                 \
    }
// Like the macro above, but the result is remembered by hand_out so that free() can charge its
// release to the record share. The noting happens inside the timed span.
#define SWINV_SPEED_HANDED_OUT(ret, name)                                                                              \
    ret name(const instdb_component *c) {                                                                              \
        static const auto f = real<ret (*)(const instdb_component *)>(#name);                                          \
        Timed<kRecord> t;                                                                                              \
        return hand_out(f(c));                                                                                         \
    }

// These act on the registry as a whole and count as operations. The names have C linkage and
// instdb.h declares them too, so a signature that differs from the header's does not compile.
SWINV_SPEED_TIMED(kOperation, int, instdb_can_access_registry, (int access), (access))
SWINV_SPEED_TIMED(kOperation, int, instdb_is_available, (void), ())
SWINV_SPEED_TIMED(kOperation, int, instdb_set_alternate_root, (const char *path), (path))
SWINV_SPEED_TIMED(kOperation, int, instdb_initialize, (int level, const char *path), (level, path))
SWINV_SPEED_TIMED(kOperation, int, instdb_convert_registry,
                  (const char *path, const char *reserved, instdb_progress_fn progress), (path, reserved, progress))
SWINV_SPEED_TIMED(kOperation, instdb_component *, instdb_get, (const instdb_query *q), (q))
SWINV_SPEED_TIMED(kOperation, int, instdb_register, (instdb_component * c), (c))
SWINV_SPEED_TIMED(kOperation, int, instdb_unregister, (instdb_component * c), (c))
SWINV_SPEED_TIMED(kOperation, void, instdb_flag_broken_components, (instdb_component * *array), (array))
SWINV_SPEED_TIMED(kOperation, instdb_component **, instdb_get_sys_pkgs, (instdb_progress_fn progress), (progress))

instdb_component **instdb_get_xall(void) {
    // Written out by hand because the result must be remembered: instdb_free_component_array
    // recognises the listing by this address. It is noted with the clock off as well.
    static const auto f = real<instdb_component **(*)()>("instdb_get_xall");
    Timed<kOperation> t;
    return listed_array = f();
}
char *instdb_get_old_registry_name(void) {
    static const auto f = real<char *(*)()>("instdb_get_old_registry_name");
    Timed<kRecord> t;
    return hand_out(f());
}
// Freeing the listed array belongs with the listing; freeing a relation
// array belongs with reading the record it came from.
void instdb_free_component_array(instdb_component **array) {
    static const auto f = real<void (*)(instdb_component **)>("instdb_free_component_array");
    // The null test comes first because listed_array is null when no listing is outstanding. Only
    // the latest listing is recognised; an earlier one still held would be charged as a record
    // call.
    if (array && array == listed_array) {
        // Cleared before the memory goes back, so that a relation array later placed at the same
        // address is not taken for the listing.
        listed_array = nullptr;
        Timed<kOperation> t;
        return f(array);
    }
    Timed<kRecord> t;
    f(array);
}

// From here on the functions make, fill, read or free single records and queries, and count as
// record calls.
SWINV_SPEED_TIMED(kRecord, instdb_component *, instdb_create_component, (const char *id), (id))
SWINV_SPEED_TIMED(kRecord, void, instdb_free_component, (instdb_component * c), (c))
SWINV_SPEED_TIMED(kRecord, int, instdb_set_id, (instdb_component * c, const char *v), (c, v))
SWINV_SPEED_TIMED(kRecord, int, instdb_set_version, (instdb_component * c, const char *v), (c, v))
SWINV_SPEED_TIMED(kRecord, int, instdb_set_unique_name, (instdb_component * c, const char *v), (c, v))
SWINV_SPEED_TIMED(kRecord, int, instdb_set_location, (instdb_component * c, const char *v), (c, v))
SWINV_SPEED_TIMED(kRecord, int, instdb_set_uninstaller, (instdb_component * c, const char *v), (c, v))
SWINV_SPEED_TIMED(kRecord, int, instdb_set_vendor, (instdb_component * c, const char *v), (c, v))
SWINV_SPEED_TIMED(kRecord, int, instdb_set_instance, (instdb_component * c, int v), (c, v))
SWINV_SPEED_TIMED(kRecord, int, instdb_set_type, (instdb_component * c, int v), (c, v))
SWINV_SPEED_TIMED(kRecord, int, instdb_set_parent, (instdb_component * c, const instdb_component *o), (c, o))
SWINV_SPEED_TIMED(kRecord, int, instdb_add_child_component, (instdb_component * c, const instdb_component *o), (c, o))
SWINV_SPEED_TIMED(kRecord, int, instdb_add_required_component, (instdb_component * c, const instdb_component *o),
                  (c, o))
SWINV_SPEED_TIMED(kRecord, int, instdb_add_dependent_component, (instdb_component * c, const instdb_component *o),
                  (c, o))
SWINV_SPEED_TIMED(kRecord, int, instdb_add_display_name, (instdb_component * c, const char *l, const char *n),
                  (c, l, n))
SWINV_SPEED_TIMED(kRecord, int, instdb_add_compatible_version, (instdb_component * c, const char *v), (c, v))
SWINV_SPEED_TIMED(kRecord, int, instdb_set_data, (instdb_component * c, const char *k, const char *v), (c, k, v))
SWINV_SPEED_TIMED(kRecord, const char *, instdb_get_id, (const instdb_component *c), (c))
SWINV_SPEED_TIMED(kRecord, const char *, instdb_get_version, (const instdb_component *c), (c))
SWINV_SPEED_TIMED(kRecord, const char *, instdb_get_unique_name, (const instdb_component *c), (c))
SWINV_SPEED_TIMED(kRecord, const char *, instdb_get_location, (const instdb_component *c), (c))
SWINV_SPEED_TIMED(kRecord, const char *, instdb_get_uninstaller, (const instdb_component *c), (c))
SWINV_SPEED_TIMED(kRecord, const char *, instdb_get_vendor, (const instdb_component *c), (c))
SWINV_SPEED_TIMED(kRecord, const char *, instdb_get_display_name, (const instdb_component *c, const char *l), (c, l))
SWINV_SPEED_TIMED(kRecord, int, instdb_get_instance, (const instdb_component *c), (c))
SWINV_SPEED_TIMED(kRecord, int, instdb_get_type, (const instdb_component *c), (c))
SWINV_SPEED_TIMED(kRecord, instdb_component *, instdb_get_parent_reference, (const instdb_component *c), (c))
SWINV_SPEED_TIMED(kRecord, instdb_component **, instdb_get_child_references, (const instdb_component *c), (c))
SWINV_SPEED_TIMED(kRecord, instdb_component **, instdb_get_required_references, (const instdb_component *c), (c))
SWINV_SPEED_TIMED(kRecord, instdb_component **, instdb_get_dependent_references, (const instdb_component *c), (c))
SWINV_SPEED_HANDED_OUT(const char **, instdb_get_display_languages)
SWINV_SPEED_HANDED_OUT(const char **, instdb_get_compatible_versions)
SWINV_SPEED_HANDED_OUT(const char **, instdb_get_data_pairs)
SWINV_SPEED_TIMED(kRecord, instdb_query *, instdb_query_create, (void), ())
SWINV_SPEED_TIMED(kRecord, void, instdb_query_free, (instdb_query * q), (q))
SWINV_SPEED_TIMED(kRecord, int, instdb_query_set_id, (instdb_query * q, const char *v), (q, v))
SWINV_SPEED_TIMED(kRecord, int, instdb_query_set_version, (instdb_query * q, const char *v), (q, v))
SWINV_SPEED_TIMED(kRecord, int, instdb_query_set_location, (instdb_query * q, const char *v), (q, v))
SWINV_SPEED_TIMED(kRecord, int, instdb_query_set_unique_name, (instdb_query * q, const char *v), (q, v))
SWINV_SPEED_TIMED(kRecord, int, instdb_query_set_instance, (instdb_query * q, int v), (q, v))
#undef SWINV_SPEED_HANDED_OUT
#undef SWINV_SPEED_TIMED
}

namespace {

// The clock's cost: a wrapped call of a function that does nothing, timed
// as the registry's are, against a plain call of it.
void nothing() { asm volatile(""); }
// The compiler must load a volatile pointer at each use, so it cannot see that the target is empty
// and drop the call. This leaves an indirect call, like the one the wrappers make.
void (*volatile nothing_target)() = nothing;
// Kept out of line so that a call of it costs a real call, as a call of a registry wrapper does.
// The target is loaded before the timer starts, matching the order in the macros.
__attribute__((noinline)) void timed_nothing() {
    auto f = nothing_target;
    Timed<kCalibration> t;
    f();
}

// Zero until measure_tick has run, which would turn every tick count into 0 ns; main therefore
// measures it before anything else is timed.
double ns_per_tick = 0;

// Spins for 200 ms and divides the steady clock's time by the ticks that passed. At 3 GHz that is
// about 600,000,000 ticks, or 0.333 ns a tick. The factor is measured once and holds as long as
// the counter keeps a constant rate.
void measure_tick() {
    const auto start = Clock::now();
    const unsigned long long t0 = tick();
    while (Clock::now() - start < std::chrono::milliseconds(200)) {}
    ns_per_tick = elapsed_ns(start) / static_cast<double>(tick() - t0);
}

struct Calibration {
    double inside_ns = 0;   // between a call's two readings
    double overhead_ns = 0; // a wrapped, timed call over a plain one
    double forward_ns = 0;  // a wrapped call with the clock off over a plain one
};

// Medians of batches, taken in each round next to what they correct.
Calibration calibrate() {
    constexpr int kBatches = 9, kCalls = 20000;
    // Volatile pointers again, so that both loops make 20,000 real indirect calls and differ only
    // in what they call.
    void (*volatile wrapped)() = timed_nothing;
    void (*volatile plain)() = nothing;
    std::vector<double> inside, overhead, forward;
    for (int b = 0; b < kBatches; ++b) {
        // The tally is cleared per batch because the inside figure below divides by the calls of
        // one batch.
        tallies[kCalibration] = {};
        // The clock is on for the first loop alone. The second makes the same wrapped calls with
        // it off, and the third calls the empty function directly as the base for both
        // differences.
        timing = true;
        auto start = Clock::now();
        for (int i = 0; i < kCalls; ++i) wrapped();
        const double w = elapsed_ns(start);
        timing = false;
        start = Clock::now();
        for (int i = 0; i < kCalls; ++i) wrapped();
        const double f = elapsed_ns(start);
        start = Clock::now();
        for (int i = 0; i < kCalls; ++i) plain();
        const double p = elapsed_ns(start);
        // With 0.5 ns a tick, 400,000 ticks over 20,000 calls give 10 ns between the readings. The
        // other two figures are differences of whole loops, so the cost of looping cancels out.
        inside.push_back(static_cast<double>(tallies[kCalibration].ticks) * ns_per_tick / kCalls);
        overhead.push_back((w - p) / kCalls);
        forward.push_back((f - p) / kCalls);
    }
    const Calibration c{median(inside), median(overhead), median(forward)};
    // Calibration runs many times in a run; its figures are printed for the first one only.
    static bool told = false;
    if (!told)
        std::fprintf(stderr,
                     "swinv_speed: the clock: %.1f ns a call between the readings, %.1f ns a call in all; "
                     "a wrapped call with the clock off: %.1f ns\n",
                     c.inside_ns, c.overhead_ns, c.forward_ns);
    told = true;
    return c;
}

// The registry's share of what ran between start_share and stop_share, per
// item, the clock's cost taken off.
struct Share {
    // Values per item, with the cost between the two readings already removed by stop_share.
    double operations_ns = 0, records_ns = 0; // the registry's own time
    double overhead_ns = 0;                   // the clock's cost, on the bridge's total
    double forward_ns = 0;                    // the wrappers' cost with the clock off
    double calls = 0, operation_calls = 0;
    double registry() const { return operations_ns + records_ns; }
};

// Call this after calibrate, which fills the calibration tally and leaves the switch off. The
// switch is turned on last, once the counts are zero. The untracked count is not reset and runs on
// for the whole process.
void start_share() {
    for (auto &t : tallies) t = {};
    nested = 0;
    timing = true;
}

Share stop_share(double items, const Calibration &c) {
    // The switch goes off first, so nothing that follows is measured.
    timing = false;
    // Pointers still outstanding are forgotten, which returns free() to its short path and leaves
    // the list empty for the next share.
    handed_out_count = 0;
    auto own = [&](const Tally &t) {
        // For example, 3,000,000 ticks at 0.5 ns are 1,500,000 ns; 10,000 calls at 10 ns inside
        // take off 100,000; over 1,000 items that leaves 1,400 ns an item.
        return (static_cast<double>(t.ticks) * ns_per_tick - static_cast<double>(t.calls) * c.inside_ns) / items;
    };
    Share s;
    s.operations_ns = own(tallies[kOperation]);
    s.records_ns = own(tallies[kRecord]);
    s.operation_calls = static_cast<double>(tallies[kOperation].calls) / items;
    s.calls = s.operation_calls + static_cast<double>(tallies[kRecord].calls) / items;
    // The whole extra cost of a timed call, not just the part between the readings, burdens the
    // bridge's total: 10 calls an item at 25 ns make 250 ns.
    s.overhead_ns = s.calls * c.overhead_ns;
    s.forward_ns = s.calls * c.forward_ns;
    return s;
}

// --- The components ----------------------------------------------------------

// Rich: every kind of field an installer fills in, requiring two other
// listed components (so a listing marks nothing broken, as in real use).
// Lean: ID, instance and version.
instdb_component *make_record(int i, int count, bool rich) {
    // Six padded digits make the text order of the IDs equal their numeric order up to 999,999.
    // The caller frees the record.
    char id[64];
    std::snprintf(id, sizeof id, "org.example.c%06d", i);
    instdb_component *c = instdb_create_component(id);
    instdb_set_instance(c, 1);
    instdb_set_version(c, "4.2.0");
    if (!rich) return c;
    instdb_add_display_name(c, "en", "Example Office Suite");
    instdb_add_display_name(c, "de", "Beispiel-B\xc3\xbcrosuite");
    instdb_add_display_name(c, "fr", "Suite bureautique d'exemple");
    instdb_set_type(c, INSTDB_TYPE_PRODUCT);
    instdb_set_location(c, "/opt/example/office");
    instdb_set_vendor(c, "Example Software Ltd.");
    // The required IDs wrap around, so they exist once all count records are registered: with
    // 10,000 records, number 9999 requires 0 and 6. While filling, a record may name one that is
    // still to come.
    for (int step : {1, 7}) {
        char other[64];
        std::snprintf(other, sizeof other, "org.example.c%06d", (i + step) % count);
        instdb_component *r = instdb_create_component(other);
        instdb_set_instance(r, 1);
        // The records themselves have version 4.2.0, so this requirement is met through the
        // compatible version 4.1.0 added below. Dropping that entry would make the whole listing
        // broken and change what marking measures.
        instdb_set_version(r, "4.1.0");
        instdb_add_required_component(c, r);
        instdb_free_component(r);
    }
    instdb_add_compatible_version(c, "4.1.0");
    instdb_add_compatible_version(c, "4.0.0");
    instdb_set_data(c, "installed-by", "swinv_speed");
    instdb_set_data(c, "channel", "stable");
    instdb_set_data(c, "licence", "site");
    return c;
}

// Registers one by one and leaves the registry pointed at root. The count is also the modulus for
// the required IDs, so a partial fill would leave requirements unmet.
void fill(const TempRoot &root, int count, bool rich) {
    use_root(root);
    for (int i = 0; i < count; ++i) {
        instdb_component *c = make_record(i, count, rich);
        if (instdb_register(c) != 1) fail("registration failed while filling");
        instdb_free_component(c);
    }
}

// --- Raw SQLite: the registry's schema, statements and pragmas, no library ---

class RawDb {
public:
    explicit RawDb(const std::string &path) {
        // Opened without the create flag, so the registry must have made the database first;
        // use_root or fill comes before this. NOMUTEX leaves out SQLite's own locking of the
        // connection, which must then stay with one thread at a time.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            fail("raw SQLite cannot open " + path);
        // Waits up to 60 seconds for a lock that another connection holds before giving up with a
        // busy error.
        sqlite3_busy_timeout(db_, 60000);
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
    }
    ~RawDb() {
        // Statements go before the connection, because sqlite3_close refuses to close one that
        // still has prepared statements.
        for (auto &s : statements_) sqlite3_finalize(s.second);
        sqlite3_close(db_);
    }
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;

    sqlite3_stmt *statement(const char *sql) {
        // The cache is keyed by the address of the SQL text, not its content. Pass only literals
        // or other text of static lifetime: a reused buffer with new text would get the old
        // statement back.
        auto it = statements_.find(sql);
        if (it != statements_.end()) return it->second;
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            fail(std::string("raw SQLite: ") + sqlite3_errmsg(db_));
        statements_.emplace(sql, s);
        return s;
    }
    void run(const char *sql) {
        sqlite3_stmt *s = statement(sql);
        // Rows are read and dropped. The reset makes the cached statement ready for its next use.
        while (sqlite3_step(s) == SQLITE_ROW) {}
        sqlite3_reset(s);
    }
    // Steps a statement to its end, copying every column out as a caller
    // that keeps the data must; returns the rows.
    size_t copy_rows(sqlite3_stmt *s, std::string &texts, std::vector<long long> &numbers) {
        size_t rows = 0;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            ++rows;
            const int columns = sqlite3_column_count(s);
            for (int i = 0; i < columns; ++i) {
                // Integers are kept as numbers, other values as text. For SQL NULL the text
                // pointer is null and the column is skipped.
                if (sqlite3_column_type(s, i) == SQLITE_INTEGER) {
                    numbers.push_back(sqlite3_column_int64(s, i));
                } else if (const unsigned char *p = sqlite3_column_text(s, i)) {
                    // The text is fetched before its length, so the byte count belongs to the text
                    // form. The added zero byte separates the values in the one growing string.
                    texts.append(reinterpret_cast<const char *>(p), static_cast<size_t>(sqlite3_column_bytes(s, i)));
                    texts.push_back('\0');
                }
            }
        }
        if (rc != SQLITE_DONE) fail(std::string("raw SQLite: ") + sqlite3_errmsg(db_));
        sqlite3_reset(s);
        return rows;
    }

    // Each query reads a full table, so a listing takes five selects, these four and the
    // components, however many components there are.
    static constexpr const char *kRelations[] = {
        "SELECT component, kind, id, instance, version FROM relation ORDER BY component, kind, position",
        "SELECT component, language, name FROM display_name ORDER BY component, position",
        "SELECT component, version FROM compatible_version ORDER BY component, position",
        "SELECT component, key, value FROM data ORDER BY component, position",
    };
    // The same four reads narrowed to one component, whose row ID lookup binds as the parameter.
    static constexpr const char *kRelationsOf[] = {
        "SELECT component, kind, id, instance, version FROM relation WHERE component = ?1 "
        "ORDER BY component, kind, position",
        "SELECT component, language, name FROM display_name WHERE component = ?1 ORDER BY component, position",
        "SELECT component, version FROM compatible_version WHERE component = ?1 ORDER BY component, position",
        "SELECT component, key, value FROM data WHERE component = ?1 ORDER BY component, position",
    };

    size_t list() {
        std::string texts;
        std::vector<long long> numbers;
        // One transaction around the five selects lets them see the same state of the database and
        // saves taking a read lock for each.
        run("BEGIN");
        const size_t n = copy_rows(statement("SELECT rowid_, id, instance, version, unique_name, location, "
                                             "uninstaller, vendor, type, parent_id, parent_instance, "
                                             "parent_version FROM component ORDER BY id, instance"),
                                   texts, numbers);
        for (const char *sql : kRelations) copy_rows(statement(sql), texts, numbers);
        run("COMMIT");
        return n;
    }

    bool lookup(const char *id) {
        std::string texts;
        std::vector<long long> numbers;
        run("BEGIN");
        sqlite3_stmt *find = statement("SELECT rowid_, id, instance, version, unique_name, location, uninstaller, "
                                       "vendor, type, parent_id, parent_instance, parent_version FROM component "
                                       "WHERE 1 AND id = ?1 ORDER BY rowid_ DESC LIMIT 1");
        // SQLITE_STATIC means SQLite keeps the caller's pointer without copying. The text must
        // outlive the steps; the binding is cleared below before this function returns.
        sqlite3_bind_text(find, 1, id, -1, SQLITE_STATIC);
        bool found = false;
        long long row = 0;
        if (sqlite3_step(find) == SQLITE_ROW) {
            found = true;
            // Column 0 is the row ID, needed as a number for the four relation queries, so the
            // copying loop starts at column 1 and runs to 11.
            row = sqlite3_column_int64(find, 0);
            for (int i = 1; i < 12; ++i)
                if (const unsigned char *p = sqlite3_column_text(find, i))
                    texts.append(reinterpret_cast<const char *>(p), static_cast<size_t>(sqlite3_column_bytes(find, i)));
        }
        // The select was stepped once and perhaps not to its end. The reset ends its read before
        // the relations are read and the transaction closes.
        sqlite3_reset(find);
        sqlite3_clear_bindings(find);
        if (found) {
            for (const char *sql : kRelationsOf) {
                sqlite3_stmt *s = statement(sql);
                sqlite3_bind_int64(s, 1, row);
                // copy_rows resets the statement at its end, so the binding can be cleared
                // straight after.
                copy_rows(s, texts, numbers);
                sqlite3_clear_bindings(s);
            }
        }
        run("COMMIT");
        return found;
    }

    // Broken components found by one set-based query: required components
    // and parents that nothing registered satisfies.
    size_t mark() {
        std::string texts;
        std::vector<long long> numbers;
        run("BEGIN");
        // An instance of 0 or less, or an empty version, accepts any. Otherwise the version must
        // equal the target's or be among its compatible ones: c000000 requires c000001 at 4.1.0,
        // and although that is at 4.2.0 it lists 4.1.0, so no row results.
        const size_t n = copy_rows(
            statement("SELECT r.component, r.id, r.instance, r.version FROM relation r WHERE r.kind = 2 AND NOT EXISTS "
                      "(SELECT 1 FROM component p WHERE p.id = r.id AND (r.instance <= 0 OR p.instance = r.instance) "
                      "AND (r.version IS NULL OR r.version = '' OR p.version = r.version OR EXISTS (SELECT 1 FROM "
                      "compatible_version v WHERE v.component = p.rowid_ AND v.version = r.version))) "
                      "UNION ALL SELECT c.rowid_, c.parent_id, c.parent_instance, c.parent_version FROM component c "
                      "WHERE c.parent_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM component p WHERE p.id = "
                      "c.parent_id AND (c.parent_instance <= 0 OR p.instance = c.parent_instance) AND "
                      "(c.parent_version IS NULL OR c.parent_version = '' OR p.version = c.parent_version OR EXISTS "
                      "(SELECT 1 FROM compatible_version v WHERE v.component = p.rowid_ AND v.version = "
                      "c.parent_version)))"),
            texts, numbers);
        run("COMMIT");
        return n;
    }

    // The registry's registration of the rich component, statement for
    // statement: find and drop the old identity, insert the new.
    void register_rich(const char *id) {
        // IMMEDIATE takes the write lock at the start, so no other writer can come between finding
        // the old row and inserting the new one.
        run("BEGIN IMMEDIATE");
        sqlite3_stmt *find = statement("SELECT rowid_ FROM component WHERE id = ?1 AND instance = ?2");
        sqlite3_bind_text(find, 1, id, -1, SQLITE_STATIC);
        sqlite3_bind_int64(find, 2, 1);
        const bool existed = sqlite3_step(find) == SQLITE_ROW;
        // The column must be read before the reset below, after which the row is no longer
        // available.
        const long long old_row = existed ? sqlite3_column_int64(find, 0) : 0;
        sqlite3_reset(find);
        sqlite3_clear_bindings(find);
        if (existed) {
            // The first call with an ID skips this; a repeated call deletes first. The dependent
            // rows go before the component row they point to, each statement bound to the old row
            // ID.
            for (const char *sql :
                 {"DELETE FROM relation WHERE component = ?1", "DELETE FROM display_name WHERE component = ?1",
                  "DELETE FROM compatible_version WHERE component = ?1", "DELETE FROM data WHERE component = ?1",
                  "DELETE FROM component WHERE rowid_ = ?1"}) {
                sqlite3_stmt *s = statement(sql);
                sqlite3_bind_int64(s, 1, old_row);
                step_done(s);
            }
        }
        sqlite3_stmt *ins = statement("INSERT INTO component (id, instance, version, unique_name, location, "
                                      "uninstaller, vendor, type, parent_id, parent_instance, parent_version) "
                                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        // Parameters 4, 6, 9, 10 and 11 are left unbound and so are stored as NULL. That relies on
        // step_done having cleared the bindings after the previous use.
        sqlite3_bind_text(ins, 1, id, -1, SQLITE_STATIC);
        sqlite3_bind_int64(ins, 2, 1);
        sqlite3_bind_text(ins, 3, "4.2.0", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 5, "/opt/example/office", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 7, "Example Software Ltd.", -1, SQLITE_STATIC);
        sqlite3_bind_int64(ins, 8, 0);
        step_done(ins);
        // Taken at once, because the inserts into the other tables change what
        // sqlite3_last_insert_rowid returns.
        const long long row = sqlite3_last_insert_rowid(db_);
        // The same two IDs that make_record gives component 0: steps 1 and 7 from 0, with any
        // count above 7.
        const char *required[] = {"org.example.c000001", "org.example.c000007"};
        for (int i = 0; i < 2; ++i) {
            sqlite3_stmt *s = statement("INSERT INTO relation VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
            sqlite3_bind_int64(s, 1, row);
            sqlite3_bind_int64(s, 2, 2);
            // The loop index is stored as the position, which the relation queries sort by, so
            // entries come back in insertion order.
            sqlite3_bind_int64(s, 3, i);
            sqlite3_bind_text(s, 4, required[i], -1, SQLITE_STATIC);
            sqlite3_bind_int64(s, 5, 1);
            sqlite3_bind_text(s, 6, "4.1.0", -1, SQLITE_STATIC);
            step_done(s);
        }
        const char *names[][2] = {
            {"en", "Example Office Suite"}, {"de", "Beispiel-B\xc3\xbcrosuite"}, {"fr", "Suite bureautique d'exemple"}};
        for (int i = 0; i < 3; ++i) {
            sqlite3_stmt *s = statement("INSERT INTO display_name VALUES (?1, ?2, ?3, ?4)");
            sqlite3_bind_int64(s, 1, row);
            sqlite3_bind_int64(s, 2, i);
            sqlite3_bind_text(s, 3, names[i][0], -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 4, names[i][1], -1, SQLITE_STATIC);
            step_done(s);
        }
        const char *versions[] = {"4.1.0", "4.0.0"};
        for (int i = 0; i < 2; ++i) {
            sqlite3_stmt *s = statement("INSERT INTO compatible_version VALUES (?1, ?2, ?3)");
            sqlite3_bind_int64(s, 1, row);
            sqlite3_bind_int64(s, 2, i);
            sqlite3_bind_text(s, 3, versions[i], -1, SQLITE_STATIC);
            step_done(s);
        }
        const char *pairs[][2] = {{"installed-by", "swinv_speed"}, {"channel", "stable"}, {"licence", "site"}};
        for (int i = 0; i < 3; ++i) {
            sqlite3_stmt *s = statement("INSERT INTO data VALUES (?1, ?2, ?3, ?4)");
            sqlite3_bind_int64(s, 1, row);
            sqlite3_bind_int64(s, 2, i);
            sqlite3_bind_text(s, 3, pairs[i][0], -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 4, pairs[i][1], -1, SQLITE_STATIC);
            step_done(s);
        }
        run("COMMIT");
    }

private:
    void exec(const char *sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(std::string("raw SQLite: ") + sqlite3_errmsg(db_));
    }
    void step_done(sqlite3_stmt *s) {
        // Inserts and deletes return no rows, so anything but SQLITE_DONE is an error; its message
        // is read before the reset. Clearing the bindings drops the pointers bound as
        // SQLITE_STATIC.
        if (sqlite3_step(s) != SQLITE_DONE) fail(std::string("raw SQLite: ") + sqlite3_errmsg(db_));
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    sqlite3 *db_ = nullptr;
    std::unordered_map<const void *, sqlite3_stmt *> statements_;
};

// --- The JVM -----------------------------------------------------------------

JavaVM *the_jvm = nullptr;
// A JNIEnv belongs to the thread it was obtained on, here the one that started the JVM. The bridge
// is called directly with it, so the measurements stay on that thread.
JNIEnv *the_env = nullptr;
jclass the_registry = nullptr;
jclass the_peers = nullptr;
// Stays null when the FFM classes are not in use; the FFM binding, timing and rows are then
// skipped.
jclass the_ffm = nullptr;
int jdk_feature = 0;

// Reads the release file of the JDK: JAVA_VERSION="21.0.2" gives 21. A missing file or line gives
// 0, which fails the test for 22 in start_jvm and so leaves FFM out.
int jdk_version(const std::string &jdk) {
    FILE *f = std::fopen((jdk + "/release").c_str(), "r");
    if (!f) return 0;
    char line[256];
    int version = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "JAVA_VERSION=\"%d", &version) == 1) break;
    std::fclose(f);
    return version;
}

// Called after JNI calls that may throw. Java's own message is printed first, then the step's
// name, and the process ends.
void check(const char *step) {
    if (the_env->ExceptionCheck()) {
        the_env->ExceptionDescribe();
        fail(step);
    }
}

void start_jvm(const std::string &jdk, bool check_jni) {
    // Read before the options are built, since the version decides whether the FFM classes join
    // the class path and whether native access is enabled.
    jdk_feature = jdk_version(jdk);
    void *lib = dlopen((jdk + "/lib/server/libjvm.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!lib) fail(std::string("cannot load the JVM: ") + dlerror());
    auto create = reinterpret_cast<jvm_startup::CreateJvm>(dlsym(lib, "JNI_CreateJavaVM"));
    if (!create) fail("no JNI_CreateJavaVM in the JVM library");
    std::string class_path = std::string("-Djava.class.path=") + SWINV_SPEED_CLASSPATH;
    // Both conditions are needed: a JDK of at least 22 and a configured location of the FFM
    // classes. The same flag decides below whether FfmPeer is loaded.
    const bool ffm = jdk_feature >= 22 && std::string(SWINV_SPEED_FFM_CLASSES).size() > 0;
    if (ffm) class_path += std::string(":") + SWINV_SPEED_FFM_CLASSES;
    std::vector<std::string> words = {class_path, "-Djava.library.path=/usr/lib/x86_64-linux-gnu/jni:/usr/lib/jni"};
    if (jdk_feature >= 22) words.push_back("--enable-native-access=ALL-UNNAMED");
    if (check_jni) words.push_back("-Xcheck:jni");
    the_env = jvm_startup::start_with(create, &the_jvm, words);
    if (!the_env) fail("cannot start the JVM");
    auto global_class = [](const char *name) {
        jclass global = jvm_startup::global_class(the_env, name);
        check(name);
        return global;
    };
    // Global references, because these classes are used across many local frames that are popped
    // in between.
    the_registry = global_class("com/quarn/swinv/core/BrindleRegistry");
    the_peers = global_class("SpeedPeers");
    if (ffm) the_ffm = global_class("FfmPeer");
}

// Looked up outside the timed part by the callers. A misspelt name or signature ends the run here
// with Java's message instead of passing on a null ID.
jmethodID static_method(jclass owner, const char *name, const char *sig) {
    jmethodID mid = the_env->GetStaticMethodID(owner, name, sig);
    check(name);
    return mid;
}

// A Java description with the same fields as make_record's rich record.
jobject rich_description(int count) {
    JNIEnv *env = the_env;
    // Record 0 carries the ID org.example.c000000, which the query below asks for and the later
    // registrations reuse.
    instdb_component *c = make_record(0, count, true);
    env->PushLocalFrame(64);
    // Built by the bridge's own builder, through getComponent on a registry
    // holding just that record.
    TempRoot root;
    use_root(root);
    if (instdb_register(c) != 1) fail("cannot register the rich component");
    jclass qc = env->FindClass("com/quarn/swinv/core/RegistryQuery");
    jobject q = env->NewObject(qc, env->GetMethodID(qc, "<init>", "(Ljava/lang/String;)V"),
                               env->NewStringUTF("org.example.c000000"));
    check("RegistryQuery");
    jobject found = Java_com_quarn_swinv_core_BrindleRegistry_getComponent(env, the_registry, q);
    check("getComponent");
    if (!found) fail("getComponent found nothing");
    // The global reference must exist before the frame is popped, since popping drops the local
    // one.
    jobject global = env->NewGlobalRef(found);
    env->PopLocalFrame(nullptr);
    instdb_free_component(c);
    // The registry must let go of this root before the local TempRoot is destroyed on return.
    // Callers have to set a root of their own afterwards.
    instdb_set_alternate_root(nullptr);
    return global;
}

// Returns a global reference that outlives the frame used to build it; check_jni_pass deletes its
// own, while Singles keeps one for the whole run.
jobject query_for(const char *id) {
    JNIEnv *env = the_env;
    env->PushLocalFrame(16);
    jclass qc = env->FindClass("com/quarn/swinv/core/RegistryQuery");
    jobject q = env->NewObject(qc, env->GetMethodID(qc, "<init>", "(Ljava/lang/String;)V"), env->NewStringUTF(id));
    check("RegistryQuery");
    jobject global = env->NewGlobalRef(q);
    env->PopLocalFrame(nullptr);
    return global;
}

jint vector_size(jobject vector) {
    jclass vc = the_env->FindClass("java/util/Vector");
    const jint n = the_env->CallIntMethod(vector, the_env->GetMethodID(vc, "size", "()I"));
    // DeleteLocalRef is one of the JNI functions allowed while an exception is pending, so the
    // check may follow it.
    the_env->DeleteLocalRef(vc);
    check("Vector.size");
    return n;
}

long rss_kib() {
    FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        // The second field is the resident set in pages. With pages of 4096 bytes, 2,560 pages are
        // 10,240 KiB. If the file cannot be read the result is 0.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// --- Rows of the table -------------------------------------------------------

struct Row {
    std::string name;
    std::vector<double> per_item_ns;         // one per round
    std::vector<double> ratios;              // one per round, against the row's reference
    std::string against;                     // the reference's name
    std::string goal;                        // empty: no goal
    std::function<bool(double, double)> met; // (median per item, median ratio)
};

std::deque<Row> rows; // references to rows stay valid as rows are added

// Finds a row by name or appends it. The reference, goal and test are taken from the first call
// only; later calls with the same name get the existing row, so names must be unique in the table.
// The order of first use is the order printed.
Row &row(const std::string &name, const std::string &against = "", const std::string &goal = "",
         std::function<bool(double, double)> met = nullptr) {
    for (auto &r : rows)
        if (r.name == name) return r;
    rows.push_back(Row{name, {}, {}, against, goal, std::move(met)});
    return rows.back();
}

std::string fmt(double v) {
    char buf[32];
    // Keeps about three digits: 123.4 prints as 123, 12.34 as 12.3 and 1.234 as 1.23.
    if (v >= 100)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else if (v >= 10)
        std::snprintf(buf, sizeof buf, "%.1f", v);
    else
        std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

void print_table() {
    std::printf("\n| Row | per item, µs (median) | ratio (median of rounds) | range | against | goal |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const auto &r : rows) {
        // Values are kept in nanoseconds and turned into microseconds here, so a goal on the
        // per-item value, such as 0.5, is in microseconds.
        const double m = median(r.per_item_ns) / 1000;
        // Rows that hold ratios alone, such as the flatness rows, get an empty cell instead of a
        // zero.
        const std::string per_item = r.per_item_ns.empty() ? "" : fmt(m);
        std::string ratio = "", range = "";
        double mr = 0;
        if (!r.ratios.empty()) {
            mr = median(r.ratios);
            ratio = fmt(mr) + "×";
            range = fmt(*std::min_element(r.ratios.begin(), r.ratios.end())) + "–" +
                    fmt(*std::max_element(r.ratios.begin(), r.ratios.end()));
        }
        std::string goal = r.goal;
        // The test sees the unrounded medians: a ratio of 1.104 prints as 1.10× and still misses a
        // goal of 1.10.
        if (!goal.empty() && r.met) goal += r.met(m, mr) ? " ✓" : " ✗";
        std::printf("| %s | %s | %s | %s | %s | %s |\n", r.name.c_str(), per_item.c_str(), ratio.c_str(), range.c_str(),
                    r.against.c_str(), goal.c_str());
    }
    std::fflush(stdout);
}

// One round's value for a row, per item, with its ratio to a reference
// value of the same round.
void add(const std::string &name, double per_item, double reference = 0, const std::string &against = "",
         const std::string &goal = "", std::function<bool(double, double)> met = nullptr) {
    Row &r = row(name, against, goal, std::move(met));
    r.per_item_ns.push_back(per_item);
    // The ratio is formed within one round and the table shows the median of those, so a slow
    // round affects both sides alike. A reference of zero or less, whether not given or a
    // difference that came out negative, adds no ratio for that round.
    if (reference > 0) r.ratios.push_back(per_item / reference);
}

bool at_most(double limit, double ratio) { return ratio <= limit; }

// The rows of one bridge call: its own time against its JNI floor, its
// total (a run with the clock off), and the registry's share of a second,
// timed run, split into the registry's operations and its record calls,
// with the clock's cost taken off and checked against the difference of the
// two runs.
struct Split {
    // The plain run has the clock off and the timed run has it on; floor is the replayed JNI calls
    // less the replay's own cost.
    double plain = 0, timed = 0, floor = 0; // per item
    Share share;
};

void add_split(const std::string &call, const std::string &total_row, const std::string &operations, const Split &m,
               bool goal) {
    const double plain = m.plain, timed = m.timed, floor = m.floor;
    const Share &s = m.share;
    // The bridge's own time is what remains of the timed run. For example, 5,000 ns less 3,000 for
    // the registry and 250 for the clock leaves 1,750; against a floor of 1,600 that is 1.09×,
    // within the goal.
    add("bridge own: " + call, timed - s.registry() - s.overhead_ns, floor, "JNI floor", goal ? "≤ 1.10×" : "",
        [](double, double r) { return at_most(1.10, r); });
    add(total_row, plain, 0);
    add("  registry's share, " + call + " (every registry call)", s.registry(), plain, "total");
    add("    operations, " + call + " (" + operations + ")", s.operations_ns, plain, "total");
    add("    record calls, " + call + " (create, free, getters, setters, arrays and their free)", s.records_ns, plain,
        "total");
    // The calibrated cost is compared with the measured difference of the two runs. A ratio near 1
    // means the correction fits what the clock really added.
    add("  clock's cost taken off, " + call, s.overhead_ns, timed - plain, "timed run − run with the clock off");
    // A registration's write varies by more than the bridge's own time.
    if (goal)
        add("  bridge own, run with the clock off − share, " + call, plain - s.registry() - s.forward_ns, floor,
            "JNI floor");
    // Shown without a reference of its own, as it is the reference of the rows above.
    add("  JNI floor, " + call, floor, 0);
}

// Registry calls a bridge call makes, said once on stderr.
void tell_calls(const std::string &what, const char *per, const Share &s) {
    // The names already reported. Later rounds return early, so the counts printed come from the
    // first round. Nested and untracked calls are plain totals, not divided by the items.
    static std::vector<std::string> told;
    if (std::find(told.begin(), told.end(), what) != told.end()) return;
    told.push_back(what);
    std::fprintf(stderr, "swinv_speed: %s: registry calls %s: %.4g (%.4g operations), nested %llu, not followed %llu\n",
                 what.c_str(), per, s.calls, s.operation_calls, nested, untracked);
}

// --- Listings ----------------------------------------------------------------

struct Listing {
    int count;
    bool rich;
    // Declared before raw, so on destruction raw goes first and its connection is closed before
    // the directory is removed.
    std::unique_ptr<TempRoot> root;
    std::unique_ptr<RawDb> raw;
    std::unique_ptr<Trace> floor; // the bridge's calls for the whole listing
    jobject flat = nullptr;       // plain Java's data
};

std::string label(const Listing &l) {
    // The text is part of the row names, and flatness finds the rows of a listing again through
    // it.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %d", l.rich ? "rich" : "lean", l.count);
    return buf;
}

// The result is a local reference, so callers hold a local frame around the call and pop it to
// release the listing.
jobject bridge_list(JNIEnv *env) {
    return Java_com_quarn_swinv_core_BrindleRegistry_getAllComponents(env, the_registry, nullptr);
}

void prepare_listing(Listing &l) {
    JNIEnv *env = the_env;
    l.root = std::make_unique<TempRoot>();
    std::fprintf(stderr, "swinv_speed: registering %d %s components\n", l.count, l.rich ? "rich" : "lean");
    // Filling creates the database, so the raw connection can only be opened after it.
    fill(*l.root, l.count, l.rich);
    l.raw = std::make_unique<RawDb>(l.root->db());
    env->PushLocalFrame(16);
    l.floor = record(env, [&] {
        jobject v = bridge_list(env);
        check("getAllComponents");
        if (!v || vector_size(v) != l.count) fail("getAllComponents lost components");
    });
    // A listing made outside the recording, whose data SpeedPeers.flatten turns into the input for
    // the plain Java row.
    jobject listed = bridge_list(env);
    jobject flat = env->CallStaticObjectMethod(
        the_peers, static_method(the_peers, "flatten", "(Ljava/util/Vector;)LSpeedPeers$Flat;"), listed);
    check("SpeedPeers.flatten");
    l.flat = env->NewGlobalRef(flat);
    env->PopLocalFrame(nullptr);
    std::fprintf(stderr, "swinv_speed: %s: JNI calls per component: %s\n", label(l).c_str(),
                 calls_per(*l.floor, l.count).c_str());
}

void listing_round(Listing &l) {
    JNIEnv *env = the_env;
    use_root(*l.root);
    const double n = l.count;
    // Small listings are repeated so that a figure rests on about as many components: 1,000 are
    // listed 20 times, 10,000 twice and 100,000 once.
    const int reps = std::max(1, 20000 / l.count);
    const std::string what = label(l);
    // Gives nanoseconds per component. Pushing and popping the local frame lies outside the timed
    // part, so dropping the references of a listing is not charged to the row.
    auto per = [&](const std::function<void()> &f) {
        double total = 0;
        for (int i = 0; i < reps; ++i) {
            env->PushLocalFrame(16);
            total += time_ns(f);
            env->PopLocalFrame(nullptr);
        }
        return total / reps / n;
    };
    std::vector<void *> slots;
    std::vector<jvalue> values;

    // Fetched once and marked repeatedly, which keeps the cost of listing out of the marking row.
    // It is freed while the clock is off.
    instdb_component **kept = instdb_get_xall();
    const double list_only = per([&] { instdb_free_component_array(instdb_get_xall()); });
    const double mark_only = per([&] { instdb_flag_broken_components(kept); });
    instdb_free_component_array(kept);
    const double raw_list = per([&] { l.raw->list(); });
    const double raw_mark = per([&] { l.raw->mark(); });
    Split bridge;
    // The total with the clock off comes first; calibration and the timed run follow directly, so
    // the correction is measured close to what it corrects.
    bridge.plain = per([&] { bridge_list(env); });
    const Calibration cal = calibrate();
    start_share();
    bridge.timed = per([&] { bridge_list(env); });
    // The tallies cover all repetitions, so they are divided by repetitions times components: 20
    // times 1,000 for the smallest size.
    bridge.share = stop_share(reps * n, cal);
    tell_calls(what, "per component", bridge.share);
    // The dry replay walks the same trace without the JVM's work. Taking it off leaves the cost of
    // the JNI calls: 1,700 ns less 100 gives a floor of 1,600.
    bridge.floor =
        per([&] { replay(env, *l.floor, slots, values); }) - per([&] { replay(dry_env, *l.floor, slots, values); });
    // The method ID is looked up before the timing, so the row holds the call itself.
    jmethodID jna = static_method(the_peers, "jnaList", "()Ljava/util/Vector;");
    const double jna_t = per([&] { env->CallStaticObjectMethod(the_peers, jna); });
    check("SpeedPeers.jnaList");
    double ffm_t = 0;
    if (the_ffm) {
        jmethodID ffm = static_method(the_ffm, "list", "()Ljava/util/Vector;");
        ffm_t = per([&] { env->CallStaticObjectMethod(the_ffm, ffm); });
        check("FfmPeer.list");
    }
    jmethodID plain = static_method(the_peers, "plainList", "(LSpeedPeers$Flat;)Ljava/util/Vector;");
    const double plain_t = per([&] { env->CallStaticObjectMethod(the_peers, plain, l.flat); });
    check("SpeedPeers.plainList");

    add("registry: listing, " + what, list_only, raw_list, "raw SQLite, same statements", "≤ 1.15×",
        [](double, double r) { return at_most(1.15, r); });
    add("registry: marking broken, " + what, mark_only, raw_mark, "raw SQLite, one set-based query",
        "≤ 0.5 µs/component", [](double m, double) { return m <= 0.5; });
    add_split("getAllComponents, " + what, "bridge: getAllComponents, " + what,
              "get_xall, flag_broken, freeing the list", bridge, true);
    // The ratio is the JNA peer's time over the bridge's, so higher is better for the bridge. The
    // goal applies to rich listings of 100,000 or more; the sizes of a quick run do not reach it.
    add("JNA peer / bridge, " + what, jna_t, bridge.plain, "bridge", l.rich && l.count >= 100000 ? "≥ 1.5×" : "",
        [](double, double r) { return r >= 1.5; });
    if (the_ffm) add("FFM peer / bridge, " + what, ffm_t, bridge.plain, "bridge");
    add("plain Java / bridge, " + what, plain_t, bridge.plain, "bridge");
}

// Per-component cost of the bridge against the smallest size.
void flatness(const std::vector<std::unique_ptr<Listing>> &listings) {
    // Runs after the last round and before the table is printed, as it computes its ratios from
    // the rows' collected values.
    for (bool rich : {true, false}) {
        const Listing *smallest = nullptr;
        for (auto &l : listings)
            if (l->rich == rich && (!smallest || l->count < smallest->count)) smallest = l.get();
        if (!smallest) continue;
        // Found by name, so the text must match the one listing_round uses; a different one would
        // append an empty row. The references stay valid while further rows are added below.
        const Row &base = row("bridge: getAllComponents, " + label(*smallest));
        for (auto &l : listings) {
            if (l->rich != rich || l.get() == smallest) continue;
            const Row &r = row("bridge: getAllComponents, " + label(*l));
            Row &out = row("per-component flatness, " + label(*l) + " / " + label(*smallest), "", "≤ 1.15×",
                           [](double, double ratio) { return at_most(1.15, ratio); });
            // Pairs the values of the same round: 5.5 µs a component at 100,000 against 5.0 at
            // 1,000 gives 1.10, within the goal.
            for (size_t i = 0; i < r.per_item_ns.size() && i < base.per_item_ns.size(); ++i)
                out.ratios.push_back(r.per_item_ns[i] / base.per_item_ns[i]);
            const Row &m = row("registry: marking broken, " + label(*l));
            const Row &mb = row("registry: marking broken, " + label(*smallest));
            Row &mout = row("marking flatness, " + label(*l) + " / " + label(*smallest), "", "≤ 1.15×",
                            [](double, double ratio) { return at_most(1.15, ratio); });
            for (size_t i = 0; i < m.per_item_ns.size() && i < mb.per_item_ns.size(); ++i)
                mout.ratios.push_back(m.per_item_ns[i] / mb.per_item_ns[i]);
        }
    }
}

// --- Single calls ------------------------------------------------------------

struct Singles {
    std::unique_ptr<TempRoot> root; // 10,000 rich, for lookups
    std::unique_ptr<RawDb> raw;
    // Registrations have roots of their own, so the 10,000 records used for lookups stay as they
    // were filled.
    std::unique_ptr<TempRoot> reg_root; // registrations through the registry
    std::unique_ptr<TempRoot> raw_root; // registrations through raw SQLite
    std::unique_ptr<RawDb> raw_writer;
    jobject description = nullptr;
    jobject query = nullptr;
    std::unique_ptr<Trace> get_floor, loop_floor, register_floor;
    std::vector<std::string> ids;
};

void prepare_singles(Singles &s, int count) {
    JNIEnv *env = the_env;
    // Comes first because it leaves the alternate root unset; filling the lookup registry then
    // sets it again.
    s.description = rich_description(count);
    s.root = std::make_unique<TempRoot>();
    std::fprintf(stderr, "swinv_speed: registering %d rich components for lookups\n", count);
    fill(*s.root, count, true);
    s.raw = std::make_unique<RawDb>(s.root->db());
    s.query = query_for("org.example.c000000");
    for (int i = 0; i < 1000; ++i) {
        char id[64];
        // 7919 shares no factor with 10,000, so the 1,000 IDs are distinct and scattered: 0, 7919,
        // 5838 and so on. Lookups in rising order would favour neighbouring database pages.
        std::snprintf(id, sizeof id, "org.example.c%06d", (i * 7919) % count);
        s.ids.push_back(id);
    }
    env->PushLocalFrame(16);
    s.get_floor = record(env, [&] {
        if (!Java_com_quarn_swinv_core_BrindleRegistry_getComponent(env, the_registry, s.query))
            fail("getComponent found nothing");
    });
    s.loop_floor = record(env, [&] {
        if (!Java_com_quarn_swinv_core_BrindleRegistry_loopback(env, the_registry, s.description))
            fail("loopback gave nothing");
    });
    env->PopLocalFrame(nullptr);
    s.reg_root = std::make_unique<TempRoot>();
    s.raw_root = std::make_unique<TempRoot>();
    // Pointing the registry at the raw root makes it create the database that RawDb then opens.
    // The switch to reg_root must follow, so that the recorded registration lands there.
    use_root(*s.raw_root);
    s.raw_writer = std::make_unique<RawDb>(s.raw_root->db());
    use_root(*s.reg_root);
    env->PushLocalFrame(16);
    // record runs the call once before recording, so the recorded one replaces an existing
    // registration, as the measured ones do.
    s.register_floor = record(env, [&] {
        if (Java_com_quarn_swinv_core_BrindleRegistry_registerComponent(env, the_registry, s.description) != JNI_TRUE)
            fail("registerComponent refused");
    });
    env->PopLocalFrame(nullptr);
    std::fprintf(stderr, "swinv_speed: JNI calls of getComponent: %s\n", calls_per(*s.get_floor, 1).c_str());
    std::fprintf(stderr, "swinv_speed: JNI calls of loopback: %s\n", calls_per(*s.loop_floor, 1).c_str());
}

void singles_round(Singles &s) {
    JNIEnv *env = the_env;
    std::vector<void *> slots;
    std::vector<jvalue> values;
    constexpr int kCalls = 2000;
    // Frames and times each call separately, unlike the listing's version, and returns the mean
    // per call. The function receives the index of the call.
    auto per = [&](int calls, const std::function<void(int)> &f) {
        double total = 0;
        for (int i = 0; i < calls; ++i) {
            env->PushLocalFrame(16);
            const auto start = Clock::now();
            f(i);
            total += elapsed_ns(start);
            env->PopLocalFrame(nullptr);
        }
        return total / calls;
    };

    use_root(*s.root);
    instdb_query *q = instdb_query_create();
    // 2,000 calls go twice through the 1,000 prepared IDs, and the raw lookup below takes the same
    // IDs in the same order.
    const double lookup = per(kCalls, [&](int i) {
        instdb_query_set_id(q, s.ids[static_cast<size_t>(i) % s.ids.size()].c_str());
        if (!instdb_get(q)) fail("lookup found nothing");
    });
    const double raw_lookup = per(kCalls, [&](int i) {
        if (!s.raw->lookup(s.ids[static_cast<size_t>(i) % s.ids.size()].c_str())) fail("raw lookup found nothing");
    });
    // A bridge call with the clock off, then timed, then its replayed floor.
    auto split = [&](const char *name, int calls, const std::function<void(int)> &one, const Trace &floor) {
        // The order matters: calibrate leaves the clock off, start_share clears the tallies and
        // turns it on, and stop_share turns it off before the floor is replayed.
        Split r;
        r.plain = per(calls, one);
        const Calibration cal = calibrate();
        start_share();
        r.timed = per(calls, one);
        r.share = stop_share(calls, cal);
        tell_calls(name, "per call", r.share);
        r.floor = per(calls, [&](int) { replay(env, floor, slots, values); }) -
                  per(calls, [&](int) { replay(dry_env, floor, slots, values); });
        return r;
    };
    const Split get = split(
        "getComponent", kCalls,
        [&](int) { Java_com_quarn_swinv_core_BrindleRegistry_getComponent(env, the_registry, s.query); }, *s.get_floor);
    instdb_query_free(q);
    const Split loop = split(
        "loopback", kCalls,
        [&](int) { Java_com_quarn_swinv_core_BrindleRegistry_loopback(env, the_registry, s.description); },
        *s.loop_floor);

    constexpr int kWrites = 200;
    // From here on the registry writes to its own registration root. The raw writer holds a
    // separate connection to raw_root and is not affected.
    use_root(*s.reg_root);
    // Record 0 of 10 requires 1 and 7, the same IDs register_rich inserts, so both sides write the
    // same relations.
    instdb_component *rich = make_record(0, 10, true);
    const double reg = per(kWrites, [&](int) { instdb_register(rich); });
    const Split bridge_reg = split(
        "registerComponent", kWrites,
        [&](int) { Java_com_quarn_swinv_core_BrindleRegistry_registerComponent(env, the_registry, s.description); },
        *s.register_floor);
    instdb_free_component(rich);
    const double raw_reg = per(kWrites, [&](int) { s.raw_writer->register_rich("org.example.c000000"); });

    add("registry: lookup by ID", lookup, raw_lookup, "raw SQLite, same statements", "≤ 1.10×",
        [](double, double r) { return at_most(1.10, r); });
    add("registry: registration, rich", reg, raw_reg, "raw SQLite, same statements");
    // The last argument sets the goal of 1.10 and adds the second estimate; registerComponent goes
    // without them.
    add_split("getComponent", "  getComponent in all", "access test, instdb_get", get, true);
    add_split("loopback", "  loopback in all", "none", loop, true);
    add_split("registerComponent", "  registerComponent in all", "availability test, instdb_register", bridge_reg,
              false);
}

// --- Memory over repeated listings -------------------------------------------

void memory_rows(Listing &l, int listings) {
    JNIEnv *env = the_env;
    use_root(*l.root);
    jmethodID heap = static_method(the_peers, "heapAfterGc", "()J");
    std::vector<double> rss, used;
    for (int i = 0; i < listings; ++i) {
        env->PushLocalFrame(16);
        bridge_list(env);
        check("getAllComponents");
        // The frame is popped before the heap is measured, so the listing is no longer referenced
        // and the collector can reclaim it.
        env->PopLocalFrame(nullptr);
        used.push_back(static_cast<double>(env->CallStaticLongMethod(the_peers, heap)));
        rss.push_back(static_cast<double>(rss_kib()));
    }
    // The first listings warm the JIT and size the heap; growth is judged
    // from the fifth listing on.
    const size_t from = std::min<size_t>(4, rss.size() - 1);
    // RSS is held in KiB and divided by 1024, the heap in bytes and divided by 1,048,576, so both
    // print as MiB.
    std::printf("\nMemory over %d listings of %s: RSS %.0f MiB after listing %zu, %.0f MiB after the last (%.3f×); "
                "heap after GC %.1f MiB, then %.1f MiB (%.3f×)\n",
                listings, label(l).c_str(), rss[from] / 1024, from + 1, rss.back() / 1024, rss.back() / rss[from],
                used[from] / 1048576, used.back() / 1048576, used.back() / used[from]);
}

// Runs this binary again under -Xcheck:jni (no shell: the JDK path is an
// argument as given) and counts the JVM's warnings.
int check_jni_warnings(const std::string &jdk) {
    int out[2];
    if (pipe(out) != 0) fail("cannot run the -Xcheck:jni pass");
    const pid_t child = fork();
    if (child < 0) fail("cannot run the -Xcheck:jni pass");
    if (child == 0) {
        // Both output streams go into the one pipe, so the parent sees the warnings and the
        // closing line whichever stream they use.
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        // The child gets the same JDK, so the checks run on the JVM that was measured.
        const char *argv[] = {"swinv_speed", "--check-jni", "--jdk", jdk.c_str(), nullptr};
        execv("/proc/self/exe", const_cast<char *const *>(argv));
        // Reached only if the exec fails. _exit leaves out the parent's buffered output, which the
        // forked copy would otherwise print a second time.
        _exit(127);
    }
    // The parent's copy of the write end must go, or the reads below would never see the end of
    // the output after the child has ended.
    close(out[1]);
    FILE *p = fdopen(out[0], "r");
    if (!p) fail("cannot read the -Xcheck:jni pass");
    char line[1024];
    int warnings = 0;
    bool finished = false;
    while (std::fgets(line, sizeof line, p)) {
        if (std::strstr(line, "WARNING")) {
            ++warnings;
            std::fputs(line, stderr);
        }
        // The marker that check_jni_pass prints last. It shows that the pass got to its end, and
        // the two texts must stay the same.
        if (std::strstr(line, "check-jni pass done")) finished = true;
    }
    std::fclose(p);
    int status = 0;
    // A count is returned only if the child ended by itself with status 0 and printed the marker;
    // a run cut short could otherwise pass as one with few warnings.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !finished)
        fail("the -Xcheck:jni pass failed");
    return warnings;
}

void check_jni_pass() {
    JNIEnv *env = the_env;
    // Only the count and the kind are set; this pass needs no raw connection, trace or flattened
    // data.
    Listing l{1000, true, nullptr, nullptr, nullptr, nullptr};
    l.root = std::make_unique<TempRoot>();
    fill(*l.root, l.count, true);
    use_root(*l.root);
    env->PushLocalFrame(16);
    jobject v = bridge_list(env);
    check("getAllComponents");
    if (!v || vector_size(v) != l.count) fail("getAllComponents lost components");
    // The description found here is passed on to loopback and to registerComponent, so the four
    // natives used by the benchmark run once each under the checks.
    jobject q = query_for("org.example.c000001");
    jobject found = Java_com_quarn_swinv_core_BrindleRegistry_getComponent(env, the_registry, q);
    check("getComponent");
    Java_com_quarn_swinv_core_BrindleRegistry_loopback(env, the_registry, found);
    check("loopback");
    Java_com_quarn_swinv_core_BrindleRegistry_registerComponent(env, the_registry, found);
    check("registerComponent");
    env->DeleteGlobalRef(q);
    env->PopLocalFrame(nullptr);
    std::printf("check-jni pass done\n");
}

// One listing of 10,000 rich components, by the bridge or by its replayed
// JNI floor, again and again: a steady state to attach perf to.
void profile_pass(const std::string &what, int seconds) {
    JNIEnv *env = the_env;
    Listing l{10000, true, nullptr, nullptr, nullptr, nullptr};
    // Prepares the recording even when the bridge is profiled, so both modes start from the same
    // state.
    prepare_listing(l);
    use_root(*l.root);
    std::vector<void *> slots;
    std::vector<jvalue> values;
    std::fprintf(stderr, "swinv_speed: profiling the %s (pid %ld) for %d s\n", what.c_str(),
                 static_cast<long>(getpid()), seconds);
    const auto start = Clock::now();
    long listings = 0;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        env->PushLocalFrame(16);
        // Anything but bridge replays the floor; main accepts no other word than these two.
        if (what == "bridge")
            bridge_list(env);
        else
            replay(env, *l.floor, slots, values);
        env->PopLocalFrame(nullptr);
        ++listings;
    }
    std::printf("%s: %.2f µs a component over %ld listings\n", what.c_str(),
                elapsed_ns(start) / 1000 / static_cast<double>(listings) / l.count, listings);
}

} // namespace

int main(int argc, char **argv) {
    bool quick = false, check_jni = false;
    // Zero rounds means not given. Text that atoi cannot read also gives 0 and so takes the
    // default further down.
    int rounds = 0, seconds = 30;
    std::string profile;
    std::string jdk = SWINV_SPEED_DEFAULT_JDK;
    // An option whose value is missing matches none of the branches and ends in the usage text
    // with status 2.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick")
            quick = true;
        else if (a == "--check-jni")
            check_jni = true;
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (a == "--jdk" && i + 1 < argc)
            jdk = argv[++i];
        else if (a == "--profile" && i + 1 < argc &&
                 (argv[i + 1] == std::string("bridge") || argv[i + 1] == std::string("floor"))) {
            profile = argv[++i];
            // The seconds are optional: the next word is taken only if it starts with a digit, so
            // --profile bridge --jdk DIR keeps its default of 30.
            if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0])))
                seconds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: swinv_speed [--quick] [--rounds N] [--jdk DIR]\n"
                                 "       swinv_speed --profile bridge|floor [SECONDS] [--jdk DIR]\n");
            return 2;
        }
    }
    if (std::getenv("SWINV_NATIVE_LOG")) fail("SWINV_NATIVE_LOG is set: the trace log would be measured");
    if (rounds <= 0) rounds = quick ? 3 : 7;

    measure_tick();
    // The recorder must see the class cache's method IDs looked up.
    start_jvm(jdk, check_jni);
    install_recorder(the_env);
    // Runs between installing and removing the recorder, and before the first listing, so that the
    // recorder knows the IDs by the time a trace is made.
    Java_com_quarn_swinv_core_BrindleRegistry_loadClasses(the_env, the_registry);
    remove_recorder(the_env);
    check("loadClasses");
    // The check pass runs the bridge alone: JNA's own natives make calls
    // that -Xcheck:jni warns about, and they are none of ours.
    if (check_jni) {
        check_jni_pass();
        // An ordinary return flushes stdout, which carries the marker line through the pipe to the
        // parent.
        return 0;
    }
    if (!profile.empty()) {
        profile_pass(profile, seconds);
        // _Exit does not flush stdio, so this must come before it.
        std::fflush(stdout);
        std::_Exit(0);
    }
    // The peers must be bound to the registry library before a listing round calls them.
    the_env->CallStaticVoidMethod(the_peers, static_method(the_peers, "bindJna", "(Ljava/lang/String;)V"),
                                  the_env->NewStringUTF(SWINV_SPEED_INSTDB));
    check("SpeedPeers.bindJna");
    if (the_ffm) {
        the_env->CallStaticVoidMethod(the_ffm, static_method(the_ffm, "bind", "(Ljava/lang/String;)V"),
                                      the_env->NewStringUTF(SWINV_SPEED_INSTDB));
        check("FfmPeer.bind");
    }

    std::vector<int> sizes = quick ? std::vector<int>{1000, 10000} : std::vector<int>{1000, 10000, 100000};
    std::vector<std::unique_ptr<Listing>> listings;
    // Rich listings come first, in rising size, and the memory run below relies on that order to
    // pick its listing.
    for (bool rich : {true, false})
        for (int n : sizes) {
            listings.push_back(std::make_unique<Listing>());
            listings.back()->count = n;
            listings.back()->rich = rich;
            prepare_listing(*listings.back());
        }
    Singles singles;
    prepare_singles(singles, 10000);

    std::printf("swinv_speed: JDK %d (%s), %d rounds, sizes", jdk_feature, jdk.c_str(), rounds);
    for (int n : sizes) std::printf(" %d", n);
    std::printf("\n");
    // Each round measures all rows once, so a slow drift of the machine spreads over both sides of
    // the ratios instead of hitting one row.
    for (int r = 0; r < rounds; ++r) {
        std::fprintf(stderr, "swinv_speed: round %d of %d\n", r + 1, rounds);
        for (auto &l : listings) listing_round(*l);
        singles_round(singles);
    }
    flatness(listings);
    print_table();
    // The last of the rich listings: index 2 with three sizes, 100,000 components, or index 1 in a
    // quick run, 10,000.
    memory_rows(*listings[sizes.size() - 1], quick ? 8 : 20);
    std::printf("Local-reference and other JNI warnings under -Xcheck:jni: %d\n", check_jni_warnings(jdk));
    std::fflush(stdout);
    // The temporary registries go; the JVM is left to the process's exit
    // (DestroyJavaVM would wait for nothing that matters here).
    listings.clear();
    // Assigning an empty value destroys the members now; _Exit runs no destructors and would leave
    // the temporary directories behind.
    singles = Singles();
    std::_Exit(0);
}
