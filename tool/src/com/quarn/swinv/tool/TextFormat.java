// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.ComponentType;

/**
 * How values are printed: one line per record, TAB between the columns of a
 * listing, {@code -} for a value that is not set. Backslash, TAB, newline and
 * carriage return inside a value are written as {@code \\}, {@code \t},
 * {@code \n} and {@code \r}, so that no value can break a line or a column;
 * every other control character (NUL, ESC, DEL, the C1 set) as {@code \xHH}
 * and a lone surrogate as {@code \\uXXXX}, so that no value can send a
 * terminal an escape sequence or lose a code unit to the encoder's {@code ?}.
 */
final class TextFormat {

    /** The data key under which the registry library marks a broken component. */
    static final String BROKEN_KEY = "instdb.broken";

    /** The language whose display name a listing prefers. */
    static final String DEFAULT_LANGUAGE = "en";

    static final String UNSET = "-";

    private TextFormat() {
    }

    /** A value as printed: escaped, or {@value #UNSET} when null. */
    static String value(String text) {
        if (text == null) {
            return UNSET;
        }
        // Nearly every value needs no escape: it is printed as it is.
        int first = 0;
        while (first < text.length() && !needsEscape(text.charAt(first))) {
            first++;
        }
        if (first == text.length()) {
            return text;
        }
        StringBuilder escaped = new StringBuilder(text.length() + 8).append(text, 0, first);
        for (int i = first; i < text.length(); i++) {
            char c = text.charAt(i);
            switch (c) {
            case '\\' -> escaped.append("\\\\");
            case '\t' -> escaped.append("\\t");
            case '\n' -> escaped.append("\\n");
            case '\r' -> escaped.append("\\r");
            default -> {
                if (Character.isHighSurrogate(c) && i + 1 < text.length()
                        && Character.isLowSurrogate(text.charAt(i + 1))) {
                    escaped.append(c).append(text.charAt(++i));
                } else if (Character.isSurrogate(c)) {
                    escaped.append(String.format("\\u%04x", (int) c));
                } else if (needsEscape(c)) {
                    escaped.append(String.format("\\x%02x", (int) c));
                } else {
                    escaped.append(c);
                }
            }
            }
        }
        return escaped.toString();
    }

    private static boolean needsEscape(char c) {
        // C0, DEL and C1 controls; surrogates, checked for a pair where they stand.
        return c < 0x20 || c == '\\' || (c >= 0x7f && c <= 0x9f) || Character.isSurrogate(c);
    }

    /** A component's identity as {@code ID/instance/version}, or {@code ID/instance} without a version. */
    static String reference(ComponentReference reference) {
        if (reference == null) {
            return UNSET;
        }
        String identity = value(reference.getID()) + "/" + reference.getInstance();
        String version = reference.getVersion();
        return version == null || version.isEmpty() ? identity : identity + "/" + value(version);
    }

    /** The type's name, or {@value #UNSET} when the description has none. */
    static String typeName(ComponentDescription component) {
        return value(typeText(component));
    }

    /** The type's name unescaped, or null. */
    static String typeText(ComponentDescription component) {
        ComponentType type = component.getComponentType();
        return type == null ? null : type.getComponentType();
    }

    /** The display name in {@value #DEFAULT_LANGUAGE}, else in the first language listed. */
    static String displayName(ComponentDescription component) {
        return value(displayNameText(component));
    }

    /** {@link #displayName} unescaped, or null. */
    static String displayNameText(ComponentDescription component) {
        String name = component.getDisplayName(DEFAULT_LANGUAGE);
        if (name == null) {
            String[] languages = component.getDisplayLanguages();
            if (languages.length > 0) {
                name = component.getDisplayName(languages[0]);
            }
        }
        return name;
    }
}
