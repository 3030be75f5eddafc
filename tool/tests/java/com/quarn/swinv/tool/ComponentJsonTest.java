// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.google.gson.JsonParseException;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.ComponentType;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** {@link ComponentJson}: what is written reads back the same, and what is not a component is refused with why. */
class ComponentJsonTest {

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
        String written = ComponentJson.write(component);
        assertEquals(written, ComponentJson.write(ComponentJson.read(written)));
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
        assertEquals(text, ComponentJson.GSON.fromJson(json, String.class));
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
