// SPDX-License-Identifier: Apache-2.0
/* free_accounting.c - free() as the fake registry sees it.
 *
 * The bridge releases string arrays, pair arrays and the old registry name
 * with free(). The fake hands those out from an arena of its own, so this
 * free() tells them apart by address, accounts for them, and passes every
 * other pointer on to the C library. */
#include <stddef.h>

extern void __libc_free(void *p);
extern int fake_arena_owns(const void *p);
extern void fake_arena_free(void *p);

__attribute__((visibility("default"))) void free(void *p) {
    if (p != NULL && fake_arena_owns(p)) {
        fake_arena_free(p);
        return;
    }
    __libc_free(p);
}
