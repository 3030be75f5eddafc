// SPDX-License-Identifier: Apache-2.0
// swinv_jni.cpp - the bridge's foundation (trace log, raisers, string
// access, class cache), the readers that copy Java objects into registry
// records, and the builder that makes Java objects from records.
#include "swinv_jni.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

using swinv::LocalRef;
using swinv::UtfChars;

// ===========================================================================
// Trace log
//
// The log is on or off for the life of the process, as SWINV_NATIVE_LOG
// stood at the first trace call. The entry point and the writer each look the
// variable up once; the pointer getenv gives is kept, not the text. The entry
// point also records "off" in swinv::trace_state once it found the log unset,
// which every call site tests before calling (swinv_jni.h): one load there
// instead of the entry point's own lookup.

std::atomic<int> swinv::trace_state{swinv::kTraceUnknown};

namespace {

struct TraceSwitch {
    std::atomic<int> looked_up{0};
    std::atomic<const char *> value{nullptr};

    const char *path() {
        if (looked_up.load(std::memory_order_acquire) == 0) {
            value.store(std::getenv("SWINV_NATIVE_LOG"), std::memory_order_relaxed);
            looked_up.store(1, std::memory_order_release);
        }
        return value.load(std::memory_order_relaxed);
    }
};

TraceSwitch debug_log_switch;
TraceSwitch vlog_switch;

// Values may come from Java or the registry: control characters in them are
// written escaped, so that no value can end a line or forge one.
void append_escaped(std::string &out, const char *text, std::size_t length) {
    static const char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                out += "\\x";
                out += hex[byte >> 4];
                out += hex[byte & 0xf];
            } else {
                out += static_cast<char>(byte);
            }
        }
    }
}

// The format with its arguments, with no length limit: the format's own
// text as given, and the conversions the trace lines use, %s (escaped),
// %d and %llx, as the C library writes them, and %%. Anything else after a
// '%' is the format's own text and takes no argument; the compiler checks
// every call's format against its arguments.
__attribute__((format(printf, 2, 0))) void append_formatted(std::string &out, const char *format, va_list &arguments) {
    char number[32];
    const char *p = format;
    while (*p != '\0') {
        if (*p != '%') {
            const char *text = p;
            while (*p != '\0' && *p != '%') ++p;
            out.append(text, static_cast<std::size_t>(p - text));
        } else if (p[1] == '%') {
            out += '%';
            p += 2;
        } else if (p[1] == 's') {
            const char *value = va_arg(arguments, const char *);
            if (value == nullptr) value = "(null)";
            append_escaped(out, value, std::strlen(value));
            p += 2;
        } else if (p[1] == 'd') {
            out.append(number,
                       static_cast<std::size_t>(std::snprintf(number, sizeof number, "%d", va_arg(arguments, int))));
            p += 2;
        } else if (std::strncmp(p + 1, "llx", 3) == 0) {
            const unsigned long long value = va_arg(arguments, unsigned long long);
            out.append(number, static_cast<std::size_t>(std::snprintf(number, sizeof number, "%llx", value)));
            p += 4;
        } else {
            out += *p++;
        }
    }
}

// Whose directories and symbolic links the log's path may pass through:
// root's and the process's own. Anyone else could swap them for a way into
// a directory the process may write and they may not.
bool trusted_owner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// The registry's rule for the directories of its root: a trusted owner, and
// no one else may write unless the sticky bit keeps their files apart.
bool safe_directory(const struct stat &info) {
    return S_ISDIR(info.st_mode) && trusted_owner(info.st_uid) &&
           ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0);
}

constexpr int kWalkedDirectory = O_PATH | O_DIRECTORY | O_CLOEXEC;

