// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.google.gson.Gson;
import com.google.gson.JsonParseException;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.ComponentType;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** {@link ComponentJson}: what is written reads back the same, and what is not a component is refused with why. */
class ComponentJsonTest {

    /** A component with each field set or not by chance, its texts any UTF-16 units. */
    private static ComponentDescription randomComponent(Random random) {
        ComponentDescription component = new ComponentDescription(JsonTextTest.text(random), 1 + random.nextInt(9),
                random.nextBoolean() ? null : JsonTextTest.text(random));
        if (random.nextBoolean()) {
            component.setUniqueName(JsonTextTest.text(random));
        }
        component.setComponentType(new ComponentType(random.nextBoolean() ? "product" : "feature"));
        if (random.nextBoolean()) {
            component.setLocation(JsonTextTest.text(random));
        }
        if (random.nextBoolean()) {
            component.setVendor(JsonTextTest.text(random));
        }
        for (int n = random.nextInt(3); n > 0; n--) {
            component.setDisplayName(JsonTextTest.text(random), JsonTextTest.text(random));
        }
        if (random.nextBoolean()) {
            component.setParent(new ComponentDescription(JsonTextTest.text(random), 1, JsonTextTest.text(random)));
        }
        for (int n = random.nextInt(3); n > 0; n--) {
            component.addRequiredComponent(new ComponentDescription(JsonTextTest.text(random), random.nextInt(3),
                    random.nextBoolean() ? null : JsonTextTest.text(random)));
            component.addChild(new ComponentDescription(JsonTextTest.text(random), 1, null));
        }
        for (int n = random.nextInt(3); n > 0; n--) {
            component.addCompatibleVersion(JsonTextTest.text(random));
            component.setData(JsonTextTest.text(random), JsonTextTest.text(random));
        }
        if (random.nextBoolean()) {
            component.setData(TextFormat.BROKEN_KEY, JsonTextTest.text(random));
        }
        return component;
    }

    /** The tool's writer gives Gson's text for every shape the commands write. */
    @Test
    void writtenAsGsonWritesIt() {
        Random random = new Random(11);
        for (int i = 0; i < 200; i++) {
            ComponentDescription component = randomComponent(random);
            ComponentJson object = ComponentJson.of(component);
            assertEquals(GsonReference.toJson(object), ComponentJson.toJson(ComponentJson.of(component)));
            List<ComponentJson> objects = List.of(object, ComponentJson.of(randomComponent(random)));
            assertEquals(GsonReference.toJson(objects), ComponentJson.toJson(objects));
            Map<String, Object> shapes = new LinkedHashMap<>();
            shapes.put("components", objects);
            shapes.put("none", null);
            shapes.put("empty", List.of());
            shapes.put("read", random.nextBoolean());
            shapes.put("count", random.nextLong());
            shapes.put("reference", ComponentJson.Reference.of(component.getParent()));
            shapes.put(JsonTextTest.text(random), JsonTextTest.text(random));
            assertEquals(GsonReference.toJson(shapes), ComponentJson.toJson(shapes));
        }
        assertEquals(GsonReference.toJson(List.of()), ComponentJson.toJson(ComponentJson.of(List.<ComponentDescription>of())));
    }

    @Test
    void everyFieldReadsBackAsWritten() {
        ComponentDescription component = new ComponentDescription("com.example.editor", 3, "2.4");
        component.setUniqueName("example-editor");
        component.setComponentType(ComponentType.PRODUCT);
        component.setLocation("/opt/editor");
        component.setUninstaller("/opt/editor/remove");
        component.setVendor("Example\u0085 \uD800");
        component.setDisplayName("en", "Editor");
        component.setDisplayName("de", "Bearbeiter");
        component.setParent(new ComponentReference("com.example.suite", 1, "1"));
        component.addChild(new ComponentReference("com.example.spell", 0, null));
        component.addRequiredComponent(new ComponentReference("com.example.base", 2, "2.0"));
        component.addDependentComponent(new ComponentReference("com.example.plugin", 1, null));
        component.addCompatibleVersion("2.3");
        component.setData("license", "Apache-2.0");
        String written = ComponentJson.toJson(ComponentJson.of(component));
        assertEquals(written, ComponentJson.toJson(ComponentJson.of(ComponentJson.read(written))));
    }

