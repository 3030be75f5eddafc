// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.ComponentType;
import java.util.ArrayList;
import java.util.List;

/** The names of {@link ComponentType}'s types as the tool reads and writes them, and its one refusal of others. */
final class ComponentTypes {

    /** In the order help and completion list them. */
    private static final List<ComponentType> TYPES = List.of(ComponentType.PRODUCT, ComponentType.FEATURE,
            ComponentType.COMPONENT);

    /** Their names, in the same order. */
    static final List<String> NAMES = names();

    private ComponentTypes() {
    }

    private static List<String> names() {
        List<String> names = new ArrayList<>();
        for (ComponentType type : TYPES) {
            names.add(type.getComponentType());
        }
        return List.copyOf(names);
    }

    /** The type of that name, or null when it is not product, feature or component. */
    static ComponentType named(String name) {
        for (ComponentType type : TYPES) {
            if (type.getComponentType().equals(name)) {
                return type;
            }
        }
        return null;
    }

    /** What is wrong with a name that {@link #named} does not know. */
    static String refusal(String name) {
        return "not product, feature or component: " + name;
    }

    /** The names, for picocli's help text and shell completion. */
    static final class Candidates extends ArrayList<String> {
        private static final long serialVersionUID = 1L;

        Candidates() {
            super(NAMES);
        }
    }
}
