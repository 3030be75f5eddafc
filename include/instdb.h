// SPDX-License-Identifier: Apache-2.0
/*
 * instdb.h - C interface of the installed-software registry library,
 * libinstdb.so.1.
 *
 * The registry library exists apart from the Java bridge; this binary
 * interface is fixed. Component and query records are opaque handles.
 *
 * Ownership, as every caller relies on it:
 *  - setters and adders copy what they are given; the caller keeps and
 *    frees its own strings and records;
 *  - string getters return strings held by the record (never freed by
 *    the caller, valid while the record lives);
 *  - instdb_get_parent_reference returns a new record, freed with
 *    instdb_free_component;
 *  - record arrays (null-terminated) are freed whole with
 *    instdb_free_component_array, which frees the records in them;
 *  - string arrays and key/value pair arrays (null-terminated; pairs end
 *    with a null key) are freed with free(), the array alone;
 *  - instdb_get_old_registry_name returns a new string freed with free();
 *  - the record instdb_get returns stays owned by the library: callers
 *    never free it.
 */
#ifndef INSTDB_H
#define INSTDB_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct instdb_component instdb_component;
typedef struct instdb_query instdb_query;

/* Progress in percent (0 to 100), called on the caller's thread. */
typedef void (*instdb_progress_fn)(int percent);

/* Access values for instdb_can_access_registry. */
#define INSTDB_ACCESS_READ 0
#define INSTDB_ACCESS_READ_WRITE 2

/* The one level instdb_initialize accepts: set the registry up without
 * converting an old one. Any other level fails with INSTDB_INIT_FAILED. */
#define INSTDB_INIT_NO_CONVERSION 4

/* Statuses of instdb_initialize: open for reading and writing; open for
 * reading only (the same number as INSTDB_CONVERT_NO_REG_ACCESS); not set
 * up at all (instdb_last_error says why). */
#define INSTDB_INIT_READ_WRITE 0
#define INSTDB_INIT_READ_ONLY 20
#define INSTDB_INIT_FAILED 21

/* What instdb_register and instdb_unregister return on success; 0 is a
 * failure (instdb_last_error says why). */
#define INSTDB_OK 1

/* Statuses of instdb_convert_registry. */
#define INSTDB_CONVERT_SUCCESS 0
#define INSTDB_CONVERT_NO_REG_ACCESS 20
#define INSTDB_CONVERT_FILE_NOT_FOUND 22
#define INSTDB_CONVERT_NO_FILE_ACCESS 23
#define INSTDB_CONVERT_UNZIP_ERROR 24
#define INSTDB_CONVERT_CANT_CREATE_TMP_DIR 25
#define INSTDB_CONVERT_UNZIP_NOT_INSTALLED 26
#define INSTDB_CONVERT_BAD_REGISTRY_FILE 2304

/* Component type numbers. */
#define INSTDB_TYPE_PRODUCT 0
#define INSTDB_TYPE_FEATURE 1
#define INSTDB_TYPE_COMPONENT 2

/*
 * The reason of the calling thread's last failure, as one line of text
 * (for example "registry /r/registry.db cannot be used: file is not a
 * database"), or NULL when that thread's last registry call succeeded.
 *
 * A null array, null record, 0 or failure status is either an answer
 * (no match; a registry that cannot be written; a component that is not
 * registered counts as removed) or a failure; this tells the two apart.
 * Every registry call below that can fail clears the reason on entry and
 * sets it when it fails: the set-up and access calls, conversion,
 * instdb_get, instdb_register, instdb_unregister, instdb_get_xall,
 * instdb_flag_broken_components (a null array changes nothing, not even
 * the reason, so it may follow the listing that gave it) and
 * instdb_get_sys_pkgs. An empty registry or package list is an empty
 * array, never NULL, and a query that matches nothing gives NULL with no
 * reason. Record and query functions (create, set, add, get, free) leave
 * the reason alone; their failures show in their results.
 *
 * Failures include: a corrupt, malformed or foreign database; a database
 * that cannot be opened or read; a -wal file that this process cannot use
 * (see registry/README.md); a dpkg status file that is missing, is not a
 * regular file or cannot be read (a machine without dpkg's directory at
 * all has no packages: an empty list); out of memory.
 *
 * The string is the library's, per thread: valid until the thread's next
 * call into the library, never freed by the caller. Each reason is also
 * written once per process on stderr, prefixed "instdb: ".
 */
