// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.core;

import java.util.ArrayList;
import java.util.Hashtable;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.Vector;

/**
 * The full description of a software component, as an installer registers it
 * and as the registry hands it back.
 *
 * <p>Besides the identity inherited from {@link ComponentReference}, a
 * description carries a unique name, display names per language, a parent, a
 * list of children, a {@link ComponentType}, the installation location, the
 * uninstaller, the vendor, the components it requires and those that depend on
 * it, the versions it is compatible with, and application data as string pairs.
 * Every field is optional.
 *
 * <p>Related components (parent, children, required and dependent components)
 * may be plain {@link ComponentReference}s or full descriptions. When a
 * description is registered, a related plain reference is read for its
 * identity and a related description in full, its own relations included.
 * Within one registration each description object is read in full once: met
 * again, whether through a back-link such as a child's parent or as a part
 * shared by several components, it is read for its identity only, which is
 * all the registry keeps of a related component. Related descriptions may
 * nest up to 512 levels deep. Every related component needs a non-empty ID,
 * by which the registry relates it; registering one without fails with a
 * {@link RegistryError}. The registry hands related components back as
 * descriptions that carry their identity only.
 *
 * <p>Descriptions are mutable and not synchronized; give each thread its own,
 * or synchronize externally.
 */
public class ComponentDescription extends ComponentReference {

    // The collections are made when first needed (null until then): a
    // listing holds a description for every related component, nearly all
    // with nothing but an identity, and six empty collections each would be
    // most of its memory.
    private String uniqueName;
    // Insertion order is the order in which the languages are listed.
    private Map<String, String> displayNames;
    private ComponentReference parent;
    private List<ComponentReference> children;
    private ComponentType componentType;
    private String location;
    private String uninstaller;
    private String vendor;
    private Vector<ComponentReference> requiredComponents;
    private Vector<ComponentReference> dependentComponents;
    private List<String> compatibleVersions;
    private Hashtable<String, String> data;

    /**
     * Creates an empty description: no identity (instance 0), no type and no
     * other field set. The native library builds the descriptions it returns
     * through this constructor.
     */
    public ComponentDescription() {
    }

    /**
     * Creates a description with the given identity and nothing else.
     *
     * @param id       the component's ID, possibly null
     * @param instance the instance number
     * @param version  the component's version, possibly null
     */
    public ComponentDescription(String id, int instance, String version) {
        super(id, instance, version);
    }

    /**
     * Returns the languages that have a display name entry.
     *
     * @return a new array of the languages, in the order in which they were
     *         first set; empty when there is none
     */
    public String[] getDisplayLanguages() {
        return displayNames == null ? new String[0] : displayNames.keySet().toArray(new String[0]);
    }

    /**
     * Returns the display name for one language.
     *
     * @param language the language, as given to
     *                 {@link #setDisplayName(String, String)}
     * @return the name, or null when the language is unknown or was set
     *         without a name
     */
    public String getDisplayName(String language) {
        return displayNames == null ? null : displayNames.get(language);
    }

    /**
     * Sets the display name for one language. A language set again keeps its
     * place in {@link #getDisplayLanguages()}.
     *
     * @param language the language, such as {@code "en"}; never null, as the
     *                 registry keeps display names by language
     * @param name     the name in that language; null keeps the language listed
     *                 without a name
     * @throws NullPointerException when language is null
     */
    public void setDisplayName(String language, String name) {
        Objects.requireNonNull(language, "setDisplayName: language null");
        if (displayNames == null) {
            displayNames = new LinkedHashMap<>();
        }
        displayNames.put(language, name);
    }

    /**
     * Returns the parent component.
     *
     * @return the parent, or null when there is none
     */
    public ComponentReference getParent() {
        return parent;
    }

    /**
     * Sets the parent component.
     *
     * @param parent the parent, a reference or a description; null for none
     */
    public void setParent(ComponentReference parent) {
        this.parent = parent;
    }

