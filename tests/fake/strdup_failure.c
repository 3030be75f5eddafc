/* strdup_failure.c - strdup() as the tests see it.
 *
 * Behaves as the C library's, except that it can be told to give null (as
 * when memory runs out) for one text, so that a copy the bridge cannot make
 * shows in a test. The process's other callers are never affected unless they
 * copy that very text while it is armed. */
#include <errno.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

static char failing_text[256];
static atomic_int armed;

void fake_strdup_fail_for(const char *text) {
    atomic_store(&armed, 0);
    if (text == NULL || strlen(text) >= sizeof failing_text) return;
    memcpy(failing_text, text, strlen(text) + 1);
    atomic_store(&armed, 1);
}

__attribute__((visibility("default"))) char *strdup(const char *s) {
    if (atomic_load(&armed) && strcmp(s, failing_text) == 0) {
        errno = ENOMEM;
        return NULL;
    }
    size_t size = strlen(s) + 1;
    char *copy = malloc(size);
    if (copy != NULL) memcpy(copy, s, size);
    return copy;
}
