package com.quarn.swinv.tool;

import com.google.gson.Gson;
import com.google.gson.GsonBuilder;
import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import com.google.gson.JsonParseException;
import com.google.gson.JsonParser;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.ComponentType;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.stream.Collectors;

/**
 * The JSON shape of a component, as {@code show --json} and {@code list
 * --json} write it and {@code register --json} reads it. The field names and
 * their order are those of this class; every field is written, null when
 * unset. {@code broken} is the registry's finding (what the component misses)
 * and is not read back.
 */
final class ComponentJson {

    /** A related component: its identity only. */
    static final class Reference {
        String id;
        int instance;
        String version;

        static Reference of(ComponentReference reference) {
            if (reference == null) {
                return null;
            }
            Reference json = new Reference();
            json.id = reference.getID();
            json.instance = reference.getInstance();
            json.version = reference.getVersion();
            return json;
        }

        ComponentReference toReference(String field) {
            if (id == null || id.isEmpty()) {
                throw new JsonParseException(field + ": a related component needs an id");
            }
            return new ComponentReference(id, instance, version);
        }
    }

    String id;
    int instance;
    String version;
    String uniqueName;
    String type;
    String location;
    String uninstaller;
    String vendor;
    Map<String, String> displayNames;
    Reference parent;
    List<Reference> children;
    List<Reference> required;
    List<Reference> dependents;
    List<String> compatibleVersions;
    Map<String, String> data;
    String broken;

    static final Gson GSON = new GsonBuilder().serializeNulls().disableHtmlEscaping().setPrettyPrinting().create();

    private static final Set<String> FIELDS = Arrays.stream(ComponentJson.class.getDeclaredFields())
            .filter(f -> !Modifier.isStatic(f.getModifiers())).map(Field::getName).collect(Collectors.toSet());

    private static final Set<String> REFERENCE_FIELDS = Set.of("id", "instance", "version");

    static ComponentJson of(ComponentDescription component) {
        ComponentJson json = new ComponentJson();
        json.id = component.getID();
        json.instance = component.getInstance();
        json.version = component.getVersion();
        json.uniqueName = component.getUniqueName();
        ComponentType type = component.getComponentType();
        json.type = type == null ? null : type.getComponentType();
        json.location = component.getLocation();
        json.uninstaller = component.getUninstaller();
        json.vendor = component.getVendor();
        json.displayNames = new LinkedHashMap<>();
        for (String language : component.getDisplayLanguages()) {
            json.displayNames.put(language, component.getDisplayName(language));
        }
        json.parent = Reference.of(component.getParent());
        json.children = references(Arrays.asList(component.getChildren()));
        json.required = references(component.getRequiredComponents());
        json.dependents = references(component.getDependentComponents());
        json.compatibleVersions = new ArrayList<>(Arrays.asList(component.getCompatibleVersions()));
        json.data = new TreeMap<>(component.getData());
        json.broken = json.data.remove(TextFormat.BROKEN_KEY);
        return json;
    }

    private static List<Reference> references(List<ComponentReference> list) {
        return list.stream().map(Reference::of).collect(Collectors.toCollection(ArrayList::new));
    }

    /** One component as a JSON text. */
    static String write(ComponentDescription component) {
        return GSON.toJson(of(component));
    }

    /** Components as a JSON array. */
    static String write(List<ComponentDescription> components) {
        return GSON.toJson(components.stream().map(ComponentJson::of).collect(Collectors.toList()));
    }

    /**
     * Reads one component object. Unknown fields, a missing id, an instance
     * below 1 or an unknown type are refused: a typo must not register a
     * different component than the one meant.
     *
     * @throws JsonParseException with what is wrong
     */
    static ComponentDescription read(String text) {
        JsonElement tree = JsonParser.parseString(text);
        if (!tree.isJsonObject()) {
            throw new JsonParseException("expected one component object");
        }
        refuseUnknown(tree.getAsJsonObject(), FIELDS, "");
        for (String field : List.of("parent", "children", "required", "dependents")) {
            JsonElement value = tree.getAsJsonObject().get(field);
            if (value != null && value.isJsonObject()) {
                refuseUnknown(value.getAsJsonObject(), REFERENCE_FIELDS, field + ".");
            } else if (value != null && value.isJsonArray()) {
                for (JsonElement element : value.getAsJsonArray()) {
                    if (element.isJsonObject()) {
                        refuseUnknown(element.getAsJsonObject(), REFERENCE_FIELDS, field + "[].");
                    }
                }
            }
        }
        ComponentJson json = GSON.fromJson(tree, ComponentJson.class);
        return json.toComponent();
    }

    private static void refuseUnknown(JsonObject object, Set<String> known, String prefix) {
        for (String key : object.keySet()) {
            if (!known.contains(key)) {
                throw new JsonParseException("unknown field " + prefix + key);
            }
        }
    }

    private ComponentDescription toComponent() {
        if (id == null || id.isEmpty()) {
            throw new JsonParseException("no id");
        }
        if (instance < 1) {
            throw new JsonParseException("instance: an instance is 1 or more: " + instance);
        }
        ComponentDescription component = new ComponentDescription(id, instance, version);
        component.setUniqueName(uniqueName);
        if (type != null) {
            ComponentType named = TextFormat.typeNamed(type);
            if (named == null) {
                throw new JsonParseException("type: not product, feature or component: " + type);
            }
            component.setComponentType(named);
        }
        component.setLocation(location);
        component.setUninstaller(uninstaller);
        component.setVendor(vendor);
        if (displayNames != null) {
            for (Map.Entry<String, String> name : displayNames.entrySet()) {
                if (name.getValue() == null) {
                    throw new JsonParseException("displayNames: no text for " + name.getKey());
                }
                component.setDisplayName(name.getKey(), name.getValue());
            }
        }
        if (parent != null) {
            component.setParent(parent.toReference("parent"));
        }
        for (Reference child : nonNull(children, "children")) {
            component.addChild(child.toReference("children"));
        }
        for (Reference reference : nonNull(required, "required")) {
            component.addRequiredComponent(reference.toReference("required"));
        }
        for (Reference reference : nonNull(dependents, "dependents")) {
            component.addDependentComponent(reference.toReference("dependents"));
        }
        for (String compatible : nonNull(compatibleVersions, "compatibleVersions")) {
            component.addCompatibleVersion(compatible);
        }
        if (data != null) {
            for (Map.Entry<String, String> pair : data.entrySet()) {
                if (pair.getValue() == null) {
                    throw new JsonParseException("data: no value for " + pair.getKey());
                }
                component.setData(pair.getKey(), pair.getValue());
            }
        }
        return component;
    }

    private static <T> List<T> nonNull(List<T> list, String field) {
        if (list == null) {
            return List.of();
        }
        if (list.contains(null)) {
            throw new JsonParseException(field + ": null element");
        }
        return list;
    }
}