    /**
     * Returns the child components.
     *
     * @return a new array of the children in the order they were added; the
     *         elements are the objects themselves, not copies
     */
    public ComponentReference[] getChildren() {
        return children == null ? new ComponentReference[0] : children.toArray(new ComponentReference[0]);
    }

    /**
     * Adds a child component after those already added.
     *
     * @param child the child, a reference or a description; a null child is
     *              kept but makes registration fail with a
     *              {@link NullPointerException}
     */
    public void addChild(ComponentReference child) {
        if (children == null) {
            children = new ArrayList<>();
        }
        children.add(child);
    }

    /**
     * Returns the component's type.
     *
     * @return the type, or null when none was set
     */
    public ComponentType getComponentType() {
        return componentType;
    }

    /**
     * Sets the component's type.
     *
     * @param componentType the type, normally one of the {@link ComponentType}
     *                      constants; null for none
     */
    public void setComponentType(ComponentType componentType) {
        this.componentType = componentType;
    }

    /**
     * Returns the components that this one requires.
     *
     * <p>The vector returned is the description's own: changes to it change
     * the description.
     *
     * @return the live vector of required components, never null
     */
    public Vector<ComponentReference> getRequiredComponents() {
        return required();
    }

    /**
     * Adds a component that this one requires.
     *
     * @param component the required component, a reference or a description;
     *                  a null element is kept but makes registration fail with
     *                  a {@link NullPointerException}
     * @return true, as the element is always added
     */
    public boolean addRequiredComponent(ComponentReference component) {
        return required().add(component);
    }

    /**
     * Returns the components that depend on this one.
     *
     * <p>The vector returned is the description's own: changes to it change
     * the description.
     *
     * @return the live vector of dependent components, never null
     */
    public Vector<ComponentReference> getDependentComponents() {
        return dependents();
    }

    /**
     * Adds a component that depends on this one.
     *
     * @param component the dependent component, a reference or a description;
     *                  a null element is kept but makes registration fail with
     *                  a {@link NullPointerException}
     * @return true, as the element is always added
     */
    public boolean addDependentComponent(ComponentReference component) {
        return dependents().add(component);
    }

    /**
     * Returns where the component is installed.
     *
     * @return the location, normally a directory path; null when unset
     */
    public String getLocation() {
        return location;
    }

    /**
     * Sets where the component is installed.
     *
     * @param location the location, possibly null
     */
    public void setLocation(String location) {
        this.location = location;
    }

    /**
     * Returns the uninstaller of the component.
     *
     * @return the uninstaller, normally a command or a path; null when unset
     */
    public String getUninstaller() {
        return uninstaller;
    }

    /**
     * Sets the uninstaller of the component.
     *
     * @param uninstaller the uninstaller, possibly null
     */
    public void setUninstaller(String uninstaller) {
        this.uninstaller = uninstaller;
    }

    /**
     * Returns the vendor of the component.
     *
     * @return the vendor, or null when unset
     */
    public String getVendor() {
        return vendor;
    }

    /**
     * Sets the vendor of the component.
     *
     * @param vendor the vendor, possibly null
     */
    public void setVendor(String vendor) {
        this.vendor = vendor;
    }

    /**
     * Returns the component's unique name.
     *
     * @return the unique name, or null when unset
     */
    public String getUniqueName() {
        return uniqueName;
    }

    /**
     * Sets the component's unique name.
     *
     * @param uniqueName the unique name, possibly null
     */
    public void setUniqueName(String uniqueName) {
        this.uniqueName = uniqueName;
    }

    /**
     * Returns the versions that this component is compatible with.
     *
     * @return a new array of the versions in the order they were added; empty
     *         when there is none
     */
    public String[] getCompatibleVersions() {
        return compatibleVersions == null ? new String[0] : compatibleVersions.toArray(new String[0]);
    }

