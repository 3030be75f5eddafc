// SPDX-License-Identifier: Apache-2.0
/* Built against the installed registry library through pkg-config: points
 * it at the root given and prints what instdb_is_available says. */
#include <instdb.h>
#include <stdio.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: available ROOT\n");
        return 2;
    }
    if (instdb_initialize(4, argv[1]) == INSTDB_INIT_FAILED) {
        fprintf(stderr, "available: cannot initialise %s\n", argv[1]);
        return 1;
    }
    printf("available: %d\n", instdb_is_available());
    return 0;
}
