// SPDX-License-Identifier: Apache-2.0
// dpkg's status file: stanzas of "Field: value" lines, continuation lines
// starting with a space or tab, stanzas separated by blank lines. The
// records say what dpkg says: its state, its architectures, its versions,
// and dependencies resolved the way dpkg satisfies them.
#include "dpkg.hpp"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "arena.hpp"
#include "error.hpp"
#include "root.hpp"

namespace instdb {

namespace {

// Larger than any real package's entry; what is larger is not one.
constexpr size_t kMaxStanza = 16u << 20;

// The architecture dpkg on this machine is built for, as
// `dpkg --print-architecture` prints it.
constexpr const char *kBuiltArch =
#if defined(__x86_64__) && defined(__ILP32__)
    "x32";
#elif defined(__x86_64__)
    "amd64";
#elif defined(__i386__)
    "i386";
#elif defined(__aarch64__)
    "arm64";
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
    "armhf";
#elif defined(__arm__)
    "armel";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    "ppc64el";
#elif defined(__powerpc64__)
    "ppc64";
#elif defined(__s390x__)
    "s390x";
#elif defined(__riscv) && __riscv_xlen == 64
    "riscv64";
#elif defined(__loongarch64)
    "loong64";
#elif defined(__mips64) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    "mips64el";
#elif defined(__mips__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    "mipsel";
#else
    "unknown";
#endif

std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

// Without the blanks (and, with newlines, the newlines) at either end;
// as find_first_not_of would, with a loop for the few bytes it looks at.
template <bool kNewlines> std::string_view trimmed(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || (kNewlines && c == '\n'); };
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string_view trim_view(std::string_view s) { return trimmed<true>(s); }

void note(const std::string &what) { std::fprintf(stderr, "instdb: %s\n", what.c_str()); }

// A list that cannot be read is a failure, never an empty list.
instdb_component **unreadable(const std::string &path, const std::string &why) {
    std::string what = "cannot read the package list " + path + ": " + why;
    note(what);
    set_last_error(what);
    return nullptr;
}

// The states in which a package's files are on the disk: dpkg-query -W and
// dpkg -l show these. config-files and not-installed are left out.
// The first is the one state of a package fully installed.
constexpr std::string_view kListed[] = {"installed",        "half-configured", "triggers-awaited",
                                        "triggers-pending", "unpacked",        "half-installed"};
constexpr size_t kNotListed = std::size(kListed);

size_t listed_state(std::string_view state) {
    return static_cast<size_t>(std::find(std::begin(kListed), std::end(kListed), state) - std::begin(kListed));
}

// --- Versions, as dpkg compares them ---------------------------------------

struct Version {
    unsigned long epoch = 0;
    std::string_view upstream, revision;
};

Version parse_version(std::string_view text) {
    Version v;
    text = trim_view(text);
    if (size_t colon = text.find(':'); colon != std::string_view::npos) {
        for (char c : text.substr(0, colon)) v.epoch = v.epoch * 10 + static_cast<unsigned long>(c - '0');
        text.remove_prefix(colon + 1);
    }
    if (size_t dash = text.rfind('-'); dash != std::string_view::npos) {
        v.revision = text.substr(dash + 1);
        text = text.substr(0, dash);
    }
    v.upstream = text;
    return v;
}

int order(char c) {
    if (std::isdigit(static_cast<unsigned char>(c))) return 0;
    if (std::isalpha(static_cast<unsigned char>(c))) return c;
    if (c == '~') return -1;
    if (c) return c + 256;
    return 0;
}

// dpkg's verrevcmp: non-digits by the order above (~ before everything,
// letters before other signs), digit runs by value.
int compare_part(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    auto at = [](std::string_view s, size_t k) { return k < s.size() ? s[k] : '\0'; };
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() || j < b.size()) {
        int first_diff = 0;
        while ((i < a.size() && !digit(a[i])) || (j < b.size() && !digit(b[j]))) {
            int ac = order(at(a, i)), bc = order(at(b, j));
            if (ac != bc) return ac - bc;
            ++i;
            ++j;
        }
        while (at(a, i) == '0') ++i;
        while (at(b, j) == '0') ++j;
        while (digit(at(a, i)) && digit(at(b, j))) {
            if (!first_diff) first_diff = at(a, i) - at(b, j);
            ++i;
            ++j;
        }
        if (digit(at(a, i))) return 1;
        if (digit(at(b, j))) return -1;
        if (first_diff) return first_diff;
    }
    return 0;
}

int compare_versions(std::string_view a, std::string_view b) {
    Version va = parse_version(a), vb = parse_version(b);
    if (va.epoch != vb.epoch) return va.epoch < vb.epoch ? -1 : 1;
    if (int r = compare_part(va.upstream, vb.upstream)) return r;
    return compare_part(va.revision, vb.revision);
}

// A version as dpkg writes it: an epoch of 0 is not shown, any other
// stays as written.
std::string shown_version(const std::string &written) {
    size_t colon = written.find(':');
    if (colon == std::string::npos || colon == 0) return written;
    for (size_t i = 0; i < colon; ++i)
        if (written[i] != '0') return written;
    return written.substr(colon + 1);
}

// --- Dependencies -----------------------------------------------------------

enum class MultiArch : uint8_t { kNo, kSame, kForeign, kAllowed };

MultiArch multi_arch(const std::string *field) {
    if (!field) return MultiArch::kNo;
    if (*field == "same") return MultiArch::kSame;
    if (*field == "foreign") return MultiArch::kForeign;
    if (*field == "allowed") return MultiArch::kAllowed;
    return MultiArch::kNo;
}

// One alternative of a group: "name[:arch] [(op version)] [arch list] <profiles>".
struct Alternative {
    std::string_view name, qualifier, op, version;
};

Alternative parse_alternative(std::string_view text) {
    Alternative a;
    text = trim_view(text);
    size_t end = 0;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c == ' ' || c == '\t' || c == '\n' || c == '(' || c == '[' || c == '<') break;
    }
    a.name = text.substr(0, end);
    if (size_t colon = a.name.find(':'); colon != std::string_view::npos) {
        a.qualifier = a.name.substr(colon + 1);
        a.name = a.name.substr(0, colon);
    }
    size_t open = text.find('(');
    size_t close = text.find(')', open == std::string_view::npos ? 0 : open);
    if (open != std::string_view::npos && close != std::string_view::npos) {
        std::string_view constraint = trim_view(text.substr(open + 1, close - open - 1));
        size_t op_end = 0;
        while (op_end < constraint.size() &&
               (constraint[op_end] == '<' || constraint[op_end] == '>' || constraint[op_end] == '='))
            ++op_end;
        a.op = constraint.substr(0, op_end);
        a.version = trim_view(constraint.substr(op_end));
    }
    return a;
}

