// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** {@link Components#glob}: the shell's patterns, as fnmatch reads them in a UTF-8 locale. */
class GlobTest {

    static Stream<Arguments> cases() {
        return Stream.of(
                Arguments.of("*", "", true),
                Arguments.of("*", "a\nb", true),
                Arguments.of("a*", "abc", true),
                Arguments.of("a*", "ba", false),
                Arguments.of("a?c", "abc", true),
                Arguments.of("a?c", "ac", false),
                Arguments.of("?", "\uD83D\uDE00", true),
                Arguments.of(".", "a", false),
                Arguments.of("a+(b)", "a+(b)", true),
                Arguments.of("a\\*", "a*", true),
                Arguments.of("a\\*", "ab", false),
                Arguments.of("[abc]x", "bx", true),
                Arguments.of("[abc]x", "dx", false),
                Arguments.of("[!a]x", "ax", false),
                Arguments.of("[!a]x", "bx", true),
                Arguments.of("[^a]x", "bx", true),
                Arguments.of("[a-c]", "b", true),
                Arguments.of("[a-c]", "d", false),
                Arguments.of("[c-a]", "b", false),
                Arguments.of("[c-a]", "c", false),
                Arguments.of("[]]", "]", true),
                Arguments.of("[!]]", "a", true),
                Arguments.of("[!]]", "]", false),
                Arguments.of("[a-]", "-", true),
                Arguments.of("[\\]]", "]", true),
                Arguments.of("[", "[", true),
                Arguments.of("a[b", "a[b", true),
                Arguments.of("[é-ë]", "ê", true),
                Arguments.of("[[:digit:]]", "7", true),
                Arguments.of("[[:digit:]]", "x", false),
                Arguments.of("[[:upper:][:digit:]]", "Q", true),
                Arguments.of("[[:punct:]]", "+", true),
                Arguments.of("[[:punct:]]", "a", false),
                Arguments.of("[[:nosuch:]]", "a", false),
                Arguments.of("[[:nosuch:]a]", "a", false),
                // fnmatch gives up at a class it does not know, where bash would take it as an empty set.
                Arguments.of("[![:nosuch:]]", "a", false),
                Arguments.of("[^[:nosuch:]]", "a", false),
                Arguments.of("[![:nosuch:]a]", "b", false),
                Arguments.of("[!a[:nosuch:]]", "b", false),
                // The members before it still match.
                Arguments.of("[a[:nosuch:]b]", "a", true),
                Arguments.of("[a[:nosuch:]b]", "b", false),
                Arguments.of("[a[:nosuch:][:alpha:]]", "b", false),
                Arguments.of("[[::]]", "[", false),
                Arguments.of("[[:nosuch:]", "[n", false),
                Arguments.of("[[:alpha:]", "[a", true),
                // A class name is lower-case letters: else "[:" are members of the set.
                Arguments.of("[[:ALPHA:]]", "A]", true),
                Arguments.of("[[:a]b:]]", "[b:]]", true));
    }

    @ParameterizedTest(name = "{0} on {1}: {2}")
    @MethodSource("cases")
    void matchesAsTheShellDoes(String glob, String text, boolean matches) {
        assertEquals(matches, Components.glob(glob).matcher(text).matches());
    }

    @ParameterizedTest
    @MethodSource("malformed")
    void aTrailingBackslashIsRefused(String glob) {
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> Components.glob(glob));
        assertEquals("ends in a backslash that quotes nothing", e.getMessage());
    }

    static Stream<String> malformed() {
        return Stream.of("\\", "abc\\", "[a]*\\");
    }
}
