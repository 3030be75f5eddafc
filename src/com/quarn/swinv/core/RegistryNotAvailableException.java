// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.core;

/**
 * Raised when the registry library refuses access to the registry or reports
 * it unavailable, for instance because the caller may not read the registry
 * files.
 *
 * <p>Checked, because an installer is expected to handle it: the registry is
 * an optional service of the system, and its absence is an ordinary condition
 * rather than a fault. {@link BrindleRegistry#isRegistryAvailable(int)} asks
 * ahead without raising it.
 */
public class RegistryNotAvailableException extends Exception {

    private static final long serialVersionUID = 1L;

    /**
     * Creates the exception. The native library raises it through this
     * constructor.
     *
     * @param message what was refused, beginning with the operation's name and
     *                a colon
     */
    public RegistryNotAvailableException(String message) {
        super(message);
    }
}