bool version_satisfies(std::string_view have, std::string_view op, std::string_view want) {
    int r = compare_versions(have, want);
    if (op == "=") return r == 0;
    if (op == ">=" || op == ">") return r >= 0; // ">" is dpkg's obsolete spelling of ">="
    if (op == "<=" || op == "<") return r <= 0;
    if (op == ">>") return r > 0;
    if (op == "<<") return r < 0;
    return false;
}

// Splits a comma- (or bar-) separated list, calling fn for each piece.
template <class Fn> void split(std::string_view list, char sep, Fn fn) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t at = list.find(sep, start);
        fn(list.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
}

// Room for exactly n entries of a list of a package's record, lent by the
// block of records it was made in (see Items): freeing the listing then
// frees no list. The reader of a piece makes its blocks, and one thread
// resolves the piece: a block lends to one thread at a time.
template <class List> void room_for(instdb_component &c, List &list, size_t n) {
    if (n == 0) return;
    RecordBlock *block = c.place.block();
    void *room = block ? block->lend(n * sizeof(typename List::value_type)) : nullptr;
    if (room)
        list.lend(room, n);
    else
        list.reserve(n);
}

// A file that dpkg cannot read either: the whole list fails.
struct Unreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What resolving needs of a package beyond its record: its dependencies
// and what it provides, as written (kept in its piece's arenas).
struct Pending {
    std::string_view depends, provides;
    uint16_t arch = 0; // in Architectures; 0: none written
    uint8_t state = 0; // in kListed
    MultiArch multi = MultiArch::kNo;
};

// The few architecture names of a file, each kept once.
class Architectures {
public:
    Architectures() : names_{std::string()} {}
    uint16_t of(std::string_view name) {
        for (size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name) return static_cast<uint16_t>(i);
        if (names_.size() > UINT16_MAX) throw Unreadable("more architectures than any dpkg database holds");
        names_.emplace_back(name);
        return static_cast<uint16_t>(names_.size() - 1);
    }
    const std::string &name(uint16_t i) const { return names_[i]; }

private:
    std::vector<std::string> names_;
};

// The fields build() reads, each at its place in a stanza's slots.
enum Slot : uint8_t {
    kPackage,
    kStatus,
    kVersion,
    kMaintainer,
    kDescriptionSlot,
    kArchitecture,
    kPreDepends,
    kDepends,
    kProvides,
    kMultiArch,
    kSource,
    kSlots,
    kUnused = kSlots
};

// Field names compare without regard to case; `lower` is one of ours,
// in lower case.
bool same_name(std::string_view name, std::string_view lower) {
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c) != lower[i]) return false;
    }
    return true;
}

Slot slot_of(std::string_view name) {
    // Most lines name a field no record holds: the length rules out
    // nearly all names before a byte is compared.
    auto is = [&](std::string_view lower, Slot slot) { return same_name(name, lower) ? slot : kUnused; };
    switch (name.size()) {
    case 6:
        return (name[0] | 0x20) == 's' ? (name[1] | 0x20) == 't' ? is("status", kStatus) : is("source", kSource)
                                       : kUnused;
    case 7:
        switch (name[0] | 0x20) {
        case 'p':
            return is("package", kPackage);
        case 'v':
            return is("version", kVersion);
        case 'd':
            return is("depends", kDepends);
        default:
            return kUnused;
        }
    case 8:
        return is("provides", kProvides);
    case 10:
        return (name[0] | 0x20) == 'm' && (name[1] | 0x20) == 'a' ? is("maintainer", kMaintainer)
                                                                  : is("multi-arch", kMultiArch);
    case 11:
        return (name[0] | 0x20) == 'd' ? is("description", kDescriptionSlot) : is("pre-depends", kPreDepends);
    case 12:
        return is("architecture", kArchitecture);
    default:
        return kUnused;
    }
}

// What a note about the file says; the line is filled in once the lines
// before its piece of the file are counted.
enum class NoteKind : uint8_t { kOversized, kNul };
struct Note {
    size_t line; // of the piece
    NoteKind kind;
};

// A line that ends in CR LF, at this line of its piece.
struct CrLf {
    size_t line;
};

// What one piece of the file gives (pieces are read apart, on several
// threads for a large file): its packages in the order of the file, what
// resolving needs of them, and what a reading of it alone would have said.
struct Part {
    std::vector<std::unique_ptr<instdb_component>> records;
    std::vector<Pending> pending;
    Architectures arches;
    // Dependencies, needed until this piece's packages are resolved, and
    // what they provide, needed until all are. A piece holds a few
    // thousand packages: small blocks waste little.
    Arena depends{64 << 10}, provides{16 << 10};
    std::vector<Note> notes;
    size_t lines = 0; // lines of the piece
    std::optional<CrLf> crlf;
    std::exception_ptr error;
};

class Reader {
public:
    explicit Reader(Part &part)
        : out_(part.records), pending_(part.pending), arches_(part.arches), depends_(part.depends),
          provides_(part.provides) {}
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    ~Reader() {
        if (block_) block_->release();
    }

