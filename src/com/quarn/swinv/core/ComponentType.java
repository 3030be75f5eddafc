// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.core;

import java.util.Objects;

/**
 * The kind of a registered component, named by a type name.
 *
 * <p>The registry knows three names, held by the constants {@link #PRODUCT},
 * {@link #FEATURE} and {@link #COMPONENT}, compared exactly. When a description
 * is registered, any other name, including one that differs from a known name
 * only in letter case, is stored as {@code "component"}; a description without
 * a type is stored without one. Descriptions that the registry hands back always carry
 * one of the three names.
 *
 * <p>Instances are immutable. Two types are equal when they are of the same
 * class and carry equal names, so compare with {@link #equals(Object)}, not
 * with {@code ==}: the registry creates new instances.
 */
public class ComponentType {

    /** A product: the top of a component tree, what a user installs. */
    public static final ComponentType PRODUCT = new ComponentType("product");

    /** A feature: a part of a product that may be chosen on its own. */
    public static final ComponentType FEATURE = new ComponentType("feature");

    /** A component: the unit the other kinds are made of; the default kind. */
    public static final ComponentType COMPONENT = new ComponentType("component");

    private final String name;

    /**
     * Creates a type with the given name. The native library builds the
     * types of the descriptions it returns through this constructor.
     *
     * @param name the type name, normally {@code "product"}, {@code "feature"}
     *             or {@code "component"}; null is allowed
     */
    public ComponentType(String name) {
        this.name = name;
    }

    /**
     * Returns the type name.
     *
     * @return the name given to the constructor, possibly null
     */
    public String getComponentType() {
        return name;
    }

    @Override
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (other == null || other.getClass() != getClass()) {
            return false;
        }
        return Objects.equals(name, ((ComponentType) other).name);
    }

    @Override
    public int hashCode() {
        return Objects.hashCode(name);
    }

    /**
     * Returns the type name as text.
     *
     * @return the name, or {@code "null"} when there is none
     */
    @Override
    public String toString() {
        return String.valueOf(name);
    }
}
