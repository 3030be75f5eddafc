// dpkg's status file: stanzas of "Field: value" lines, continuation lines
// starting with a space or tab, stanzas separated by blank lines.
#include "dpkg.hpp"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

namespace instdb {

namespace {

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
        name = name.substr(0, name.find(':'));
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
    explicit Reader(std::vector<instdb_component *> &out) : out_(out) {}

    void line(const std::string &text) {
        if (trim(text).empty()) {
            finish();
            return;
        }
        if (text[0] == ' ' || text[0] == '\t') {
            if (fields_.empty())
                malformed_ = true;
            else
                fields_.back().value += "\n" + text.substr(1);
            return;
        }
        size_t colon = text.find(':');
        if (colon == std::string::npos || colon == 0 || text.find(' ') < colon) {
            malformed_ = true;
            return;
        }
        fields_.push_back({text.substr(0, colon), trim(text.substr(colon + 1))});
    }

    void finish() {
        if (!fields_.empty() && !malformed_) build();
        fields_.clear();
        malformed_ = false;
    }

private:
    void build() {
        const std::string *package = find(fields_, "Package");
        const std::string *status = find(fields_, "Status");
        if (!package || package->empty() || package->find_first_of(" \n") != std::string::npos ||
            !status || !installed(*status))
            return;
        auto c = std::make_unique<instdb_component>();
        c->id = *package;
        c->unique_name = *package;
        // The same name installed for several architectures: one
        // instance each.
        c->instance = ++instances_[*package];
        c->type = INSTDB_TYPE_PRODUCT;
        if (auto *v = find(fields_, "Version")) c->version = *v;
        if (auto *m = find(fields_, "Maintainer")) c->vendor = *m;
        if (auto *d = find(fields_, "Description"))
            c->display_names.emplace_back("en", d->substr(0, d->find('\n')));
        if (auto *a = find(fields_, "Architecture")) c->data.emplace_back("dpkg.architecture", *a);
        if (auto *p = find(fields_, "Pre-Depends")) add_dependencies(*c, *p);
        if (auto *p = find(fields_, "Depends")) add_dependencies(*c, *p);
        out_.push_back(c.release());
    }

    std::vector<instdb_component *> &out_;
    std::vector<Field> fields_;
    std::unordered_map<std::string, int> instances_;
    bool malformed_ = false;
};

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};

}  // namespace

std::string dpkg_status_path() {
    const char *p = std::getenv("INSTDB_DPKG_STATUS");
    return p && *p ? p : kDefaultDpkgStatus;
}

instdb_component **read_dpkg_status(const std::string &path, instdb_progress_fn progress) {
    std::string text;
    {
        std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
        if (!f) return nullptr;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
        if (std::ferror(f.get())) return nullptr;
    }
    std::vector<instdb_component *> records;
    try {
        int reported = 0;
        if (progress) progress(0);
        Reader reader(records);
        size_t start = 0;
        while (start < text.size()) {
            size_t nl = text.find('\n', start);
            size_t end = nl == std::string::npos ? text.size() : nl;
            reader.line(text.substr(start, end - start));
            start = end + 1;
            int percent = static_cast<int>(static_cast<double>(std::min(start, text.size())) * 99 /
                                           static_cast<double>(text.size()));
            if (progress && percent > reported) progress(reported = percent);
        }
        reader.finish();
        if (progress) progress(100);
    } catch (...) {
        for (auto *c : records) delete c;
        return nullptr;
    }
    return to_array(records);
}

}  // namespace instdb