    // A line that is not blank (Lines ends a stanza at those).
    void line(std::string_view text) {
        if (text[0] == ' ' || text[0] == '\t') {
            if (!seen_field_)
                malformed_ = true;
            else if (current_ != kUnused)
                values_[current_].append(1, '\n').append(text.substr(1));
            summary_ = false; // dpkg keeps the first line's trailing blanks when more lines follow
            return;
        }
        end_summary();
        // The field's name runs to the colon, with no space in it.
        size_t colon = 0;
        while (colon < text.size() && text[colon] != ':' && text[colon] != ' ') ++colon;
        if (colon == text.size() || colon == 0 || text[colon] == ' ') {
            malformed_ = true;
            return;
        }
        seen_field_ = true;
        // Most of the file is text no record holds (long descriptions,
        // conffiles): it is checked, not kept. Of a field written twice,
        // the first counts.
        Slot slot = slot_of(text.substr(0, colon));
        current_ = slot != kUnused && !(present_ & (1u << slot)) ? slot : kUnused;
        if (current_ == kUnused) return;
        present_ |= 1u << slot;
        std::string_view value = text.substr(colon + 1);
        std::string &to = values_[slot];
        if (slot != kDescriptionSlot) {
            to.assign(trim_view_blanks(value));
            return;
        }
        // Only its first line, the short description, is used.
        current_ = kUnused;
        size_t b = value.find_first_not_of(" \t");
        to.assign(b == std::string_view::npos ? std::string_view() : value.substr(b));
        summary_ = true;
    }

    void finish() {
        end_summary();
        if (seen_field_ && !malformed_) build();
        drop();
    }

    // Forgets the stanza read so far. The slots keep their room for the
    // next stanza.
    void drop() {
        summary_ = false;
        present_ = 0;
        malformed_ = false;
        seen_field_ = false;
        current_ = kUnused;
    }

private:
    static std::string_view trim_view_blanks(std::string_view s) { return trimmed<false>(s); }

    const std::string *field(Slot slot) const { return present_ & (1u << slot) ? &values_[slot] : nullptr; }

    void build() {
        const std::string *package = field(kPackage);
        const std::string *status = field(kStatus);
        if (!package || package->empty() || package->find_first_of(" \n") != std::string::npos || !status) return;
        // "want flag state": only the state says what is on the disk.
        size_t last = status->find_last_of(' ');
        size_t state =
            last == std::string::npos ? kNotListed : listed_state(std::string_view(*status).substr(last + 1));
        if (state == kNotListed) return;
        Pending p;
        p.state = static_cast<uint8_t>(state);
        std::unique_ptr<instdb_component> c = new_record();
        c->id = *package;
        c->unique_name = *package;
        c->type = INSTDB_TYPE_PRODUCT;
        const std::string *version = field(kVersion);
        if (version) c->version = shown_version(*version);
        if (auto *m = field(kMaintainer)) c->vendor = *m;
        if (auto *d = field(kDescriptionSlot)) {
            room_for(*c, c->display_names, 1);
            c->display_names.append_unique("en", *d);
        }
        const std::string *arch = field(kArchitecture);
        const std::string *multi = field(kMultiArch);
        const std::string *source = field(kSource);
        // "Source: name (version)"; the package is its own source when
        // the field is absent, of its own version when it names none.
        std::string_view source_name = *package;
        std::string source_version = c->version.value_or(std::string());
        if (source) {
            std::string_view s = trim_view(*source);
            size_t open = s.find('(');
            source_name = trim_view_blanks(s.substr(0, open));
            if (open != std::string_view::npos) {
                size_t close = s.find(')', open);
                std::string written =
                    trim(s.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
                if (!written.empty()) source_version = shown_version(written);
            }
            if (source_name.empty()) source_name = *package;
        }
        // Room for exactly these: a broken mark, rare, grows the list.
        room_for(*c, c->data, 4 + (arch ? 1 : 0) + (multi ? 1 : 0));
        c->data.append_unique(Text::literal("package-manager"), Text::literal("dpkg"));
        if (arch) c->data.append_unique(Text::literal("dpkg.architecture"), *arch);
        c->data.append_unique(Text::literal("dpkg.status"), Text::literal(kListed[state].data()));
        if (multi) c->data.append_unique(Text::literal("dpkg.multi-arch"), *multi);
        c->data.append_unique(Text::literal("dpkg.source"), source_name);
        c->data.append_unique(Text::literal("dpkg.source-version"), source_version);
        if (arch) p.arch = arches_.of(*arch);
        p.multi = multi_arch(multi);
        const std::string *pre = field(kPreDepends);
        const std::string *dep = field(kDepends);
        if (pre && dep)
            p.depends = depends_.keep(*pre, ", ", *dep);
        else if (pre || dep)
            p.depends = depends_.keep(pre ? *pre : *dep);
        if (auto *prov = field(kProvides)) p.provides = provides_.keep(*prov);
        pending_.push_back(p);
        out_.push_back(std::move(c));
    }

    // The packages of a file are made in blocks of records, a few hundred
    // in each allocation.
    std::unique_ptr<instdb_component> new_record() {
        instdb_component *c = block_ ? block_->add() : nullptr;
        if (!c) {
            RecordBlock *fresh = RecordBlock::make();
            if (block_) block_->release();
            block_ = fresh;
            c = block_->add();
        }
        return std::unique_ptr<instdb_component>(c);
    }

    std::vector<std::unique_ptr<instdb_component>> &out_;
    std::vector<Pending> &pending_;
    Architectures &arches_;
    Arena &depends_, &provides_;
    RecordBlock *block_ = nullptr; // held while records are made in it
    std::string values_[kSlots];
    uint32_t present_ = 0;   // the slots this stanza wrote
    Slot current_ = kUnused; // the slot continuation lines go to
    bool malformed_ = false;
    bool seen_field_ = false; // a field line began this stanza
    bool summary_ = false;    // a one-line Description so far

    // A value ends without trailing blanks, as dpkg trims it.
    void end_summary() {
        if (!summary_) return;
        std::string &d = values_[kDescriptionSlot];
        size_t e = d.find_last_not_of(" \t");
        d.resize(e == std::string::npos ? 0 : e + 1);
        summary_ = false;
    }
};

// Resolves every package's dependencies against the packages listed,
// as dpkg satisfies them, and numbers the instances of each name.
class Resolver {
public:
    Resolver(const std::vector<std::unique_ptr<instdb_component>> &records, std::vector<Pending> &pending,
             const Architectures &arches, std::string native, size_t threads)
        : records_(records), pending_(pending), arches_(arches), native_(std::move(native)), threads_(threads) {}

