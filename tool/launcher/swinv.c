/* SPDX-License-Identifier: Apache-2.0 */
/*
 * swinv - the registry administration tool's launcher.
 *
 * Everything is found relative to this program's own place, read from
 * /proc/self/exe (so a symbolic link to it still finds the tree, and no
 * readlink process is needed): a copied or unpacked tree works as installed.
 * The build passes what differs between the build tree and the installed
 * tree as SWINV_LAUNCHER_* definitions; nothing is read from outside but the
 * environment and the files below.
 *
 * Never a shell: the JVM is run with execv on the fast path (so it is the
 * process the caller waits for) and with posix_spawn when the class-data
 * archive is made; no outside text becomes a command or a format string.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <inttypes.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef SWINV_LAUNCHER_UP
#error "SWINV_LAUNCHER_UP is set by the build"
#endif

extern char **environ;

/* --- Small growing strings and argument lists ------------------------------ */

typedef struct {
    char *text;
    size_t length;
    size_t room;
} text_t;

static void out_of_memory(void) {
    static const char message[] = "swinv: out of memory\n";
    if (write(STDERR_FILENO, message, sizeof message - 1) < 0) {
        /* Nothing more to say. */
    }
    _exit(127);
}

static void text_add_bytes(text_t *t, const char *bytes, size_t count) {
    if (t->length + count + 1 > t->room) {
        size_t room = t->room ? t->room : 64;
        while (t->length + count + 1 > room) room *= 2;
        char *grown = realloc(t->text, room);
        if (!grown) out_of_memory();
        t->text = grown;
        t->room = room;
    }
    memcpy(t->text + t->length, bytes, count);
    t->length += count;
    t->text[t->length] = '\0';
}

static void text_add(text_t *t, const char *s) { text_add_bytes(t, s, strlen(s)); }

/* A new string of the parts given, NULL-terminated. */
static char *joined(const char *first, ...) {
    text_t t = {0};
    va_list parts;
    va_start(parts, first);
    for (const char *part = first; part; part = va_arg(parts, const char *)) text_add(&t, part);
    va_end(parts);
    if (!t.text) text_add(&t, "");
    return t.text;
}

typedef struct {
    char **items;
    size_t count;
    size_t room;
} list_t;

static void list_add(list_t *l, const char *item) {
    if (l->count + 2 > l->room) {
        size_t room = l->room ? l->room * 2 : 32;
        char **grown = realloc(l->items, room * sizeof *grown);
        if (!grown) out_of_memory();
        l->items = grown;
        l->room = room;
    }
    l->items[l->count++] = (char *)item;
    l->items[l->count] = NULL;
}

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

/*
 * JVM options are split into words on blanks, as the shell launcher split
 * them; unlike the shell's, the words are not expanded as file name patterns.
 */
static void list_add_words(list_t *l, const char *words) {
    const char *p = words;
    while (*p) {
        while (*p && is_blank(*p)) p++;
        const char *start = p;
        while (*p && !is_blank(*p)) p++;
        if (p > start) {
            char *word = strndup(start, (size_t)(p - start));
            if (!word) out_of_memory();
            list_add(l, word);
        }
    }
}

static void list_add_all(list_t *l, const list_t *more) {
    for (size_t i = 0; i < more->count; i++) list_add(l, more->items[i]);
}

/* --- Files ------------------------------------------------------------------ */

static const char *env(const char *name) {
    const char *value = getenv(name);
    return value ? value : "";
}

