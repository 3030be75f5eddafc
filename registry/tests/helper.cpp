// SPDX-License-Identifier: Apache-2.0
// A second process for the registry tests: concurrent writers, writers
// killed in the middle, and users without write rights.
//
//   helper [--as-uid UID] register ROOT PREFIX COUNT
//   helper [--as-uid UID] register-forever ROOT PAIRS    (prints '.' per commit)
//   helper [--as-uid UID] convert ROOT ARCHIVE            (prints the status)
//   helper [--as-uid UID] convert-and-die ROOT ARCHIVE PERCENT
//   helper [--as-uid UID] probe ROOT|-                   (prints access answers)
//   helper [--as-uid UID] read ROOT                      (prints what a reader sees)
//   helper [--as-uid UID] refusals ROOT                  (makes calls that are refused)
//   helper [--as-uid UID] follow ROOT ID   (prints what a lookup and a listing see,
//                                           again once the listing changes)
//   helper write-version-1 ROOT      (a version-1 registry holding six-byte forms)
//   helper [--as-uid UID] hold ROOT  (lists, prints "held", keeps the registry open
//                                     until stdin ends)
//   helper [--as-uid UID] hold-then-write ROOT  (as hold; when stdin ends, prints
//                                     "count=N" of a listing, then registers one)
//   helper [--as-uid UID] backup ROOT FILE  (prints the status and the reason)
//   helper write-in-place ROOT       (changes registry.db itself, with a rollback
//                                     journal, until killed; prints '.' per commit)
//   helper [--as-uid UID] check-states ROOT TIMES  (lists TIMES times; prints how
//                                     many states it saw and how many were torn)
//   helper [--as-uid UID] sys-pkgs -  (prints "ID INSTANCE VERSION" per system
//                                     package, or "null: REASON")
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "instdb.h"
#include "older.hpp"