    // Resolves the packages of each piece of the list (from[k] to
    // from[k + 1]), then calls done(k). Each package's dependencies are its
    // own record's, read against what no one changes now: the pieces are
    // resolved on several threads.
    void run(const std::vector<size_t> &from, const std::function<void(size_t)> &done) {
        number_instances();
        index_provides();
        const size_t pieces = from.size() - 1;
        std::vector<std::exception_ptr> failed(std::min(threads_, pieces));
        std::atomic<size_t> next{0};
        run_sliced(failed.size(), [&](size_t t) {
            try {
                for (size_t k; (k = next++) < pieces;) {
                    for (size_t i = from[k]; i < from[k + 1]; ++i) resolve(static_cast<uint32_t>(i));
                    done(k);
                }
            } catch (...) {
                failed[t] = std::current_exception();
                next = pieces; // the others stop too
            }
        });
        for (auto &e : failed)
            if (e) std::rethrow_exception(e);
    }

    // The records' positions by ID and instance, as dpkg-query lists them.
    const std::vector<uint32_t> &order() const { return by_name_; }

private:
    struct Provided {
        std::string_view name, version; // version empty: unversioned
        uint32_t package;
    };

    const std::string &arch(uint32_t i) const { return arches_.name(pending_[i].arch); }
    std::string_view effective(std::string_view arch) const {
        return arch.empty() || arch == "all" ? std::string_view(native_) : arch;
    }

    // The same name installed for several architectures: one instance
    // each, the native architecture (or the only one) first, the others
    // by architecture name. Done once all are read, so that reading keeps
    // no table of every name.
    // Calls fn(begin, end) for slices of [0, n), on several threads when
    // n is large; fn must not throw.
    template <class Fn> void sliced(size_t n, Fn fn) const {
        constexpr size_t kSlice = 8192;
        const size_t slices = n >= 2 * kSlice ? std::min(threads_, n / kSlice) : 1;
        run_sliced(slices, [&](size_t k) { fn(n * k / slices, n * (k + 1) / slices); });
    }

