// SPDX-License-Identifier: Apache-2.0
/**
 * @file instdb.h
 * @brief C interface of the installed-software registry library,
 * libinstdb.so.1.
 *
 * The registry library exists apart from the Java bridge; this binary
 * interface is fixed. Component and query records are opaque handles.
 * How the registry is stored, its formats and its design are in
 * registry/README.md; this header is the contract for callers.
 *
 * @par Ownership, as every caller relies on it
 *  - setters and adders copy what they are given; the caller keeps and
 *    frees its own strings and records;
 *  - string getters return strings held by the record (never freed by
 *    the caller, valid until that field changes or the record is freed);
 *  - instdb_get_parent_reference returns a new record, freed with
 *    instdb_free_component;
 *  - record arrays (null-terminated) are freed whole with
 *    instdb_free_component_array, which frees the records in them;
 *  - string arrays and key/value pair arrays (null-terminated; pairs end
 *    with a null key) are freed with free(), the array alone;
 *  - instdb_get_old_registry_name returns a new string freed with free();
 *  - the record instdb_get returns stays owned by the library: callers
 *    never free it; it lives until the next instdb_get on the same thread.
 *
 * @par Failures
 * Registry calls (set-up, access, conversion, lookups, registration,
 * listings) that fail return 0, NULL or a failure status, set the reason
 * that instdb_last_error() returns on the calling thread, and write each
 * distinct reason once per process on stderr, prefixed "instdb: ".
 * Record and query functions write nothing and leave the reason alone.
 *
 * @par Threads
 * Every function may be called from any thread. Registry calls share one
 * process-wide state (the root and a cached database connection) behind
 * a recursive lock: calls from several threads run one after the other.
 * The reason of instdb_last_error() and the record of instdb_get() are
 * per thread. Record and query functions take no lock: several threads
 * may read one record through the getters at once, but a record or query
 * that one thread changes or frees must not be used by another meanwhile.
 * A connection is not used across fork(): the child opens its own.
 *
 * @par Progress callbacks
 * A progress callback (instdb_progress_fn) runs on the caller's thread,
 * inside the call that reports. It may call any function of this library,
 * on that thread: during instdb_convert_registry such calls use the
 * conversion's connection and see its open transaction, and other threads
 * wait until the conversion returns. It must return normally (no longjmp
 * out of it). The reason the outer call leaves is that of the outer call.
 *
 * @par Environment
 * Read when the registry's root is first needed, unless
 * instdb_set_alternate_root or instdb_initialize named one:
 *  - @c INSTDB_ROOT: the registry's root directory (made absolute);
 *  - otherwise the system registry /var/lib/swinv when this process may
 *    write it, else the per-user one: @c XDG_DATA_HOME/swinv when
 *    @c XDG_DATA_HOME is an absolute path, else @c HOME/.local/share/swinv
 *    when @c HOME is absolute, else the home directory of the effective
 *    user's passwd entry; with none of them there is no registry (registry
 *    calls fail).
 *
 * Read by each instdb_get_sys_pkgs call:
 *  - @c INSTDB_DPKG_STATUS: dpkg's status file, instead of
 *    /var/lib/dpkg/status;
 *  - @c INSTDB_RPM_DBPATH: the directory of the rpm database, instead of
 *    the first of /usr/lib/sysimage/rpm, /var/lib/rpm and /usr/share/rpm
 *    that holds one;
 *  - @c TMPDIR (when absolute, else /tmp): where a private copy of an
 *    sqlite rpm database is read, so that librpm never touches the
 *    machine's own files.
 *
 * Empty values count as unset.
 */
#ifndef INSTDB_H
#define INSTDB_H