namespace {

int kill_at = 101;

void die_at(int percent) {
    if (percent >= kill_at) raise(SIGKILL);
}

instdb_component *numbered(const std::string &prefix, int i) {
    instdb_component *c = instdb_create_component((prefix + std::to_string(i)).c_str());
    instdb_set_instance(c, 1);
    instdb_set_version(c, "1.0");
    return c;
}

int usage() {
    std::fprintf(stderr, "usage: helper [--as-uid UID] COMMAND ROOT ...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    int a = 1;
    if (a + 1 < argc && std::strcmp(argv[a], "--as-uid") == 0) {
        auto uid = static_cast<uid_t>(std::atoi(argv[a + 1]));
        if (setgid(uid) != 0 || setuid(uid) != 0) return 3;
        a += 2;
    }
    if (argc - a < 2) return usage();
    std::string command = argv[a], root = argv[a + 1];
    if (root != "-") instdb_set_alternate_root(root.c_str());

    if (command == "register" && argc - a == 4) {
        int n = std::atoi(argv[a + 3]);
        for (int i = 0; i < n; ++i) {
            instdb_component *c = numbered(argv[a + 2], i);
            int status = instdb_register(c);
            instdb_free_component(c);
            if (status != 1) return 1;
        }
        return 0;
    }
    if (command == "register-forever" && argc - a == 3) {
        int pairs = std::atoi(argv[a + 2]);
        for (int i = 0;; ++i) {
            instdb_component *c = numbered("big-", i);
            for (int k = 0; k < pairs; ++k) {
                std::string key = "key" + std::to_string(k);
                instdb_set_data(c, key.c_str(), "value");
                instdb_component *r = numbered("req-", k);
                instdb_add_required_component(c, r);
                instdb_free_component(r);
            }
            int status = instdb_register(c);
            instdb_free_component(c);
            if (status != 1) return 1;
            std::fputc('.', stdout);
            std::fflush(stdout);
        }
    }
    if (command == "convert" && argc - a == 3) {
        std::printf("status=%d\n", instdb_convert_registry(argv[a + 2], nullptr, nullptr));
        return 0;
    }
    if (command == "convert-and-die" && argc - a == 4) {
        kill_at = std::atoi(argv[a + 3]);
        return instdb_convert_registry(argv[a + 2], nullptr, die_at) == 0 ? 0 : 1;
    }
    if (command == "probe" && argc - a == 2) {
        char *old = instdb_get_old_registry_name();
        std::printf("read=%d write=%d available=%d init=%d old=%s\n", instdb_can_access_registry(INSTDB_ACCESS_READ),
                    instdb_can_access_registry(INSTDB_ACCESS_READ_WRITE), instdb_is_available(),
                    instdb_initialize(4, nullptr), old ? old : "(null)");
        std::free(old);
        instdb_query *q = instdb_query_create();
        instdb_query_set_id(q, "shared");
        std::printf("found=%d\n", instdb_get(q) != nullptr);
        instdb_query_free(q);
        instdb_component *c = numbered("by-user-", 0);
        std::printf("register=%d\n", instdb_register(c));
        instdb_free_component(c);
        return 0;
    }
    if (command == "read" && argc - a == 2) {
        instdb_component **all = instdb_get_xall();
        int n = -1;
        if (all)
            for (n = 0; all[n];) ++n;
        instdb_free_component_array(all);
        std::printf("read=%d count=%d\n", instdb_can_access_registry(INSTDB_ACCESS_READ), n);
        return 0;
    }
    if (command == "follow" && argc - a == 3) {
        // One process throughout, so that what it keeps between calls is
        // what is tested.
        auto seen = [&] {
            instdb_query *q = instdb_query_create();
            instdb_query_set_id(q, argv[a + 2]);
            const instdb_component *found = instdb_get(q);
            std::string line = found ? std::string("found vendor=") + instdb_get_vendor(found) : "none";
            instdb_query_free(q);
            instdb_component **all = instdb_get_xall();
            int n = 0;
            for (; all && all[n];) ++n;
            instdb_free_component_array(all);
            return line + " count=" + std::to_string(n);
        };
        std::string first = seen();
        std::printf("%s\n", first.c_str());
        std::fflush(stdout);
        for (int i = 0; i < 1000; ++i) {
            usleep(10000);
            std::string now = seen();
            if (now != first) {
                std::printf("%s\n", now.c_str());
                return 0;
            }
        }
        return 1;
    }
    if (command == "refusals" && argc - a == 2) {
        instdb_component *nameless = instdb_create_component(nullptr);
        int results = instdb_register(nameless) + instdb_unregister(nameless) + instdb_register(nullptr) +
                      instdb_set_alternate_root("");
        instdb_free_component(nameless);
        std::printf("results=%d init=%d\n", results, instdb_initialize(3, nullptr));
        return 0;
    }
    if (command == "write-version-1" && argc - a == 2) {
        // As a Java installer left it with version 1: U+1F600 in the
        // six-byte form that Java's modified UTF-8 gives.
        const std::string smile = "\xED\xA0\xBD\xED\xB8\x80";
        std::string db = root + "/registry.db";
        if (mkdir(root.c_str(), 0755) != 0) return 1;
        instdb_test::write_version_1(db);
        instdb_test::run_sql(db,
                             "INSERT INTO component (rowid_, id, instance, version, vendor, type) "
                             "VALUES (1, ?1, 1, '1', ?2, 0)",
                             {"emoji" + smile, "Vendor" + smile});
        instdb_test::run_sql(db, "INSERT INTO display_name VALUES (1, 0, 'en', ?1)", {"Smile " + smile});
        instdb_test::run_sql(db, "INSERT INTO compatible_version VALUES (1, 0, ?1)", {"0" + smile});
        instdb_test::run_sql(db, "INSERT INTO data VALUES (1, 0, ?1, ?2)", {"key" + smile, "value" + smile});
        instdb_test::run_sql(db, "INSERT INTO relation VALUES (1, 2, 0, ?1, 1, NULL)", {"needs" + smile});
        return 0;
    }
    if (command == "hold" && argc - a == 2) {
        instdb_free_component_array(instdb_get_xall());
        std::printf("held\n");
        std::fflush(stdout);
        char buf[64];
        while (read(STDIN_FILENO, buf, sizeof buf) > 0) {}
        return 0;
    }
    if (command == "backup" && argc - a == 3) {
        int status = instdb_backup(argv[a + 2]);
        std::printf("status=%d reason=%s\n", status, instdb_last_error() ? instdb_last_error() : "(none)");
        return 0;
    }
    if (command == "hold-then-write" && argc - a == 2) {
        instdb_free_component_array(instdb_get_xall());
        std::printf("held\n");
        std::fflush(stdout);
        char buf[64];
        while (read(STDIN_FILENO, buf, sizeof buf) > 0) {}
        instdb_component **all = instdb_get_xall();
        int n = -1;
        if (all)
            for (n = 0; all[n];) ++n;
        instdb_free_component_array(all);
        std::printf("count=%d\n", n);
        instdb_component *c = numbered("from-holder-", 0);
        int status = instdb_register(c);
        instdb_free_component(c);
        return status == 1 ? 0 : 1;
    }
    if (command == "write-in-place" && argc - a == 2) {
        // As an admin's sqlite3 shell (or a restore) would: registry.db is
        // changed in place, no -wal or -shm. Commit K adds step-K (up to
        // step-49) and sets every vendor to "K-" and filler, so a torn read
        // shows.
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2((root + "/registry.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return 1;
        // A small cache spills changed pages into the file before the
        // commit: the file is half changed for a while.
        if (sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF; PRAGMA cache_size=5", nullptr,
                         nullptr, nullptr) != SQLITE_OK)
            return 1;
        for (int k = 0;; ++k) {
            std::string sql = "BEGIN IMMEDIATE; INSERT OR IGNORE INTO component (id, instance, type) VALUES ('step-" +
                              std::to_string(k < 50 ? k : 49) + "', 1, 2); UPDATE component SET vendor = '" +
                              std::to_string(k) + "-' || hex(randomblob(300));";
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
            usleep(1000);
            if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
            std::fputc('.', stdout);
            std::fflush(stdout);
            // As a person or a script does: a pause between changes, so that a
            // reader is not starved (it gives up after many rereads).
            usleep(5000);
        }
    }
    if (command == "check-states" && argc - a == 3) {
        int times = std::atoi(argv[a + 2]), failed = 0, torn = 0;
        std::set<int> states;
        std::string first_torn;
        for (int t = 0; t < times; ++t) {
            instdb_component **all = instdb_get_xall();
            if (!all) {
                if (!failed++) first_torn = std::string("failed: ") + (instdb_last_error() ? instdb_last_error() : "?");
                continue;
            }
            int n = 0;
            while (all[n]) ++n;
            // A state the writer left after commit K: step-0 ... step-min(K, 49),
            // every vendor "K-...".
            std::set<std::string> ids;
            const char *v0 = n > 0 ? instdb_get_vendor(all[0]) : nullptr;
            const int k = v0 ? std::atoi(v0) : -1;
            bool whole = n == (k < 49 ? k + 1 : 50);
            const std::string vendor = std::to_string(k) + "-";
            for (int i = 0; i < n; ++i) {
                ids.insert(instdb_get_id(all[i]));
                const char *v = instdb_get_vendor(all[i]);
                if (!v || std::strncmp(v, vendor.c_str(), vendor.size()) != 0) whole = false;
            }
            for (int i = 0; i < n; ++i)
                if (!ids.count("step-" + std::to_string(i))) whole = false;
            instdb_free_component_array(all);
            if (!whole) {
                ++torn;
                if (first_torn.empty()) first_torn = "torn: count " + std::to_string(n);
            }
            states.insert(k);
        }
        std::printf("states=%zu torn=%d failed=%d %s\n", states.size(), torn, failed, first_torn.c_str());
        return 0;
    }
    if (command == "sys-pkgs" && argc - a == 2) {
        instdb_component **all = instdb_get_sys_pkgs(nullptr);
        if (!all) {
            const char *why = instdb_last_error();
            std::printf("null: %s\n", why ? why : "(no reason)");
            return 0;
        }
        for (instdb_component **c = all; *c; ++c) {
            const char *version = instdb_get_version(*c);
            std::printf("%s %d %s\n", instdb_get_id(*c), instdb_get_instance(*c), version ? version : "-");
        }
        instdb_free_component_array(all);
        return 0;
    }
    return usage();
}
