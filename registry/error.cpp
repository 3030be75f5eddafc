// SPDX-License-Identifier: Apache-2.0
#include "error.hpp"

#include "record.hpp"

namespace instdb {

namespace {

// Kept per thread, so one thread's failure never shows up in another's.
struct LastError {
    std::string reason;
    // The reason could not be copied.
    bool out_of_memory = false;
    bool set = false;
};

LastError &last() {
    thread_local LastError error;
    return error;
}

} // namespace

void clear_last_error() noexcept {
    LastError &e = last();
    e.set = false;
    e.out_of_memory = false;
    e.reason.clear();
}

void set_last_error(const char *why) noexcept {
    LastError &e = last();
    // Set before the copy, so a copy that throws still counts as a failure.
    e.set = true;
    try {
        // A null or empty reason becomes "unknown failure", so a recorded failure has text.
        e.reason.assign(why && *why ? why : "unknown failure");
        e.out_of_memory = false;
    } catch (...) {
        e.out_of_memory = true;
    }
}

void set_last_error(const std::string &why) noexcept { set_last_error(why.c_str()); }

bool has_last_error() noexcept { return last().set; }

} // namespace instdb

INSTDB_EXPORT const char *instdb_last_error(void) {
    const instdb::LastError &e = instdb::last();
    if (!e.set) return nullptr;
    // The pointer reaches into this thread's string: use it before the thread's next set or clear.
    return e.out_of_memory ? "out of memory" : e.reason.c_str();
}
