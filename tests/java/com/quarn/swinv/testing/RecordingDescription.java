// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.testing;

import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.ComponentType;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.Hashtable;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.Vector;

/**
 * A description that notes every getter called on it, in order, and can be
 * told to throw from a getter, to answer null from one, to answer an array
 * of its choosing from getDisplayLanguages or getCompatibleVersions (null
 * entries included, which the setters refuse), or to throw from
 * getDisplayName for one language.
 */
public class RecordingDescription extends ComponentDescription {
    private final List<String> calls = new ArrayList<>();
    private final Set<String> failing = new HashSet<>();
    private final Set<String> nulled = new HashSet<>();
    private String failingLanguage;
    private Hashtable<String, String> data;
    private final Map<String, String[]> arrays = new HashMap<>();

    public RecordingDescription(String id, int instance, String version) {
        super(id, instance, version);
    }

    /** The getter of this name throws IllegalStateException("NAME fails"). */
    public RecordingDescription failIn(String getter) {
        failing.add(getter);
        return this;
    }

    /** The getter of this name answers null. */
    public RecordingDescription nullFrom(String getter) {
        nulled.add(getter);
        return this;
    }

    /** getDisplayName(language) throws IllegalStateException("getDisplayName fails for LANGUAGE"). */
    public RecordingDescription failForLanguage(String language) {
        failingLanguage = language;
        return this;
    }

    /** getData answers this table instead of the description's own. */
    public RecordingDescription answerData(Hashtable<String, String> table) {
        data = table;
        return this;
    }

    /** The String[] getter of this name answers a copy of these strings. */
    public RecordingDescription answerStrings(String getter, String[] strings) {
        arrays.put(getter, strings.clone());
        return this;
    }

    /** The getters called so far; getDisplayName with its language in parentheses. */
    public String[] calls() {
        return calls.toArray(new String[0]);
    }

    private <T> T answer(String getter, T value) {
        calls.add(getter);
        if (failing.contains(getter)) {
            throw new IllegalStateException(getter + " fails");
        }
        return nulled.contains(getter) ? null : value;
    }

    private String[] strings(String getter, String[] own) {
        String[] chosen = arrays.get(getter);
        return chosen != null ? chosen.clone() : own;
    }

    @Override
    public String getID() {
        return answer("getID", super.getID());
    }

    @Override
    public int getInstance() {
        return answer("getInstance", super.getInstance());
    }

    @Override
    public String getVersion() {
        return answer("getVersion", super.getVersion());
    }

    @Override
    public String getUniqueName() {
        return answer("getUniqueName", super.getUniqueName());
    }

    @Override
    public String[] getDisplayLanguages() {
        return answer("getDisplayLanguages", strings("getDisplayLanguages", super.getDisplayLanguages()));
    }

    @Override
    public String getDisplayName(String language) {
        calls.add("getDisplayName(" + language + ")");
        if (language != null && language.equals(failingLanguage)) {
            throw new IllegalStateException("getDisplayName fails for " + language);
        }
        return super.getDisplayName(language);
    }

    @Override
    public ComponentReference getParent() {
        return answer("getParent", super.getParent());
    }

    @Override
    public ComponentReference[] getChildren() {
        return answer("getChildren", super.getChildren());
    }

    @Override
    public ComponentType getComponentType() {
        return answer("getComponentType", super.getComponentType());
    }

    @Override
    public String getLocation() {
        return answer("getLocation", super.getLocation());
    }

    @Override
    public String getUninstaller() {
        return answer("getUninstaller", super.getUninstaller());
    }

    @Override
    public String getVendor() {
        return answer("getVendor", super.getVendor());
    }

    @Override
    public Vector<ComponentReference> getRequiredComponents() {
        return answer("getRequiredComponents", super.getRequiredComponents());
    }

    @Override
    public Vector<ComponentReference> getDependentComponents() {
        return answer("getDependentComponents", super.getDependentComponents());
    }

    @Override
    public String[] getCompatibleVersions() {
        return answer("getCompatibleVersions", strings("getCompatibleVersions", super.getCompatibleVersions()));
    }

    @Override
    public Hashtable<String, String> getData() {
        return answer("getData", data != null ? data : super.getData());
    }
}
