// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.core;

import java.util.Objects;

/**
 * The criteria of a registry lookup with {@link BrindleRegistry#getComponent}:
 * ID, instance, version, location and unique name.
 *
 * <p>Every criterion is optional; an unset string criterion is null. All five
 * are handed to the registry library, which decides what matches and which
 * component it returns when several do.
 *
 * <p>Queries are mutable and not synchronized.
 */
public class RegistryQuery {

    private String id;
    private int instance;
    private String version;
    private String location;
    private String uniqueName;

    /**
     * Creates a query with no criterion set: instance 0 and null strings.
     */
    public RegistryQuery() {
    }

    /**
     * Creates a query for a component ID, any instance.
     *
     * @param id the component's ID, possibly null
     */
    public RegistryQuery(String id) {
        this.id = id;
    }

    /**
     * Returns the ID criterion.
     *
     * @return the ID, or null when unset
     */
    public String getID() {
        return id;
    }

    /**
     * Sets the ID criterion.
     *
     * @param id the ID, or null to leave it unset
     */
    public void setID(String id) {
        this.id = id;
    }

    /**
     * Returns the instance criterion.
     *
     * @return the instance number; 0 or below: any instance, as the registry
     *         library decides
     */
    public int getInstance() {
        return instance;
    }

    /**
     * Sets the instance criterion.
     *
     * @param instance the instance number; 0 or below: any instance, as the
     *                 registry library decides
     */
    public void setInstance(int instance) {
        this.instance = instance;
    }

    /**
     * Returns the version criterion.
     *
     * @return the version, or null when unset
     */
    public String getVersion() {
        return version;
    }

    /**
     * Sets the version criterion.
     *
     * @param version the version, or null to leave it unset
     */
    public void setVersion(String version) {
        this.version = version;
    }

    /**
     * Returns the location criterion.
     *
     * @return the location, or null when unset
     */
    public String getLocation() {
        return location;
    }

    /**
     * Sets the location criterion.
     *
     * @param location the installation location, or null to leave it unset
     */
    public void setLocation(String location) {
        this.location = location;
    }

    /**
     * Returns the unique name criterion.
     *
     * @return the unique name, or null when unset
     */
    public String getUniqueName() {
        return uniqueName;
    }

    /**
     * Sets the unique name criterion.
     *
     * @param uniqueName the unique name, or null to leave it unset
     */
    public void setUniqueName(String uniqueName) {
        this.uniqueName = uniqueName;
    }

    @Override
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (other == null || other.getClass() != getClass()) {
            return false;
        }
        RegistryQuery that = (RegistryQuery) other;
        return instance == that.instance
                && Objects.equals(id, that.id)
                && Objects.equals(version, that.version)
                && Objects.equals(location, that.location)
                && Objects.equals(uniqueName, that.uniqueName);
    }

    @Override
    public int hashCode() {
        return Objects.hash(id, instance, version, location, uniqueName);
    }

    /**
     * Returns the criteria as text.
     *
     * @return {@code RegistryQuery[id=..., instance=..., version=...,
     *         location=..., uniqueName=...]}
     */
    @Override
    public String toString() {
        return "RegistryQuery[id=" + id + ", instance=" + instance + ", version=" + version
                + ", location=" + location + ", uniqueName=" + uniqueName + "]";
    }
}
