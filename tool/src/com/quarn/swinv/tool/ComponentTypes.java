// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.ComponentType;
import java.util.ArrayList;
import java.util.List;

/** The names of {@link ComponentType}'s types as the tool reads and writes them, and its one refusal of others. */
final class ComponentTypes {

    /** In the order help and completion list them. */
    static final List<String> NAMES = List.of("product", "feature", "component");

    private ComponentTypes() {
    }

    /** The type of that name, or null when it is not product, feature or component. */
    static ComponentType named(String name) {
        return switch (name) {
        case "product" -> ComponentType.PRODUCT;
        case "feature" -> ComponentType.FEATURE;
        case "component" -> ComponentType.COMPONENT;
        default -> null;
        };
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
