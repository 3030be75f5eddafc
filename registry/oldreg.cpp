// SPDX-License-Identifier: Apache-2.0
// Old registries are read in process through libzip: no shell, no
// external unzip, no temporary directory.
#include "oldreg.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "root.hpp"

#ifndef INSTDB_LIBZIP_SONAME
#error "INSTDB_LIBZIP_SONAME names the libzip to load (registry/CMakeLists.txt)"
#endif

namespace instdb {

namespace {

// libzip is loaded when the first archive is read, not with this library:
// only conversions need it, and it brings libcrypto with it, which every
// process that loads the registry (each installer's JVM) would otherwise
// map and relocate at start-up.
struct LibZip {
    // decltype takes the prototypes from zip.h without using the functions, so these members alone
    // create no link dependency on libzip.
    decltype(&::zip_fdopen) fdopen;
    decltype(&::zip_discard) discard;
    decltype(&::zip_name_locate) name_locate;
    decltype(&::zip_stat_init) stat_init;
    decltype(&::zip_stat_index) stat_index;
    decltype(&::zip_fopen_index) fopen_index;
    decltype(&::zip_fread) fread;
    decltype(&::zip_fclose) fclose;
};

// F is deduced from the member passed in, so the cast gives the symbol the type declared in zip.h.
// The name string must match that member; the compiler cannot check it.
template <class F> bool bind(void *library, const char *name, F &f) {
    f = reinterpret_cast<F>(dlsym(library, name));
    return f != nullptr;
}

const char *libzip_name() {
#ifdef INSTDB_TESTING
    // The test build can be pointed at a library that is not there.
    if (const char *name = std::getenv("INSTDB_TEST_LIBZIP")) return name;
#endif
    return INSTDB_LIBZIP_SONAME;
}

// The loaded library; null, with why, when it cannot be loaded (tried once
// per process).
const LibZip *libzip(std::string *why) {
    static LibZip zip;
    static bool loaded = false;
    static std::string failure;
    static std::once_flag once;
    // Concurrent first callers wait here until one of them has finished loading. The outcome stays
    // in the statics, so later calls return the same table or the same failure text.
    std::call_once(once, [] {
        const char *name = libzip_name();
        // RTLD_NOW makes unresolved functions fail here, where they can be reported, and not at a
        // later call. The handle is never closed, because the pointers in zip must stay valid for
        // the life of the process.
        void *library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char *error = dlerror();
            failure = std::string("cannot load ") + name + ": " + (error ? error : "not found");
            return;
        }
        // The table counts as loaded only when all eight names resolve; the chain stops at the
        // first one missing, and callers then get null instead of a half-filled table.
        loaded = bind(library, "zip_fdopen", zip.fdopen) && bind(library, "zip_discard", zip.discard) &&
                 bind(library, "zip_name_locate", zip.name_locate) && bind(library, "zip_stat_init", zip.stat_init) &&
                 bind(library, "zip_stat_index", zip.stat_index) && bind(library, "zip_fopen_index", zip.fopen_index) &&
                 bind(library, "zip_fread", zip.fread) && bind(library, "zip_fclose", zip.fclose);
        if (!loaded) failure = std::string(name) + " lacks a function this library needs";
    });
    if (!loaded && why) *why = failure;
    return loaded ? &zip : nullptr;
}

constexpr const char *kHeader = "swinv-old-registry";
// Larger than any real registry; refuses archives that unpack to
// absurd sizes.
constexpr zip_uint64_t kMaxEntrySize = 64u << 20;

// Keeps empty fields, also at the end: "a", TAB, TAB, "b" gives "a", "" and "b". The result holds
// at least one field, so callers may read the first without a check.
std::vector<std::string> split_tabs(const std::string &line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        // For the last field, npos - start is still at least as long as the rest of the line, and
        // substr cuts it to what is there.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// Undoes the four escapes for backslash, TAB, newline and CR. False means the field is refused,
// and out may then hold part of it. The two strings must be distinct, since out is cleared before
// in is read.
bool unescape(const std::string &in, std::string &out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        char ch = in[i];
        // Refusing a raw NUL also means that the c_str() of a decoded field later passes the whole
        // field on.
        if (ch == '\0' || ch == '\r' || ch == '\n') return false;
        if (ch != '\\') {
            out += ch;
            continue;
        }
        // A backslash that ends the field has nothing to escape.
        if (++i == in.size()) return false;
        switch (in[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

// Writes value only on success. Eleven characters are enough for the longest int, -2147483648.
bool parse_int(const std::string &text, int &value) {
    if (text.empty() || text.size() > 11) return false;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // *end is set when text follows the digits, as in "12x". Where long is wider than int,
    // 2147483648 converts without an error and is refused by the INT_MAX test.
    if (errno || *end || v < INT_MIN || v > INT_MAX || text[0] == '+' || text[0] == ' ') return false;
    value = static_cast<int>(v);
    return true;
}

bool parse_type(const std::string &name, int &type) {
    static const std::pair<const char *, int> kTypes[] = {
        {"product", INSTDB_TYPE_PRODUCT}, {"feature", INSTDB_TYPE_FEATURE}, {"component", INSTDB_TYPE_COMPONENT}};
    for (const auto &t : kTypes)
        if (name == t.first) {
            type = t.second;
            return true;
        }
    return false;
}

// "<id> <instance> [<version>]", the fields after a relation keyword.
bool parse_reference(const std::vector<std::string> &f, Reference &r) {
    // The keyword counts as a field: three fields mean no version, four mean one was given.
    if (f.size() != 3 && f.size() != 4) return false;
    if (f[1].empty() || !parse_int(f[2], r.instance)) return false;
    r.id = f[1];
    // A fourth field that is empty yields a version that is present but empty, unlike the missing
    // one.
    r.version = f.size() == 4 ? OptString(f[3]) : std::nullopt;
    return true;
}

// A state machine fed one line at a time: header, then blocks running from "component" to "end".
// Feeding stops at the first false, with the cause in why(). After the last line finish() must be
// called, since only it notices a missing header or an open block.
class Parser {
public:
    explicit Parser(std::vector<instdb_component> &out) : out_(out) {}

    bool line(const std::string &raw) {
        std::string text = raw;
        // Accepts CR LF line ends: one trailing CR is dropped here, while a CR left inside a field
        // is refused by unescape.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (!header_seen_) {
            if (text.empty() || text[0] == '#') return true;
            header_seen_ = true;
            // The header must match as a whole, so a format number other than 1 is refused.
            if (text != std::string(kHeader) + "\t1")
                return bad("the first line is not \"" + std::string(kHeader) + "\t1\"");
            return true;
        }
        if (text.empty() || text[0] == '#') return true;
        // Split first, unescape second: an escaped TAB inside a value thus becomes data and not a
        // separator.
        std::vector<std::string> f = split_tabs(text);
        for (auto &field : f) {
            std::string plain;
            if (!unescape(field, plain)) return bad("a field holds a control character or an unknown escape");
            field = std::move(plain);
        }
        const std::string &key = f[0];
        if (key == "component") return open(f);
        // From here on a component is open, which makes the dereference below valid.
        if (!current_) return bad("\"" + key + "\" outside a component");
        instdb_component &c = *current_;
        if (key == "end") {
            if (f.size() != 1) return bad("\"end\" takes no fields");
            // c refers into current_, so it must not be used after the reset.
            out_.push_back(std::move(c));
            current_.reset();
            return true;
        }
        if (key == "version") return scalar(f, c.version);
        if (key == "unique_name") return scalar(f, c.unique_name);
        if (key == "location") return scalar(f, c.extra.edit().location);
        if (key == "uninstaller") return scalar(f, c.extra.edit().uninstaller);
        if (key == "vendor") return scalar(f, c.vendor);
        if (key == "type") {
            // insert reports false for a key already seen in this component, which turns a
            // repeated "type" into a refusal instead of an overwrite.
            if (f.size() != 2 || !seen_.insert(key).second) return bad("\"type\" must come once, with one field");
            return parse_type(f[1], c.type) || bad("unknown type \"" + f[1] + "\"");
        }
        if (key == "display_name") {
            if (f.size() != 3) return bad("\"display_name\" takes a language and a name");
            return instdb_add_display_name(&c, f[1].c_str(), f[2].c_str()) != 0 ||
                   bad("a display name has no language");
        }
        if (key == "compatible_version") {
            if (f.size() != 2) return bad("\"compatible_version\" takes one field");
            return instdb_add_compatible_version(&c, f[1].c_str()) != 0 || bad("a compatible version is not accepted");
        }
        if (key == "data") {
            if (f.size() != 3) return bad("\"data\" takes a key and a value");
            set_data_pair(c, f[1], f[2].c_str());
            return true;
        }
        Reference r;
        if (key == "parent") {
            if (!parse_reference(f, r)) return bad("\"parent\" takes an ID, an instance and a version");
            if (c.extra->parent) return bad("a second \"parent\"");
            c.extra.edit().parent = std::move(r);
            return true;
        }
        // The three list relations share one path: the keyword picks the list, and a list still
        // null means that no known keyword matched. Unknown fields thus refuse the file and are
        // not skipped.
        References *list = nullptr;
        if (key == "child") list = &c.extra.edit().children;
        if (key == "required") list = &c.required;
        if (key == "dependent") list = &c.extra.edit().dependents;
        if (!list) return bad("unknown field \"" + key + "\"");
        if (!parse_reference(f, r)) return bad("\"" + key + "\" takes an ID, an instance and a version");
        return add_reference(*list, r) || bad("\"" + key + "\" is not accepted");
    }

    // Text that is empty or holds only comments fails here, as does a file cut off before its last
    // "end".
    bool finish() {
        if (!header_seen_) return bad("no header line");
        if (current_) return bad("component \"" + *current_->id + "\" has no \"end\" line");
        return true;
    }

    // What the last refused line had wrong.
    const std::string &why() const { return why_; }

private:
    bool open(const std::vector<std::string> &f) {
        if (current_) return bad("\"component\" before the \"end\" of the one before");
        if (f.size() != 3 || f[1].empty()) return bad("\"component\" takes an ID and an instance");
        int instance = 0;
        if (!parse_int(f[2], instance)) return bad("the instance \"" + f[2] + "\" is not a number");
        // One identity once: a second entry would silently hide the first.
        if (!identities_.emplace(f[1], instance).second)
            return bad("component \"" + f[1] + "\" " + f[2] + " comes twice");
        current_.emplace();
        current_->id = f[1];
        current_->instance = instance;
        // Single-use fields are counted per component, so the next one may set them again.
        seen_.clear();
        return true;
    }

    // Shared by the text fields that may come once per component; an empty value is stored as
    // present.
    bool scalar(const std::vector<std::string> &f, OptString &field) {
        if (f.size() != 2 || !seen_.insert(f[0]).second) return bad("\"" + f[0] + "\" must come once, with one field");
        field = f[1];
        return true;
    }

    // The caller's vector, which must outlive the parser. It receives a component only at its
    // "end" line.
    std::vector<instdb_component> &out_;
    // Holds a value exactly while a block is open.
    std::optional<instdb_component> current_;
    std::set<std::string> seen_;
    std::set<std::pair<std::string, int>> identities_;
    bool header_seen_ = false;
    std::string why_;

    // Always returns false, so that a caller can write "return bad(...)" or "ok || bad(...)".
    bool bad(std::string why) {
        why_ = std::move(why);
        return false;
    }
};

// Discard closes the archive without writing anything back to it.
struct ZipCloser {
    const LibZip *zip;
    void operator()(zip_t *z) const { zip->discard(z); }
};
struct ZipFileCloser {
    const LibZip *zip;
    void operator()(zip_file_t *f) const { zip->fclose(f); }
};

// Declared ahead for read_old_registry.
int read_archive(const LibZip &zip, zip_t *archive, std::vector<instdb_component> &out, std::string *why);

} // namespace

bool parse_old_registry(const std::string &raw, std::vector<instdb_component> &out, std::string *why) {
    // Files written from Java may hold modified UTF-8; the registry stores
    // the standard form. No byte of a surrogate pair is a TAB, newline or
    // backslash, so the text may be made canonical before it is split.
    const std::string text = canonical_utf8(raw);
    // Components gather here and reach out only after finish() succeeds, so a refused text leaves
    // the caller's vector as it was.
    std::vector<instdb_component> parsed;
    Parser parser(parsed);
    size_t start = 0;
    // Comments and blank lines count too, so the reported number matches the one an editor shows.
    // A final newline ends the loop without adding an empty line.
    for (size_t number = 1; start < text.size(); ++number) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!parser.line(line)) {
            if (why) *why = std::string(kOldRegistryEntry) + " line " + std::to_string(number) + ": " + parser.why();
            return false;
        }
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    if (!parser.finish()) {
        if (why) *why = std::string(kOldRegistryEntry) + ": " + parser.why();
        return false;
    }
    out = std::move(parsed);
    return true;
}

// Returns an INSTDB_CONVERT_ status; out changes only on success. A reason is written when libzip
// cannot be loaded or the registry entry is refused, while the other failures leave why untouched.
int read_old_registry(const std::string &path, std::vector<instdb_component> &out, std::string *why) {
    // One open, checked on its descriptor: a FIFO cannot hang us, and what
    // libzip reads is what was checked.
    Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT || errno == ENOTDIR ? INSTDB_CONVERT_FILE_NOT_FOUND : INSTDB_CONVERT_NO_FILE_ACCESS;
    struct stat st {};
    // st starts zeroed, so a failed fstat does not look like a regular file and reports no access.
    // An empty regular file is reported as an unzip error.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return S_ISREG(st.st_mode) ? INSTDB_CONVERT_UNZIP_ERROR : INSTDB_CONVERT_NO_FILE_ACCESS;
    // Loaded only now, so a missing or unreadable path is reported as such even where libzip is
    // absent.
    const LibZip *zip = libzip(why);
    if (!zip) return INSTDB_CONVERT_UNZIP_NOT_INSTALLED;
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip->fdopen(fd.get(), ZIP_CHECKCONS, &error), ZipCloser{zip});
    // Once libzip has taken it, the descriptor is closed with the archive.
    if (!archive) return INSTDB_CONVERT_UNZIP_ERROR;
    // Given up only after success: when fdopen fails, Fd still owns the descriptor and closes it.
    fd.release();
    return read_archive(*zip, archive.get(), out, why);
}

namespace {

int read_archive(const LibZip &zip, zip_t *archive, std::vector<instdb_component> &out, std::string *why) {
    zip_int64_t index = zip.name_locate(archive, kOldRegistryEntry, 0);
    if (index < 0) {
        if (why) *why = std::string("the archive holds no ") + kOldRegistryEntry;
        return INSTDB_CONVERT_BAD_REGISTRY_FILE;
    }
    zip_stat_t entry;
    zip.stat_init(&entry);
    // The size is used only if libzip marks it valid, as both the limit and the buffer below
    // depend on it.
    if (zip.stat_index(archive, static_cast<zip_uint64_t>(index), 0, &entry) != 0 || !(entry.valid & ZIP_STAT_SIZE))
        return INSTDB_CONVERT_UNZIP_ERROR;
    // Tested before the buffer is allocated. Exactly 64 MiB, 67108864 bytes, still passes.
    if (entry.size > kMaxEntrySize) {
        if (why)
            *why = std::string(kOldRegistryEntry) + " is larger than " + std::to_string(kMaxEntrySize >> 20) + " MiB";
        return INSTDB_CONVERT_BAD_REGISTRY_FILE;
    }
    // The entry is closed when this function returns, before the caller's archive is discarded.
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip.fopen_index(archive, static_cast<zip_uint64_t>(index), 0),
                                                    ZipFileCloser{&zip});
    if (!file) return INSTDB_CONVERT_UNZIP_ERROR;
    std::string text(static_cast<size_t>(entry.size), '\0');
    zip_uint64_t got = 0;
    // A read may return less than asked for, hence the loop. Zero before the stated size means the
    // data ended early, and a negative count is a read error; both refuse the archive.
    while (got < entry.size) {
        zip_int64_t n = zip.fread(file.get(), text.data() + got, entry.size - got);
        if (n <= 0) return INSTDB_CONVERT_UNZIP_ERROR;
        got += static_cast<zip_uint64_t>(n);
    }
    // The checksum is verified once the end of the data is reached.
    char extra;
    // Anything but 0 fails: 1 means more data than the stated size, a negative value an error such
    // as a wrong checksum. The text is parsed only after this.
    if (zip.fread(file.get(), &extra, 1) != 0) return INSTDB_CONVERT_UNZIP_ERROR;
    if (!parse_old_registry(text, out, why)) return INSTDB_CONVERT_BAD_REGISTRY_FILE;
    return INSTDB_CONVERT_SUCCESS;
}

} // namespace

} // namespace instdb
