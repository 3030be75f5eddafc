// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.core;

import java.util.Objects;

/**
 * The identity of a registered component: its ID, its instance number and its
 * version.
 *
 * <p>A reference names a component without describing it. It is what a
 * {@link ComponentDescription} uses to point at its parent, children, and
 * required and dependent components. Wherever the registry reads a component
 * object, it reads a plain reference for these three fields alone and a
 * {@code ComponentDescription} in full.
 *
 * <p>References are mutable and not synchronized. Two references are equal
 * when they are of the same class and their three identity fields are equal;
 * since the class takes part, a reference never equals a description with the
 * same identity (compare {@link #sameIdentity(ComponentReference)} for that).
 */
public class ComponentReference {

    private String id;
    private int instance;
    private String version;

    /**
     * Creates a reference with no ID, instance 0 and no version.
     */
    public ComponentReference() {
    }

    /**
     * Creates a reference with the given identity.
     *
     * @param id       the component's ID, possibly null
     * @param instance the instance number, which tells apart several
     *                 installations of the same ID and version
     * @param version  the component's version, possibly null
     */
    public ComponentReference(String id, int instance, String version) {
        this.id = id;
        this.instance = instance;
        this.version = version;
    }

    /**
     * Returns the component's ID.
     *
     * @return the ID, possibly null
     */
    public String getID() {
        return id;
    }

    /**
     * Sets the component's ID.
     *
     * @param id the ID, possibly null
     */
    public void setID(String id) {
        this.id = id;
    }

    /**
     * Returns the instance number.
     *
     * @return the instance number
     */
    public int getInstance() {
        return instance;
    }

    /**
     * Sets the instance number.
     *
     * @param instance the instance number
     */
    public void setInstance(int instance) {
        this.instance = instance;
    }

    /**
     * Returns the component's version.
     *
     * @return the version, possibly null
     */
    public String getVersion() {
        return version;
    }

    /**
     * Sets the component's version.
     *
     * @param version the version, possibly null
     */
    public void setVersion(String version) {
        this.version = version;
    }

    /**
     * Tells whether another reference names the same component, whatever the
     * classes of the two objects.
     *
     * @param other the reference to compare with, possibly null
     * @return true when other is not null and its ID, instance and version
     *         equal this reference's
     */
    public boolean sameIdentity(ComponentReference other) {
        return other != null
                && instance == other.instance
                && Objects.equals(id, other.id)
                && Objects.equals(version, other.version);
    }

    @Override
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        // Same class only, so that a subclass adding fields stays symmetric.
        if (other == null || other.getClass() != getClass()) {
            return false;
        }
        return sameIdentity((ComponentReference) other);
    }

    @Override
    public int hashCode() {
        return Objects.hash(id, instance, version);
    }

    /**
     * Returns the identity as text.
     *
     * @return {@code ComponentReference[id=..., instance=..., version=...]}
     */
    @Override
    public String toString() {
        return "ComponentReference[" + identityText() + "]";
    }

    /**
     * Returns the identity fields as text, for the {@code toString} of
     * subclasses.
     *
     * @return {@code id=..., instance=..., version=...}
     */
    protected String identityText() {
        return "id=" + id + ", instance=" + instance + ", version=" + version;
    }
}
