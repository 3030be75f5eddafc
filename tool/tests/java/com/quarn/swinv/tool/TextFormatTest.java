// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;

import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.ComponentType;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** {@link TextFormat}: no value breaks a line or a column or reaches a terminal as a control. */
class TextFormatTest {

    static Stream<Arguments> escapes() {
        return Stream.of(
                Arguments.of(null, "-"),
                Arguments.of("", ""),
                Arguments.of("a\tb", "a\\tb"),
                Arguments.of("line\nnext\r", "line\\nnext\\r"),
                Arguments.of("C:\\dir", "C:\\\\dir"),
                Arguments.of("\u0000\u0007\u001b[2J", "\\x00\\x07\\x1b[2J"),
                Arguments.of("\u007f\u0085\u009f", "\\x7f\\x85\\x9f"),
                Arguments.of("\u00a0é€", "\u00a0é€"),
                Arguments.of("a\uD83D\uDE00b", "a\uD83D\uDE00b"),
                Arguments.of("a\uD800b", "a\\ud800b"),
                Arguments.of("\uDC00", "\\udc00"),
                Arguments.of("x\uDE00\uD83D", "x\\ude00\\ud83d"),
                Arguments.of("ok\t\uD83D", "ok\\t\\ud83d"));
    }

    @ParameterizedTest
    @MethodSource("escapes")
    void valueEscapes(String text, String printed) {
        assertEquals(printed, TextFormat.value(text));
    }

    @Test
    void aValueWithoutEscapesIsPrintedAsItIs() {
        String text = new String("plain-1.0");
        assertSame(text, TextFormat.value(text));
    }

    static Stream<Arguments> references() {
        return Stream.of(
                Arguments.of(null, "-"),
                Arguments.of(new ComponentReference("a", 2, null), "a/2"),
                Arguments.of(new ComponentReference("a", 2, ""), "a/2"),
                Arguments.of(new ComponentReference("a", 0, "1.0"), "a/0/1.0"),
                Arguments.of(new ComponentReference("a\tb", 1, "1\n2"), "a\\tb/1/1\\n2"));
    }

    @ParameterizedTest
    @MethodSource("references")
    void referencePrintsIdInstanceAndVersion(ComponentReference reference, String printed) {
        assertEquals(printed, TextFormat.reference(reference));
    }

    @Test
    void typeNameIsTheTypesOrUnset() {
        ComponentDescription component = new ComponentDescription("a", 1, "1");
        assertEquals("-", TextFormat.typeName(component));
        component.setComponentType(ComponentType.FEATURE);
        assertEquals("feature", TextFormat.typeName(component));
    }

    @Test
    void displayNamePrefersEnglishThenTheFirstLanguageListed() {
        ComponentDescription component = new ComponentDescription("a", 1, "1");
        assertEquals("-", TextFormat.displayName(component));
        component.setDisplayName("fr", "Éditeur\tpro");
        assertEquals("Éditeur\\tpro", TextFormat.displayName(component));
        component.setDisplayName("en", "Editor");
        assertEquals("Editor", TextFormat.displayName(component));
    }
}