// A file descriptor closed on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// One step of the walk, from the open directory at: the directory the step
// leads to, newly opened, or -1 when it is refused. A symbolic link puts its
// target in front of what is left to walk (left from start) and leads back
// to at, or to / when absolute. Everything is on the stack: no trace line
// asks for memory to find its file.
int walk_step(int at, const char *step, char (&left)[PATH_MAX], std::size_t &start, int &links) {
    const int next = ::openat(at, step, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    struct stat info;
    if (::fstat(next, &info) != 0) {
        ::close(next);
        return -1;
    }
    if (S_ISDIR(info.st_mode) && safe_directory(info)) return next;
    char target[PATH_MAX];
    const bool followed = S_ISLNK(info.st_mode) && trusted_owner(info.st_uid) && ++links <= 40;
    const ssize_t length = followed ? ::readlinkat(next, "", target, sizeof target) : -1;
    ::close(next);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return -1;
    char joined[PATH_MAX];
    const int made = std::snprintf(joined, sizeof joined, "%.*s/%s", static_cast<int>(length), target, left + start);
    if (made < 0 || static_cast<std::size_t>(made) >= sizeof joined) return -1;
    std::memcpy(left, joined, static_cast<std::size_t>(made) + 1);
    start = 0;
    return ::openat(at, target[0] == '/' ? "/" : ".", kWalkedDirectory);
}

// The directory that holds the log, opened by walking the directories of
// path one at a time, from / or from the current directory, as the kernel
// resolves them: each one judged on the way, a symbolic link followed only
// when its owner is trusted. *name is left at the file's name. -1 when a
// step fails or is refused.
int open_log_directory(const char *path, const char **name) {
    const char *slash = std::strrchr(path, '/');
    *name = slash != nullptr ? slash + 1 : path;
    if (**name == '\0' || std::strcmp(*name, ".") == 0 || std::strcmp(*name, "..") == 0) return -1;
    char left[PATH_MAX]; // the directories still to walk
    const std::size_t length = slash != nullptr ? static_cast<std::size_t>(slash - path) : 0;
    if (length >= sizeof left) return -1;
    std::memcpy(left, path, length);
    left[length] = '\0';
    Descriptor at{::open(path[0] == '/' ? "/" : ".", kWalkedDirectory)};
    struct stat info;
    if (at.fd < 0 || ::fstat(at.fd, &info) != 0 || !safe_directory(info)) return -1;
    int links = 0;
    std::size_t start = 0;
    while (at.fd >= 0) {
        while (left[start] == '/') ++start;
        if (left[start] == '\0') break;
        const std::size_t end = start + std::strcspn(left + start, "/");
        char step[NAME_MAX + 1];
        if (end - start > NAME_MAX) return -1;
        std::memcpy(step, left + start, end - start);
        step[end - start] = '\0';
        start = end;
        const int next = walk_step(at.fd, step, left, start, links);
        ::close(at.fd);
        at.fd = next;
    }
    return at.release();
}

// The trace file for one line: appended to, never through a symlink, never
// a FIFO or device (which could block, swallow the lines, or become the
// process's terminal), and private when it is created, since it holds every
// value passed. For the same reason a file another user owns or links to
// (planted in a shared directory ahead of time), or one in a directory
// another user could swap, takes no lines, and a file everyone may read is
// narrowed to its owner first (a group its owner gave it is kept).
int open_trace_file(const char *path) {
    const char *name = nullptr;
    const int directory = open_log_directory(path, &name);
    if (directory < 0) return -1;
    const int fd =
        ::openat(directory, name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    ::close(directory);
    if (fd < 0) return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1 ||
        ((info.st_mode & S_IRWXO) != 0 && ::fchmod(fd, 0600) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

__attribute__((format(printf, 2, 0))) void _vlog_message(const char *prefix, const char *format, va_list arguments) {
    const char *path = vlog_switch.path();
    if (path == nullptr) return;
    // Opened and closed per line: nothing is held open between lines, and
    // each line goes out in one append, whole among other threads' and
    // processes' lines.
    const int fd = open_trace_file(path);
    if (fd < 0) return;
    std::string line;
    // A copy of its own, so that the arguments can be handed on by
    // reference to each conversion.
    va_list remaining;
    va_copy(remaining, arguments);
    try {
        if (prefix != nullptr) {
            line += prefix;
            line += ":\t";
        }
        append_formatted(line, format, remaining);
        line += '\n';
    } catch (const std::bad_alloc &) {
        line.clear(); // out of memory: the line is dropped, as nothing depends on the trace log
    }
    va_end(remaining);
    const char *next = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break; // nothing depends on the trace log
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
}

} // namespace

// Parenthesised: the call sites' macro of the same name tests the switch.
void(debug_log_message)(const char *format, ...) {
    if (debug_log_switch.path() == nullptr) {
        swinv::trace_state.store(swinv::kTraceOff, std::memory_order_relaxed);
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    _vlog_message("DEBUG", format, arguments);
    va_end(arguments);
}

// ===========================================================================
// Raisers

namespace {

void throw_new(JNIEnv *env, const char *class_name, const char *message) {
    // FindClass is not allowed with an exception pending; the pending one is
    // what Java sees either way.
    if (env->ExceptionCheck()) return;
    LocalRef<jclass> exception_class(env, env->FindClass(class_name));
    if (env->ExceptionCheck()) return;
    env->ThrowNew(exception_class.get(), message);
}

} // namespace

void throwRegistryNotAvailableException(JNIEnv *env, const char *message) {
    throw_new(env, "com/quarn/swinv/core/RegistryNotAvailableException", message);
}

void throwRegistryError(JNIEnv *env, const char *message) {
    throw_new(env, "com/quarn/swinv/core/RegistryError", message);
}

void throwNullPointerException(JNIEnv *env, const char *message) {
    throw_new(env, "java/lang/NullPointerException", message);
}

void throwOutOfMemoryError(JNIEnv *env, const char *message) { throw_new(env, "java/lang/OutOfMemoryError", message); }

void throwIOException(JNIEnv *env, const char *message) { throw_new(env, "java/io/IOException", message); }

// ===========================================================================
// Null-safe string access

const char *instdb_jni_GetStringUTFChars(JNIEnv *env, jstring string, jboolean *isCopy) {
    if (string == nullptr) return nullptr;
    return env->GetStringUTFChars(string, isCopy);
}

void instdb_jni_ReleaseStringUTFChars(JNIEnv *env, jstring string, const char *chars) {
    if (string == nullptr) return;
    env->ReleaseStringUTFChars(string, chars);
}

namespace {

// NewStringUTF takes modified UTF-8 and, given anything else, silently drops
// or garbles characters (the JVM checks nothing, even under -Xcheck:jni).
// Registry files written by other tools may hold standard UTF-8 with
// four-byte sequences, or bytes of another encoding, so such strings are
// repaired first: a four-byte sequence becomes its surrogate pair, every
// maximal ill-formed subsequence one U+FFFD. Valid strings pass unchanged.

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the modified UTF-8 sequence of two or three bytes at text, or 0.
// Reads no further than the first byte that is not a continuation byte, so
// never past the terminating NUL.
std::size_t modified_utf8_sequence(const unsigned char *text) {
    const unsigned char lead = text[0];
    if (lead == 0xC0) return text[1] == 0x80 ? 2 : 0; // the two-byte NUL
    if (lead >= 0xC2 && lead <= 0xDF) return is_continuation(text[1]) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char lowest = lead == 0xE0 ? 0xA0 : 0x80; // no overlong forms
        return text[1] >= lowest && is_continuation(text[1]) && is_continuation(text[2]) ? 3 : 0;
    }
    return 0;
}

// Length of the run of ASCII bytes that text[0, length) begins with. Nearly
// every registry string is ASCII throughout, so this reads a word at a time,
// the last word overlapping the one before it where the length is not a
// multiple of eight; strings of four to seven bytes (versions, languages)
// take two overlapping half words.
std::size_t ascii_run(const unsigned char *text, std::size_t length) {
    std::size_t run = 0;
    if (length >= sizeof(std::uint64_t)) {
        constexpr std::size_t kWordSize = sizeof(std::uint64_t);
        for (;; run += kWordSize) {
            if (run + kWordSize > length) run = length - kWordSize; // bytes before run are ASCII already
            std::uint64_t word;
            std::memcpy(&word, text + run, kWordSize);
            if ((word & 0x8080808080808080u) != 0) break;
            if (run + kWordSize == length) return length;
        }
    } else if (length >= sizeof(std::uint32_t)) {
        std::uint32_t first, last;
        std::memcpy(&first, text, sizeof first);
        std::memcpy(&last, text + length - sizeof last, sizeof last);
        if (((first | last) & 0x80808080u) == 0) return length;
    }
    // Finds the first byte above 0x7f in the word that holds one, or checks
    // a string of fewer than four bytes.
    while (run < length && text[run] < 0x80) ++run;
    return run;
}

bool is_modified_utf8(const char *chars) {
    const auto *text = reinterpret_cast<const unsigned char *>(chars);
    const std::size_t length = std::strlen(chars);
    std::size_t at = 0;
    for (;;) {
        at += ascii_run(text + at, length - at);
        if (at == length) return true;
        const std::size_t sequence = modified_utf8_sequence(text + at);
        if (sequence == 0) return false;
        at += sequence;
    }
}

void append_code_unit(std::string &out, unsigned unit) {
    out += static_cast<char>(0xE0 | (unit >> 12));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
}

std::string repaired_modified_utf8(const char *chars) {
    constexpr unsigned kReplacement = 0xFFFD;
    const auto *text = reinterpret_cast<const unsigned char *>(chars);
    std::string out;
    while (*text != 0) {
        const unsigned char lead = *text;
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++text;
            continue;
        }
        if (const std::size_t length = modified_utf8_sequence(text)) {
            out.append(reinterpret_cast<const char *>(text), length);
            text += length;
            continue;
        }
        // A standard UTF-8 sequence of four bytes, U+10000 to U+10FFFF.
        std::size_t taken = 1;
        if (lead >= 0xF0 && lead <= 0xF4) {
            const unsigned char lowest = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char highest = lead == 0xF4 ? 0x8F : 0xBF;
            if (text[1] >= lowest && text[1] <= highest) {
                taken = 2;
                while (taken < 4 && is_continuation(text[taken])) ++taken;
                if (taken == 4) {
                    const unsigned code_point = ((lead & 0x07u) << 18) | ((text[1] & 0x3Fu) << 12) |
                                                ((text[2] & 0x3Fu) << 6) | (text[3] & 0x3Fu);
                    append_code_unit(out, 0xD800 + ((code_point - 0x10000) >> 10));
                    append_code_unit(out, 0xDC00 + ((code_point - 0x10000) & 0x3FF));
                    text += 4;
                    continue;
                }
            }
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            const unsigned char lowest = lead == 0xE0 ? 0xA0 : 0x80;
            if (text[1] >= lowest && is_continuation(text[1])) taken = 2; // cut short after two bytes
        }
        append_code_unit(out, kReplacement);
        text += taken;
    }
    return out;
}

} // namespace

// A new Java string holding chars, or null for null chars (or when the JVM
// could not make one; an exception is then pending).
jstring instdb_jni_NewStringUTF(JNIEnv *env, const char *chars) {
    if (chars == nullptr) return nullptr;
    if (is_modified_utf8(chars)) return env->NewStringUTF(chars);
    std::string repaired;
    try {
        repaired = repaired_modified_utf8(chars);
    } catch (const std::bad_alloc &) {
        // As NewStringUTF itself answers when the JVM is out of memory.
        throwOutOfMemoryError(env, "out of memory for a registry string");
        return nullptr;
    }
    return env->NewStringUTF(repaired.c_str());
}

// ===========================================================================
// Class cache

jclass component_class = nullptr;
jclass query_class = nullptr;
jclass component_ref_class = nullptr;
jclass component_type_class = nullptr;
jclass vector_class = nullptr;
jclass hashtable_class = nullptr;
jclass enum_class = nullptr;

jmethodID hashtable_keys_mid = nullptr;
jmethodID hashtable_get_mid = nullptr;
jmethodID enum_has_more_mid = nullptr;
jmethodID enum_next_element_mid = nullptr;
jmethodID vector_element_at_mid = nullptr;
jmethodID vector_size_mid = nullptr;
jmethodID query_getid_mid = nullptr;
jmethodID query_getinstance_mid = nullptr;
jmethodID query_getversion_mid = nullptr;
jmethodID query_getlocation_mid = nullptr;
jmethodID query_getunique_mid = nullptr;
jmethodID component_constructor_mid = nullptr;
jmethodID component_getid_mid = nullptr;
jmethodID component_getinstance_mid = nullptr;
jmethodID component_getversion_mid = nullptr;
jmethodID component_getdisplaylangs_mid = nullptr;
jmethodID component_getdisplayname_mid = nullptr;
jmethodID component_getparent_mid = nullptr;
jmethodID component_getchildren_mid = nullptr;
jmethodID component_getcomponenttype_mid = nullptr;
jmethodID component_getreqd_mid = nullptr;
jmethodID component_getdept_mid = nullptr;
jmethodID component_getlocation_mid = nullptr;
jmethodID component_getuninstaller_mid = nullptr;
jmethodID component_getvendor_mid = nullptr;
jmethodID component_getunique_mid = nullptr;
jmethodID component_getcompat_mid = nullptr;
jmethodID component_getdata_mid = nullptr;
jmethodID componentref_setid_mid = nullptr;
jmethodID componentref_setinstance_mid = nullptr;
jmethodID componentref_setversion_mid = nullptr;
jmethodID component_setdisplayname_mid = nullptr;
jmethodID component_setparent_mid = nullptr;
jmethodID component_addchild_mid = nullptr;
jmethodID component_setcomponenttype_mid = nullptr;
jmethodID component_addreqd_mid = nullptr;
jmethodID component_adddept_mid = nullptr;
jmethodID component_setlocation_mid = nullptr;
jmethodID component_setuninstaller_mid = nullptr;
jmethodID component_setvendor_mid = nullptr;
jmethodID component_setunique_mid = nullptr;
jmethodID component_addcompat_mid = nullptr;
jmethodID component_setdata_mid = nullptr;
jmethodID componenttype_constructor_mid = nullptr;
jmethodID componenttype_getcomponenttype_mid = nullptr;

namespace {

struct ClassSlot {
    jclass *slot;
    const char *name;
};

// In the order of filling.
const ClassSlot class_slots[] = {
    {&component_class, "com/quarn/swinv/core/ComponentDescription"},
    {&query_class, "com/quarn/swinv/core/RegistryQuery"},
    {&component_ref_class, "com/quarn/swinv/core/ComponentReference"},
    {&component_type_class, "com/quarn/swinv/core/ComponentType"},
    {&vector_class, "java/util/Vector"},
    {&hashtable_class, "java/util/Hashtable"},
    {&enum_class, "java/util/Enumeration"},
};

struct MethodSlot {
    jmethodID *slot;
    jclass *owner;
    const char *name;
    const char *signature;
};

// In the order of filling. The identity setters are resolved on
// ComponentReference, every other component method on ComponentDescription.
const MethodSlot method_slots[] = {
    {&hashtable_keys_mid, &hashtable_class, "keys", "()Ljava/util/Enumeration;"},
    {&hashtable_get_mid, &hashtable_class, "get", "(Ljava/lang/Object;)Ljava/lang/Object;"},
    {&enum_has_more_mid, &enum_class, "hasMoreElements", "()Z"},
    {&enum_next_element_mid, &enum_class, "nextElement", "()Ljava/lang/Object;"},
    {&vector_element_at_mid, &vector_class, "elementAt", "(I)Ljava/lang/Object;"},
    {&vector_size_mid, &vector_class, "size", "()I"},
    {&query_getid_mid, &query_class, "getID", "()Ljava/lang/String;"},
    {&query_getinstance_mid, &query_class, "getInstance", "()I"},
    {&query_getversion_mid, &query_class, "getVersion", "()Ljava/lang/String;"},
    {&query_getlocation_mid, &query_class, "getLocation", "()Ljava/lang/String;"},
    {&query_getunique_mid, &query_class, "getUniqueName", "()Ljava/lang/String;"},
    {&component_constructor_mid, &component_class, "<init>", "()V"},
    {&component_getid_mid, &component_class, "getID", "()Ljava/lang/String;"},
    {&component_getinstance_mid, &component_class, "getInstance", "()I"},
    {&component_getversion_mid, &component_class, "getVersion", "()Ljava/lang/String;"},
    {&component_getdisplaylangs_mid, &component_class, "getDisplayLanguages", "()[Ljava/lang/String;"},
    {&component_getdisplayname_mid, &component_class, "getDisplayName", "(Ljava/lang/String;)Ljava/lang/String;"},
    {&component_getparent_mid, &component_class, "getParent", "()Lcom/quarn/swinv/core/ComponentReference;"},
    {&component_getchildren_mid, &component_class, "getChildren", "()[Lcom/quarn/swinv/core/ComponentReference;"},
    {&component_getcomponenttype_mid, &component_class, "getComponentType", "()Lcom/quarn/swinv/core/ComponentType;"},
    {&component_getreqd_mid, &component_class, "getRequiredComponents", "()Ljava/util/Vector;"},
    {&component_getdept_mid, &component_class, "getDependentComponents", "()Ljava/util/Vector;"},
    {&component_getlocation_mid, &component_class, "getLocation", "()Ljava/lang/String;"},
    {&component_getuninstaller_mid, &component_class, "getUninstaller", "()Ljava/lang/String;"},
    {&component_getvendor_mid, &component_class, "getVendor", "()Ljava/lang/String;"},
    {&component_getunique_mid, &component_class, "getUniqueName", "()Ljava/lang/String;"},
    {&component_getcompat_mid, &component_class, "getCompatibleVersions", "()[Ljava/lang/String;"},
    {&component_getdata_mid, &component_class, "getData", "()Ljava/util/Hashtable;"},
    {&componentref_setid_mid, &component_ref_class, "setID", "(Ljava/lang/String;)V"},
    {&componentref_setinstance_mid, &component_ref_class, "setInstance", "(I)V"},
    {&componentref_setversion_mid, &component_ref_class, "setVersion", "(Ljava/lang/String;)V"},
    {&component_setdisplayname_mid, &component_class, "setDisplayName", "(Ljava/lang/String;Ljava/lang/String;)V"},
    {&component_setparent_mid, &component_class, "setParent", "(Lcom/quarn/swinv/core/ComponentReference;)V"},
    {&component_addchild_mid, &component_class, "addChild", "(Lcom/quarn/swinv/core/ComponentReference;)V"},
    {&component_setcomponenttype_mid, &component_class, "setComponentType", "(Lcom/quarn/swinv/core/ComponentType;)V"},
    {&component_addreqd_mid, &component_class, "addRequiredComponent", "(Lcom/quarn/swinv/core/ComponentReference;)Z"},
    {&component_adddept_mid, &component_class, "addDependentComponent", "(Lcom/quarn/swinv/core/ComponentReference;)Z"},
    {&component_setlocation_mid, &component_class, "setLocation", "(Ljava/lang/String;)V"},
    {&component_setuninstaller_mid, &component_class, "setUninstaller", "(Ljava/lang/String;)V"},
    {&component_setvendor_mid, &component_class, "setVendor", "(Ljava/lang/String;)V"},
    {&component_setunique_mid, &component_class, "setUniqueName", "(Ljava/lang/String;)V"},
    {&component_addcompat_mid, &component_class, "addCompatibleVersion", "(Ljava/lang/String;)Z"},
    {&component_setdata_mid, &component_class, "setData", "(Ljava/lang/String;Ljava/lang/String;)Z"},
    {&componenttype_constructor_mid, &component_type_class, "<init>", "(Ljava/lang/String;)V"},
    {&componenttype_getcomponenttype_mid, &component_type_class, "getComponentType", "()Ljava/lang/String;"},
};

static_assert(sizeof class_slots / sizeof class_slots[0] == 7, "seven class slots");
static_assert(sizeof method_slots / sizeof method_slots[0] == 45, "forty-five method slots");

// Deletes every global class reference, in slot order, and empties the slots,
// so that a repeated release deletes nothing twice.
void release_class_slots(JNIEnv *env) {
    for (const ClassSlot &entry : class_slots) {
        if (*entry.slot != nullptr) env->DeleteGlobalRef(std::exchange(*entry.slot, nullptr));
    }
}

} // namespace

void load_classes(JNIEnv *env) {
    // A second load replaces what the first one made; a failed load leaves
    // the slots it did not reach empty, and its exception pending.
    release_class_slots(env);
    for (const MethodSlot &entry : method_slots) *entry.slot = nullptr;

    for (const ClassSlot &entry : class_slots) {
        LocalRef<jclass> found(env, env->FindClass(entry.name));
        if (env->ExceptionCheck()) return;
        *entry.slot = static_cast<jclass>(env->NewGlobalRef(found.get()));
        if (*entry.slot == nullptr) {
            if (!env->ExceptionCheck()) throwRegistryError(env, "loadClasses: could not keep class reference");
            return;
        }
    }
    for (const MethodSlot &entry : method_slots) {
        *entry.slot = env->GetMethodID(*entry.owner, entry.name, entry.signature);
        if (env->ExceptionCheck()) return;
    }
}

void unload_classes(JNIEnv *env) { release_class_slots(env); }

bool instdb_jni_classes_loaded() {
    return component_class != nullptr && enum_class != nullptr && componenttype_getcomponenttype_mid != nullptr;
}

// ===========================================================================
// The check that opens a step of a reader or of the builder

namespace {

// True when an exception is pending as a step begins, right after the step's
// trace line: an earlier step failed, and this one must not run, since no
// JNI call may be made with an exception pending. Where the earlier step
// ended on a check of its own, this one repeats it, and stays: the step's
// line comes first (callers match the lines in that order), so only a check
// after the line keeps both the order and the rule.
inline bool earlier_step_failed(JNIEnv *env) { return env->ExceptionCheck() == JNI_TRUE; }

} // namespace

// ===========================================================================
// Attribute readers: display names, type, compatible versions, application
// data (Java to registry)

namespace {

// Raises RegistryError, the message beginning with the name of the native
// method whose reading this is.
void throw_refusal(JNIEnv *env, const char *what);

// Something the caller gave that the registry would drop: a reading whose
// record is kept (registered, or shown by loopback) refuses it with
// RegistryError, so that the call fails visibly instead of reporting success
// without it. True when it was refused.
bool refuse_loss(JNIEnv *env, const char *what);

// Characters that a non-null string should have given but did not: the JVM
// could not provide them and has left its exception pending.
bool characters_missing(jobject string, const UtfChars &chars) { return string != nullptr && chars.get() == nullptr; }

// Type names compare byte for byte, "product" first; any other name is a
// plain component.
int type_number(const char *name) {
    if (std::strcmp(name, "product") == 0) return INSTDB_TYPE_PRODUCT;
    if (std::strcmp(name, "feature") == 0) return INSTDB_TYPE_FEATURE;
    return INSTDB_TYPE_COMPONENT;
}

// One display name per language, in the order of getDisplayLanguages().
void _jdisplaynames_to_component(JNIEnv *env, jobject object, instdb_component *record) {
    debug_log_message("jdisplaynames :getDisplayLanguages");
    LocalRef<jobjectArray> languages(
        env, static_cast<jobjectArray>(env->CallObjectMethod(object, component_getdisplaylangs_mid)));
    if (env->ExceptionCheck()) return;
    const jsize count = languages ? env->GetArrayLength(languages.get()) : 0;
    for (jsize i = 0; i < count; ++i) {
        LocalRef<jstring> language(env, static_cast<jstring>(env->GetObjectArrayElement(languages.get(), i)));
        if (env->ExceptionCheck()) return;
        if (!language && refuse_loss(env, "a display name has no language")) return;
        UtfChars language_chars(env, language.get());
        if (env->ExceptionCheck()) {
            // The very exception of the failed access reaches the caller,
            // raised again once what is held has been released.
            LocalRef<jthrowable> failure(env, env->ExceptionOccurred());
            env->ExceptionClear();
            language_chars.reset();
            env->Throw(failure.get());
            return;
        }
        debug_log_message("fillcomponent:getDisplayName(ForLanguage)");
        LocalRef<jstring> name(
            env, static_cast<jstring>(env->CallObjectMethod(object, component_getdisplayname_mid, language.get())));
        if (env->ExceptionCheck()) {
            language_chars.reset(); // the characters go before the references
            return;
        }
        UtfChars name_chars(env, name.get());
        if (characters_missing(name.get(), name_chars)) return;
        instdb_add_display_name(record, language_chars.get(), name_chars.get());
        debug_log_message("jdisplaynames: component: 0x%llx language: %s name %s", swinv::handle_value(record),
                          language_chars.shown(), name_chars.shown());
        // Characters before references, the language's before the name's
        // each time; the destructors would take the name's first.
        language_chars.reset();
        name_chars.reset();
        language.reset();
        name.reset();
    }
    languages.reset(); // deleted before the closing line
    debug_log_message("jdisplaynames: done!");
}

// The type by its name; a description without a type leaves the record's
// type unset.
void _jtype_to_component(JNIEnv *env, jobject object, instdb_component *record) {
    debug_log_message("fillcomponent:getComponentType: for mid");
    LocalRef<jobject> type(env, env->CallObjectMethod(object, component_getcomponenttype_mid));
    if (env->ExceptionCheck()) return;
    if (!type) return;
    debug_log_message("fillcomponent:getComponentType: type valid");
    debug_log_message("fillcomponent:getComponentType: got class");
    LocalRef<jstring> name(env,
                           static_cast<jstring>(env->CallObjectMethod(type.get(), componenttype_getcomponenttype_mid)));
    type.reset(); // deleted before the check
    if (env->ExceptionCheck()) return;
    if (!name) {
        // A type object without a name is neither a known type nor no type;
        // storing either would hide that the caller's type was unusable.
        throwRegistryError(env, "_jtype_to_component: component type has no name");
        return;
    }
    UtfChars name_chars(env, name.get());
    if (characters_missing(name.get(), name_chars)) return;
    debug_log_message("fillcomponent:getComponentType: type: %s", name_chars.get());
    instdb_set_type(record, type_number(name_chars.get()));
    debug_log_message("fillcomponent:getComponentType: done");
}

// The compatible versions, in array order.
void _jcompat_to_component(JNIEnv *env, jobject object, instdb_component *record) {
    debug_log_message("fillcomponent:getCompatibleVersions");
    LocalRef<jobjectArray> versions(env,
                                    static_cast<jobjectArray>(env->CallObjectMethod(object, component_getcompat_mid)));
    if (env->ExceptionCheck()) return;
    if (!versions) return;
    const jsize count = env->GetArrayLength(versions.get());
    debug_log_message("fillcomponent:getCompatibleVersions: # versions: %d", static_cast<int>(count));
    for (jsize i = 0; i < count; ++i) {
        LocalRef<jstring> version(env, static_cast<jstring>(env->GetObjectArrayElement(versions.get(), i)));
        if (env->ExceptionCheck()) return;
        if (!version && refuse_loss(env, "a compatible version is null")) return;
        UtfChars version_chars(env, version.get());
        if (characters_missing(version.get(), version_chars)) return;
        debug_log_message("fillcomponent:getCompatibleVersions: adding version: %s", version_chars.shown());
        instdb_add_compatible_version(record, version_chars.get());
    }
}

// The application data, in the order of the table's key enumeration. Keys
// and values must be strings: anything else raises RegistryError rather than
// being dropped or read as a string.
void _japp_to_component(JNIEnv *env, jobject object, instdb_component *record) {
    debug_log_message("appdata:getData");
    LocalRef<jobject> table(env, env->CallObjectMethod(object, component_getdata_mid));
    if (env->ExceptionCheck()) return;
    if (!table) return;
    debug_log_message("appdata:keys");
    LocalRef<jobject> keys(env, env->CallObjectMethod(table.get(), hashtable_keys_mid));
    if (env->ExceptionCheck()) return;
    if (!keys) {
        throwRegistryError(env, "_japp_to_component: application data gave no key enumeration");
        return;
    }
    LocalRef<jclass> string_class(env, env->FindClass("java/lang/String"));
    if (env->ExceptionCheck()) return;
    // IsInstanceOf holds for null, so null keys and values pass on as null.
    auto is_string = [&](const LocalRef<jobject> &value) { return env->IsInstanceOf(value.get(), string_class.get()); };

    debug_log_message("appdata:hasMoreElements for first time");
    jboolean more = env->CallBooleanMethod(keys.get(), enum_has_more_mid);
    while (more) {
        if (env->ExceptionCheck()) return;
        debug_log_message("appdata: just called hasMoreElements");
        debug_log_message("appdata:nextElement");
        LocalRef<jobject> key(env, env->CallObjectMethod(keys.get(), enum_next_element_mid));
        if (env->ExceptionCheck()) return;
        if (!is_string(key)) {
            throwRegistryError(env, "_japp_to_component: application data key is not a String");
            return;
        }
        debug_log_message("appdata:get");
        LocalRef<jobject> value(env, env->CallObjectMethod(table.get(), hashtable_get_mid, key.get()));
        debug_log_message("appdata:get: done");
        if (env->ExceptionCheck()) return;
        if (!is_string(value)) {
            throwRegistryError(env, "_japp_to_component: application data value is not a String");
            return;
        }
        UtfChars key_chars(env, static_cast<jstring>(key.get()));
        if (characters_missing(key.get(), key_chars)) return;
        debug_log_message("appdata:get2");
        UtfChars value_chars(env, static_cast<jstring>(value.get()));
        if (characters_missing(value.get(), value_chars)) return;
        debug_log_message("appdata:get2: done");
        debug_log_message("Setting appdata: %s = %s", key_chars.shown(), value_chars.shown());
        instdb_set_data(record, key_chars.get(), value_chars.get());
        // Characters before references, the key's before the value's each
        // time (the destructors would take the value's first), and all
        // before the next hasMoreElements().
        key_chars.reset();
        value_chars.reset();
        key.reset();
        value.reset();
        more = env->CallBooleanMethod(keys.get(), enum_has_more_mid);
    }
    // The table before the enumeration (the destructors would take the
    // enumeration first), both before the closing line.
    table.reset();
    keys.reset();
    debug_log_message("appdata:done");
}

} // namespace

// ===========================================================================
// Component reader and relation readers (Java to registry)

namespace {

using swinv::ComponentRecord;
using swinv::CString;

using StringSetter = int (*)(instdb_component *, const char *);
using AttributeReader = void (*)(JNIEnv *, jobject, instdb_component *);

// Descriptions nested deeper than this are refused, as a guard for the
// native stack: each level of nesting keeps the reader's frames of that
// level on it (about 480 bytes optimised, 800 without, as the reader tests
// measure), so reading at the limit takes at most half of a default Java
// thread's 1 MiB stack, leaving the rest to the Java frames below the call,
// the JVM's guard zones and the getters called at the deepest level. Real
// trees are a few levels deep; generated ones may be far deeper.
constexpr std::size_t kMaxDescriptionDepth = 512;

// Local references one component's reading holds at most at a time; nested
// components get frames of their own.
constexpr jint kLocalRefsPerComponent = 16;

// Descriptions being read in full on this thread, nested calls included:
// what the native stack holds.
thread_local std::size_t reading_depth = 0;

class OnReadingPath {
public:
    OnReadingPath() { ++reading_depth; }
    ~OnReadingPath() { --reading_depth; }
    OnReadingPath(const OnReadingPath &) = delete;
    OnReadingPath &operator=(const OnReadingPath &) = delete;
};

// One top-level reading (registerComponent, unregisterComponent, loopback):
// the native method it serves, and every description it has begun to read
// in full. A description met again, on the reading path or not, is read for
// its identity only: relations are kept by identity, so nothing is lost, a
// description leading back to itself ends, and a part shared by many is read
// once, which keeps the cost linear in the objects rather than in the paths
// through them. A Java getter that calls a native method of its own gets a
// reading of its own; the outer one is restored afterwards.
class Reading {
public:
    Reading(JNIEnv *env, const char *caller, bool keeps_record)
        : env_(env), caller_(caller), keeps_record_(keeps_record), outer_(current_) {
        current_ = this;
    }
    ~Reading() {
        // DeleteGlobalRef is allowed with an exception pending.
        for (const auto &entry : read_) env_->DeleteGlobalRef(entry.second);
        if (first_ != nullptr) env_->DeleteGlobalRef(first_);
        if (system_ != nullptr) env_->DeleteGlobalRef(system_);
        current_ = outer_;
    }
    Reading(const Reading &) = delete;
    Reading &operator=(const Reading &) = delete;

    static Reading *current() { return current_; }
    const char *caller() const { return caller_; }
    bool keeps_record() const { return keeps_record_; }

    // True when this reading has begun to read the description before.
    // Otherwise it is remembered and the answer is false, possibly with an
    // exception pending when it could not be remembered.
    bool met_before(jobject description) {
        if (first_ == nullptr) {
            // The outermost description, compared without a hash: most
            // readings meet no other.
            first_ = keep(description);
            return false;
        }
        if (env_->IsSameObject(first_, description)) return true;
        const jint hash = identity_hash(description);
        if (env_->ExceptionCheck()) return false;
        const auto same = read_.equal_range(hash);
        for (auto entry = same.first; entry != same.second; ++entry) {
            if (env_->IsSameObject(entry->second, description)) return true;
        }
        jobject kept = keep(description);
        if (kept == nullptr) return false;
        try {
            read_.emplace(hash, kept);
        } catch (const std::bad_alloc &) {
            env_->DeleteGlobalRef(kept);
            throw_refusal(env_, "out of memory for related components");
        }
        return false;
    }

private:
    // A global reference: the local ones go with each component's frame.
    jobject keep(jobject object) {
        jobject kept = env_->NewGlobalRef(object);
        if (kept == nullptr && !env_->ExceptionCheck()) throw_refusal(env_, "out of memory for related components");
        return kept;
    }

    // System.identityHashCode: never a Java method of the description's own.
    jint identity_hash(jobject object) {
        if (system_ == nullptr) {
            LocalRef<jclass> system(env_, env_->FindClass("java/lang/System"));
            if (env_->ExceptionCheck()) return 0;
            identity_hash_mid_ = env_->GetStaticMethodID(system.get(), "identityHashCode", "(Ljava/lang/Object;)I");
            if (env_->ExceptionCheck()) return 0;
            system_ = static_cast<jclass>(keep(system.get()));
            if (system_ == nullptr) return 0;
        }
        return env_->CallStaticIntMethod(system_, identity_hash_mid_, object);
    }

    static thread_local Reading *current_;

    JNIEnv *env_;
    const char *caller_;
    bool keeps_record_;
    Reading *outer_;
    jobject first_ = nullptr;
    std::unordered_multimap<jint, jobject> read_;
    jclass system_ = nullptr;
    jmethodID identity_hash_mid_ = nullptr;
};

thread_local Reading *Reading::current_ = nullptr;

void throw_refusal(JNIEnv *env, const char *what) {
    throwRegistryError(env, Message("%s: %s", Reading::current()->caller(), what).c_str());
}

bool refuse_loss(JNIEnv *env, const char *what) {
    if (!Reading::current()->keeps_record()) return false;
    throw_refusal(env, what);
    return true;
}

// One String property from a Java getter to a registry setter, through a
// heap copy that the setter never sees as null unless the String was null.
// True when a string that is neither null nor empty was set.
bool _jstring_to_component(JNIEnv *env, jobject object, jmethodID getter, instdb_component *record,
                           StringSetter setter) {
    LocalRef<jstring> value(env, static_cast<jstring>(env->CallObjectMethod(object, getter)));
    debug_log_message("_jstring_to_component: called jmethod");
    if (env->ExceptionCheck()) return false;
    UtfChars chars(env, value.get());
    if (characters_missing(value.get(), chars)) return false;
    debug_log_message("_jstring_to_component: string:%s", chars.shown());
    CString copy(chars.get() != nullptr ? strdup(chars.get()) : nullptr);
    // A copy that could not be made fails like a refusing setter, instead of
    // reaching the setter as a null string.
    const bool copied = chars.get() == nullptr || copy;
    if (!copied || setter(record, copy.get()) == 0) {
        debug_log_message("_jstring_to_component: error copying string to component");
        throwRegistryError(env, "Could not copy string");
        return false;
    }
    const bool filled = chars.get() != nullptr && chars.get()[0] != '\0';
    copy.reset(); // freed before the closing line
    debug_log_message("_jstring_to_component: done!");
    return filled;
}

void fill_component(instdb_component *record, JNIEnv *env, jobject object, const char *relation);

// A member record's five steps: create, fill from the related object, delete
// the object's reference, hand over, free. All run even when the fill left an
// exception pending; the caller's next check stops the reading.
// The relation ("a child component") names the member in the refusal of one
// without an ID, which the registry could not relate.
template <typename HandOver>
void read_member(JNIEnv *env, LocalRef<jobject> &related, const char *relation, const char *no_record_message,
                 HandOver hand_over) {
    ComponentRecord member(instdb_create_component(nullptr));
    if (!member) {
        throwRegistryError(env, no_record_message);
        return;
    }
    fill_component(member.get(), env, related.get(), relation);
    related.reset(); // the caller's reference goes before the hand-over
    hand_over(member.get());
}

void _jparent_to_component(JNIEnv *env, jobject object, instdb_component *record) {
    debug_log_message("fillcomponent:getParent");
    LocalRef<jobject> parent(env, env->CallObjectMethod(object, component_getparent_mid));
    if (env->ExceptionCheck()) return;
    if (!parent) return;
    read_member(env, parent, "the parent component", "_jparent_to_component: could not allocate component",
                [record](instdb_component *member) { instdb_set_parent(record, member); });
}

void _jchildren_to_component(JNIEnv *env, jobject object, instdb_component *record) {
    debug_log_message("fillcomponent:getChildren");
    LocalRef<jobjectArray> children(
        env, static_cast<jobjectArray>(env->CallObjectMethod(object, component_getchildren_mid)));
    if (env->ExceptionCheck()) return;
    if (!children) return;
    const jsize count = env->GetArrayLength(children.get());
    for (jsize i = 0; i < count; ++i) {
        debug_log_message("fillchild: working on child %d", static_cast<int>(i));
        if (earlier_step_failed(env)) return; // the child before, or the getter
        LocalRef<jobject> child(env, env->GetObjectArrayElement(children.get(), i));
        if (env->ExceptionCheck()) return;
        read_member(env, child, "a child component", "_jchildren_to_component: could not allocate component",
                    [record](instdb_component *member) { instdb_add_child_component(record, member); });
    }
}

// The elements of one relation vector, each through a member record. False
// when an exception pending before an element ends the reader.
bool read_vector_members(JNIEnv *env, jobject vector, jint size, instdb_component *record, const char *relation,
                         const char *member_relation, int (*add)(instdb_component *, const instdb_component *)) {
    for (jint i = 0; i < size; ++i) {
        debug_log_message("jdependencies:elementAt");
        if (earlier_step_failed(env)) return false; // the element before, or the size
        LocalRef<jobject> element(env, env->CallObjectMethod(vector, vector_element_at_mid, i));
        if (env->ExceptionCheck()) return false;
        read_member(env, element, member_relation, "_jdependencies_to_component: could not allocate component",
                    [&](instdb_component *member) {
                        debug_log_message("jdependencies: adding component 0x%llx as %s to component 0x%llx",
                                          swinv::handle_value(member), relation, swinv::handle_value(record));
                        add(record, member);
                    });
    }
    return true;
}

void _jdependencies_to_component(JNIEnv *env, jobject object, instdb_component *record) {
    debug_log_message("jdependencies:getRequiredComponents");
    LocalRef<jobject> required(env, env->CallObjectMethod(object, component_getreqd_mid));
    if (env->ExceptionCheck()) return;
    debug_log_message("jdependencies: getReqdComponents: got required");
    if (required) {
        debug_log_message("jdependencies:getting size");
        const jint size = env->CallIntMethod(required.get(), vector_size_mid);
        debug_log_message("jdependencies: size: %d", static_cast<int>(size));
        if (env->ExceptionCheck()) return;
        if (!read_vector_members(env, required.get(), size, record, "required", "a required component",
                                 instdb_add_required_component))
            return;
        required.reset(); // deleted before the dependent half begins
    }

    debug_log_message("jdependencies: getDependentomponents");
    if (earlier_step_failed(env)) return; // the last required element, or the getter
    debug_log_message("jdependencies:getDependentComponents: got id");
    LocalRef<jobject> dependent(env, env->CallObjectMethod(object, component_getdept_mid));
    if (env->ExceptionCheck()) return;
    if (!dependent) return;
    debug_log_message("jdependencies:getting size");
    const jint size = env->CallIntMethod(dependent.get(), vector_size_mid);
    debug_log_message("jdependencies:got size: %d", static_cast<int>(size));
    if (env->ExceptionCheck()) return;
    read_vector_members(env, dependent.get(), size, record, "dependent", "a dependent component",
                        instdb_add_dependent_component);
}

// Rows 4 to 14 of a description: each a string property or a reader of its
// own, run in this order.
struct DescriptionRow {
    const char *trace;
    const jmethodID *getter; // string rows: the getter's cache slot and the setter
    StringSetter setter;
    AttributeReader reader; // the other rows
};

const DescriptionRow description_rows[] = {
    {"fillcomponent: getUniqueName", &component_getunique_mid, instdb_set_unique_name, nullptr},
    {"fillcomponent: getDisplayName", nullptr, nullptr, _jdisplaynames_to_component},
    {"fillcomponent: getParent", nullptr, nullptr, _jparent_to_component},
    {"fillcomponent: getchildren", nullptr, nullptr, _jchildren_to_component},
    {"fillcomponent: getComponentType", nullptr, nullptr, _jtype_to_component},
    {"fillcomponent: getLocation", &component_getlocation_mid, instdb_set_location, nullptr},
    {"fillcomponent: getUninstaller", &component_getuninstaller_mid, instdb_set_uninstaller, nullptr},
    {"fillcomponent: getVendor", &component_getvendor_mid, instdb_set_vendor, nullptr},
    {"fillcomponent: getRequired/getDependents", nullptr, nullptr, _jdependencies_to_component},
    {"fillcomponent: getBackwardCompat", nullptr, nullptr, _jcompat_to_component},
    {"fillcomponent: getAppSpecific", nullptr, nullptr, _japp_to_component},
};

// Relation: what the object is to the description that names it, or null
// for the outermost object.
void fill_component_rows(instdb_component *record, JNIEnv *env, jobject object, const char *relation) {
    debug_log_message("fillcomponent: getID");
    const bool has_id = _jstring_to_component(env, object, component_getid_mid, record, instdb_set_id);
    if (env->ExceptionCheck()) return;
    debug_log_message("fillcomponent: getInstance");
    const jint instance = env->CallIntMethod(object, component_getinstance_mid);
    if (env->ExceptionCheck()) return;
    instdb_set_instance(record, instance);
    debug_log_message("fillcomponent: getVersion");
    _jstring_to_component(env, object, component_getversion_mid, record, instdb_set_version);
    if (env->ExceptionCheck()) return;
    // The registry relates components by ID; it would drop this one.
    if (relation != nullptr && !has_id && refuse_loss(env, Message("%s has no ID", relation).c_str())) return;

    // A description this reading has met before is read as a reference.
    if (!env->IsInstanceOf(object, component_class) || Reading::current()->met_before(object)) {
        debug_log_message("fillcomponent:creating reference, so ending early");
        return;
    }
    if (env->ExceptionCheck()) return;
    if (reading_depth == kMaxDescriptionDepth) {
        throwRegistryError(
            env, Message("instdb_jni_fill_component: related descriptions nested deeper than %zu", kMaxDescriptionDepth)
                     .c_str());
        return;
    }
    OnReadingPath on_path;

    for (const DescriptionRow &row : description_rows) {
        debug_log_message("%s", row.trace);
        if (row.reader != nullptr) {
            row.reader(env, object, record);
        } else {
            _jstring_to_component(env, object, *row.getter, record, row.setter);
        }
        if (env->ExceptionCheck()) return;
    }
}

void fill_component(instdb_component *record, JNIEnv *env, jobject object, const char *relation) {
    if (object == nullptr) {
        throwNullPointerException(env, "instdb_jni_fill_component: null componentDescription");
        return;
    }
    // No getter is ever called on an object of another class.
    if (!env->IsInstanceOf(object, component_ref_class)) {
        throwRegistryError(env, "instdb_jni_fill_component: not a ComponentReference");
        return;
    }
    // A frame per component keeps deep nesting from piling references up in
    // the caller's frame.
    if (env->PushLocalFrame(kLocalRefsPerComponent) != 0) return;
    fill_component_rows(record, env, object, relation);
    env->PopLocalFrame(nullptr);
}

} // namespace

void instdb_jni_fill_component(instdb_component *record, JNIEnv *env, jobject object, const char *caller,
                               bool keeps_record) {
    Reading reading(env, caller, keeps_record);
    fill_component(record, env, object, nullptr);
}

// ===========================================================================
// Query reader (Java to registry)

namespace {

// One string criterion of a RegistryQuery: its characters reach the setter,
// then are released and the getter's reference deleted, so nothing is held
// when the next getter runs. False when the reading has to stop.
bool _jcriterion_to_query(instdb_query *query, JNIEnv *env, jobject object, const char *getter_name, jmethodID getter,
                          int (*setter)(instdb_query *, const char *), bool show_value) {
    debug_log_message("fill_query: %s", getter_name);
    if (earlier_step_failed(env)) return false; // the criterion before
    LocalRef<jstring> value(env, static_cast<jstring>(env->CallObjectMethod(object, getter)));
    if (env->ExceptionCheck()) return false;
    UtfChars chars(env, value.get());
    if (show_value) debug_log_message("fill_query: %s: got %s", getter_name, chars.shown());
    setter(query, chars.get());
    return true;
}

} // namespace

void instdb_jni_fill_query(instdb_query *query, JNIEnv *env, jobject object) {
    if (!_jcriterion_to_query(query, env, object, "getID", query_getid_mid, instdb_query_set_id, true)) return;

    debug_log_message("fill_query: getInstance");
    if (env->ExceptionCheck()) return;
    const jint instance = env->CallIntMethod(object, query_getinstance_mid);
    // Written before the check: a failed getInstance still shows what it gave.
    debug_log_message("fill_query: getInstance: got %d", static_cast<int>(instance));
    if (env->ExceptionCheck()) return;
    instdb_query_set_instance(query, instance);

    if (!_jcriterion_to_query(query, env, object, "getVersion", query_getversion_mid, instdb_query_set_version, true))
        return;
    if (!_jcriterion_to_query(query, env, object, "getLocation", query_getlocation_mid, instdb_query_set_location,
                              true))
        return;
    // The caller's check covers the last criterion.
    _jcriterion_to_query(query, env, object, "getUniqueName", query_getunique_mid, instdb_query_set_unique_name, false);
}

// ===========================================================================
// Builder (registry to Java)

using swinv::ComponentArray;
using swinv::ComponentRecord;
using swinv::StringArray;

namespace {

// --- Builder steps ------------------------------------------------------------

void _component_to_jstring(JNIEnv *env, jobject target, jmethodID setter, instdb_component *record,
                           const char *(*getter)(const instdb_component *)) {
    const char *value = getter(record);
    debug_log_message("_component_to_jstring: got string from component: %s", shown(value));
    LocalRef<jstring> string(env, instdb_jni_NewStringUTF(env, value));
    if (string) debug_log_message("_component_to_jstring: converted to jstring");
    // A string the JVM could not make leaves its error pending for the
    // caller's check; the setter is not called with it pending.
    if (!env->ExceptionCheck()) env->CallVoidMethod(target, setter, string.get());
    string.reset(); // deleted before the closing line
    debug_log_message("_component_to_jstring: done!");
}

const char *_component_type_name(int type) {
    switch (type) {
    case INSTDB_TYPE_PRODUCT:
        return "product";
    case INSTDB_TYPE_FEATURE:
        return "feature";
    case INSTDB_TYPE_COMPONENT:
        return "component";
    default:
        return nullptr;
    }
}

// Texts that recur across a listing's records (the data's keys and many of
// its values, the names and versions that packages require), each made a
// Java string once and shared: 63,000 packages would otherwise make some
// 700,000 strings of fewer than 70,000 texts. Up to kMaxShared texts of at
// most kMaxLength bytes, held by global references until the listing ends;
// any other text gets a string of its own.
//
// The table is sized to the listing and grows as texts come: a fixed one of
// 4 MB cost a 1,000-package listing more in page faults than it saved. Its
// memory is written before it is read, since a read of a fresh zeroed page
// maps the shared zero page, and the first write then copies it and flushes
// that mapping from every CPU the process ran on.
class SharedTexts {
public:
    // Sizes the table for a listing of that many records; no memory yet.
    void expect(std::size_t records) {
        const std::size_t wanted = records < kMaxShared / kTextsPerRecord ? records * kTextsPerRecord : kMaxShared;
        first_capacity_ = wanted < kMinTexts ? kMinTexts : wanted;
    }

    // The string for chars: a shared one (own false), or a new local
    // reference that the caller deletes (own true). Null for null chars, or
    // when no string could be made (an exception is then pending).
    jstring get(JNIEnv *env, const char *chars, bool &own) {
        own = false;
        if (chars == nullptr) return nullptr;
        const std::size_t length = std::strlen(chars);
        if (length > kMaxLength || failed_) return fresh(env, chars, own);
        std::uint64_t hash = 14695981039346656037ull; // FNV-1a
        for (std::size_t i = 0; i < length; ++i)
            hash = (hash ^ static_cast<unsigned char>(chars[i])) * 1099511628211ull;
        std::size_t at = 0;
        if (slots_ != nullptr) {
            for (at = hash & (slot_count_ - 1); slots_[at] != 0; at = (at + 1) & (slot_count_ - 1)) {
                const Text &text = texts_[slots_[at] - 1];
                if (text.hash == hash && text.length == length && std::memcmp(text.text, chars, length) == 0)
                    return text.string;
            }
        }
        if (count_ == kMaxShared) return fresh(env, chars, own);
        if (count_ == capacity_) {
            if (!grow()) return fresh(env, chars, own);
            at = free_slot(hash);
        }
        return share(env, at, hash, chars, length, own);
    }

    // Drops every shared string and the table.
    void release(JNIEnv *env) {
        for (std::size_t i = 0; i < count_; ++i) env->DeleteGlobalRef(texts_[i].string);
        delete[] texts_;
        delete[] slots_;
        texts_ = nullptr;
        slots_ = nullptr;
        slot_count_ = 0;
        capacity_ = 0;
        count_ = 0;
        first_capacity_ = 0;
        failed_ = false;
    }

private:
    static constexpr std::size_t kMaxShared = 48 * 1024;
    static constexpr std::size_t kMaxLength = 40;
    // A system package brings about two and a half new texts (its source,
    // its version, what it requires); the table holds at least this many.
    static constexpr std::size_t kTextsPerRecord = 3;
    static constexpr std::size_t kMinTexts = 1024;
    struct Text {
        std::uint64_t hash;
        jstring string;
        std::uint32_t length;
        char text[kMaxLength];
    };

    // Room for twice the texts (the first time: the expected number), and
    // an index of at least twice as many slots, so that probes stay short
    // and always end at a free slot. False when no memory was had: the
    // table stays as it was and the texts not in it get strings of their own.
    bool grow() {
        std::size_t capacity = capacity_ != 0 ? capacity_ * 2 : first_capacity_ != 0 ? first_capacity_ : kMinTexts;
        if (capacity > kMaxShared) capacity = kMaxShared;
        std::size_t slot_count = slot_count_ == 0 ? kMinTexts : slot_count_;
        while (slot_count < capacity * 2) slot_count *= 2;
        auto *texts = new (std::nothrow) Text[capacity];
        auto *slots = slot_count == slot_count_ ? slots_ : new (std::nothrow) std::uint32_t[slot_count];
        if (texts == nullptr || slots == nullptr) {
            delete[] texts;
            if (slots != slots_) delete[] slots;
            failed_ = true;
            return false;
        }
        if (count_ > 0) std::memcpy(texts, texts_, count_ * sizeof(Text));
        delete[] texts_;
        texts_ = texts;
        capacity_ = capacity;
        if (slots != slots_) {
            delete[] slots_;
            slots_ = slots;
            slot_count_ = slot_count;
            std::memset(slots_, 0, slot_count_ * sizeof(std::uint32_t));
            for (std::size_t i = 0; i < count_; ++i)
                slots_[free_slot(texts_[i].hash)] = static_cast<std::uint32_t>(i + 1);
        }
        return true;
    }

    std::size_t free_slot(std::uint64_t hash) const {
        std::size_t at = hash & (slot_count_ - 1);
        while (slots_[at] != 0) at = (at + 1) & (slot_count_ - 1);
        return at;
    }

    static jstring fresh(JNIEnv *env, const char *chars, bool &own) {
        own = true;
        return instdb_jni_NewStringUTF(env, chars);
    }

    jstring share(JNIEnv *env, std::size_t at, std::uint64_t hash, const char *chars, std::size_t length, bool &own) {
        jstring made = instdb_jni_NewStringUTF(env, chars);
        if (made == nullptr) return nullptr;
        auto global = static_cast<jstring>(env->NewGlobalRef(made));
        if (global == nullptr) { // no room for the reference: the string is the caller's alone
            own = true;
            return made;
        }
        env->DeleteLocalRef(made);
        Text &text = texts_[count_];
        text.hash = hash;
        text.string = global;
        text.length = static_cast<std::uint32_t>(length);
        std::memcpy(text.text, chars, length);
        slots_[at] = static_cast<std::uint32_t>(++count_);
        return global;
    }

    std::uint32_t *slots_;   // 1 + a text's index, 0 where none
    std::size_t slot_count_; // a power of two, or 0 before the first text
    Text *texts_;            // in the order they came
    std::size_t capacity_;
    std::size_t count_;
    std::size_t first_capacity_; // 0: kMinTexts
    bool failed_;
};

// Each thread's own, zero until its first listing; released as each ends.
thread_local SharedTexts shared_texts;

// A text's string from the shared ones, placed in an array; false when none
// could be made (an exception is then pending).
bool _place_shared_text(JNIEnv *env, jobjectArray array, jsize index, const char *chars) {
    bool own = false;
    jstring string = shared_texts.get(env, chars, own);
    if (string == nullptr) return chars == nullptr;
    env->SetObjectArrayElement(array, index, string);
    if (own) env->DeleteLocalRef(string);
    return true;
}

// What a BatchedBuilds found for its thread's builds; null: none is alive.
struct BuilderBatch {
    jclass calls_class;
    jclass string_class;
    jmethodID describe;
};
thread_local const BuilderBatch *builder_batch = nullptr;
thread_local BuilderBatch builder_batch_found;

// Required or dependent components, each as an identity-only object; the
// array is freed on every way out. False when the build has to end.
bool _component_to_jrelations(JNIEnv *env, jobject component, instdb_component **records, jmethodID adder,
                              const char *adding) {
    ComponentArray relations(records);
    if (!relations) return true;
    for (instdb_component **member = relations.get(); *member != nullptr; ++member) {
        LocalRef<> related(env, instdb_jni_create_jcomponent(env, *member, swinv::kIdentityOnly));
        if (env->ExceptionCheck()) return false;
        debug_log_message("create_jcomponent: %s 0x%llx", adding, swinv::handle_value(related.get()));
        env->CallBooleanMethod(component, adder, related.get());
        if (env->ExceptionCheck()) return false;
    }
    return true;
}

} // namespace

void instdb_jni_fill_jreference(jobject target, JNIEnv *env, instdb_component *record) {
    if (record == nullptr) {
        debug_log_message("fill_jreference:ignoring NULL component");
        return;
    }
    debug_log_message("fill_jreference: setID");
    _component_to_jstring(env, target, componentref_setid_mid, record, instdb_get_id);
    if (env->ExceptionCheck()) return;
    debug_log_message("fill_jreference: setInstance");
    env->CallVoidMethod(target, componentref_setinstance_mid, static_cast<jint>(instdb_get_instance(record)));
    if (env->ExceptionCheck()) return;
    debug_log_message("fill_jreference: setVersion");
    _component_to_jstring(env, target, componentref_setversion_mid, record, instdb_get_version);
}

namespace {

// Each step below returns false when the build has to end, with the exception
// that ended it left pending. Several open with earlier_step_failed.

bool _component_to_jdisplaynames(JNIEnv *env, jobject component, instdb_component *record) {
    debug_log_message("create_jcomponent:setDisplayName(s)");
    StringArray languages(instdb_get_display_languages(record));
    if (!languages) return true;
    for (const char **language = languages.get(); *language != nullptr; ++language) {
        LocalRef<jstring> language_string(env, instdb_jni_NewStringUTF(env, *language));
        if (env->ExceptionCheck()) return false;
        const char *name = instdb_get_display_name(record, *language);
        LocalRef<jstring> name_string(env, instdb_jni_NewStringUTF(env, name));
        if (env->ExceptionCheck()) return false;
        debug_log_message("create_jcomponent: setDisplayName: %s -> %s", *language, shown(name));
        env->CallVoidMethod(component, component_setdisplayname_mid, language_string.get(), name_string.get());
        if (env->ExceptionCheck()) return false;
    }
    return true;
}

bool _component_to_jparent(JNIEnv *env, jobject component, instdb_component *record) {
    debug_log_message("create_jcomponent:setParent");
    if (earlier_step_failed(env)) return false;
    ComponentRecord parent_record(instdb_get_parent_reference(record));
    debug_log_message("create_jcomponent:setParent: recursing for my parent: 0x%llx",
                      swinv::handle_value(parent_record.get()));
    LocalRef<> parent(env, instdb_jni_create_jcomponent(env, parent_record.get(), swinv::kIdentityOnly));
    parent_record.reset(); // freed before the check, whatever the build gave
    if (env->ExceptionCheck()) return false;
    env->CallVoidMethod(component, component_setparent_mid, parent.get());
    return !env->ExceptionCheck();
}

bool _component_to_jchildren(JNIEnv *env, jobject component, instdb_component *record) {
    debug_log_message("create_jcomponent:addChild(ren)");
    if (earlier_step_failed(env)) return false;
    ComponentArray children(instdb_get_child_references(record));
    if (!children) return true;
    for (instdb_component **child = children.get(); *child != nullptr; ++child) {
        LocalRef<> child_object(env, instdb_jni_create_jcomponent(env, *child, swinv::kIdentityOnly));
        if (env->ExceptionCheck()) return false;
        debug_log_message("create_jcomponent: addChild: adding 0x%llx", swinv::handle_value(*child));
        env->CallVoidMethod(component, component_addchild_mid, child_object.get());
        if (env->ExceptionCheck()) return false;
    }
    return true;
}

bool _component_to_jtype(JNIEnv *env, jobject component, instdb_component *record) {
    debug_log_message("create_jcomponent:setComponentType");
    if (earlier_step_failed(env)) return false;
    debug_log_message("create_jcomponent:setComponentType: getting type");
    const char *type_name = _component_type_name(instdb_get_type(record));
    if (type_name == nullptr) {
        throwRegistryError(env, "createComponent: invalid component type");
        return false;
    }
    debug_log_message("create_jcomponent:setComponentType: type:%s", type_name);
    LocalRef<jstring> type_string(env, env->NewStringUTF(type_name));
    if (env->ExceptionCheck()) return false;
    LocalRef<> type(env, env->NewObject(component_type_class, componenttype_constructor_mid, type_string.get()));
    type_string.reset(); // the name goes before the check, as the object is made
    if (env->ExceptionCheck()) return false;
    debug_log_message("create_jcomponent: setComponentType, calling JNI");
    env->CallVoidMethod(component, component_setcomponenttype_mid, type.get());
    return !env->ExceptionCheck();
}

bool _component_to_jplaces(JNIEnv *env, jobject component, instdb_component *record) {
    const struct {
        const char *line;
        const char *(*getter)(const instdb_component *);
        jmethodID setter;
    } places[] = {
        {"create_jcomponent: setLocation", instdb_get_location, component_setlocation_mid},
        {"create_jcomponent: setUninstaller", instdb_get_uninstaller, component_setuninstaller_mid},
        {"create_jcomponent: setVendor", instdb_get_vendor, component_setvendor_mid},
    };
    for (const auto &place : places) {
        debug_log_message("%s", place.line);
        _component_to_jstring(env, component, place.setter, record, place.getter);
        if (env->ExceptionCheck()) return false;
    }
    return true;
}

bool _component_to_jdependencies(JNIEnv *env, jobject component, instdb_component *record) {
    debug_log_message("create_jcomponent: setRequiredComponents");
    if (earlier_step_failed(env)) return false;
    if (!_component_to_jrelations(env, component, instdb_get_required_references(record), component_addreqd_mid,
                                  "addRequiredComponent: adding component:"))
        return false;
    // Dependents have no line of their own, only the opening check.
    if (earlier_step_failed(env)) return false;
    return _component_to_jrelations(env, component, instdb_get_dependent_references(record), component_adddept_mid,
                                    "addDependentComponent: adding dependent component:");
}

bool _component_to_jcompat(JNIEnv *env, jobject component, instdb_component *record) {
    debug_log_message("create_jcomponent: addCompatibleVersions");
    if (earlier_step_failed(env)) return false;
    StringArray versions(instdb_get_compatible_versions(record));
    if (!versions) return true;
    for (const char **version = versions.get(); *version != nullptr; ++version) {
        LocalRef<jstring> version_string(env, instdb_jni_NewStringUTF(env, *version));
        if (env->ExceptionCheck()) return false;
        debug_log_message("create_jcomponent: addCompatibleVersion");
        env->CallBooleanMethod(component, component_addcompat_mid, version_string.get());
        version_string.reset(); // deleted before the check: none is left if the setter threw
        if (env->ExceptionCheck()) return false;
    }
    return true;
}

bool _component_to_japp(JNIEnv *env, jobject component, instdb_component *record) {
    debug_log_message("create_jcomponent: addAppSpecific");
    StringArray pairs(instdb_get_data_pairs(record));
    if (!pairs) return true;
    for (const char **pair = pairs.get(); pair[0] != nullptr; pair += 2) {
        LocalRef<jstring> key(env, instdb_jni_NewStringUTF(env, pair[0]));
        if (env->ExceptionCheck()) return false;
        LocalRef<jstring> value(env, instdb_jni_NewStringUTF(env, pair[1]));
        debug_log_message("create_jcomponent: app: %s = %s", pair[0], shown(pair[1]));
        if (env->ExceptionCheck()) return false;
        debug_log_message("create_jcomponent: setData!");
        env->CallBooleanMethod(component, component_setdata_mid, key.get(), value.get());
        debug_log_message("create_jcomponent: done with setData");
        // Both references go before the check: none is left if the setter threw.
        key.reset();
        value.reset();
        if (env->ExceptionCheck()) return false;
    }
    return true;
}

// --- One call into Java per listed record ------------------------------------

// The arrays a listing's records reach BuilderCalls.describe in, made once per
// listing and grown as a record needs: a record's strings go straight into
// the text array (the local reference deleted at once), its numbers into a
// buffer of our own copied in one call.
struct DescribeArrays {
    jobjectArray texts = nullptr; // global references
    jsize text_capacity = 0;
    jintArray numbers = nullptr;
    jsize number_capacity = 0;
    jint *buffer = nullptr;
    jsize buffer_capacity = 0;

    void release(JNIEnv *env) {
        if (texts != nullptr) env->DeleteGlobalRef(texts);
        if (numbers != nullptr) env->DeleteGlobalRef(numbers);
        std::free(buffer);
        *this = DescribeArrays();
    }
};
thread_local DescribeArrays describe_arrays;

// One record's texts and numbers, gathered in the order the one-by-one
// build asks the registry; each step false when the build has to end, with
// an exception pending.
class Described {
public:
    explicit Described(JNIEnv *env) : env_(env), arrays_(describe_arrays) {}

    // A string of its own.
    bool text(const char *chars) {
        if (!room(1)) return false;
        if (chars != nullptr) {
            LocalRef<jstring> string(env_, instdb_jni_NewStringUTF(env_, chars));
            if (!string) return false;
            env_->SetObjectArrayElement(arrays_.texts, texts_, string.get());
        } else {
            env_->SetObjectArrayElement(arrays_.texts, texts_, nullptr);
        }
        ++texts_;
        return true;
    }

    // A string the listing shares when it recurs.
    bool shared(const char *chars) {
        if (!room(1)) return false;
        if (chars == nullptr) {
            env_->SetObjectArrayElement(arrays_.texts, texts_, nullptr);
        } else if (!_place_shared_text(env_, arrays_.texts, texts_, chars)) {
            return false;
        }
        ++texts_;
        return true;
    }

    // The text placed index texts back, again.
    bool again(jsize back) {
        if (!room(1)) return false;
        LocalRef<> earlier(env_, env_->GetObjectArrayElement(arrays_.texts, texts_ - back));
        env_->SetObjectArrayElement(arrays_.texts, texts_, earlier.get());
        ++texts_;
        return true;
    }

    bool number(jint value) {
        if (numbers_ == arrays_.buffer_capacity) {
            const jsize capacity = arrays_.buffer_capacity == 0 ? 64 : arrays_.buffer_capacity * 2;
            auto *grown = static_cast<jint *>(std::realloc(arrays_.buffer, sizeof(jint) * capacity));
            if (grown == nullptr) {
                throwOutOfMemoryError(env_, "out of memory for a listing");
                return false;
            }
            arrays_.buffer = grown;
            arrays_.buffer_capacity = capacity;
        }
        arrays_.buffer[numbers_++] = value;
        return true;
    }

    // An identity: ID, instance and version, asked in that order.
    bool identity(const instdb_component *related) {
        return shared(instdb_get_id(related)) && number(static_cast<jint>(instdb_get_instance(related))) &&
               shared(instdb_get_version(related));
    }

    // Each member's identity after their number; the array is freed after
    // the last, as the one-by-one build frees it.
    bool identities(instdb_component **records) {
        ComponentArray members(records);
        jint count = 0;
        if (members)
            while (members.get()[count] != nullptr) ++count;
        if (!number(count)) return false;
        for (jint i = 0; i < count; ++i)
            if (!identity(members.get()[i])) return false;
        return true;
    }

    // Hands the record to Java, which adds its description to the listing.
    bool describe(jobject listing) {
        if (arrays_.number_capacity < numbers_) {
            const jsize capacity = numbers_ > arrays_.number_capacity * 2 ? numbers_ : arrays_.number_capacity * 2;
            LocalRef<jintArray> numbers(env_, env_->NewIntArray(capacity));
            if (!numbers) return false;
            if (!keep(numbers.get(), arrays_.numbers)) return false;
            arrays_.number_capacity = capacity;
        }
        env_->SetIntArrayRegion(arrays_.numbers, 0, numbers_, arrays_.buffer);
        env_->CallStaticVoidMethod(builder_batch->calls_class, builder_batch->describe, listing, arrays_.texts,
                                   arrays_.numbers);
        return !env_->ExceptionCheck();
    }

private:
    // Room for more texts: a larger array holding the ones placed so far.
    bool room(jsize more) {
        if (texts_ + more <= arrays_.text_capacity) return true;
        const jsize capacity = arrays_.text_capacity == 0 ? 256 : arrays_.text_capacity * 2;
        LocalRef<jobjectArray> grown(env_, env_->NewObjectArray(capacity, builder_batch->string_class, nullptr));
        if (!grown) return false;
        for (jsize i = 0; i < texts_; ++i) {
            LocalRef<> element(env_, env_->GetObjectArrayElement(arrays_.texts, i));
            env_->SetObjectArrayElement(grown.get(), i, element.get());
        }
        if (!keep(grown.get(), arrays_.texts)) return false;
        arrays_.text_capacity = capacity;
        return true;
    }

    // A global reference to array in slot, in place of the one it held;
    // false, with an OutOfMemoryError pending, without memory for it.
    template <class Array> bool keep(Array array, Array &slot) {
        auto global = static_cast<Array>(env_->NewGlobalRef(array));
        if (global == nullptr) {
            throwOutOfMemoryError(env_, "out of memory for a listing");
            return false;
        }
        if (slot != nullptr) env_->DeleteGlobalRef(slot);
        slot = global;
        return true;
    }

    JNIEnv *env_;
    DescribeArrays &arrays_;
    jsize texts_ = 0;
    jsize numbers_ = 0;
};

// A listed record's texts and numbers, in BuilderCalls.describe's layout.
bool _gather_described(Described &out, instdb_component *record) {
    const char *id = instdb_get_id(record);
    if (!out.text(id) || !out.number(static_cast<jint>(instdb_get_instance(record)))) return false;
    if (!out.text(instdb_get_version(record))) return false;
    // A unique name that is the ID (every system package's) is its string.
    const char *unique = instdb_get_unique_name(record);
    if (!(unique != nullptr && id != nullptr && std::strcmp(unique, id) == 0 ? out.again(2) : out.text(unique)))
        return false;
    {
        StringArray languages(instdb_get_display_languages(record));
        jint count = 0;
        if (languages)
            while (languages.get()[count] != nullptr) ++count;
        if (!out.number(count)) return false;
        for (jint i = 0; i < count; ++i) {
            const char *language = languages.get()[i];
            if (!out.shared(language) || !out.text(instdb_get_display_name(record, language))) return false;
        }
    }
    {
        ComponentRecord parent(instdb_get_parent_reference(record));
        if (!out.number(parent ? 1 : 0)) return false;
        if (parent && !out.identity(parent.get())) return false;
    }
    if (!out.identities(instdb_get_child_references(record))) return false;
    // No type: Java raises where the one-by-one build would, and nothing
    // after it is asked.
    const char *type = _component_type_name(instdb_get_type(record));
    if (!out.shared(type)) return false;
    if (type == nullptr) return true;
    if (!out.text(instdb_get_location(record)) || !out.text(instdb_get_uninstaller(record)) ||
        !out.shared(instdb_get_vendor(record)))
        return false;
    if (!out.identities(instdb_get_required_references(record)) ||
        !out.identities(instdb_get_dependent_references(record)))
        return false;
    {
        StringArray versions(instdb_get_compatible_versions(record));
        jint count = 0;
        if (versions)
            while (versions.get()[count] != nullptr) ++count;
        if (!out.number(count)) return false;
        for (jint i = 0; i < count; ++i)
            if (!out.text(versions.get()[i])) return false;
    }
    StringArray pairs(instdb_get_data_pairs(record));
    jint count = 0;
    if (pairs)
        while (pairs.get()[count] != nullptr) count += 2;
    if (!out.number(count / 2)) return false;
    for (jint i = 0; i < count; ++i)
        if (!out.shared(pairs.get()[i])) return false;
    return true;
}

} // namespace

bool swinv::BatchedBuilds::describes() const { return builder_batch != nullptr; }

bool swinv::BatchedBuilds::describe(instdb_component *record, jobject listing) const {
    Described described(env_);
    return _gather_described(described, record) && described.describe(listing);
}

namespace {

using BuildStep = bool (*)(JNIEnv *, jobject, instdb_component *);

bool _component_to_junique(JNIEnv *env, jobject component, instdb_component *record) {
    debug_log_message("create_jcomponent:setUniqueName");
    _component_to_jstring(env, component, component_setunique_mid, record, instdb_get_unique_name);
    return !env->ExceptionCheck();
}

// What a full build sets after the identity, in the order Java sees it.
constexpr BuildStep full_build_steps[] = {
    _component_to_junique,       _component_to_jdisplaynames, _component_to_jparent,
    _component_to_jchildren,     _component_to_jtype,         _component_to_jplaces,
    _component_to_jdependencies, _component_to_jcompat,       _component_to_japp,
};

} // namespace

swinv::BatchedBuilds::BatchedBuilds(JNIEnv *env, std::size_t records) : env_(env) {
    if (builder_batch != nullptr || swinv::trace_state.load(std::memory_order_relaxed) != swinv::kTraceOff) return;
    calls_class_ = env->FindClass("com/quarn/swinv/core/BuilderCalls");
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return;
    }
    string_class_ = env->FindClass("java/lang/String");
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return;
    }
    BuilderBatch &found = builder_batch_found;
    found.calls_class = calls_class_;
    found.string_class = string_class_;
    found.describe = env->GetStaticMethodID(calls_class_, "describe", "(Ljava/util/Vector;[Ljava/lang/String;[I)V");
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return;
    }
    builder_batch = &found;
    shared_texts.expect(records);
}

