// SPDX-License-Identifier: Apache-2.0
// dpkg's status file: stanzas of "Field: value" lines, continuation lines
// starting with a space or tab, stanzas separated by blank lines.
#include "dpkg.hpp"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "root.hpp"

namespace instdb {

namespace {

// Larger than any real package's entry; what is larger is not one.
constexpr size_t kMaxStanza = 16u << 20;

constexpr std::string_view kDescription = "Description";

struct Field {
    std::string name, value;
};

std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

const std::string *find(const std::vector<Field> &fields, const char *name) {
    for (const auto &f : fields)
        if (strcasecmp(f.name.c_str(), name) == 0) return &f.value;
    return nullptr;
}

bool installed(const std::string &status) {
    // "want flag state"; only the state matters.
    size_t last = status.find_last_of(' ');
    return last != std::string::npos && status.substr(last + 1) == "installed";
}

// "libc6 (>= 2.34), a | b, python3:any" -> one reference per group, for
// its first alternative; only an exact "(= v)" names a version.
void add_dependencies(instdb_component &c, const std::string &list) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string group = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? list.size() + 1 : comma + 1;
        std::string first = trim(group.substr(0, group.find('|')));
        size_t name_end = first.find_first_of(" \t([<");
        std::string name = first.substr(0, name_end);
        if (size_t arch = name.find(':'); arch != std::string::npos) name.resize(arch);
        if (name.empty()) continue;
        Reference r{name, 0, std::nullopt};
        size_t open = first.find('(');
        size_t close = first.find(')', open == std::string::npos ? 0 : open);
        if (open != std::string::npos && close != std::string::npos) {
            std::string constraint = trim(first.substr(open + 1, close - open - 1));
            if (constraint.size() > 1 && constraint[0] == '=' && constraint[1] != '=')
                r.version = trim(constraint.substr(1));
        }
        add_reference(c.required, r);
    }
}

class Reader {
public:
    explicit Reader(std::vector<std::unique_ptr<instdb_component>> &out) : out_(out) {}

    void line(const std::string &text) {
        if (text.find_first_not_of(" \t") == std::string::npos) {
            finish();
            return;
        }
        if (text[0] == ' ' || text[0] == '\t') {
            if (!seen_field_)
                malformed_ = true;
            else if (keeping_)
                fields_.back().value.append(1, '\n').append(text, 1, std::string::npos);
            return;
        }
        size_t colon = text.find(':');
        if (colon == std::string::npos || colon == 0 || text.find(' ') < colon) {
            malformed_ = true;
            return;
        }
        seen_field_ = true;
        // Most of the file is text no record holds (long descriptions,
        // conffiles): it is checked, not kept.
        const std::string_view name(text.data(), colon);
        keeping_ = used(name);
        if (!keeping_) return;
        fields_.push_back({std::string(name), trim(text.substr(colon + 1))});
        if (same_name(name, kDescription)) keeping_ = false; // only its first line, the short description, is used
    }

    void finish() {
        if (seen_field_ && !malformed_) build();
        drop();
    }

    // Forgets the stanza read so far.
    void drop() {
        fields_.clear();
        malformed_ = false;
        seen_field_ = false;
        keeping_ = false;
    }

private:
    void build() {
        const std::string *package = find(fields_, "Package");
        const std::string *status = find(fields_, "Status");
        if (!package || package->empty() || package->find_first_of(" \n") != std::string::npos || !status ||
            !installed(*status))
            return;
        auto c = std::make_unique<instdb_component>();
        c->id = *package;
        c->unique_name = *package;
        c->type = INSTDB_TYPE_PRODUCT;
        if (auto *v = find(fields_, "Version")) c->version = *v;
        if (auto *m = find(fields_, "Maintainer")) c->vendor = *m;
        if (auto *d = find(fields_, "Description")) c->display_names.emplace_back("en", *d);
        if (auto *a = find(fields_, "Architecture")) c->data.emplace_back("dpkg.architecture", *a);
        if (auto *p = find(fields_, "Pre-Depends")) add_dependencies(*c, *p);
        if (auto *p = find(fields_, "Depends")) add_dependencies(*c, *p);
        // Kept by the caller for as long as it likes: no spare room.
        c->required.shrink_to_fit();
        out_.push_back(std::move(c));
    }

    // Field names compare without regard to case.
    static bool same_name(std::string_view a, std::string_view b) {
        return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
    }
    // The fields build() reads.
    static bool used(std::string_view name) {
        static constexpr std::string_view kUsed[] = {"Package",    "Status",       "Version",     "Maintainer",
                                                     kDescription, "Architecture", "Pre-Depends", "Depends"};
        for (std::string_view u : kUsed)
            if (same_name(name, u)) return true;
        return false;
    }