    static Stream<Arguments> escapes() {
        return Stream.of(
                Arguments.of("plain", "\"plain\""),
                Arguments.of("\u0085\u007f", "\"\\u0085\\u007f\""),
                Arguments.of("a\uD800", "\"a\\ud800\""),
                Arguments.of("\uD83D\uDE00\u0001", "\"\uD83D\uDE00\\u0001\""),
                Arguments.of("<&>", "\"<&>\""));
    }

    @ParameterizedTest
    @MethodSource("escapes")
    void jsonTextEscapesWhatUtf8AndTerminalsCannotCarry(String text, String json) {
        assertEquals(json, ComponentJson.toJson(text));
        assertEquals(text, new Gson().fromJson(json, String.class));
    }

    static Stream<Arguments> refused() {
        return Stream.of(
                Arguments.of("[]", "expected one component object"),
                Arguments.of("{\"instance\": 1}", "no id"),
                Arguments.of("{\"id\": \"\", \"instance\": 1}", "no id"),
                Arguments.of("{\"id\": \"a\", \"instance\": 0}", "instance: an instance is 1 or more: 0"),
                Arguments.of("{\"id\": \"a\"}", "instance: an instance is 1 or more: 0"),
                Arguments.of("{\"id\": \"a\", \"instance\": 1.0}", "instance: not an integer: 1.0"),
                Arguments.of("{\"id\": \"a\", \"instance\": 1e2}", "instance: not an integer: 1e2"),
                Arguments.of("{\"id\": \"a\", \"instance\": \"1\"}", "instance: an integer expected, not a string"),
                Arguments.of("{\"id\": \"a\", \"instance\": 2147483648}", "instance: out of range: 2147483648"),
                Arguments.of("{\"id\": 7, \"instance\": 1}", "id: a string expected, not a number"),
                Arguments.of("{\"id\": \"a\", \"instance\": 1, \"colour\": 1}", "unknown field colour"),
                Arguments.of("{\"id\": \"a\", \"instance\": 1, \"type\": \"app\"}",
                        "type: not product, feature or component: app"),
                Arguments.of("{\"id\": \"a\", \"instance\": 1, \"parent\": {\"id\": \"p\", \"x\": 1}}",
                        "unknown field parent.x"),
                Arguments.of("{\"id\": \"a\", \"instance\": 1, \"parent\": {\"instance\": 1}}",
                        "parent: a related component needs an id"),
                Arguments.of("{\"id\": \"a\", \"instance\": 1, \"children\": [null]}", "children: null element"),
                Arguments.of("{\"id\": \"a\", \"instance\": 1, \"required\": [{\"id\": \"r\", \"instance\": -1}]}",
                        "required[].instance: below 0: -1"),
                Arguments.of("{\"id\": \"a\", \"instance\": 1, \"children\": {}}", "children: an array expected, not an object"),
                Arguments.of("{\"id\": \"a\", \"instance\": 1, \"compatibleVersions\": [1]}",
                        "compatibleVersions[]: a string expected, not a number"),
                Arguments.of("{\"id\": \"a\", \"instance\": 1, \"data\": {\"k\": null}}", "data: no value for k"),
                Arguments.of("{\"id\": \"a\", \"instance\": 1, \"displayNames\": {\"en\": null}}",
                        "displayNames: no text for en"),
                Arguments.of("{\"id\": \"a\", \"instance\": 1, \"broken\": true}", "broken: a string expected, not a boolean"));
    }

    @ParameterizedTest
    @MethodSource("refused")
    void readRefusesWithTheReason(String json, String reason) {
        assertEquals(reason, assertThrows(JsonParseException.class, () -> ComponentJson.read(json)).getMessage());
    }
}