swinv::BatchedBuilds::~BatchedBuilds() {
    if (calls_class_ != nullptr && builder_batch == &builder_batch_found) {
        builder_batch = nullptr;
        shared_texts.release(env_);
        describe_arrays.release(env_);
    }
    if (string_class_ != nullptr) env_->DeleteLocalRef(string_class_);
    if (calls_class_ != nullptr) env_->DeleteLocalRef(calls_class_);
}

jobject instdb_jni_create_jcomponent(JNIEnv *env, instdb_component *record, unsigned char reference_only) {
    if (record == nullptr) return nullptr;

    debug_log_message("create_jcomponent:creating new jcomponent");
    LocalRef<> component(env, env->NewObject(component_class, component_constructor_mid));
    if (env->ExceptionCheck()) return nullptr;
    debug_log_message("create_jcomponent:filling new jcomponent");
    instdb_jni_fill_jreference(component.get(), env, record);
    if (env->ExceptionCheck()) return nullptr;
    if (reference_only == swinv::kIdentityOnly) {
        debug_log_message("create_jcomponent:done creating jreference");
        return component.release();
    }

    for (BuildStep step : full_build_steps)
        if (!step(env, component.get(), record)) return nullptr;

    debug_log_message("create_jcomponent: appAppSpecific done");
    return component.release();
}