    void number_instances() {
        // Sorted by keys that hold a name's first 16 bytes, so that most
        // comparisons read no record.
        struct Key {
            uint64_t head[2];
            uint32_t i;
        };
        const size_t n = records_.size();
        std::vector<Key> keys(n);
        sliced(n, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                const std::string &id = *records_[i]->id;
                unsigned char b[16] = {};
                std::memcpy(b, id.data(), std::min(id.size(), sizeof b));
                keys[i].i = static_cast<uint32_t>(i);
                for (int w = 0; w < 2; ++w) {
                    uint64_t v = 0;
                    for (int k = 0; k < 8; ++k) v = v << 8 | b[w * 8 + k];
                    keys[i].head[w] = v;
                }
            }
        });
        auto before = [&](const Key &ka, const Key &kb) {
            if (ka.head[0] != kb.head[0]) return ka.head[0] < kb.head[0];
            if (ka.head[1] != kb.head[1]) return ka.head[1] < kb.head[1];
            const uint32_t a = ka.i, b = kb.i;
            const std::string &ia = *records_[a]->id, &ib = *records_[b]->id;
            if (ia != ib) return ia < ib;
            bool na = effective(arch(a)) == native_, nb = effective(arch(b)) == native_;
            if (na != nb) return na;
            return arch(a) < arch(b);
        };
        // dpkg writes its file sorted by name: then there is nothing to
        // sort, which one pass finds out.
        if (!std::is_sorted(keys.begin(), keys.end(), before)) std::stable_sort(keys.begin(), keys.end(), before);
        by_name_.reserve(n);
        for (const Key &k : keys) by_name_.push_back(k.i);
        // Instances count from the first of a name; two names that differ
        // in their first 16 bytes are told apart without reading either.
        std::vector<int> instance(n);
        for (size_t k = 0; k < n; ++k) {
            const bool same = k > 0 && keys[k].head[0] == keys[k - 1].head[0] &&
                              keys[k].head[1] == keys[k - 1].head[1] &&
                              *records_[keys[k].i]->id == *records_[keys[k - 1].i]->id;
            instance[k] = same ? instance[k - 1] + 1 : 1;
        }
        std::vector<Key>().swap(keys);
        // Where each name's instances start, by the name's hash (the
        // hashes made on several threads, the table filled on one).
        std::vector<uint64_t> hashes(n);
        sliced(n, [&](size_t begin, size_t end) {
            for (size_t k = begin; k < end; ++k) {
                instdb_component &c = *records_[by_name_[k]];
                c.instance = instance[k];
                if (instance[k] == 1) hashes[k] = hash_of(*c.id);
            }
        });
        size_t size = 16;
        while (size < n * 2) size <<= 1;
        names_.assign(size, Named{});
        for (uint32_t k = 0; k < n; ++k) {
            if (instance[k] != 1) continue;
            const uint64_t h = hashes[k];
            size_t at = h & (size - 1);
            while (names_[at].k != npos) at = (at + 1) & (size - 1);
            names_[at] = Named{k, static_cast<uint32_t>(h >> 32)};
        }
    }

    // Where each name's instances start in by_name_, by the name's hash:
    // open addressing over a power of two at least twice the names, each
    // slot with the hash's upper half, so that a probe that misses reads
    // no record.
    struct Named {
        uint32_t k = npos, hash = 0;
    };
    static uint64_t hash_of(std::string_view name) { return std::hash<std::string_view>()(name); }

    // The position in by_name_ of the first package of that name, or npos.
    uint32_t first_named(std::string_view name) const {
        const size_t mask = names_.size() - 1;
        const uint64_t h = hash_of(name);
        for (size_t at = h & mask; names_[at].k != npos; at = (at + 1) & mask)
            if (names_[at].hash == static_cast<uint32_t>(h >> 32) && *records_[by_name_[names_[at].k]]->id == name)
                return names_[at].k;
        return npos;
    }

    void index_provides() {
        for (uint32_t i = 0; i < pending_.size(); ++i) {
            split(pending_[i].provides, ',', [&](std::string_view item) {
                Alternative a = parse_alternative(item);
                if (a.name.empty()) return;
                provided_.push_back({a.name, a.op == "=" ? a.version : std::string_view(), i});
            });
        }
        // By name, then in the order of the providers' identities, so
        // that the first provider is always the same one.
        std::stable_sort(provided_.begin(), provided_.end(), [&](const Provided &a, const Provided &b) {
            if (a.name != b.name) return a.name < b.name;
            const instdb_component &pa = *records_[a.package], &pb = *records_[b.package];
            if (*pa.id != *pb.id) return *pa.id < *pb.id;
            return pa.instance < pb.instance;
        });
    }

    // dpkg's rule for which architectures satisfy a dependency.
    bool arch_satisfies(uint32_t candidate, const Alternative &a, uint32_t depender) const {
        const Pending &c = pending_[candidate];
        if (a.qualifier.empty()) {
            if (c.multi == MultiArch::kForeign) return true;
            return effective(arch(candidate)) == effective(arch(depender));
        }
        if (a.qualifier == "any") return c.multi == MultiArch::kAllowed;
        if (a.qualifier == "native") return effective(arch(candidate)) == native_;
        return effective(arch(candidate)) == effective(a.qualifier);
    }

    // The package that satisfies the alternative: the package of that
    // name, else one that provides it; npos when none is listed.
    static constexpr uint32_t npos = UINT32_MAX;
    uint32_t satisfier(const Alternative &a, uint32_t depender) const {
        for (uint32_t k = first_named(a.name); k != npos && k < by_name_.size(); ++k) {
            const uint32_t i = by_name_[k];
            const instdb_component &c = *records_[i];
            if (*c.id != a.name) break;
            if (!arch_satisfies(i, a, depender)) continue;
            if (!a.op.empty() && !version_satisfies(c.version.value_or(std::string()), a.op, a.version)) continue;
            return i;
        }
        auto first = std::lower_bound(provided_.begin(), provided_.end(), a.name,
                                      [](const Provided &p, std::string_view name) { return p.name < name; });
        for (auto it = first; it != provided_.end() && it->name == a.name; ++it) {
            if (!arch_satisfies(it->package, a, depender)) continue;
            // A versioned dependency is satisfied only by a versioned Provides.
            if (!a.op.empty() && (it->version.empty() || !version_satisfies(it->version, a.op, a.version))) continue;
            return it->package;
        }
        return npos;
    }

    bool listed(std::string_view name) const { return first_named(name) != npos; }

    void resolve(uint32_t i) {
        instdb_component &c = *records_[i];
        std::string broken;
        if (pending_[i].state != 0) broken = "state=" + std::string(kListed[pending_[i].state]);
        // One reference a group at most: room for all of them at once.
        room_for(c, c.required,
                 static_cast<size_t>(std::count(pending_[i].depends.begin(), pending_[i].depends.end(), ',')) +
                     (pending_[i].depends.empty() ? 0 : 1));
        split(pending_[i].depends, ',', [&](std::string_view group) {
            Alternative first;
            bool have_first = false;
            uint32_t found = npos;
            Alternative used;
            split(group, '|', [&](std::string_view alternative) {
                if (found != npos) return;
                Alternative a = parse_alternative(alternative);
                if (a.name.empty()) return;
                if (!have_first) {
                    first = a;
                    have_first = true;
                }
                found = satisfier(a, i);
                used = a;
            });
            if (!have_first) return;
            if (found != npos) {
                // The installed package itself: its instance, and its
                // version when an exact one was asked for.
                const instdb_component &dep = *records_[found];
                Reference r{*dep.id, dep.instance, std::nullopt};
                if (used.op == "=") r.version = dep.version;
                add_reference(c.required, r);
                return;
            }
            // Nothing listed satisfies it: the first alternative, named so
            // that no listed package answers to it (its architecture when
            // a package of that name is there, the constraint as written).
            Reference r{std::string(first.name), 0, std::nullopt};
            if (!first.qualifier.empty())
                r.id.append(1, ':').append(first.qualifier);
            else if (listed(first.name))
                r.id.append(1, ':').append(effective(arch(i)));
            if (first.op == "=")
                r.version = std::string(first.version);
            else if (!first.op.empty())
                r.version = std::string(first.op) + " " + std::string(first.version);
            add_reference(c.required, r);
        });
        // Resolved references name an instance (1 or more); those that
        // stayed unresolved name none.
        for (const auto &r : c.required) {
            if (r.instance > 0) continue;
            if (!broken.empty()) broken += ", ";
            broken += "required=" + r.id + "/0";
            if (r.version) broken += "/" + *r.version;
        }
        if (!broken.empty()) c.data.append_unique(kBrokenKey, std::move(broken));
        // Kept by the caller for as long as it likes: no spare room.
        c.required.shrink_to_fit();
        c.data.shrink_to_fit();
    }

    const std::vector<std::unique_ptr<instdb_component>> &records_;
    std::vector<Pending> &pending_;
    const Architectures &arches_;
    std::string native_;
    const size_t threads_;
    std::vector<uint32_t> by_name_;
    std::vector<Named> names_; // see index_names
    std::vector<Provided> provided_;
};

// The native architecture of the dpkg database the status file belongs
// to: the first line of the `arch` file beside it, which dpkg writes with
// the native architecture first; else the one this machine's dpkg is
// built for.
std::string native_arch(const std::string &status_path) {
    size_t slash = status_path.rfind('/');
    std::string path = (slash == std::string::npos ? std::string(".") : status_path.substr(0, slash)) + "/arch";
    Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd.get() >= 0 && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[256];
        ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n > 0) {
            std::string_view text(buf, static_cast<size_t>(n));
            std::string_view first = trim_view(text.substr(0, text.find('\n')));
            if (!first.empty() && first.size() < sizeof buf - 1) return std::string(first);
        }
    }
    return kBuiltArch;
}