    /**
     * Adds a version that this component is compatible with. Duplicates are
     * kept, like any other element.
     *
     * @param version the compatible version; never null, as the registry
     *                keeps no null version
     * @return true, as the version is always added
     * @throws NullPointerException when version is null
     */
    public boolean addCompatibleVersion(String version) {
        Objects.requireNonNull(version, "addCompatibleVersion: version null");
        if (compatibleVersions == null) {
            compatibleVersions = new ArrayList<>();
        }
        return compatibleVersions.add(version);
    }

    /**
     * Returns the application data: string values by string key.
     *
     * <p>The table returned is the description's own: changes to it change
     * the description. A {@code Hashtable} holds no null key or value.
     *
     * @return the live table of application data, never null
     */
    public Hashtable<String, String> getData() {
        return data();
    }

    /**
     * Sets one application data value.
     *
     * <p>Since the table cannot hold nulls, a null key stores nothing and a
     * null value removes any entry for the key; both return false.
     *
     * @param key   the key
     * @param value the value for the key
     * @return true when the pair was stored, false for a null key or value
     */
    public boolean setData(String key, String value) {
        if (key == null) {
            return false;
        }
        if (value == null) {
            if (data != null) {
                data.remove(key);
            }
            return false;
        }
        data().put(key, value);
        return true;
    }

    /**
     * Compares all fields: a description equals another of the same class
     * when their identities, unique names, display names (per language, in
     * any order), parents' identities, children, types, locations,
     * uninstallers, vendors, required and dependent components, compatible
     * versions and application data are equal. Related components other than
     * the parent are compared with their own {@code equals}.
     */
    @Override
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!super.equals(other)) {
            return false;
        }
        ComponentDescription that = (ComponentDescription) other;
        // The parent by identity only: a child's parent is usually its
        // container, which would otherwise be compared again and again.
        boolean sameParent = parent == null
                ? that.parent == null
                : parent.sameIdentity(that.parent);
        return sameParent
                && Objects.equals(uniqueName, that.uniqueName)
                && orEmpty(displayNames).equals(orEmpty(that.displayNames))
                && orEmpty(children).equals(orEmpty(that.children))
                && Objects.equals(componentType, that.componentType)
                && Objects.equals(location, that.location)
                && Objects.equals(uninstaller, that.uninstaller)
                && Objects.equals(vendor, that.vendor)
                && orEmpty(requiredComponents).equals(orEmpty(that.requiredComponents))
                && orEmpty(dependentComponents).equals(orEmpty(that.dependentComponents))
                && orEmpty(compatibleVersions).equals(orEmpty(that.compatibleVersions))
                && orEmpty(data).equals(orEmpty(that.data));
    }

    /**
     * Hashes the identity and the plain fields; related components are left
     * out so that hashing stays cheap and never descends into them.
     */
    @Override
    public int hashCode() {
        // An empty collection that was never made hashes as a made one would.
        return 31 * super.hashCode() + Objects.hash(uniqueName, orEmpty(displayNames), componentType,
                location, uninstaller, vendor, orEmpty(compatibleVersions), orEmpty(data));
    }

    // The collections made on first use, by these rather than the getters,
    // which a subclass may override.

    private Vector<ComponentReference> required() {
        if (requiredComponents == null) {
            requiredComponents = new Vector<>();
        }
        return requiredComponents;
    }

    private Vector<ComponentReference> dependents() {
        if (dependentComponents == null) {
            dependentComponents = new Vector<>();
        }
        return dependentComponents;
    }

    private Hashtable<String, String> data() {
        if (data == null) {
            data = new Hashtable<>();
        }
        return data;
    }

    private static <T> List<T> orEmpty(List<T> list) {
        return list == null ? List.of() : list;
    }

    private static <K, V> Map<K, V> orEmpty(Map<K, V> map) {
        return map == null ? Map.of() : map;
    }

    /**
     * Returns the identity, the unique name and the type as text.
     *
     * @return {@code ComponentDescription[id=..., instance=..., version=...,
     *         uniqueName=..., type=...]}
     */
    @Override
    public String toString() {
        return "ComponentDescription[" + identityText() + ", uniqueName=" + uniqueName
                + ", type=" + componentType + "]";
    }
}