#ifdef __cplusplus
extern "C" {
#endif

/** A component record: identity (ID, instance), version, names, relations
 * and data. Opaque; made by instdb_create_component, instdb_get_xall,
 * instdb_get_sys_pkgs and the reference getters. */
typedef struct instdb_component instdb_component;
/** A lookup's criteria for instdb_get. Opaque; made by instdb_query_create. */
typedef struct instdb_query instdb_query;

/**
 * Progress in percent (0 to 100, never decreasing), called on the
 * caller's thread from inside the call that reports; see the file's
 * "Progress callbacks".
 *
 * @param percent how much of the work is done, 0 to 100
 */
typedef void (*instdb_progress_fn)(int percent);

/** instdb_can_access_registry: may this process read the registry. */
#define INSTDB_ACCESS_READ 0
/** instdb_can_access_registry: may this process read and write it. */
#define INSTDB_ACCESS_READ_WRITE 2

/** The one level instdb_initialize accepts: set the registry up without
 * converting an old one. Any other level fails with INSTDB_INIT_FAILED. */
#define INSTDB_INIT_NO_CONVERSION 4

/** instdb_initialize: the registry is open for reading and writing. */
#define INSTDB_INIT_READ_WRITE 0
/** instdb_initialize: open for reading only (the same number as
 * INSTDB_CONVERT_NO_REG_ACCESS). */
#define INSTDB_INIT_READ_ONLY 20
/** instdb_initialize: not set up at all (instdb_last_error says why). */
#define INSTDB_INIT_FAILED 21

/** What instdb_register and instdb_unregister return on success; 0 is a
 * failure (instdb_last_error says why). Record and query setters also
 * return 1 on success and 0 on failure. */
#define INSTDB_OK 1

/** instdb_convert_registry: converted. */
#define INSTDB_CONVERT_SUCCESS 0
/** instdb_convert_registry: this process may not write the registry, or
 * the registry cannot be used. */
#define INSTDB_CONVERT_NO_REG_ACCESS 20
/** instdb_convert_registry: the old registry file does not exist. */
#define INSTDB_CONVERT_FILE_NOT_FOUND 22
/** instdb_convert_registry: the file cannot be read or is not a regular file. */
#define INSTDB_CONVERT_NO_FILE_ACCESS 23
/** instdb_convert_registry: the file is not a readable zip archive. */
#define INSTDB_CONVERT_UNZIP_ERROR 24
/** instdb_convert_registry: a temporary directory cannot be made; kept
 * for the ABI, never returned by this library. */
#define INSTDB_CONVERT_CANT_CREATE_TMP_DIR 25
/** instdb_convert_registry: libzip cannot be loaded. */
#define INSTDB_CONVERT_UNZIP_NOT_INSTALLED 26
/** instdb_convert_registry: the old registry's contents cannot be read
 * (also out of memory before anything was converted). */
#define INSTDB_CONVERT_BAD_REGISTRY_FILE 2304

/** Component type: a product (also every system package). */
#define INSTDB_TYPE_PRODUCT 0
/** Component type: a feature. */
#define INSTDB_TYPE_FEATURE 1
/** Component type: a component (the type of a new record). */
#define INSTDB_TYPE_COMPONENT 2

/**
 * The reason of the calling thread's last failure.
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
 * Each reason is also written once per process on stderr, prefixed
 * "instdb: ". Thread-safe: the reason is per thread.
 *
 * @return the reason as one line of text (for example "registry
 *         /r/registry.db cannot be used: file is not a database"), or
 *         NULL when the thread's last registry call succeeded. The string
 *         is the library's: valid until the thread's next call into the
 *         library, never freed by the caller.
 */
const char *instdb_last_error(void);

/**
 * Whether this process may read, or read and write, the registry.
 *
 * Read access: the database opens and is ours, or there is none yet (an
 * empty registry). Read-write access: it can be read, and this process
 * may write the database and its directory, or create them.
 *
 * @param access INSTDB_ACCESS_READ or INSTDB_ACCESS_READ_WRITE
 * @return 1 when the access is given; 0 when it is not, or for any other
 *         access value or a registry that cannot be used (both with a
 *         reason in instdb_last_error). A registry that can be read but
 *         not written gives 0 for INSTDB_ACCESS_READ_WRITE with no reason.
 */
int instdb_can_access_registry(int access);

/**
 * Whether the registry can be read: the same as
 * instdb_can_access_registry(INSTDB_ACCESS_READ).
 *
 * @return 1 when it can be read (an absent registry is an empty one);
 *         0 otherwise, with a reason in instdb_last_error.
 */
int instdb_is_available(void);

/**
 * Sets the registry's root directory for the whole process, instead of
 * the one chosen from the environment (see the file's "Environment").
 * The connection to the registry used before is closed, its file left
 * whole.
 *
 * @param path the root directory (a relative path is made absolute
 *        against the current directory; copied), or NULL to go back to
 *        the default root
 * @return 1 on success; 0 for an empty path, which is refused (the root
 *         stays as it was), with a reason in instdb_last_error
 */
int instdb_set_alternate_root(const char *path);

/**
 * Sets the registry up without converting anything: creates its
 * directory and database when this process may, and opens them.
 *
 * When @p path is given, it becomes the root (as instdb_set_alternate_root
 * does) before anything else, even when the set-up then fails, so that no
 * other registry is silently used.
 *
 * @param level INSTDB_INIT_NO_CONVERSION; any other level fails
 * @param path the registry's root directory (copied), or NULL for the
 *        root in use
 * @return INSTDB_INIT_READ_WRITE (0) when the registry exists (created if
 *         need be) and this process may read and write it;
 *         INSTDB_INIT_READ_ONLY (20) when it can be read but not written;
 *         INSTDB_INIT_FAILED (21) when it cannot be set up: another level,
 *         an empty path, a root that is not a directory or cannot be
 *         created, a root refused as unsafe, no per-user location, a
 *         corrupt or foreign database (with a reason in instdb_last_error)
 */
int instdb_initialize(int level, const char *path);

/**
 * Closes this process's connection to the registry, its file left whole:
 * every committed change is moved into registry.db and registry.db-wal is
 * emptied (a TRUNCATE checkpoint, waiting up to 2 s for other processes
 * that are reading or writing; when they keep it busy longer, the last of
 * them to end does it). Safe when nothing is open; the root stays as it
 * is, and the next registry call opens the registry again. A process
 * closes its connection this way at exit too; this call is for a program
 * that goes on without the registry (the Java bridge's cleanup calls it).
 *
 * @return INSTDB_OK (1) when the connection is closed or none was open;
 *         0 from inside a progress callback, whose outer call still uses
 *         the connection (it stays open), with a reason in
 *         instdb_last_error
 */
int instdb_close(void);

/** instdb_backup: the copy is in place. */
#define INSTDB_BACKUP_SUCCESS 0
/** instdb_backup: the registry cannot be read (or the call came from a
 * progress callback, while this process writes it); the file is untouched. */
#define INSTDB_BACKUP_NO_REG_ACCESS 20
/** instdb_backup: the file cannot be written where it was asked for; the
 * file is untouched. */
#define INSTDB_BACKUP_CANT_CREATE_FILE 27

/**
 * Writes a consistent copy of the registry to @p file: one snapshot taken
 * with SQLite's online backup, so writers in other processes go on
 * meanwhile, and the copy holds each of their transactions whole or not
 * at all. The copy is written beside @p file under a temporary name,
 * checked, flushed to the disk and renamed over @p file, so @p file is
 * the older file or the whole copy, never part of one. The copy is a
 * registry database of the current format (an older registry's copy is
 * rewritten as a writer would rewrite it); a registry not made yet, or
 * one without tables, gives an empty file, which is an empty registry.
 *
 * The new file has mode 0600 whatever the umask. Refused: a @p file
 * that is a link, not a regular file, has a second hard link or belongs
 * to another user; a directory that is not there; and, for a process
 * running as root, a directory chain that another user owns or may write
 * (the rules of the registry's root; a sticky directory such as /tmp is
 * allowed).
 *
 * @param file where the copy goes (a relative path is taken against the
 *        current directory)
 * @return INSTDB_BACKUP_SUCCESS (0); INSTDB_BACKUP_NO_REG_ACCESS (20)
 *         when the registry cannot be read; INSTDB_BACKUP_CANT_CREATE_FILE
 *         (27) for a NULL or empty @p file, a refused one, or one that
 *         cannot be written; each failure with a reason in
 *         instdb_last_error, and @p file left as it was
 */
int instdb_backup(const char *file);

/**
 * The path of the old registry file that instdb_convert_registry reads
 * by default: old-registry.zip in the registry's root.
 *
 * @return a new string, freed by the caller with free(); NULL when there
 *         is no root (no home directory) or no memory, with a reason in
 *         instdb_last_error
 */
char *instdb_get_old_registry_name(void);

/**
 * Converts an old registry file: reads every component in it and
 * registers them all in one transaction (a component registered already
 * is replaced, as instdb_register does).
 *
 * Failures say why on stderr and in instdb_last_error.
 *
 * @param path the old registry file, or NULL for
 *        instdb_get_old_registry_name()
 * @param reserved ignored; pass NULL
 * @param progress called with 0, then rising percentages up to 100 when
 *        the conversion succeeds, on the caller's thread (see the file's
 *        "Progress callbacks"); NULL for none
 * @return INSTDB_CONVERT_SUCCESS (0); INSTDB_CONVERT_NO_REG_ACCESS (20)
 *         when this process may not write the registry or it cannot be
 *         used; INSTDB_CONVERT_FILE_NOT_FOUND (22), also when there is no
 *         root to name the default file; INSTDB_CONVERT_NO_FILE_ACCESS
 *         (23); INSTDB_CONVERT_UNZIP_ERROR (24);
 *         INSTDB_CONVERT_UNZIP_NOT_INSTALLED (26);
 *         INSTDB_CONVERT_BAD_REGISTRY_FILE (2304). Nothing is registered
 *         unless the status is INSTDB_CONVERT_SUCCESS.
 */
int instdb_convert_registry(const char *path, const char *reserved, instdb_progress_fn progress);

/**
 * Makes a new component record: no strings but the ID, instance 0,
 * type INSTDB_TYPE_COMPONENT.
 *
 * @param id the component's ID (copied), or NULL for none
 * @return the record, freed by the caller with instdb_free_component;
 *         NULL when out of memory
 */
instdb_component *instdb_create_component(const char *id);
/**
 * Frees a record made by instdb_create_component or
 * instdb_get_parent_reference. Never for the record of instdb_get, nor
 * for a record of an array (free the array with
 * instdb_free_component_array).
 *
 * @param c the record, or NULL (nothing is done)
 */
void instdb_free_component(instdb_component *c);
/**
 * Frees a null-terminated record array and every record in it.
 *
 * @param array an array from instdb_get_xall, instdb_get_sys_pkgs or a
 *        reference getter, or NULL (nothing is done)
 */
void instdb_free_component_array(instdb_component **array);

/**
 * Sets the record's ID.
 * @param c the record
 * @param value the ID (copied), or NULL to clear it
 * @return 1 on success; 0 for a null record or out of memory
 */
int instdb_set_id(instdb_component *c, const char *value);
/**
 * Sets the record's version.
 * @param c the record
 * @param value the version (copied), or NULL to clear it
 * @return 1 on success; 0 for a null record or out of memory
 */
int instdb_set_version(instdb_component *c, const char *value);
/**
 * Sets the record's unique name.
 * @param c the record
 * @param value the unique name (copied), or NULL to clear it
 * @return 1 on success; 0 for a null record or out of memory
 */
int instdb_set_unique_name(instdb_component *c, const char *value);
/**
 * Sets where the component is installed.
 * @param c the record
 * @param value the location (copied), or NULL to clear it
 * @return 1 on success; 0 for a null record or out of memory
 */
int instdb_set_location(instdb_component *c, const char *value);
/**
 * Sets the command that uninstalls the component.
 * @param c the record
 * @param value the uninstaller (copied), or NULL to clear it
 * @return 1 on success; 0 for a null record or out of memory
 */
int instdb_set_uninstaller(instdb_component *c, const char *value);
/**
 * Sets the component's vendor.
 * @param c the record
 * @param value the vendor (copied), or NULL to clear it
 * @return 1 on success; 0 for a null record or out of memory
 */
int instdb_set_vendor(instdb_component *c, const char *value);
/**
 * Sets the record's instance number (part of its identity with the ID).
 * @param c the record
 * @param instance the instance
 * @return 1 on success; 0 for a null record
 */
int instdb_set_instance(instdb_component *c, int instance);
/**
 * Sets the record's type.
 * @param c the record
 * @param type INSTDB_TYPE_PRODUCT, INSTDB_TYPE_FEATURE or
 *        INSTDB_TYPE_COMPONENT
 * @return 1 on success; 0 for a null record or another type, which
 *         leaves the type as it was
 */
int instdb_set_type(instdb_component *c, int type);
/**
 * Sets the record's parent: the ID, instance and version of @p parent.
 * @param c the record
 * @param parent the parent (its identity is copied; the caller keeps it),
 *        or NULL to clear the parent
 * @return 1 on success; 0 for a null record, a parent without an ID, or
 *         out of memory
 */
int instdb_set_parent(instdb_component *c, const instdb_component *parent);
/**
 * Adds a child: the ID, instance and version of @p child. Adding the
 * same ID and instance again replaces the version.
 * @param c the record
 * @param child the child (its identity is copied; the caller keeps it)
 * @return 1 on success; 0 for a null record or child, a child without an
 *         ID, or out of memory
 */
int instdb_add_child_component(instdb_component *c, const instdb_component *child);
/**
 * Adds a component this one requires (ID, instance, version), as
 * instdb_add_child_component does; instdb_flag_broken_components checks
 * that it is there.
 * @param c the record
 * @param required the required component (its identity is copied)
 * @return 1 on success; 0 for a null record or component, one without an
 *         ID, or out of memory
 */
int instdb_add_required_component(instdb_component *c, const instdb_component *required);
/**
 * Adds a component that depends on this one (ID, instance, version), as
 * instdb_add_child_component does.
 * @param c the record
 * @param dependent the dependent component (its identity is copied)
 * @return 1 on success; 0 for a null record or component, one without an
 *         ID, or out of memory
 */
int instdb_add_dependent_component(instdb_component *c, const instdb_component *dependent);
/**
 * Sets the display name in one language; a later one for the same
 * language replaces the earlier.
 * @param c the record
 * @param language the language (copied)
 * @param name the name (copied)
 * @return 1 on success; 0 for a null record or language, or out of memory
 */
int instdb_add_display_name(instdb_component *c, const char *language, const char *name);
/**
 * Adds a version this component stays compatible with (kept once, in
 * the order added).
 * @param c the record
 * @param version the version (copied)
 * @return 1 on success; 0 for a null record or version, or out of memory
 */
int instdb_add_compatible_version(instdb_component *c, const char *version);
/**
 * Sets a data pair. The key instdb.broken is the mark of
 * instdb_flag_broken_components and is never stored by instdb_register.
 * @param c the record
 * @param key the key (copied)
 * @param value the value (copied), or NULL to remove the key
 * @return 1 on success; 0 for a null record or key, or out of memory
 */
int instdb_set_data(instdb_component *c, const char *key, const char *value);

/**
 * The record's ID.
 * @param c the record, or NULL
 * @return the record's string (valid until the field changes or the
 *         record is freed), or NULL when unset or for a null record
 */
const char *instdb_get_id(const instdb_component *c);
/**
 * The record's version.
 * @param c the record, or NULL
 * @return the record's string, or NULL when unset or for a null record
 */
const char *instdb_get_version(const instdb_component *c);
/**
 * The record's unique name.
 * @param c the record, or NULL
 * @return the record's string, or NULL when unset or for a null record
 */
const char *instdb_get_unique_name(const instdb_component *c);
/**
 * Where the component is installed.
 * @param c the record, or NULL
 * @return the record's string, or NULL when unset or for a null record
 */
const char *instdb_get_location(const instdb_component *c);
/**
 * The command that uninstalls the component.
 * @param c the record, or NULL
 * @return the record's string, or NULL when unset or for a null record
 */
const char *instdb_get_uninstaller(const instdb_component *c);
/**
 * The component's vendor.
 * @param c the record, or NULL
 * @return the record's string, or NULL when unset or for a null record
 */
const char *instdb_get_vendor(const instdb_component *c);
/**
 * The display name in one language.
 * @param c the record, or NULL
 * @param language the language, or NULL for the first name added
 * @return the record's string, or NULL when there is none in that
 *         language, for a null record, or out of memory
 */
const char *instdb_get_display_name(const instdb_component *c, const char *language);
/**
 * The record's instance number.
 * @param c the record, or NULL
 * @return the instance; 0 for a null record
 */
int instdb_get_instance(const instdb_component *c);
/**
 * The record's type.
 * @param c the record, or NULL
 * @return INSTDB_TYPE_PRODUCT, INSTDB_TYPE_FEATURE or
 *         INSTDB_TYPE_COMPONENT (also for a null record)
 */
int instdb_get_type(const instdb_component *c);
/**
 * The record's parent as a new record holding its ID, instance and
 * version.
 * @param c the record, or NULL
 * @return a new record freed by the caller with instdb_free_component;
 *         NULL when there is no parent, for a null record, or out of
 *         memory
 */
instdb_component *instdb_get_parent_reference(const instdb_component *c);
/**
 * The record's children as new records holding ID, instance and version.
 * @param c the record, or NULL
 * @return a null-terminated array (empty when there are none), freed
 *         with instdb_free_component_array; NULL for a null record or out
 *         of memory
 */
instdb_component **instdb_get_child_references(const instdb_component *c);
/**
 * The components the record requires, as instdb_get_child_references
 * gives children.
 * @param c the record, or NULL
 * @return a null-terminated array freed with instdb_free_component_array;
 *         NULL for a null record or out of memory
 */
instdb_component **instdb_get_required_references(const instdb_component *c);
/**
 * The components that depend on the record, as
 * instdb_get_child_references gives children.
 * @param c the record, or NULL
 * @return a null-terminated array freed with instdb_free_component_array;
 *         NULL for a null record or out of memory
 */
instdb_component **instdb_get_dependent_references(const instdb_component *c);
/**
 * The languages of the record's display names, in the order added.
 * @param c the record, or NULL
 * @return a null-terminated array of the record's strings; the caller
 *         frees the array alone with free(); NULL for a null record or out
 *         of memory
 */
const char **instdb_get_display_languages(const instdb_component *c);
/**
 * The versions the component stays compatible with, in the order added.
 * @param c the record, or NULL
 * @return a null-terminated array of the record's strings; the caller
 *         frees the array alone with free(); NULL for a null record or out
 *         of memory
 */
const char **instdb_get_compatible_versions(const instdb_component *c);
/**
 * The record's data pairs: key, value, key, value, ..., ended by a null
 * key.
 * @param c the record, or NULL
 * @return an array of the record's strings; the caller frees the array
 *         alone with free(); NULL for a null record or out of memory
 */
const char **instdb_get_data_pairs(const instdb_component *c);

/**
 * Makes a new query that sets no criterion.
 * @return the query, freed by the caller with instdb_query_free; NULL
 *         when out of memory
 */
instdb_query *instdb_query_create(void);
/**
 * Frees a query.
 * @param q the query, or NULL (nothing is done)
 */
void instdb_query_free(instdb_query *q);
/**
 * Matches only components with this ID (exact, case sensitive).
 * @param q the query
 * @param id the ID (copied); NULL or empty sets no criterion
 * @return 1 on success; 0 for a null query or out of memory
 */
int instdb_query_set_id(instdb_query *q, const char *id);
/**
 * Matches only components with this version (exact).
 * @param q the query
 * @param version the version (copied); NULL or empty sets no criterion
 * @return 1 on success; 0 for a null query or out of memory
 */
int instdb_query_set_version(instdb_query *q, const char *version);
/**
 * Matches only components installed at this location (exact).
 * @param q the query
 * @param location the location (copied); NULL or empty sets no criterion
 * @return 1 on success; 0 for a null query or out of memory
 */
int instdb_query_set_location(instdb_query *q, const char *location);
/**
 * Matches only components with this unique name (exact).
 * @param q the query
 * @param unique_name the unique name (copied); NULL or empty sets no
 *        criterion
 * @return 1 on success; 0 for a null query or out of memory
 */
int instdb_query_set_unique_name(instdb_query *q, const char *unique_name);
/**
 * Matches only components with this instance.
 * @param q the query
 * @param instance the instance; 0 or below means any instance
 * @return 1 on success; 0 for a null query
 */
int instdb_query_set_instance(instdb_query *q, int instance);

/**
 * Looks a registered component up: the most recently registered one that
 * meets every criterion the query sets.
 *
 * @param q the query (the caller keeps it)
 * @return the record, which stays the library's: never freed by the
 *         caller, valid until the next instdb_get on the same thread
 *         (whatever that returns) or the thread's end. NULL when nothing
 *         matches or the query sets no criterion (no reason), or for a
 *         null query or a registry that cannot be read (with a reason in
 *         instdb_last_error).
 */
instdb_component *instdb_get(const instdb_query *q);
/**
 * Registers a component: stores a copy of the record, replacing entirely
 * any component registered with the same ID and instance. The data key
 * instdb.broken is not stored.
 *
 * @param c the record (the caller keeps it)
 * @return INSTDB_OK (1) on success; 0 for a null record, a record
 *         without an ID, or a registry that cannot be used or written,
 *         with a reason in instdb_last_error
 */
int instdb_register(instdb_component *c);
/**
 * Unregisters the component with the record's ID and instance, with all
 * it holds.
 *
 * @param c the record (the caller keeps it)
 * @return INSTDB_OK (1) on success, also when no such component is
 *         registered; 0 for a null record, a record without an ID, or a
 *         registry that cannot be used or written, with a reason in
 *         instdb_last_error
 */
int instdb_unregister(instdb_component *c);
/**
 * Lists every registered component, sorted by ID and then instance.
 *
 * @return a null-terminated array of new records (empty for an empty
 *         registry), freed by the caller with instdb_free_component_array;
 *         NULL when the registry cannot be read or out of memory, with a
 *         reason in instdb_last_error
 */
instdb_component **instdb_get_xall(void);
/**
 * Marks the records of an array that are broken: whose parent or one of
 * whose required components is neither registered nor in the array. A
 * reference is met by a component with the same ID, the same instance
 * (unless the reference's is 0 or below) and, when it names a version,
 * that version or one the component is compatible with.
 *
 * A broken record gets the data pair instdb.broken, whose value lists
 * what is missing (for instance "parent=suite/1/10, required=libx/1");
 * records that are not broken lose an earlier mark. When the registry
 * cannot answer, every mark stays as it was and the reason is set.
 *
 * @param array a null-terminated array, as instdb_get_xall gives (the
 *        caller keeps it); NULL changes nothing, not even the reason
 */
void instdb_flag_broken_components(instdb_component **array);
/**
 * Lists the packages of the machine's package managers as records of type
 * INSTDB_TYPE_PRODUCT, with the data key package-manager (dpkg's first,
 * then rpm's; same-named packages of the two are not merged); see
 * registry/README.md for the fields. dpkg's status file is
 * /var/lib/dpkg/status or @c INSTDB_DPKG_STATUS; the rpm database is read
 * read-only through librpm, loaded at the first database read (without
 * librpm, a note on stderr and no rpm packages), from
 * @c INSTDB_RPM_DBPATH or the first default directory that holds one
 * (see the file's "Environment"). Takes no registry lock.
 *
 * @param progress called with 0, rising percentages and 100 while the
 *        file is read, on the caller's thread; NULL for none
 * @return a null-terminated array of new records (empty on a machine
 *         without dpkg's directory), freed by the caller with
 *         instdb_free_component_array; NULL when the status file is
 *         missing, not a regular file or cannot be read, when the rpm
 *         database is damaged, in a format librpm cannot read (ndb) or
 *         absent from @c INSTDB_RPM_DBPATH, or out of memory, with a
 *         reason in instdb_last_error (and on stderr)
 */
instdb_component **instdb_get_sys_pkgs(instdb_progress_fn progress);

#ifdef __cplusplus
}
#endif

#endif /* INSTDB_H */