// Progress by the share of size (the file's size at the start; one that
// grows meanwhile stops at 99), reported only when it grows.
class Progress {
public:
    Progress(instdb_progress_fn fn, double size) : fn_(fn), size_(size > 0 ? size : 1.0) {}
    explicit operator bool() const { return fn_ != nullptr; }
    void at(double done) {
        if (!fn_) return;
        int percent = static_cast<int>(std::min(done, size_) * 99 / size_);
        if (percent > reported_) fn_(reported_ = percent);
    }
    void start() {
        if (fn_) fn_(0);
    }
    void end() {
        if (fn_) fn_(100);
    }

private:
    instdb_progress_fn fn_;
    double size_;
    int reported_ = 0;
};

// Cuts the bytes of a piece of the file into lines for the reader,
// holding one stanza at most: a stanza over kMaxStanza (its lines with
// their newlines) is skipped to its end, and so is one that holds a NUL
// byte. A piece starts at the start of a stanza; its line numbers count
// from its start.
class Lines {
public:
    // progress, when given, is told of the bytes read from `base` on (the
    // piece's place in the file).
    Lines(Reader &reader, Part &part, Progress *progress, double base)
        : reader_(reader), part_(part), progress_(progress && *progress ? progress : nullptr), done_(base) {}

    void feed(const char *p, size_t n) {
        // A read without a NUL byte needs no look for one line by line.
        const bool nul_here = std::memchr(p, '\0', n) != nullptr;
        while (n > 0) {
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', n));
            size_t len = nl ? static_cast<size_t>(nl - p) : n;
            // A line that lies whole in this read is used where it is;
            // only one cut by the end of a read is put together.
            const bool whole = nl && !partial_;
            piece(p, len, nul_here, !whole);
            if (!nl) {
                partial_ = true;
                return;
            }
            end_of_line(whole ? std::string_view(p, len) : std::string_view(line_));
            partial_ = false;
            p += len + 1;
            n -= len + 1;
            done_ += static_cast<double>(len + 1);
            if (progress_) progress_->at(done_);
        }
    }

    void end() {
        if (!blank_) {
            at_end_ = true;
            end_of_line(line_);
        }
        finish_stanza();
        part_.lines = line_number_;
    }

private:
    void piece(const char *p, size_t len, bool may_hold_nul, bool keep) {
        for (size_t i = 0; i < len && blank_; ++i) blank_ = p[i] == ' ' || p[i] == '\t';
        if (may_hold_nul && !skipping_ && std::memchr(p, '\0', len)) nul_ = true;
        grow(len);
        if (keep && !skipping_) line_.append(p, len);
    }

    void grow(size_t n) {
        stanza_ += n;
        if (!skipping_ && stanza_ > kMaxStanza) {
            skipping_ = true;
            reader_.drop();
            line_.clear();
            line_.shrink_to_fit();
            part_.notes.push_back({stanza_line_, NoteKind::kOversized});
        }
    }

    void end_of_line(std::string_view line) {
        ++line_number_;
        // Of a stanza being skipped, nothing is looked at.
        if (skipping_) line = std::string_view();
        // dpkg takes the CR of a CR LF as part of the line, so its blank
        // lines end no stanza and it refuses such a file; so do we, rather
        // than guess.
        if (!line.empty() && line.back() == '\r' && !at_end_) throw CrLf{line_number_};
        if (blank_) {
            finish_stanza();
            stanza_ = 0;
            stanza_line_ = line_number_ + 1;
            skipping_ = false;
            nul_ = false;
        } else {
            grow(1); // the newline belongs to the stanza
            if (!skipping_) reader_.line(line);
        }
        line_.clear();
        blank_ = true;
    }

    // At the end of a stanza: a NUL byte would cut a value where dpkg's
    // own C strings do; the stanza is refused rather than read short.
    void finish_stanza() {
        if (nul_ && !skipping_) {
            part_.notes.push_back({stanza_line_, NoteKind::kNul});
            reader_.drop();
        }
        if (!skipping_) reader_.finish();
    }

    Reader &reader_;
    Part &part_;
    std::string line_; // a line cut by the end of a read
    bool partial_ = false;
    bool blank_ = true;
    bool skipping_ = false;
    bool nul_ = false;
    bool at_end_ = false;
    size_t stanza_ = 0;
    size_t line_number_ = 0, stanza_line_ = 1;
    Progress *progress_;
    double done_;
};

// A piece of the file read through its own reader; what fails is kept in
// the part, for the pieces before it to be told first.
class PartReader {
public:
    PartReader(Part &part, Progress *progress, double base)
        : part_(part), reader_(part), lines_(reader_, part, progress, base) {}
    void feed(const char *p, size_t n) {
        if (failed()) return;
        try {
            lines_.feed(p, n);
        } catch (...) {
            fail();
        }
    }
    void end() {
        if (failed()) return;
        try {
            lines_.end();
        } catch (...) {
            fail();
        }
    }

private:
    bool failed() const { return part_.crlf || part_.error; }
    void fail() {
        try {
            throw;
        } catch (const CrLf &e) {
            part_.crlf = e;
        } catch (...) {
            part_.error = std::current_exception();
        }
    }
    Part &part_;
    Reader reader_;
    Lines lines_;
};

void read_whole(Part &part, const char *p, size_t n, Progress *progress, double base) {
    PartReader reader(part, progress, base);
    reader.feed(p, n);
    reader.end();
}

// Pieces of the file: a large file is cut after a blank line every
// kPiece bytes or so, and the pieces are read on several threads. A piece
// grows to the next blank line; one that finds none in kLongPiece bytes
// (a stanza near kMaxStanza) is read as it comes, on the reading thread,
// to the next blank line, so that no stanza is ever held whole.
constexpr size_t kPiece = 1u << 21, kLongPiece = 4u << 20;

