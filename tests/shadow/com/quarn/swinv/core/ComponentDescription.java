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
 * Stand-in for the real class, first on the class path of the test process
 * that needs Java setters to fail: the bridge makes its objects from the
 * class itself, so a subclass would never be built. Every setter and adder
 * behaves like the real one, except that it throws IllegalStateException
 * when handed the text "throw", or a component whose ID is "refused".
 */
public class ComponentDescription extends ComponentReference {
    private static final String REFUSED_TEXT = "throw";
    private static final String REFUSED_ID = "refused";

    private String uniqueName;
    private final Map<String, String> displayNames = new LinkedHashMap<>();
    private ComponentReference parent;
    private final List<ComponentReference> children = new ArrayList<>();
    private ComponentType componentType;
    private String location;
    private String uninstaller;
    private String vendor;
    private final Vector<ComponentReference> requiredComponents = new Vector<>();
    private final Vector<ComponentReference> dependentComponents = new Vector<>();
    private final List<String> compatibleVersions = new ArrayList<>();
    private final Hashtable<String, String> data = new Hashtable<>();

    public ComponentDescription() {
    }

    public ComponentDescription(String id, int instance, String version) {
        super(id, instance, version);
    }

    private static void refuse(String method, String... values) {
        for (String value : values) {
            if (REFUSED_TEXT.equals(value)) {
                throw new IllegalStateException(method + " refuses");
            }
        }
    }

    private static void refuse(String method, ComponentReference component) {
        if (component != null && REFUSED_ID.equals(component.getID())) {
            throw new IllegalStateException(method + " refuses");
        }
    }

    @Override
    public void setID(String id) {
        refuse("setID", id);
        super.setID(id);
    }

    @Override
    public void setVersion(String version) {
        refuse("setVersion", version);
        super.setVersion(version);
    }

    public String[] getDisplayLanguages() {
        return displayNames.keySet().toArray(new String[0]);
    }

    public String getDisplayName(String language) {
        return displayNames.get(language);
    }

    public void setDisplayName(String language, String name) {
        refuse("setDisplayName", language, name);
        displayNames.put(language, name);
    }

    public ComponentReference getParent() {
        return parent;
    }

    public void setParent(ComponentReference parent) {
        refuse("setParent", parent);
        this.parent = parent;
    }

    public ComponentReference[] getChildren() {
        return children.toArray(new ComponentReference[0]);
    }

    public void addChild(ComponentReference child) {
        refuse("addChild", child);
        children.add(child);
    }

    public ComponentType getComponentType() {
        return componentType;
    }

    public void setComponentType(ComponentType componentType) {
        this.componentType = componentType;
    }

    public Vector<ComponentReference> getRequiredComponents() {
        return requiredComponents;
    }

    public boolean addRequiredComponent(ComponentReference component) {
        refuse("addRequiredComponent", component);
        return requiredComponents.add(component);
    }

    public Vector<ComponentReference> getDependentComponents() {
        return dependentComponents;
    }

    public boolean addDependentComponent(ComponentReference component) {
        refuse("addDependentComponent", component);
        return dependentComponents.add(component);
    }

    public String getLocation() {
        return location;
    }

    public void setLocation(String location) {
        refuse("setLocation", location);
        this.location = location;
    }

    public String getUninstaller() {
        return uninstaller;
    }

    public void setUninstaller(String uninstaller) {
        refuse("setUninstaller", uninstaller);
        this.uninstaller = uninstaller;
    }

    public String getVendor() {
        return vendor;
    }

    public void setVendor(String vendor) {
        refuse("setVendor", vendor);
        this.vendor = vendor;
    }

    public String getUniqueName() {
        return uniqueName;
    }

    public void setUniqueName(String uniqueName) {
        refuse("setUniqueName", uniqueName);
        this.uniqueName = uniqueName;
    }

    public String[] getCompatibleVersions() {
        return compatibleVersions.toArray(new String[0]);
    }

    public boolean addCompatibleVersion(String version) {
        refuse("addCompatibleVersion", version);
        return compatibleVersions.add(version);
    }

    public Hashtable<String, String> getData() {
        return data;
    }

    public boolean setData(String key, String value) {
        refuse("setData", key, value);
        if (key == null) {
            return false;
        }
        if (value == null) {
            data.remove(key);
            return false;
        }
        data.put(key, value);
        return true;
    }

    // Value equality as in the real class, so that tests comparing built
    // objects see the same answers with the stand-in first on the class path.
    @Override
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!super.equals(other)) {
            return false;
        }
        ComponentDescription that = (ComponentDescription) other;
        boolean sameParent = parent == null
                ? that.parent == null
                : parent.sameIdentity(that.parent);
        return sameParent
                && Objects.equals(uniqueName, that.uniqueName)
                && displayNames.equals(that.displayNames)
                && children.equals(that.children)
                && Objects.equals(componentType, that.componentType)
                && Objects.equals(location, that.location)
                && Objects.equals(uninstaller, that.uninstaller)
                && Objects.equals(vendor, that.vendor)
                && requiredComponents.equals(that.requiredComponents)
                && dependentComponents.equals(that.dependentComponents)
                && compatibleVersions.equals(that.compatibleVersions)
                && data.equals(that.data);
    }

    @Override
    public int hashCode() {
        return 31 * super.hashCode() + Objects.hash(uniqueName, displayNames, componentType,
                location, uninstaller, vendor, compatibleVersions, data);
    }

    @Override
    public String toString() {
        return "ComponentDescription[" + identityText() + ", uniqueName=" + uniqueName
                + ", type=" + componentType + "]";
    }
}