    std::vector<std::unique_ptr<instdb_component>> &out_;
    std::vector<Field> fields_;
    bool malformed_ = false;
    bool seen_field_ = false; // a field line began this stanza
    bool keeping_ = false;    // the last field is one of those used
};

// The same name installed for several architectures: one instance each,
// numbered in the file's order. Done once all are read, so that reading
// keeps no table of every name (at 100,000 packages it was several MB of
// the peak).
void number_instances(const std::vector<std::unique_ptr<instdb_component>> &records) {
    std::vector<instdb_component *> by_id;
    by_id.reserve(records.size());
    for (const auto &r : records) by_id.push_back(r.get());
    std::stable_sort(by_id.begin(), by_id.end(),
                     [](const instdb_component *a, const instdb_component *b) { return *a->id < *b->id; });
    for (size_t i = 0; i < by_id.size(); ++i)
        by_id[i]->instance = i > 0 && *by_id[i - 1]->id == *by_id[i]->id ? by_id[i - 1]->instance + 1 : 1;
}

void note(const std::string &what) { std::fprintf(stderr, "instdb: %s\n", what.c_str()); }

// A list that cannot be read is a failure, never an empty list.
instdb_component **unreadable(const std::string &path, const std::string &why) {
    std::string what = "cannot read the package list " + path + ": " + why;
    note(what);
    set_last_error(what);
    return nullptr;
}

// Cuts the bytes read into lines for the reader, holding one stanza at
// most: a stanza over kMaxStanza is skipped to its end.
class Lines {
public:
    // Progress runs by the share of size (the file's size at the start;
    // one that grows meanwhile stops at 99).
    Lines(Reader &reader, const std::string &path, double size, instdb_progress_fn progress)
        : reader_(reader), path_(path), size_(size > 0 ? size : 1.0), progress_(progress) {}

    void feed(const char *p, size_t n) {
        while (n > 0) {
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', n));
            size_t len = nl ? static_cast<size_t>(nl - p) : n;
            piece(p, len);
            if (!nl) return;
            end_of_line();
            p += len + 1;
            n -= len + 1;
            done_ += static_cast<double>(len + 1);
            int percent = static_cast<int>(std::min(done_, size_) * 99 / size_);
            if (progress_ && percent > reported_) progress_(reported_ = percent);
        }
    }

    void end() {
        if (!blank_) end_of_line();
        if (!skipping_) reader_.finish();
    }

private:
    void piece(const char *p, size_t len) {
        for (size_t i = 0; i < len && blank_; ++i) blank_ = p[i] == ' ' || p[i] == '\t';
        stanza_ += len;
        if (!skipping_ && stanza_ > kMaxStanza) {
            skipping_ = true;
            reader_.drop();
            line_.clear();
            line_.shrink_to_fit();
            note(path_ + ": a stanza from line " + std::to_string(stanza_line_) + " is over " +
                 std::to_string(kMaxStanza >> 20) + " MiB and is skipped");
        }
        if (!skipping_) line_.append(p, len);
    }

    void end_of_line() {
        ++line_number_;
        if (blank_) {
            stanza_ = 0;
            stanza_line_ = line_number_ + 1;
            skipping_ = false;
        }
        if (!skipping_) reader_.line(line_);
        line_.clear();
        blank_ = true;
    }

    Reader &reader_;
    const std::string &path_;
    std::string line_;
    bool blank_ = true;
    bool skipping_ = false;
    size_t stanza_ = 0;
    size_t line_number_ = 0, stanza_line_ = 1;
    double size_, done_ = 0;
    instdb_progress_fn progress_;
    int reported_ = 0;
};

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
        if (progress) progress(0);
        Reader reader(records);
        Lines lines(reader, path, static_cast<double>(st.st_size), progress);
        std::vector<char> buf(1 << 16);
        for (;;) {
            ssize_t n = read(fd.get(), buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return unreadable(path, std::strerror(errno));
            if (n == 0) break;
            lines.feed(buf.data(), static_cast<size_t>(n));
        }
        lines.end();
        number_instances(records);
        if (progress) progress(100);
    } catch (const std::exception &e) {
        return unreadable(path, dynamic_cast<const std::bad_alloc *>(&e) ? "out of memory" : e.what());
    }
    instdb_component **array = to_array(std::move(records));
    if (!array) return unreadable(path, "out of memory");
    return array;
}

} // namespace instdb