static bool is_regular(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

static bool is_directory(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

static bool is_link(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

static bool is_executable(const char *path) { return faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0; }

static bool is_owned(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && st.st_uid == geteuid();
}

/* The folder part of an absolute path: all but the last part. */
static char *folder_of(const char *path) {
    const char *slash = strrchr(path, '/');
    char *folder = strndup(path, slash ? (size_t)(slash - path) : 0);
    if (!folder) out_of_memory();
    return folder;
}

static bool ends_with(const char *s, const char *end) {
    size_t n = strlen(s), m = strlen(end);
    return n >= m && strcmp(s + n - m, end) == 0;
}

/* --- The JNI library ------------------------------------------------------ */

/*
 * Installed, the JNI library is in lib/TRIPLET/jni: the one folder of that
 * form there is, or with several (multiarch) the one of the machine this
 * runs on, told by the folder of the C library this program runs on; with
 * none, the JVM looks on java.library.path (/usr/lib/TRIPLET/jni for
 * Debian's).
 */
static char *find_library(const char *base) {
#ifndef SWINV_LAUNCHER_LIBRARY_TRIPLET_DIR
    return joined(base, "/", SWINV_LAUNCHER_LIBRARY, NULL);
#else
    char *triplets = joined(base, "/", SWINV_LAUNCHER_LIBRARY_TRIPLET_DIR, NULL);
    char *library = NULL;
    int count = 0;
    DIR *dir = opendir(triplets);
    if (dir) {
        struct dirent *entry;
        while ((entry = readdir(dir))) {
            if (entry->d_name[0] == '.') continue;
            char *file = joined(triplets, "/", entry->d_name, "/", SWINV_LAUNCHER_LIBRARY_IN_TRIPLET, NULL);
            if (is_regular(file)) {
                free(library);
                library = file;
                count++;
            } else {
                free(file);
            }
        }
        closedir(dir);
    }
    if (count <= 1) {
        free(triplets);
        return library;
    }
    free(library);
    library = NULL;
    FILE *maps = fopen("/proc/self/maps", "re");
    if (maps) {
        char *line = NULL;
        size_t room = 0;
        ssize_t n;
        while ((n = getline(&line, &room, maps)) > 0) {
            if (line[n - 1] == '\n') line[--n] = '\0';
            if (fnmatch("*/*-linux-*/libc.so.6", line, 0) != 0) continue;
            line[n - strlen("/libc.so.6")] = '\0';
            char *file = joined(triplets, "/", strrchr(line, '/') + 1, "/", SWINV_LAUNCHER_LIBRARY_IN_TRIPLET, NULL);
            if (is_regular(file))
                library = file;
            else
                free(file);
            break;
        }
        free(line);
        fclose(maps);
    }
    free(triplets);
    return library;
#endif
}

/* --- java ------------------------------------------------------------------- */

/*
 * The first PATH entry holding an executable file `name`; an empty entry is
 * the working folder. With all_entries false a trailing empty entry is not
 * looked in, as the shell launcher did not.
 */
static char *search_path(const char *name, bool all_entries) {
    const char *rest = env("PATH");
    bool more = *rest != '\0';
    while (more) {
        const char *colon = strchr(rest, ':');
        size_t length = colon ? (size_t)(colon - rest) : strlen(rest);
        char *dir = length ? strndup(rest, length) : strdup(".");
        if (!dir) out_of_memory();
        char *file = joined(dir, "/", name, NULL);
        free(dir);
        if (is_regular(file) && is_executable(file)) return file;
        free(file);
        if (!colon) break;
        rest = colon + 1;
        more = all_entries || *rest != '\0';
    }
    return NULL;
}

static char *find_java(void) {
    static const char default_java[] = SWINV_LAUNCHER_DEFAULT_JAVA;
    if (*env("SWINV_JAVA")) return strdup(env("SWINV_JAVA"));
    if (*default_java) return strdup(default_java);
    if (*env("JAVA_HOME")) {
        char *java = joined(env("JAVA_HOME"), "/bin/java", NULL);
        if (is_executable(java)) return java;
        free(java);
    }
    /* Looked up here rather than by exec, so that the archive knows which
     * file it was made for. */
    char *java = search_path("java", false);
    if (!java) {
        fputs("swinv: no java found: set JAVA_HOME or SWINV_JAVA, or put java on PATH\n", stderr);
        exit(127);
    }
    return java;
}

/*
 * JDK 24 and later warn when JNI code is loaded without native access
 * granted; earlier ones need no option, and given one they give up the
 * archived module graph (about 5 ms). The JDK's release file tells which.
 */
static const char *native_option(const char *java) {
    const char *option = SWINV_LAUNCHER_NATIVE_ACCESS_OPTION;
    /* A java reached through a link (as /usr/bin/java is) is the JDK it leads to. */
    char *real = NULL;
    if (is_link(java)) real = realpath(java, NULL);
    const char *file = real ? real : java;
    if (ends_with(file, "/bin/java") && !is_link(file)) {
        char *release = joined(file, NULL);
        release[strlen(release) - strlen("/bin/java")] = '\0';
        char *name = joined(release, "/release", NULL);
        FILE *f = is_regular(name) ? fopen(name, "re") : NULL;
        if (f) {
            char *line = NULL;
            size_t room = 0;
            ssize_t n;
            /* Whole lines only, as read(1) takes them. */
            while ((n = getline(&line, &room, f)) > 0 && line[n - 1] == '\n') {
                if (fnmatch("JAVA_VERSION=\"1[7-9][.\"]*", line, 0) == 0 ||
                    fnmatch("JAVA_VERSION=\"2[0-3][.\"]*", line, 0) == 0) {
                    option = "";
                    break;
                }
            }
            free(line);
            fclose(f);
        }
        free(name);
        free(release);
    }
    free(real);
    return option;
}

/* --- Locale ------------------------------------------------------------------- */

/*
 * Text is UTF-8 whatever the locale: the JVM decodes arguments and file
 * names in the locale's character set (sun.jnu.encoding, which no option
 * sets), so a locale that is not UTF-8 gives way to C.UTF-8 for character
 * handling alone; the rest of LC_ALL stays in force through LANG. The
 * character set is the C library's own answer for the environment's
 * locale (one that is not installed is the C locale's ASCII, as locale(1)
 * says), asked in this process; the C locale is restored afterwards.
 */
static void settle_locale(void) {
    bool utf8 = false;
    if (setlocale(LC_CTYPE, "")) {
        utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        setlocale(LC_CTYPE, "C");
    }
    if (utf8) return;
    if (*env("LC_ALL")) {
        setenv("LANG", env("LC_ALL"), 1);
        unsetenv("LC_ALL");
    }
    setenv("LC_CTYPE", "C.UTF-8", 1);
}

/* --- The class-data-sharing archive ----------------------------------------- */

/*
 * The archive lives in the user's own cache, named for this tree's place and
 * the java that runs it. A JVM maps it without checking its contents, and one
 * cut short or overwritten ends the JVM with SIGBUS or worse, so an archive is
 * used only while it is exactly the file this launcher made and checked: its
 * record (beside it, written once the JVM accepted the new archive) holds the
 * device, inode, size and modification time of the archive, of every jar of
 * the class path, of the JVM and of this launcher; any difference, or an
 * archive older than the launcher, and the archive is made again. That run
 * writes it in a JVM of its own after the command, all its output dropped, so
 * a failure to write it is never the command's.
 * The cache folder and every folder above it must belong to root or the
 * caller and be writable by no one else (a sticky folder such as /tmp above
 * the cache folder excepted: others cannot move what is in it), and none may
 * be a symbolic link: otherwise no archive is used or made.
 */

/* The path with its slashes as underscores. */
static void add_flat(text_t *t, const char *path) {
    for (const char *p = path; *p; p++) text_add_bytes(t, *p == '/' ? "_" : p, 1);
}

/*
 * A file's line of the record. Its own form ("DEV INODE SIZE SECONDS.NANOS"):
 * a record of the shell launcher's, which had stat(1)'s date, matches no
 * file, and that archive is simply made again.
 */
static void add_file_line(text_t *t, const struct stat *st) {
    char line[128];
    snprintf(line, sizeof line, "%ju %ju %jd %jd.%09ld\n", (uintmax_t)st->st_dev, (uintmax_t)st->st_ino,
             (intmax_t)st->st_size, (intmax_t)st->st_mtim.tv_sec, (long)st->st_mtim.tv_nsec);
    text_add(t, line);
}

/*
 * Whether every folder from / down to `top` may lead to the archive: each
 * one opened from the one above it without following a link, a folder of
 * root's or the caller's, writable by no one else unless it is sticky and
 * above the cache folder. Then the files' lines (followed through links)
 * in `lines`.
 */
static bool check_folders(const char *cache, const char *top, const list_t *files, text_t *lines) {
    int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    text_t path = {0};
    text_add(&path, "");
    const char *rest = top;
    bool ok = true;
    for (;;) {
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_uid != 0 && st.st_uid != geteuid())) {
            ok = false;
            break;
        }
        if (st.st_mode & (S_IWGRP | S_IWOTH)) {
            /* Writable by others: only a sticky folder above the cache folder. */
            bool above = strncmp(cache, path.text, path.length) == 0 && cache[path.length] == '/';
            if (!(st.st_mode & S_ISVTX) || !above) {
                ok = false;
                break;
            }
        }
        while (*rest == '/') rest++;
        if (!*rest) break;
        const char *end = strchr(rest, '/');
        size_t length = end ? (size_t)(end - rest) : strlen(rest);
        char *part = strndup(rest, length);
        if (!part) out_of_memory();
        int next = openat(fd, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        text_add(&path, "/");
        text_add(&path, part);
        free(part);
        close(fd);
        fd = next;
        if (fd < 0) {
            ok = false;
            break;
        }
        rest += length;
    }
    if (fd >= 0) close(fd);
    free(path.text);
    if (!ok) return false;
    lines->length = 0;
    text_add(lines, "");
    for (size_t i = 0; i < files->count; i++) {
        struct stat st;
        if (stat(files->items[i], &st) != 0) return false;
        add_file_line(lines, &st);
    }
    return true;
}

/* The record's content: the native-access option, then the files' lines. */
static char *read_record(const char *record) {
    int fd = open(record, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return NULL;
    text_t t = {0};
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text_add_bytes(&t, buffer, (size_t)n);
    close(fd);
    if (n < 0) {
        free(t.text);
        return NULL;
    }
    if (!t.text) text_add(&t, "");
    return t.text;
}

static bool write_record(const char *record, const char *native, const char *lines) {
    int fd = open(record, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    text_t t = {0};
    text_add(&t, native);
    text_add(&t, "\n");
    text_add(&t, lines);
    bool ok = write(fd, t.text, t.length) == (ssize_t)t.length;
    free(t.text);
    return close(fd) == 0 && ok;
}

/* mkdir -p with the last folder's mode 0700 whatever the umask. */
static bool make_folders(const char *path) {
    mode_t mask = umask(0);
    umask(mask);
    char *copy = joined(path, NULL);
    bool ok = true;
    for (char *p = copy + 1;; p++) {
        bool last = *p == '\0';
        if (*p != '/' && !last) continue;
        *p = '\0';
        if (mkdir(copy, last ? 0700 : ((0777 & ~mask) | S_IWUSR | S_IXUSR)) != 0 &&
            (errno != EEXIST || !is_directory(copy))) {
            ok = false;
            break;
        }
        if (last) {
            ok = chmod(copy, 0700) == 0;
            break;
        }
        *p = '/';
    }
    free(copy);
    return ok;
}

/* --- Running java ------------------------------------------------------------- */

/* The file exec runs: a java without a slash is looked up on PATH. */
static const char *exec_file(const char *java) {
    if (strchr(java, '/')) return java;
    char *found = search_path(java, true);
    return found ? found : java;
}

static void cannot_run(const char *java, int error) {
    fprintf(stderr, "swinv: cannot run %s: %s\n", java, strerror(error));
}

static volatile sig_atomic_t pending_signal;

static void note_signal(int signal_number) { pending_signal = signal_number; }

/* The child's exit status as a shell gives it: 128 + the signal that ended it. */
static int run(const char *java, char **argv, bool quiet) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid;
    int error = posix_spawn(&pid, exec_file(java), &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        if (!quiet) cannot_run(java, error);
        return 127;
    }
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 127;
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

/* --- main ------------------------------------------------------------------ */

static char *new_archive;
static char *new_record;
static char *new_classes;

/* A signal caught while the archive is made, taken once the JVM that runs has
 * ended: the temporary files are removed and the signal ends this process. */
static void take_signal(void) {
    int signal_number = pending_signal;
    if (!signal_number) return;
    unlink(new_archive);
    unlink(new_record);
    unlink(new_classes);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

int main(int argc, char **argv) {
    (void)argc;
    /* Its own place: the kernel's answer, a path with every link resolved. */
    char self[PATH_MAX];
    ssize_t self_length = readlink("/proc/self/exe", self, sizeof self - 1);
    /* A path that fills the buffer may have been cut short. */
    if (self_length <= 0 || self_length >= (ssize_t)sizeof self - 1 || self[0] != '/') {
        fprintf(stderr, "swinv: cannot find the launcher's own file: %s\n",
                self_length < 0 ? strerror(errno) : "not a path");
        exit(127);
    }
    self[self_length] = '\0';
    char *self_folder = folder_of(self);
    char *base = joined(self_folder, "/", SWINV_LAUNCHER_UP, NULL);
    char *jar = joined(base, "/", SWINV_LAUNCHER_JAR, NULL);
    char *tool_jar = joined(base, "/", SWINV_LAUNCHER_TOOL_JAR, NULL);
    char *library = find_library(base);

    /* The libraries the tool is built on, from the Java library folder beside
     * the jars when there is one, else from the system's. */
    text_t class_path = {0};
    text_add(&class_path, jar);
    text_add(&class_path, ":");
    text_add(&class_path, tool_jar);
    list_t tool_libraries = {0};
    list_add_words(&tool_libraries, SWINV_LAUNCHER_TOOL_LIBRARIES);
    list_t inputs = {0};
    for (size_t i = 0; i < tool_libraries.count; i++) {
        char *file = joined(base, "/", SWINV_LAUNCHER_JAVA_DIR, "/", tool_libraries.items[i], NULL);
        if (!is_regular(file)) {
            free(file);
            file = joined("/usr/share/java/", tool_libraries.items[i], NULL);
        }
        text_add(&class_path, ":");
        text_add(&class_path, file);
        list_add(&inputs, file);
    }

    static const char registry_dir[] = SWINV_LAUNCHER_REGISTRY_DIR;
    if (*registry_dir) {
        /* A build tree: its registry library comes first, so that libswinv.so.1
         * finds the real libinstdb.so.1 whatever its run path says. */
        const char *old = env("LD_LIBRARY_PATH");
        char *value = joined(base, "/", registry_dir, *old ? ":" : "", old, NULL);
        setenv("LD_LIBRARY_PATH", value, 1);
        free(value);
    }

    char *java = find_java();
    settle_locale();

    /*
     * Start-up of a short-lived tool. The tool runs for a fraction of a
     * second: C1 alone, no perf-data file, and the tool's classes from a
     * class-data-sharing archive. The collector stays the default: JDK 17
     * maps the JDK archive's heap objects (the module graph among them) only
     * under G1, and the serial collector cost it about 10 ms. Half the heap
     * is the young generation from the start (NewRatio=1), not the 5 % G1
     * begins with: a listing keeps nearly everything it makes, which G1 would
     * otherwise copy from one small young generation to the next (six pauses
     * and 50 MB more peak for 63,000 packages), and a small command touches
     * no more memory for it.
     */
    list_t jvm_options = {0};
    list_add_words(&jvm_options, "-XX:TieredStopAtLevel=1 -XX:-UsePerfData -XX:NewRatio=1 -Xshare:auto "
                                 "-Xlog:cds=off,cds+dynamic=off");

    /* The files the archive depends on: every jar of the class path, the JVM
     * and this launcher, whose options the archive was made under. */
    list_t files = {0};
    list_add(&files, self);
    list_add(&files, java);
    list_add(&files, jar);
    list_add(&files, tool_jar);
    list_add_all(&files, &inputs);

    const char *cache = env("XDG_CACHE_HOME");
    if (!*cache) cache = joined(env("HOME"), "/.cache", NULL);
    {
        /* No archive where a path has white space or a pattern character
         * (the shell launcher's rule, kept so that both agree on when there is
         * one) or is relative. */
        char *all = joined(cache, ":", base, ":", java, ":", self, ":", class_path.text, NULL);
        if (strpbrk(all, " \t\n\v\f\r*?[") || cache[0] != '/' || java[0] != '/') cache = "";
        free(all);
        char *slashed = joined(cache, "/", NULL);
        if (strstr(slashed, "/./") || strstr(slashed, "/../")) cache = "";
        free(slashed);
        if (getenv("SWINV_NO_CDS")) cache = "";
    }

    char *archive = NULL;
    char *folder = NULL;
    if (*cache) {
        text_t name = {0};
        text_add(&name, "swinv-tool");
        add_flat(&name, base);
        text_add(&name, "@");
        add_flat(&name, java);
        text_add(&name, ".jsa");
        /* Room for the suffixes of the files made beside it. */
        if (name.length <= 220) {
            folder = joined(cache, "/swinv", NULL);
            archive = joined(folder, "/", name.text, NULL);
        }
        free(name.text);
    }
    text_t lines = {0};
    if (archive && !is_directory(folder)) {
        /* Made only where the folders above may hold it. */
        char *parent = joined(cache, NULL);
        while (*parent && !is_directory(parent)) *strrchr(parent, '/') = '\0';
        list_t none = {0};
        if (!check_folders(cache, *parent ? parent : "/", &none, &lines) || !make_folders(folder)) {
            free(archive);
            archive = NULL;
        }
        free(parent);
    }

    enum { NO_ARCHIVE, CHECK, MAKE } state = NO_ARCHIVE;
    const char *native = NULL;
    char *record = NULL;
    if (archive) {
        record = joined(archive, ".record", NULL);
        struct stat self_st, archive_st, record_st;
        bool older = stat(self, &self_st) == 0 && stat(archive, &archive_st) == 0 &&
                     (self_st.st_mtim.tv_sec > archive_st.st_mtim.tv_sec ||
                      (self_st.st_mtim.tv_sec == archive_st.st_mtim.tv_sec &&
                       self_st.st_mtim.tv_nsec > archive_st.st_mtim.tv_nsec));
        if (is_regular(archive) && !is_link(archive) && lstat(record, &record_st) == 0 && S_ISREG(record_st.st_mode) &&
            record_st.st_uid == geteuid() && !older) {
            list_t checked = {0};
            list_add_all(&checked, &files);
            list_add(&checked, archive);
            if (check_folders(cache, folder, &checked, &lines) && is_owned(folder) && is_owned(archive)) state = CHECK;
            free(checked.items);
        } else if (check_folders(cache, folder, &files, &lines) && is_owned(folder)) {
            state = MAKE;
        }
        if (state == CHECK) {
            /* The record: the native-access option found for this java, then
             * the files' lines as they were when the archive was made. A run
             * making the archive again at the same time may have just removed
             * it: then it says nothing, and this run makes one too. */
            char *content = read_record(record);
            char *newline = content ? strchr(content, '\n') : NULL;
            if (newline) {
                *newline = '\0';
                char *recorded = newline + 1;
                /* Whole lines only. */
                char *last = strrchr(recorded, '\n');
                recorded[last ? (size_t)(last + 1 - recorded) : 0] = '\0';
                if (strcmp(recorded, lines.text) == 0) {
                    native = content;
                    list_add(&jvm_options, joined("-XX:SharedArchiveFile=", archive, NULL));
                }
            }
            if (!native) {
                free(content);
                state = MAKE;
            }
        }
        if (state == NO_ARCHIVE) {
            free(archive);
            archive = NULL;
        }
    }
    if (state != CHECK) native = native_option(java);
    /* --- end of start-up options --- */

    list_t command = {0};
    list_add(&command, java);
    list_add_words(&command, native);
    list_add_all(&command, &jvm_options);
    list_t encodings = {0};
    list_add_words(&encodings, "-Dfile.encoding=UTF-8 -Dstdout.encoding=UTF-8 -Dstderr.encoding=UTF-8 "
                               "-Dstdin.encoding=UTF-8 -Dsun.stdout.encoding=UTF-8 -Dsun.stderr.encoding=UTF-8");
    list_add_all(&command, &encodings);
    list_add_words(&command, env("SWINV_JAVA_OPTS"));
    if (library && *library) list_add(&command, joined("-Dswinv.library=", library, NULL));
    list_add(&command, "-cp");
    list_add(&command, class_path.text);
    list_add(&command, "com.quarn.swinv.tool.Swinv");
    for (int i = 1; argv[i]; i++) list_add(&command, argv[i]);

    if (state != MAKE) {
        execv(exec_file(java), command.items);
        cannot_run(java, errno);
        exit(127);
    }
    int status = run(java, command.items, false);

    /* The archive, under a name of this process's own, renamed into place
     * whole (so a run at the same time never maps half an archive) once a
     * second JVM has mapped it with its checksums verified; any failure
     * leaves none. A run cut short leaves no half-written file behind: a
     * signal is taken once the JVM running then has ended. */
    char pid[32];
    snprintf(pid, sizeof pid, ".%ld", (long)getpid());
    new_archive = joined(archive, pid, NULL);
    new_record = joined(new_archive, ".record", NULL);
    new_classes = joined(new_archive, ".classes", NULL);
    struct sigaction action = {0};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    /* A signal ignored on entry stays ignored (as under nohup), as a
     * shell's trap leaves it; the JVMs run from here get the handling this
     * process had (exec makes a caught signal's the default again). */
    static const int caught[] = {SIGHUP, SIGINT, SIGTERM};
    for (size_t i = 0; i < sizeof caught / sizeof *caught; i++) {
        struct sigaction before;
        if (sigaction(caught[i], NULL, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(caught[i], &action, NULL);
    }
    /* No crash report or core file from these runs, and none of
     * SWINV_JAVA_OPTS (a log file it names is the command's): they are not
     * the command. */
    list_t quiet = {0};
    list_add_words(&quiet, "-XX:ErrorFile=/dev/null -XX:-CreateCoredumpOnCrash -XX:+VerifySharedSpaces");
    unlink(record);

    /* The classes that the tool's everyday lines load, listed by a run of
     * them (the tool's own, in a temporary folder, with the library), then
     * an archive of those classes alone, the JDK's included: it takes the
     * place of the JDK's archive, so only what the tool loads is mapped. */
    list_t jvm = {0};
    list_add(&jvm, java);
    list_add_words(&jvm, native);
    list_add_all(&jvm, &jvm_options);
    list_add_all(&jvm, &quiet);
    list_add(&jvm, "-cp");
    list_add(&jvm, class_path.text);

    list_t listing = {0};
    list_add_all(&listing, &jvm);
    list_add(&listing, "-Xshare:off");
    list_add(&listing, joined("-XX:DumpLoadedClassList=", new_classes, NULL));
    list_add_all(&listing, &encodings);
    if (library && *library) list_add(&listing, joined("-Dswinv.library=", library, NULL));
    list_add(&listing, "-Dswinv.archive=dump");
    list_add(&listing, "com.quarn.swinv.tool.Swinv");

    list_t dump = {0};
    list_add_all(&dump, &jvm);
    list_add(&dump, "-Xshare:dump");
    list_add(&dump, joined("-XX:SharedClassListFile=", new_classes, NULL));
    list_add(&dump, joined("-XX:SharedArchiveFile=", new_archive, NULL));

    list_t verify = {0};
    list_add_all(&verify, &jvm);
    list_add(&verify, "-Xshare:on");
    list_add(&verify, joined("-XX:SharedArchiveFile=", new_archive, NULL));
    list_add(&verify, "-version");

    list_t checked = {0};
    list_add_all(&checked, &files);
    list_add(&checked, new_archive);

    bool made = run(java, listing.items, true) == 0;
    take_signal();
    made = made && run(java, dump.items, true) == 0;
    unlink(new_classes);
    take_signal();
    made = made && run(java, verify.items, true) == 0;
    take_signal();
    made = made && check_folders(cache, folder, &checked, &lines) && write_record(new_record, native, lines.text) &&
           rename(new_archive, archive) == 0;
    take_signal();
    if (made) rename(new_record, record);
    unlink(new_archive);
    unlink(new_record);
    unlink(new_classes);
    take_signal();
    return status;
}
