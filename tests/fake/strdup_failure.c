// SPDX-License-Identifier: Apache-2.0
/* strdup_failure.c - strdup() as the tests see it.
 *
 * Behaves as the C library's, except that it can be told to give null (as
 * when memory runs out) for one text, so that a copy the bridge cannot make
 * shows in a test. The process's other callers are never affected unless they
 * copy that very text while it is armed.
 *
 * Copies that libswinv.so.1 makes come from the fake's arena, which accounts
 * for each until it is freed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

extern char *fake_bridge_copy(const char *text);

static char failing_text[256];
static atomic_int armed;

void fake_strdup_fail_for(const char *text) {
    atomic_store(&armed, 0);
    if (text == NULL || strlen(text) >= sizeof failing_text) return;
    memcpy(failing_text, text, strlen(text) + 1);
    atomic_store(&armed, 1);
}

static int made_by_bridge(const void *caller) {
    Dl_info info;
    if (dladdr(caller, &info) == 0 || info.dli_fname == NULL) return 0;
    const char *slash = strrchr(info.dli_fname, '/');
    return strcmp(slash != NULL ? slash + 1 : info.dli_fname, "libswinv.so.1") == 0;
}

__attribute__((visibility("default"))) char *strdup(const char *s) {
    if (atomic_load(&armed) && strcmp(s, failing_text) == 0) {
        errno = ENOMEM;
        return NULL;
    }
    if (made_by_bridge(__builtin_return_address(0))) return fake_bridge_copy(s);
    size_t size = strlen(s) + 1;
    char *copy = malloc(size);
    if (copy != NULL) memcpy(copy, s, size);
    return copy;
}