// Bytes read from the file, grown without being cleared first.
class Bytes {
public:
    Bytes() = default;
    Bytes(Bytes &&o) noexcept : p_(std::move(o.p_)), size_(o.size_), room_(o.room_) { o.size_ = o.room_ = 0; }
    Bytes &operator=(Bytes &&o) noexcept {
        p_ = std::move(o.p_);
        size_ = o.size_;
        room_ = o.room_;
        o.size_ = o.room_ = 0;
        return *this;
    }
    const char *data() const { return p_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char operator[](size_t i) const { return p_[i]; }
    // Room for n more bytes at the end.
    char *room(size_t n) {
        if (room_ - size_ < n) {
            size_t want = std::max(size_ + n, room_ * 2);
            std::unique_ptr<char[]> q(new char[want]);
            if (size_) std::memcpy(q.get(), p_.get(), size_);
            p_ = std::move(q);
            room_ = want;
        }
        return p_.get() + size_;
    }
    void grew(size_t n) { size_ += n; }
    void append(const char *p, size_t n) {
        if (n) std::memcpy(room(n), p, n);
        grew(n);
    }
    // Keeps the first n bytes.
    void cut(size_t n) { size_ = n; }
    void clear() { size_ = 0; }

    static constexpr size_t kRead = 1u << 16;

private:
    std::unique_ptr<char[]> p_;
    size_t size_ = 0, room_ = 0;
};

// A thread's heap (glibc's own for each of a process's first threads)
// grows as its allocations need it, a page or two at a time, and each
// growth is a call that holds the process's memory map lock for writing:
// meanwhile the other threads' page faults wait. Taking at once the room
// a thread is about to fill, and handing it back, leaves its heap grown
// (the pages go back to the system, the room stays), so that what the
// thread then allocates costs only the faults of its pages. With any
// other heap it costs a few allocations and changes nothing.
void reserve_heap(size_t bytes) noexcept {
    // Each under the size that malloc maps on its own, so that all come
    // from the thread's heap; freed in the order taken, so that they
    // merge into one free block before the last joins the heap's top and
    // the heap is trimmed once.
    constexpr size_t kChunk = 120u << 10;
    void *first = nullptr, *last = nullptr;
    for (size_t taken = 0; taken < bytes; taken += kChunk) {
        void *p = std::malloc(kChunk);
        if (!p) break;
        std::memset(p, 0, sizeof(void *));
        if (last)
            std::memcpy(last, &p, sizeof p);
        else
            first = p;
        last = p;
    }
    while (first) {
        void *next;
        std::memcpy(&next, first, sizeof next);
        std::free(first);
        first = next;
    }
}

// Reads the pieces handed to it on up to `threads` threads, the caller's
// included: the caller hands pieces on and, while too many wait, reads one
// itself.
class Pieces {
public:
    // reserve: the heap each helper takes at its start (see reserve_heap).
    Pieces(size_t threads, size_t reserve) : threads_(threads), reserve_(reserve) {}
    Pieces(const Pieces &) = delete;
    Pieces &operator=(const Pieces &) = delete;
    // Ending early (a failure): what waits is not read.
    ~Pieces() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_.clear();
        }
        stop();
    }

    void hand(Part &part, Bytes bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_.push_back({&part, std::move(bytes)});
        // The first piece handed on starts the helpers, so that a small
        // file makes no thread.
        if (helpers_.empty() && threads_ > 1) {
            lock.unlock();
            start_helpers();
            lock.lock();
        }
        ready_.notify_one();
        while (waiting_.size() > 2) read_one(lock);
    }

    // A buffer for the next piece: one a piece read before left, so that
    // no piece costs an allocation of its size (nor the heap the work of
    // taking such a block back).
    Bytes spare() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.empty()) return Bytes();
        Bytes b = std::move(spare_.back());
        spare_.pop_back();
        b.clear();
        return b;
    }

    // Reads every piece handed on, and ends the helpers.
    void finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!waiting_.empty()) read_one(lock);
        lock.unlock();
        stop();
    }

private:
    struct Waiting {
        Part *part;
        Bytes bytes;
    };

    void start_helpers() {
        for (size_t i = 1; i < threads_; ++i) {
            try {
                helpers_.emplace_back([this] { help(); });
            } catch (...) {
                break; // no thread to be had: fewer do the work
            }
        }
    }

    // Takes the first piece waiting and reads it, the lock released meanwhile.
    void read_one(std::unique_lock<std::mutex> &lock) {
        Waiting w = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        read_whole(*w.part, w.bytes.data(), w.bytes.size(), nullptr, 0);
        lock.lock();
        if (spare_.size() < threads_ + 2) spare_.push_back(std::move(w.bytes));
    }

    void help() {
        reserve_heap(reserve_);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            read_one(lock);
        }
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (auto &t : helpers_)
            if (t.joinable()) t.join();
        helpers_.clear();
    }

    const size_t threads_, reserve_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Waiting> waiting_;
    std::vector<Bytes> spare_;
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

// Where the first blank line of bytes ends ("\n\n", the second newline
// included), 0 when there is none.
size_t after_first_blank(const Bytes &bytes) {
    const char *p = bytes.data(), *end = p + bytes.size();
    while (const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) {
        if (nl + 1 == end) break;
        if (nl[1] == '\n') return static_cast<size_t>(nl + 2 - bytes.data());
        p = nl + 1;
    }
    return 0;
}

// Where the last blank line of bytes ends ("\n\n", the second newline
// included), 0 when there is none.
size_t after_last_blank(const Bytes &bytes, size_t from) {
    for (size_t at = bytes.size(); at > from + 1; --at)
        if (bytes[at - 1] == '\n' && bytes[at - 2] == '\n') return at;
    return 0;
}

} // namespace

std::string dpkg_status_path() {
    const char *p = std::getenv("INSTDB_DPKG_STATUS");
    return p && *p ? p : kDefaultDpkgStatus;
}

