// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.core;

/**
 * Runs, in one call from the native library, the calls its builder would
 * otherwise make into Java one by one while it builds a listing: the same
 * setters and adders on the same objects, in the same order, ending at the
 * first that throws. A call from native code into Java costs far more than
 * one inside Java, and a system listing makes a million and more of them.
 */
final class BuilderCalls {

    private BuilderCalls() {
    }

    /** Adds an identity-only description per entry to the required components, in array order. */
    static void addRequired(ComponentDescription component, String[] ids, int[] instances, String[] versions) {
        for (int i = 0; i < ids.length; i++) {
            component.addRequiredComponent(identity(ids[i], instances[i], versions[i]));
        }
    }

    /** Adds an identity-only description per entry to the dependent components, in array order. */
    static void addDependent(ComponentDescription component, String[] ids, int[] instances, String[] versions) {
        for (int i = 0; i < ids.length; i++) {
            component.addDependentComponent(identity(ids[i], instances[i], versions[i]));
        }
    }

    /** Sets the application data, key and value after key and value. */
    static void setData(ComponentDescription component, String[] pairs) {
        for (int i = 0; i + 1 < pairs.length; i += 2) {
            component.setData(pairs[i], pairs[i + 1]);
        }
    }

    private static ComponentDescription identity(String id, int instance, String version) {
        ComponentDescription related = new ComponentDescription();
        related.setID(id);
        related.setInstance(instance);
        related.setVersion(version);
        return related;
    }
}
