// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import com.google.gson.JsonParseException;
import com.google.gson.JsonPrimitive;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.ComponentType;
import java.lang.reflect.Field;
import java.io.PrintStream;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;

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


    /** Plain loops here and below: a lambda or a stream costs each run that writes JSON its bootstrap. */
    private static final Set<String> FIELDS = fieldNames();

    private static Set<String> fieldNames() {
        Set<String> names = new HashSet<>();
        for (Field field : ComponentJson.class.getDeclaredFields()) {
            if (!Modifier.isStatic(field.getModifiers())) {
                names.add(field.getName());
            }
        }
        return names;
    }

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
        List<Reference> references = new ArrayList<>(list.size());
        for (ComponentReference reference : list) {
            references.add(Reference.of(reference));
        }
        return references;
    }

    /** Each component's object, in order. */
    static List<ComponentJson> of(List<ComponentDescription> components) {
        List<ComponentJson> objects = new ArrayList<>(components.size());
        for (ComponentDescription component : components) {
            objects.add(of(component));
        }
        return objects;
    }

    /**
     * A value as JSON text, in Gson's pretty layout and with its escapes
     * (not the HTML ones), and every lone surrogate, DEL and C1 control as a
     * {@code \\uXXXX} escape ({@link JsonText}). UTF-8 output has no bytes
     * for a lone surrogate (the encoder would write {@code ?}), and a raw C1
     * control can reach a terminal as an escape sequence.
     */
    static String toJson(Object value) {
        JsonText text = new JsonText(1024);
        write(text, value);
        return new String(text.toBytes(), StandardCharsets.UTF_8);
    }

    /**
     * The value's JSON text and a newline, as {@link #toJson} makes it,
     * written as the UTF-8 bytes it is made of: a system's listing is
     * megabytes, which a string would decode and the stream encode again.
     */
    static void print(PrintStream out, Object value) {
        JsonText text = new JsonText(1024);
        write(text, value);
        byte[] bytes = text.withNewline();
        out.write(bytes, 0, text.length());
    }

    /**
     * A value as Gson writes it, with nulls, without reflection (which
     * loads Gson's adapters and spins lambdas on each run that writes JSON):
     * the objects of this class and of {@link Reference} with their fields
     * in the order declared, maps as objects, collections as arrays, texts,
     * numbers, booleans and null.
     */
    private static void write(JsonText text, Object value) {
        if (value == null || value instanceof String) {
            text.value((String) value);
        } else if (value instanceof Boolean) {
            text.value(((Boolean) value).booleanValue());
        } else if (value instanceof Integer || value instanceof Long) {
            text.value(((Number) value).longValue());
        } else if (value instanceof ComponentJson) {
            ((ComponentJson) value).write(text);
        } else if (value instanceof Reference) {
            Reference reference = (Reference) value;
            text.beginObject().member("id", reference.id).name("instance").value(reference.instance)
                    .member("version", reference.version).endObject();
        } else if (value instanceof Map) {
            text.beginObject();
            for (Map.Entry<?, ?> member : ((Map<?, ?>) value).entrySet()) {
                text.name(String.valueOf(member.getKey()));
                write(text, member.getValue());
            }
            text.endObject();
        } else if (value instanceof Iterable) {
            text.beginArray();
            for (Object item : (Iterable<?>) value) {
                write(text, item);
            }
            text.endArray();
        } else {
            throw new IllegalArgumentException("no JSON form for " + value.getClass().getName());
        }
    }

    private void write(JsonText text) {
        text.beginObject().member("id", id).name("instance").value(instance).member("version", version)
                .member("uniqueName", uniqueName).member("type", type).member("location", location)
                .member("uninstaller", uninstaller).member("vendor", vendor).name("displayNames");
        write(text, displayNames);
        text.name("parent");
        write(text, parent);
        text.name("children");
        write(text, children);
        text.name("required");
        write(text, required);
        text.name("dependents");
        write(text, dependents);
        text.name("compatibleVersions");
        write(text, compatibleVersions);
        text.name("data");
        write(text, data);
        text.member("broken", broken).endObject();
    }

    /**
     * Reads one component object, strictly: RFC 8259 JSON without
     * duplicate names, each field of its own JSON type (an instance an
     * integer in range, a text a string), no unknown field at any level.
     * A typo or a wrapped number must not register a different component
     * than the one meant.
     *
     * @throws JsonParseException naming the field and what is wrong with it
     */
    static ComponentDescription read(String text) {
        JsonElement tree = StrictJson.parse(text);
        if (!tree.isJsonObject()) {
            throw new JsonParseException("expected one component object");
        }
        JsonObject object = tree.getAsJsonObject();
        refuseUnknown(object, FIELDS, "");
        String id = string(object, "id", "");
        if (id == null || id.isEmpty()) {
            throw new JsonParseException("no id");
        }
        long instance = integer(object, "instance", "", Integer.MAX_VALUE);
        if (instance < 1) {
            throw new JsonParseException("instance: an instance is 1 or more: " + instance);
        }
        ComponentDescription component = new ComponentDescription(id, (int) instance, string(object, "version", ""));
        component.setUniqueName(string(object, "uniqueName", ""));
        String type = string(object, "type", "");
        if (type != null) {
            ComponentType named = ComponentTypes.named(type);
            if (named == null) {
                throw new JsonParseException("type: " + ComponentTypes.refusal(type));
            }
            component.setComponentType(named);
        }
        component.setLocation(string(object, "location", ""));
        component.setUninstaller(string(object, "uninstaller", ""));
        component.setVendor(string(object, "vendor", ""));
        for (Map.Entry<String, String> name : texts(object, "displayNames", "no text for ").entrySet()) {
            component.setDisplayName(name.getKey(), name.getValue());
        }
        JsonElement parent = object.get("parent");
        if (parent != null && !parent.isJsonNull()) {
            component.setParent(reference(parent, "parent"));
        }
        for (JsonElement child : array(object, "children")) {
            component.addChild(reference(child, "children"));
        }
        for (JsonElement reference : array(object, "required")) {
            component.addRequiredComponent(reference(reference, "required"));
        }
        for (JsonElement reference : array(object, "dependents")) {
            component.addDependentComponent(reference(reference, "dependents"));
        }
        for (JsonElement compatible : array(object, "compatibleVersions")) {
            component.addCompatibleVersion(stringValue(compatible, "compatibleVersions[]"));
        }
        for (Map.Entry<String, String> pair : texts(object, "data", "no value for ").entrySet()) {
            component.setData(pair.getKey(), pair.getValue());
        }
        // The registry's finding, written for the reader, not read back; still held to its type.
        string(object, "broken", "");
        return component;
    }

    private static void refuseUnknown(JsonObject object, Set<String> known, String prefix) {
        for (String key : object.keySet()) {
            if (!known.contains(key)) {
                throw new JsonParseException("unknown field " + prefix + key);
            }
        }
    }

    /** A related component: an object with an id, an instance of 0 or more (0 or none: any) and a version. */
    private static ComponentReference reference(JsonElement element, String field) {
        if (!element.isJsonObject()) {
            throw new JsonParseException(field + ": " + (element.isJsonNull() ? "null element" : "an object expected, not "
                    + kind(element)));
        }
        JsonObject object = element.getAsJsonObject();
        String prefix = field.equals("parent") ? "parent." : field + "[].";
        refuseUnknown(object, REFERENCE_FIELDS, prefix);
        String id = string(object, "id", prefix);
        if (id == null || id.isEmpty()) {
            throw new JsonParseException(field + ": a related component needs an id");
        }
        long instance = integer(object, "instance", prefix, Integer.MAX_VALUE);
        if (instance < 0) {
            throw new JsonParseException(prefix + "instance: below 0: " + instance);
        }
        return new ComponentReference(id, (int) instance, string(object, "version", prefix));
    }

    /** A string field, null when absent or null. */
    private static String string(JsonObject object, String field, String prefix) {
        JsonElement value = object.get(field);
        return value == null || value.isJsonNull() ? null : stringValue(value, prefix + field);
    }

    private static String stringValue(JsonElement value, String field) {
        if (value.isJsonNull()) {
            throw new JsonParseException(field.replace("[]", "") + ": null element");
        }
        if (!value.isJsonPrimitive() || !value.getAsJsonPrimitive().isString()) {
            throw new JsonParseException(field + ": a string expected, not " + kind(value));
        }
        return value.getAsString();
    }

    /** An integer field, 0 when absent; a fraction, an exponent or a value beyond {@code max} is refused. */
    private static long integer(JsonObject object, String field, String prefix, long max) {
        JsonElement value = object.get(field);
        if (value == null) {
            return 0;
        }
        if (!value.isJsonPrimitive() || !value.getAsJsonPrimitive().isNumber()) {
            throw new JsonParseException(prefix + field + ": an integer expected, not " + kind(value));
        }
        String written = value.getAsString();
        BigInteger number;
        try {
            number = new BigInteger(written);
        } catch (NumberFormatException e) {
            throw new JsonParseException(prefix + field + ": not an integer: " + written);
        }
        if (number.compareTo(BigInteger.valueOf(max)) > 0
                || number.compareTo(BigInteger.valueOf(Integer.MIN_VALUE)) < 0) {
            throw new JsonParseException(prefix + field + ": out of range: " + written);
        }
        return number.longValue();
    }

    /** An array field, empty when absent or null. */
    private static List<JsonElement> array(JsonObject object, String field) {
        JsonElement value = object.get(field);
        if (value == null || value.isJsonNull()) {
            return List.of();
        }
        if (!value.isJsonArray()) {
            throw new JsonParseException(field + ": an array expected, not " + kind(value));
        }
        List<JsonElement> elements = new ArrayList<>();
        for (JsonElement element : value.getAsJsonArray()) {
            elements.add(element);
        }
        return elements;
    }

    /** An object of strings, in its order; empty when absent or null. */
    private static Map<String, String> texts(JsonObject object, String field, String missing) {
        JsonElement value = object.get(field);
        Map<String, String> texts = new LinkedHashMap<>();
        if (value == null || value.isJsonNull()) {
            return texts;
        }
        if (!value.isJsonObject()) {
            throw new JsonParseException(field + ": an object expected, not " + kind(value));
        }
        for (Map.Entry<String, JsonElement> entry : value.getAsJsonObject().entrySet()) {
            if (entry.getValue().isJsonNull()) {
                throw new JsonParseException(field + ": " + missing + entry.getKey());
            }
            texts.put(entry.getKey(), stringValue(entry.getValue(), field + "." + entry.getKey()));
        }
        return texts;
    }

    /** What a JSON value is, in JSON's own words. */
    private static String kind(JsonElement value) {
        if (value.isJsonObject()) {
            return "an object";
        }
        if (value.isJsonArray()) {
            return "an array";
        }
        if (value.isJsonNull()) {
            return "null";
        }
        JsonPrimitive primitive = value.getAsJsonPrimitive();
        return primitive.isString() ? "a string" : primitive.isNumber() ? "a number" : "a boolean";
    }
}
