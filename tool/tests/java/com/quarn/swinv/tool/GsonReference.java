// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.google.gson.Gson;
import com.google.gson.GsonBuilder;

/**
 * The JSON text the tool's writers must match: Gson's pretty printing with
 * nulls and without HTML escapes, then every lone surrogate, DEL and C1
 * control escaped as the tool escapes them.
 */
final class GsonReference {

    private static final Gson GSON = new GsonBuilder().serializeNulls().disableHtmlEscaping().setPrettyPrinting()
            .create();

    private GsonReference() {
    }

    /** The text as it reaches a file: UTF-8 has no bytes for a lone surrogate, which is escaped before. */
    static String toJson(Object value) {
        String json = GSON.toJson(value);
        StringBuilder kept = new StringBuilder(json.length() + 16);
        for (int i = 0; i < json.length(); i++) {
            char c = json.charAt(i);
            if (Character.isHighSurrogate(c) && i + 1 < json.length() && Character.isLowSurrogate(json.charAt(i + 1))) {
                kept.append(c).append(json.charAt(++i));
            } else if (Character.isSurrogate(c) || (c >= 0x7f && c <= 0x9f)) {
                kept.append(String.format("\\u%04x", (int) c));
            } else {
                kept.append(c);
            }
        }
        return kept.toString();
    }
}
