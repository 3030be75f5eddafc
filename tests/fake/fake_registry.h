// SPDX-License-Identifier: Apache-2.0
// fake_registry.h - a scripted libinstdb.so.1 for the bridge's tests.
//
// Each test scripts what the operations answer, then reads back the calls in
// order and what reached the records. The fake accounts for every record,
// record array, string array, query and string that it hands out: problems()
// names each one leaked, freed twice, freed the wrong way or used after
// release.
#ifndef FAKE_REGISTRY_H
#define FAKE_REGISTRY_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "instdb.h"

namespace fake {

using Text = std::optional<std::string>; // nullopt stands for a null string
using TextPair = std::pair<Text, Text>;

// The content of one component record.
struct Record {
    Text id, version, unique_name, location, uninstaller, vendor;
    int instance = 0;
    int type = INSTDB_TYPE_COMPONENT;
    bool type_set = false;
    std::vector<TextPair> display_names; // language, name
    std::vector<Text> compatible_versions;
    std::vector<TextPair> data; // a pair with a null key ends the array
    std::shared_ptr<Record> parent;
    std::vector<Record> children, required, dependent;
    // Array getters answer null instead of an (empty) array.
    bool null_languages = false, null_compatible = false, null_data = false;
    bool null_children = false, null_required = false, null_dependent = false;
};

// Criteria set on a query record, in the order they were set.
struct Query {
    Text id, version, location, unique_name;
    std::optional<int> instance;
    std::vector<std::string> set_order;
};

struct Script {
    int can_read = 1, can_write = 1, available = 1;
    int initialize_status = 0;
    Text old_registry_name;
    // instdb_convert_registry: reports each value of convert_progress, then
    // answers convert_status; convert_hook, when set, runs instead.
    int convert_status = 0;
    std::vector<int> convert_progress;
    std::function<int(const char *path, instdb_progress_fn progress)> convert_hook;
    // What instdb_close and instdb_backup answer. The fake built without
    // them (FAKE_WITHOUT_CLOSE) stands for a registry library before them.
    int close_status = INSTDB_OK;
    int backup_status = INSTDB_BACKUP_SUCCESS;
    // The n-th instdb_create_component call (counting from 1) gives null.
    int create_fails_at = 0;
    bool query_create_fails = false;
    // Setters of these names (such as "instdb_set_id") answer 0.
    std::set<std::string> refusing_setters;
    // What instdb_get finds; lookup, when set, decides instead.
    std::optional<Record> match;
    std::function<std::optional<Record>(const Query &)> lookup;
    int register_status = 1, unregister_status = 1;
    std::optional<std::vector<Record>> all;    // instdb_get_xall; nullopt gives null
    std::optional<std::vector<Record>> system; // instdb_get_sys_pkgs
    std::vector<int> system_progress;
    bool log_calls = true; // off for very long listings
    // What instdb_last_error answers on a thread after its last call was the
    // operation named here (such as "instdb_get_xall"): the reason that
    // operation failed. After any other call it answers null, as the library
    // clears the reason on entry to each call.
    std::map<std::string, std::string> failure_reasons;
};

// The script of the current test; reset() restores the defaults.
Script &script();

// Every call, in order, such as: instdb_set_id(#3, "abc"), instdb_get(Q1).
std::vector<std::string> calls();
// The calls whose text begins with prefix.
std::vector<std::string> calls_starting(const std::string &prefix);

// Records made by instdb_create_component, in order, with what was set.
std::vector<Record> created();
// Where the stack's top stood at each instdb_create_component call, in
// order: nested readings create their member records deeper and deeper.
std::vector<std::uintptr_t> creation_stack();
// Snapshots of the records handed to instdb_register / instdb_unregister.
std::vector<Record> registered();
std::vector<Record> unregistered();
// Queries made, in order, with their criteria.
std::vector<Query> queries();
// The handle of record #serial, as trace lines print it.
const void *handle(int serial);
// The address of record array A<serial>, as trace lines print it; null when
// there is no such array.
const void *array_handle(int serial);
// The thread that freed record array A<serial>; nullopt while it is not freed.
std::optional<std::thread::id> array_freed_by(int serial);

// strdup() gives null for this text, as when memory runs out, until reset();
// nullopt (or a text of 256 bytes or more) for never.
void fail_strdup_of(const Text &text);

// How many copies the bridge made with strdup() since reset(). Each is
// accounted like the registry's own allocations: problems() names a copy
// leaked or freed twice, and a string setter given anything but a live copy.
std::size_t bridge_copies();

// What instdb_last_error answered, in order: the operation it followed
// and the reason, as "instdb_get_xall: disk I/O error" or "instdb_get: null".
// Kept apart from calls(), since it adds nothing to what the registry did.
// A reason is valid until the thread's next call into the library: that call
// overwrites its text, so a bridge that reads it later reads the wrong one.
// The fake built without instdb_last_error (FAKE_WITHOUT_LAST_ERROR) stands
// for a registry library that predates it; reasons_asked() stays empty.
std::vector<std::string> reasons_asked();

// Leaks, double frees, wrong releases and uses after release; empty when clean.
std::vector<std::string> problems();
// Forgets everything handed out and restores the default script.
void reset();

} // namespace fake

#endif // FAKE_REGISTRY_H
