// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.core;

import java.util.Vector;

/**
 * Runs, in one call from the native library, the calls its builder would
 * otherwise make into Java one by one while it builds a listing's record:
 * the same constructors, setters and adders on the same objects, in the same
 * order, ending at the first that throws. A call from native code into Java
 * costs far more than one inside Java, and a system listing would make a
 * million and more of them.
 */
final class BuilderCalls {

    private BuilderCalls() {
    }

    /**
     * Builds one listed description whole and adds it to the listing: what
     * the registry gave for it comes in two arrays, read front to back in
     * the order of the setters, which are those the one-by-one build calls,
     * in its order. {@code texts}: ID, version, unique name, language and
     * name per display name, the parent's ID and version if it has one,
     * each child's ID and version, the type's name (null: not a type),
     * location, uninstaller, vendor, each required and each dependent
     * component's ID and version, the compatible versions, then key and
     * value per data pair. {@code numbers}: the instance, the number of
     * display names, 1 and the parent's instance or 0, the number of
     * children and each one's instance, the same for the required and the
     * dependent components, then the numbers of compatible versions and of
     * data pairs. The arrays are the native build's, used again for the
     * next description: what lies beyond this one's entries is not read.
     */
    static void describe(Vector<ComponentDescription> listing, String[] texts, int[] numbers) {
        int t = 0;
        int n = 0;
        ComponentDescription component = new ComponentDescription();
        component.setID(texts[t++]);
        component.setInstance(numbers[n++]);
        component.setVersion(texts[t++]);
        component.setUniqueName(texts[t++]);
        for (int i = numbers[n++]; i > 0; i--, t += 2) {
            component.setDisplayName(texts[t], texts[t + 1]);
        }
        ComponentDescription parent = null;
        if (numbers[n++] != 0) {
            parent = identity(texts[t], numbers[n++], texts[t + 1]);
            t += 2;
        }
        component.setParent(parent);
        for (int i = numbers[n++]; i > 0; i--, t += 2) {
            component.addChild(identity(texts[t], numbers[n++], texts[t + 1]));
        }
        String type = texts[t++];
        if (type == null) {
            throw new RegistryError("createComponent: invalid component type");
        }
        component.setComponentType(new ComponentType(type));
        component.setLocation(texts[t++]);
        component.setUninstaller(texts[t++]);
        component.setVendor(texts[t++]);
        for (int i = numbers[n++]; i > 0; i--, t += 2) {
            component.addRequiredComponent(identity(texts[t], numbers[n++], texts[t + 1]));
        }
        for (int i = numbers[n++]; i > 0; i--, t += 2) {
            component.addDependentComponent(identity(texts[t], numbers[n++], texts[t + 1]));
        }
        for (int i = numbers[n++]; i > 0; i--) {
            component.addCompatibleVersion(texts[t++]);
        }
        for (int i = numbers[n++]; i > 0; i--, t += 2) {
            component.setData(texts[t], texts[t + 1]);
        }
        listing.addElement(component);
    }

    private static ComponentDescription identity(String id, int instance, String version) {
        ComponentDescription related = new ComponentDescription();
        related.setID(id);
        related.setInstance(instance);
        related.setVersion(version);
        return related;
    }
}
