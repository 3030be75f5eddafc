// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.StandardCharsets;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The operating system's {@code ID} and {@code VERSION_ID}, from
 * os-release(5): {@code $SWINV_OS_RELEASE} when set, else
 * {@code /etc/os-release}, else {@code /usr/lib/os-release}.
 */
record OsRelease(String id, String versionId) {

    static final String VARIABLE = "SWINV_OS_RELEASE";

    /** The machine's, or null when no file can be read or it names no ID. */
    static OsRelease read() {
        String named = System.getenv(VARIABLE);
        List<String> files = named != null ? List.of(named) : List.of("/etc/os-release", "/usr/lib/os-release");
        for (String file : files) {
            try {
                Map<String, String> fields = parse(readUtf8(file));
                String id = fields.get("ID");
                return id == null || id.isEmpty() ? null : new OsRelease(id, fields.get("VERSION_ID"));
            } catch (IOException | RuntimeException e) {
                // The next file, as os-release(5) says; none at all: no OS facts.
            }
        }
        return null;
    }

    /**
     * A small file's text, as {@code Files.readString} reads it (a file that
     * is not UTF-8 is an error), through java.io: the NIO channel's classes
     * and native library are otherwise not needed by an export.
     */
    static String readUtf8(String file) throws IOException {
        byte[] bytes;
        try (InputStream in = new FileInputStream(file)) {
            bytes = in.readAllBytes();
        }
        if (!Licenses.isUtf8(bytes, 0, bytes.length)) {
            throw new CharacterCodingException();
        }
        return new String(bytes, StandardCharsets.UTF_8);
    }

    /** The {@code distro} qualifier of a package URL: {@code ID-VERSION_ID}, or the ID alone. */
    String distro() {
        return versionId == null || versionId.isEmpty() ? id : id + "-" + versionId;
    }

    /** {@code KEY=VALUE} lines, the value unquoted as a shell would (os-release(5) allows no more). */
    static Map<String, String> parse(String text) {
        Map<String, String> fields = new HashMap<>();
        for (String line : text.split("\n")) {
            line = line.strip();
            int equals = line.indexOf('=');
            if (line.startsWith("#") || equals <= 0) {
                continue;
            }
            fields.put(line.substring(0, equals), unquote(line.substring(equals + 1)));
        }
        return fields;
    }

    private static String unquote(String value) {
        if (value.length() >= 2 && (value.charAt(0) == '"' || value.charAt(0) == '\'')
                && value.charAt(value.length() - 1) == value.charAt(0)) {
            char quote = value.charAt(0);
            String inner = value.substring(1, value.length() - 1);
            if (quote == '\'') {
                return inner;
            }
            StringBuilder plain = new StringBuilder();
            for (int i = 0; i < inner.length(); i++) {
                char c = inner.charAt(i);
                if (c == '\\' && i + 1 < inner.length() && "\"\\$`".indexOf(inner.charAt(i + 1)) >= 0) {
                    c = inner.charAt(++i);
                }
                plain.append(c);
            }
            return plain.toString();
        }
        return value;
    }
}
