// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** {@link ListCommand.Utf8Lines}: the bytes of the joined text, as one string's getBytes gives them. */
class Utf8LinesTest {

    static Stream<Arguments> texts() {
        return Stream.of(
                Arguments.of(List.of()),
                Arguments.of(List.of("", "")),
                Arguments.of(List.of("libc6", "\t", "2.36-9", "\n")),
                Arguments.of(List.of("caf\u00e9", "\t", "\u20ac 5", "\n")),
                Arguments.of(List.of("ascii first then \u00fc", "a\uD83D\uDE00b", "\u4e2d\u6587")),
                Arguments.of(List.of("lone \uD800 high", "x\uDC00")),
                // Far past the first capacity, ASCII and not.
                Arguments.of(List.of("x".repeat(5000), "\u00e9".repeat(3000), "y".repeat(70000))));
    }

    @ParameterizedTest
    @MethodSource("texts")
    void bytesAreThoseOfTheWholeText(List<String> parts) {
        ListCommand.Utf8Lines lines = new ListCommand.Utf8Lines(4);
        StringBuilder whole = new StringBuilder();
        for (String part : parts) {
            if (part.equals("\t")) {
                lines.append('\t');
            } else {
                lines.append(part);
            }
            whole.append(part);
        }
        ByteArrayOutputStream written = new ByteArrayOutputStream();
        PrintStream out = new PrintStream(written, false, StandardCharsets.UTF_8);
        lines.writeTo(out);
        out.flush();
        assertArrayEquals(whole.toString().getBytes(StandardCharsets.UTF_8), written.toByteArray());
    }

    static Stream<String> values() {
        return Stream.concat(TextFormatTest.escapes().map(arguments -> (String) arguments.get()[0]),
                Stream.of("libc6", "2.36-9+deb12u1", "?", "a?b?", "why?\uD800", "\uDFFF?", "caf\u00e9?", "\u0080",
                        "ends\\", "del\u007f", "x".repeat(300)));
    }

    @ParameterizedTest
    @MethodSource("values")
    void aValueIsWrittenAsTextFormatPrintsIt(String value) {
        ListCommand.Utf8Lines lines = new ListCommand.Utf8Lines(4);
        lines.append("a");
        lines.appendValue(value);
        lines.append('\n');
        ByteArrayOutputStream written = new ByteArrayOutputStream();
        PrintStream out = new PrintStream(written, false, StandardCharsets.UTF_8);
        lines.writeTo(out);
        out.flush();
        assertArrayEquals(("a" + TextFormat.value(value) + "\n").getBytes(StandardCharsets.UTF_8),
                written.toByteArray());
    }
}
