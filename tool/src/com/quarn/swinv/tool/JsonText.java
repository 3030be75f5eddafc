// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.google.gson.JsonElement;
import com.google.gson.JsonPrimitive;
import java.util.Arrays;
import java.util.Map;

/**
 * JSON text written as it goes, straight into UTF-8 bytes, in the layout and
 * with the escapes of {@link ComponentJson#toJson}: Gson's pretty printing
 * (two spaces, {@code "name": value}, {@code []} and {@code {}} for empty
 * ones) and Gson's escapes without its HTML ones, and every lone surrogate,
 * DEL and C1 control as a {@code \\uXXXX} escape. A system's BOM is some
 * megabytes: building Gson's tree of it, writing that as a string and
 * encoding the string took longer than reading the system.
 */
final class JsonText {

    private static final byte[] HEX = "0123456789abcdef".getBytes(java.nio.charset.StandardCharsets.US_ASCII);

    private byte[] bytes;
    private int size;

    /** Per open object or array: whether it holds anything yet. */
    private boolean[] filled = new boolean[16];
    private int depth;

    /** After a name: the value follows on its line. */
    private boolean named;

    JsonText(int capacity) {
        bytes = new byte[Math.max(capacity, 64)];
    }

    JsonText beginObject() {
        return open('{');
    }

    JsonText endObject() {
        return close('}');
    }

    JsonText beginArray() {
        return open('[');
    }

    JsonText endArray() {
        return close(']');
    }

    /** The next member's name; its value comes next. */
    JsonText name(String name) {
        if (filled[depth - 1]) {
            put((byte) ',');
        }
        filled[depth - 1] = true;
        newline();
        string(name);
        put((byte) ':');
        put((byte) ' ');
        named = true;
        return this;
    }

    /** A string, or {@code null}. */
    JsonText value(String value) {
        beforeValue();
        if (value == null) {
            ascii("null");
        } else {
            string(value);
        }
        return this;
    }

    JsonText value(long value) {
        beforeValue();
        ascii(Long.toString(value));
        return this;
    }

    JsonText value(boolean value) {
        beforeValue();
        ascii(value ? "true" : "false");
        return this;
    }

    /** A member whose value is a string. */
    JsonText member(String name, String value) {
        return name(name).value(value);
    }

    /** A Gson tree (objects, arrays, strings, numbers, booleans and null), written the same way. */
    JsonText value(JsonElement element) {
        if (element == null || element.isJsonNull()) {
            return value((String) null);
        }
        if (element.isJsonObject()) {
            beginObject();
            for (Map.Entry<String, JsonElement> member : element.getAsJsonObject().entrySet()) {
                name(member.getKey()).value(member.getValue());
            }
            return endObject();
        }
        if (element.isJsonArray()) {
            beginArray();
            for (JsonElement item : element.getAsJsonArray()) {
                value(item);
            }
            return endArray();
        }
        JsonPrimitive primitive = element.getAsJsonPrimitive();
        if (primitive.isString()) {
            return value(primitive.getAsString());
        }
        beforeValue();
        ascii(primitive.getAsString());
        return this;
    }

    /** The text so far. */
    byte[] toBytes() {
        return Arrays.copyOf(bytes, size);
    }

    /** The text so far and a newline, in the buffer itself: {@link #length()} bytes of it. */
    byte[] withNewline() {
        put((byte) '\n');
        return bytes;
    }

    int length() {
        return size;
    }

    private JsonText open(char bracket) {
        beforeValue();
        if (depth == filled.length) {
            filled = Arrays.copyOf(filled, depth * 2);
        }
        filled[depth++] = false;
        put((byte) bracket);
        return this;
    }

    private JsonText close(char bracket) {
        if (filled[--depth]) {
            newline();
        }
        put((byte) bracket);
        return this;
    }

    private void beforeValue() {
        if (named) {
            named = false;
        } else if (depth > 0) {
            if (filled[depth - 1]) {
                put((byte) ',');
            }
            filled[depth - 1] = true;
            newline();
        }
    }

    private void newline() {
        int indent = 2 * depth;
        room(1 + indent);
        bytes[size++] = '\n';
        Arrays.fill(bytes, size, size + indent, (byte) ' ');
        size += indent;
    }

    private void string(String text) {
        int length = text.length();
        // At most six bytes (an escape) per unit, and the quotes.
        room(6 * length + 2);
        byte[] out = bytes;
        int at = size;
        out[at++] = '"';
        for (int i = 0; i < length; i++) {
            char c = text.charAt(i);
            if (c < 0x80) {
                if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7f) {
                    out[at++] = (byte) c;
                    continue;
                }
                out[at++] = '\\';
                switch (c) {
                    case '"' -> out[at++] = '"';
                    case '\\' -> out[at++] = '\\';
                    case '\t' -> out[at++] = 't';
                    case '\b' -> out[at++] = 'b';
                    case '\n' -> out[at++] = 'n';
                    case '\r' -> out[at++] = 'r';
                    case '\f' -> out[at++] = 'f';
                    default -> at = unicodeEscape(out, at, c);
                }
            } else if (c < 0x800) {
                if (c <= 0x9f) {
                    out[at++] = '\\';
                    at = unicodeEscape(out, at, c);
                } else {
                    out[at++] = (byte) (0xc0 | (c >> 6));
                    out[at++] = (byte) (0x80 | (c & 0x3f));
                }
            } else if (Character.isHighSurrogate(c) && i + 1 < length && Character.isLowSurrogate(text.charAt(i + 1))) {
                int point = Character.toCodePoint(c, text.charAt(++i));
                out[at++] = (byte) (0xf0 | (point >> 18));
                out[at++] = (byte) (0x80 | ((point >> 12) & 0x3f));
                out[at++] = (byte) (0x80 | ((point >> 6) & 0x3f));
                out[at++] = (byte) (0x80 | (point & 0x3f));
            } else if (Character.isSurrogate(c) || c == '\u2028' || c == '\u2029') {
                // A lone surrogate has no UTF-8; the two separators end lines in JavaScript.
                out[at++] = '\\';
                at = unicodeEscape(out, at, c);
            } else {
                out[at++] = (byte) (0xe0 | (c >> 12));
                out[at++] = (byte) (0x80 | ((c >> 6) & 0x3f));
                out[at++] = (byte) (0x80 | (c & 0x3f));
            }
        }
        out[at++] = '"';
        size = at;
    }

    /** {@code uXXXX} after the backslash, in lower-case hex as Gson writes it. */
    private static int unicodeEscape(byte[] out, int at, char c) {
        out[at++] = 'u';
        out[at++] = HEX[(c >> 12) & 0xf];
        out[at++] = HEX[(c >> 8) & 0xf];
        out[at++] = HEX[(c >> 4) & 0xf];
        out[at++] = HEX[c & 0xf];
        return at;
    }

    private void ascii(String text) {
        room(text.length());
        for (int i = 0; i < text.length(); i++) {
            bytes[size++] = (byte) text.charAt(i);
        }
    }

    private void put(byte b) {
        room(1);
        bytes[size++] = b;
    }

    private void room(int more) {
        if (bytes.length - size < more) {
            bytes = Arrays.copyOf(bytes, Math.max(bytes.length * 2, size + more));
        }
    }
}
