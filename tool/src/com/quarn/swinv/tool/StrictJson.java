// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.google.gson.JsonArray;
import com.google.gson.JsonElement;
import com.google.gson.JsonNull;
import com.google.gson.JsonObject;
import com.google.gson.JsonParseException;
import com.google.gson.JsonPrimitive;
import java.math.BigDecimal;

/**
 * A JSON reader that takes RFC 8259 text and nothing else: no comments, no
 * single quotes, no unquoted names, no raw control characters in strings,
 * no duplicate names, one value and then the end. Gson's own reader, even
 * when not lenient, lets some of these through, and a duplicate name there
 * silently keeps the last value. Escapes are kept to the code unit, lone
 * surrogates included. Errors say where, by line and column.
 */
final class StrictJson {

    /** Nesting deeper than this is refused rather than recursed into. */
    private static final int MAX_DEPTH = 512;

    private final String text;
    private int at;

    private StrictJson(String text) {
        this.text = text;
    }

    /** A number as it was written, so that {@code 1.0} or {@code 1e0} is not read as the integer 1. */
    static final class Written extends Number {
        private static final long serialVersionUID = 1L;
        private final String text;

        Written(String text) {
            this.text = text;
        }

        @Override
        public String toString() {
            return text;
        }

        @Override
        public int intValue() {
            return new BigDecimal(text).intValue();
        }

        @Override
        public long longValue() {
            return new BigDecimal(text).longValue();
        }

        @Override
        public float floatValue() {
            return new BigDecimal(text).floatValue();
        }

        @Override
        public double doubleValue() {
            return new BigDecimal(text).doubleValue();
        }
    }

    /**
     * The one value of the text as a Gson tree; a number keeps the text it
     * was written as.
     *
     * @throws JsonParseException saying what is wrong and where
     */
    static JsonElement parse(String text) {
        StrictJson reader = new StrictJson(text);
        reader.skipSpace();
        JsonElement value = reader.value(0);
        reader.skipSpace();
        if (reader.at < text.length()) {
            throw reader.error("more text after the JSON value");
        }
        return value;
    }

    private JsonElement value(int depth) {
        if (depth > MAX_DEPTH) {
            throw error("nested more than " + MAX_DEPTH + " deep");
        }
        if (at >= text.length()) {
            throw error("unexpected end of the text");
        }
        char c = text.charAt(at);
        switch (c) {
        case '{':
            return object(depth);
        case '[':
            return array(depth);
        case '"':
            return new JsonPrimitive(string());
        case 't':
            word("true");
            return new JsonPrimitive(true);
        case 'f':
            word("false");
            return new JsonPrimitive(false);
        case 'n':
            word("null");
            return JsonNull.INSTANCE;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                return new JsonPrimitive(number());
            }
            throw error(describe(c) + " where a value belongs");
        }
    }

    private JsonObject object(int depth) {
        JsonObject object = new JsonObject();
        at++;
        skipSpace();
        if (peek() == '}') {
            at++;
            return object;
        }
        while (true) {
            if (peek() != '"') {
                throw error(at >= text.length() ? "unexpected end of the text" : "a name in double quotes expected, "
                        + describe(text.charAt(at)) + " found");
            }
            int nameAt = at;
            String name = string();
            if (object.has(name)) {
                at = nameAt;
                throw error("duplicate name \"" + name + "\"");
            }
            skipSpace();
            expect(':');
            skipSpace();
            object.add(name, value(depth + 1));
            skipSpace();
            if (peek() == ',') {
                at++;
                skipSpace();
            } else {
                expect('}');
                return object;
            }
        }
    }

    private JsonArray array(int depth) {
        JsonArray array = new JsonArray();
        at++;
        skipSpace();
        if (peek() == ']') {
            at++;
            return array;
        }
        while (true) {
            array.add(value(depth + 1));
            skipSpace();
            if (peek() == ',') {
                at++;
                skipSpace();
            } else {
                expect(']');
                return array;
            }
        }
    }

    private String string() {
        at++;
        StringBuilder value = new StringBuilder();
        while (true) {
            if (at >= text.length()) {
                throw error("unterminated string");
            }
            char c = text.charAt(at);
            if (c == '"') {
                at++;
                return value.toString();
            }
            if (c < 0x20) {
                throw error("control character U+" + String.format("%04X", (int) c) + " in a string (escape it)");
            }
            if (c != '\\') {
                value.append(c);
                at++;
                continue;
            }
            if (at + 1 >= text.length()) {
                throw error("unterminated string");
            }
            char escape = text.charAt(at + 1);
            switch (escape) {
            case '"', '\\', '/' -> value.append(escape);
            case 'b' -> value.append('\b');
            case 'f' -> value.append('\f');
            case 'n' -> value.append('\n');
            case 'r' -> value.append('\r');
            case 't' -> value.append('\t');
            case 'u' -> {
                if (at + 6 > text.length()) {
                    throw error("incomplete \\u escape");
                }
                int unit = 0;
                for (int i = at + 2; i < at + 6; i++) {
                    int digit = Character.digit(text.charAt(i), 16);
                    if (digit < 0) {
                        throw error("\\u needs four hexadecimal digits");
                    }
                    unit = unit * 16 + digit;
                }
                value.append((char) unit);
                at += 4;
            }
            default -> throw error("unknown escape \\" + escape);
            }
            at += 2;
        }
    }

    private Written number() {
        int start = at;
        if (peek() == '-') {
            at++;
        }
        if (peek() == '0') {
            at++;
        } else if (isDigit(peek())) {
            digits();
        } else {
            throw error("a digit expected after '-'");
        }
        if (peek() == '.') {
            at++;
            if (!isDigit(peek())) {
                throw error("a digit expected after '.'");
            }
            digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            at++;
            if (peek() == '+' || peek() == '-') {
                at++;
            }
            if (!isDigit(peek())) {
                throw error("a digit expected in the exponent");
            }
            digits();
        }
        if (isDigit(peek())) {
            throw error("a number does not start with 0");
        }
        return new Written(text.substring(start, at));
    }

    private void digits() {
        while (isDigit(peek())) {
            at++;
        }
    }

    private static boolean isDigit(int c) {
        return c >= '0' && c <= '9';
    }

    private void word(String word) {
        if (!text.startsWith(word, at)) {
            throw error(describe(text.charAt(at)) + " where a value belongs");
        }
        at += word.length();
    }

    private void expect(char c) {
        if (peek() != c) {
            throw error(at >= text.length() ? "unexpected end of the text"
                    : "'" + c + "' expected, " + describe(text.charAt(at)) + " found");
        }
        at++;
    }

    /** The next character, or -1 at the end. */
    private int peek() {
        return at < text.length() ? text.charAt(at) : -1;
    }

    private void skipSpace() {
        while (at < text.length()) {
            char c = text.charAt(at);
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                return;
            }
            at++;
        }
    }

    private static String describe(char c) {
        if (c == '/') {
            return "a comment";
        }
        if (c == '\'') {
            return "a single quote";
        }
        return c < 0x20 || c == 0x7f ? String.format("U+%04X", (int) c) : "'" + c + "'";
    }

    private JsonParseException error(String what) {
        int line = 1;
        int column = 1;
        for (int i = 0; i < at && i < text.length(); i++) {
            if (text.charAt(i) == '\n') {
                line++;
                column = 1;
            } else {
                column++;
            }
        }
        return new JsonParseException("line " + line + " column " + column + ": " + what);
    }
}
