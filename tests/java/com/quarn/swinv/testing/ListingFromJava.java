// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.testing;

import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.RegistryNotAvailableException;
import com.quarn.swinv.event.ProgressListener;
import java.util.Vector;

/**
 * Calls the listings from Java, so that they run inside a native method
 * frame of the JVM's own making, as in an application.
 */
public final class ListingFromJava {
    private ListingFromJava() {
    }

    public static Vector<ComponentDescription> allComponents(ProgressListener listener)
            throws RegistryNotAvailableException {
        BrindleRegistry.load();
        return BrindleRegistry.getAllComponents(listener);
    }
}
