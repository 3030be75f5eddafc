// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.core;

/**
 * An error reported by the registry bridge: an argument with an invalid value,
 * a registry record that could not be allocated or filled, a status from
 * the registry library that the bridge does not know, or a listing or lookup
 * that the registry library reports as failed (a registry file it cannot
 * read, say), which is never answered as an empty one.
 *
 * <p>Unchecked, since almost every method of {@link BrindleRegistry} can raise
 * it. The message begins with the name of the operation that failed and a
 * colon, as in {@code "isRegistryAvailable: invalid access flag"} or
 * {@code "getAllComponents: database disk image is malformed"}.
 */
public class RegistryError extends RuntimeException {

    private static final long serialVersionUID = 1L;

    /**
     * Creates the error. The native library raises it through this
     * constructor.
     *
     * @param message what went wrong
     */
    public RegistryError(String message) {
        super(message);
    }
}