const char *instdb_last_error(void);

/* Set-up and access. */
int instdb_can_access_registry(int access);
int instdb_is_available(void);
int instdb_set_alternate_root(const char *path);
int instdb_initialize(int level, const char *path);
char *instdb_get_old_registry_name(void);
int instdb_convert_registry(const char *path, const char *reserved, instdb_progress_fn progress);

/* Component records. */
instdb_component *instdb_create_component(const char *id);
void instdb_free_component(instdb_component *c);
void instdb_free_component_array(instdb_component **array);

int instdb_set_id(instdb_component *c, const char *value);
int instdb_set_version(instdb_component *c, const char *value);
int instdb_set_unique_name(instdb_component *c, const char *value);
int instdb_set_location(instdb_component *c, const char *value);
int instdb_set_uninstaller(instdb_component *c, const char *value);
int instdb_set_vendor(instdb_component *c, const char *value);
int instdb_set_instance(instdb_component *c, int instance);
int instdb_set_type(instdb_component *c, int type);
int instdb_set_parent(instdb_component *c, const instdb_component *parent);
int instdb_add_child_component(instdb_component *c, const instdb_component *child);
int instdb_add_required_component(instdb_component *c, const instdb_component *required);
int instdb_add_dependent_component(instdb_component *c, const instdb_component *dependent);
int instdb_add_display_name(instdb_component *c, const char *language, const char *name);
int instdb_add_compatible_version(instdb_component *c, const char *version);
int instdb_set_data(instdb_component *c, const char *key, const char *value);

const char *instdb_get_id(const instdb_component *c);
const char *instdb_get_version(const instdb_component *c);
const char *instdb_get_unique_name(const instdb_component *c);
const char *instdb_get_location(const instdb_component *c);
const char *instdb_get_uninstaller(const instdb_component *c);
const char *instdb_get_vendor(const instdb_component *c);
const char *instdb_get_display_name(const instdb_component *c, const char *language);
int instdb_get_instance(const instdb_component *c);
int instdb_get_type(const instdb_component *c);
instdb_component *instdb_get_parent_reference(const instdb_component *c);
instdb_component **instdb_get_child_references(const instdb_component *c);
instdb_component **instdb_get_required_references(const instdb_component *c);
instdb_component **instdb_get_dependent_references(const instdb_component *c);
const char **instdb_get_display_languages(const instdb_component *c);
const char **instdb_get_compatible_versions(const instdb_component *c);
const char **instdb_get_data_pairs(const instdb_component *c);

/* Queries and registry operations. */
instdb_query *instdb_query_create(void);
void instdb_query_free(instdb_query *q);
int instdb_query_set_id(instdb_query *q, const char *id);
int instdb_query_set_version(instdb_query *q, const char *version);
int instdb_query_set_location(instdb_query *q, const char *location);
int instdb_query_set_unique_name(instdb_query *q, const char *unique_name);
int instdb_query_set_instance(instdb_query *q, int instance);
instdb_component *instdb_get(const instdb_query *q);
int instdb_register(instdb_component *c);
int instdb_unregister(instdb_component *c);
instdb_component **instdb_get_xall(void);
void instdb_flag_broken_components(instdb_component **array);
instdb_component **instdb_get_sys_pkgs(instdb_progress_fn progress);

#ifdef __cplusplus
}
#endif

#endif /* INSTDB_H */
