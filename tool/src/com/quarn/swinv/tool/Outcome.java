// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;

/**
 * Tells a registry failure from an ordinary answer. The registry library
 * reports a failure as 0 or null, the same as "not found" or "refused", and
 * says why on stderr; asking whether the registry is still readable (or
 * writable) afterwards tells the cases apart.
 */
final class Outcome {

    private Outcome() {
    }

    /** A registry operation failed; the exit code and message are this exception's. */
    static final class Failed extends RuntimeException {
        private static final long serialVersionUID = 1L;
        final int exitCode;

        Failed(int exitCode, String message) {
            super(message);
            this.exitCode = exitCode;
        }
    }

    /** Throws when the registry can no longer be read: the null was a failure, not an answer. */
    static void requireReadable(String what) {
        if (!BrindleRegistry.isRegistryAvailable(BrindleRegistry.READ)) {
            throw new Failed(Swinv.EXIT_REGISTRY_ERROR, "registry error: " + what + " failed");
        }
    }

    /**
     * The failure behind a change that the registry library refused: a
     * registry that this user may not write, or else an error of the
     * library's (which it has described on stderr).
     */
    static Failed refused(String what) {
        if (!BrindleRegistry.isRegistryAvailable(BrindleRegistry.READ_WRITE)) {
            return new Failed(Swinv.EXIT_READ_ONLY, "registry may not be written: cannot " + what);
        }
        return new Failed(Swinv.EXIT_REGISTRY_ERROR, "registry error: cannot " + what);
    }
}