instdb_component **read_dpkg_status(const std::string &path, instdb_progress_fn progress) {
    // Without blocking, so that a FIFO at the path cannot hang the caller;
    // then only a regular file is read (not /dev/zero, not a terminal).
    Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    const int open_error = errno;
    struct stat st {};
    if (fd.get() < 0 && open_error == ENOENT && stat(parent_of(path).c_str(), &st) != 0 && errno == ENOENT) {
        // No dpkg on this machine at all: no packages.
        if (instdb_component **none = to_array({})) return none;
        return unreadable(path, "out of memory");
    }
    if (fd.get() < 0) return unreadable(path, std::strerror(open_error));
    if (fstat(fd.get(), &st) != 0) return unreadable(path, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return unreadable(path, "not a regular file");
    std::vector<std::unique_ptr<instdb_component>> records;
    try {
        Progress shown(progress, static_cast<double>(st.st_size));
        shown.start();
        const size_t threads = work_threads();
        // In the order of the file.
        std::vector<std::unique_ptr<Part>> parts;
        {
            // A helper's heap holds about twice the bytes of the pieces it
            // reads, and then their references; one heap is at most 64 MiB.
            const size_t share = static_cast<size_t>(st.st_size) / threads;
            Pieces pieces(threads, std::min<size_t>(share / 2 * 5, 48u << 20));
            bool handed = false;
            Bytes buf;
            size_t scanned = 0; // bytes of buf that end no blank line
            double offset = 0;  // where buf starts in the file
            std::unique_ptr<PartReader> long_piece;
            for (;;) {
                char *to = buf.room(Bytes::kRead);
                ssize_t n = read(fd.get(), to, Bytes::kRead);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return unreadable(path, std::strerror(errno));
                if (n == 0) break;
                buf.grew(static_cast<size_t>(n));
                if (long_piece) {
                    // (A blank line cut by the end of a read leaves it
                    // to the next one.)
                    const size_t cut = after_first_blank(buf);
                    if (!cut) {
                        long_piece->feed(buf.data(), buf.size());
                        offset += static_cast<double>(buf.size());
                        buf.clear();
                        continue;
                    }
                    long_piece->feed(buf.data(), cut);
                    long_piece->end();
                    long_piece.reset();
                    offset += static_cast<double>(cut);
                    Bytes rest = pieces.spare();
                    rest.append(buf.data() + cut, buf.size() - cut);
                    buf = std::move(rest);
                    scanned = 0;
                }
                if (buf.size() < kPiece) continue;
                if (const size_t cut = after_last_blank(buf, scanned ? scanned - 1 : 0)) {
                    Bytes rest = pieces.spare();
                    rest.room(kPiece + Bytes::kRead);
                    rest.append(buf.data() + cut, buf.size() - cut);
                    buf.cut(cut);
                    shown.at(offset);
                    parts.push_back(std::make_unique<Part>());
                    pieces.hand(*parts.back(), std::move(buf));
                    handed = true;
                    offset += static_cast<double>(cut);
                    buf = std::move(rest);
                    scanned = buf.size();
                } else if (buf.size() >= kLongPiece) {
                    parts.push_back(std::make_unique<Part>());
                    long_piece = std::make_unique<PartReader>(*parts.back(), &shown, offset);
                    long_piece->feed(buf.data(), buf.size());
                    offset += static_cast<double>(buf.size());
                    buf.clear();
                    scanned = 0;
                } else {
                    scanned = buf.size();
                }
            }
            if (long_piece) long_piece->end();
            if (!buf.empty() || parts.empty()) {
                parts.push_back(std::make_unique<Part>());
                if (handed)
                    pieces.hand(*parts.back(), std::move(buf));
                else
                    read_whole(*parts.back(), buf.data(), buf.size(), &shown, offset);
            }
            pieces.finish();
        }
        // What each piece said, in the order of the file, up to the first
        // failure: what one reading from the start would have said.
        size_t total = 0;
        for (const auto &part : parts) total += part->records.size();
        records.reserve(total);
        std::vector<Pending> pending;
        pending.reserve(total);
        Architectures arches;
        std::vector<Arena> depends, provides;
        depends.reserve(parts.size());
        provides.reserve(parts.size());
        std::vector<size_t> from{0};
        size_t lines_before = 0;
        for (auto &part : parts) {
            for (const Note &n : part->notes) {
                const std::string line = std::to_string(lines_before + n.line);
                if (n.kind == NoteKind::kOversized)
                    note(path + ": a stanza from line " + line + " is over " + std::to_string(kMaxStanza >> 20) +
                         " MiB and is skipped");
                else
                    note(path + ": the stanza from line " + line + " holds a NUL byte and is skipped");
            }
            if (part->crlf)
                throw Unreadable("line " + std::to_string(lines_before + part->crlf->line) +
                                 " ends in CR LF; dpkg reads no status file with such line ends");
            if (part->error) std::rethrow_exception(part->error);
            lines_before += part->lines;
            std::vector<uint16_t> arch_of;
            for (Pending p : part->pending) {
                while (arch_of.size() <= p.arch)
                    arch_of.push_back(arches.of(part->arches.name(static_cast<uint16_t>(arch_of.size()))));
                p.arch = arch_of[p.arch];
                pending.push_back(p);
            }
            for (auto &r : part->records) records.push_back(std::move(r));
            from.push_back(records.size());
            depends.push_back(std::move(part->depends));
            provides.push_back(std::move(part->provides));
            part.reset();
        }
        std::vector<std::unique_ptr<Part>>().swap(parts);
        Resolver resolver(records, pending, arches, native_arch(path), threads);
        // A piece's dependencies go once they are resolved, before the
        // references made of them are all there.
        resolver.run(from, [&](size_t k) { depends[k] = Arena(); });
        std::vector<std::unique_ptr<instdb_component>> sorted;
        sorted.reserve(records.size());
        for (uint32_t i : resolver.order()) sorted.push_back(std::move(records[i]));
        records.swap(sorted);
        shown.end();
    } catch (const std::exception &e) {
        return unreadable(path, dynamic_cast<const std::bad_alloc *>(&e) ? "out of memory" : e.what());
    }
    instdb_component **array = to_array(std::move(records));
    if (!array) return unreadable(path, "out of memory");
    return array;
}

} // namespace instdb
