// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.StringReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/** {@link Licenses}' reading of copyright files: what reading them line by line as text finds. */
class LicensesTest {

    private static final String FORMAT = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/";

    /** Copyright files, each line ended by a newline; the test ends them in each of the three ways too. */
    static Stream<String> texts() {
        String longLine = "Comment: " + "x".repeat(40000);
        return Stream.of(
                FORMAT + "\n\nFiles: *\nLicense: GPL-2+\n",
                FORMAT + "\n\nFiles: *\nLicense: GPL-2+",
                FORMAT + "\nFiles: *\nLicense: MIT or Apache-2.0\n",
                FORMAT + "\n\nFiles: debian/*\nLicense: ISC\n\nFiles: src/*\n *\nLicense: Expat\n",
                FORMAT + "\n\nFiles:\n docs/*\n\t*\nLicense: Zlib\n",
                FORMAT + "\n\nFiles: *\nLicense:\n Text only.\n",
                FORMAT + "\n\nFiles: *\n",
                FORMAT + "\n\nFiles: src/*\nLicense: GPL-2+\n",
                FORMAT + "\n" + longLine + "\n\nFiles: *\nLicense: BSD-3-clause\n",
                "# comment\n" + FORMAT + "\n# more\n  \n\t\n\nFiles: *\n#x\nLicense: GPL-3+\n",
                FORMAT + "\n \u3000 \n\nFiles: *\nLicense: LGPL-2.1+\n",
                FORMAT + "\n\u00a0\nFiles: *\nLicense: LGPL-2.1+\n",
                "Format: dep5 as it was\n\nFiles: *\nLicense: Artistic-2.0\n",
                "This package was debianized by someone.\n\nFiles: *\nLicense: GPL-2+\n",
                "Upstream-Name: nothing\n" + FORMAT + "\n\nFiles: *\nLicense: GPL-2+\n",
                "\n\n\n" + FORMAT + "\n\nFiles: *\nLicense: GPL-2+\n",
                "\uFEFF" + FORMAT + "\n\nFiles: *\nLicense: GPL-2+\n",
                FORMAT + "\n\nFILES :  a  *  \nLicense :\tmpl-2.0  OR  gpl-2+ \n",
                FORMAT + "\n\nFiles: *\nfoo\n *\nLicense: A\n",
                FORMAT + "\n\n: odd\nFiles: *\nLicense: B\nLicense: C\nFiles: d\n",
                FORMAT + "\n\nFiles: a\nLicense: D\n\nFiles: *\nUpstream-Zoë: é\nLicense: Zoë’s Licence\n",
                FORMAT + "\nLicense: header\nFiles: *\n",
                "", "\n", FORMAT);
    }

    @ParameterizedTest
    @MethodSource("texts")
    void asTextLinesFindThem(String text) throws IOException {
        for (String end : new String[] {"\n", "\r\n", "\r"}) {
            String file = text.replace("\n", end);
            assertEquals(asLines(file), Licenses.dep5License(file), () -> "line ends " + end.replace("\r", "CR")
                    .replace("\n", "LF") + " of " + file);
        }
    }

    @Test
    void aLineThatIsNotUtf8GivesNone(@TempDir Path doc) throws IOException {
        Files.createDirectories(doc.resolve("bad"));
        byte[] head = (FORMAT + "\nUpstream-Name: ").getBytes(StandardCharsets.US_ASCII);
        byte[] tail = "\n\nFiles: *\nLicense: MIT\n".getBytes(StandardCharsets.US_ASCII);
        byte[] file = new byte[head.length + 2 + tail.length];
        System.arraycopy(head, 0, file, 0, head.length);
        file[head.length] = (byte) 0xc3;
        file[head.length + 1] = (byte) 0x28;
        System.arraycopy(tail, 0, file, head.length + 2, tail.length);
        Files.write(doc.resolve("bad/copyright"), file);
        assertNull(Licenses.ofDebianPackage(doc, "bad"));
        file[head.length + 1] = (byte) 0xa9;
        Files.write(doc.resolve("bad/copyright"), file);
        assertEquals(new Licenses.License("name", "MIT"), Licenses.ofDebianPackage(doc, "bad"));
    }

    /** Many packages on several threads: each its own licence, none for a null name or a package without one. */
    @Test
    void manyAtOnceEachItsOwn(@TempDir Path doc) throws IOException {
        String[] licences = {"GPL-2+", "Expat or Apache-2.0", "public-domain", "BSD-3-clause and Zlib"};
        String[] names = new String[500];
        for (int i = 0; i < names.length; i++) {
            names[i] = i % 7 == 3 ? null : "package" + i;
            if (names[i] != null && i % 5 != 0) {
                Files.createDirectories(doc.resolve(names[i]));
                Files.writeString(doc.resolve(names[i] + "/copyright"), FORMAT + "\n\nFiles: *\nLicense: "
                        + licences[i % licences.length] + "\nComment: package " + i + "\n");
            }
        }
        Licenses.License[] found = Licenses.ofDebianPackages(doc, names);
        assertEquals(names.length, found.length);
        for (int i = 0; i < names.length; i++) {
            Licenses.License one = names[i] == null ? null : Licenses.ofDebianPackage(doc, names[i]);
            assertEquals(one, found[i], "package " + i);
            assertEquals(names[i] != null && i % 5 != 0, found[i] != null, "package " + i);
        }
    }

    /** The file read as lines of text, field by field: the same rules, kept here as the measure. */
    private static String asLines(String text) throws IOException {
        BufferedReader reader = new BufferedReader(new StringReader(text));
        Map<String, String> paragraph = new HashMap<>();
        boolean header = true;
        String field = null;
        while (true) {
            String line = reader.readLine();
            if (line == null || line.isBlank()) {
                if (!paragraph.isEmpty()) {
                    if (header) {
                        String format = paragraph.get("format");
                        if (format == null || !(format.contains("copyright-format/1.0") || format.contains("dep5"))) {
                            return null;
                        }
                        header = false;
                    }
                    String files = paragraph.get("files");
                    if (files != null && List.of(files.strip().split("\\s+")).contains("*")) {
                        String license = paragraph.get("license");
                        return license == null || license.isEmpty() ? null : license;
                    }
                    paragraph.clear();
                }
                if (line == null) {
                    return null;
                }
                field = null;
                continue;
            }
            if (line.startsWith("#")) {
                continue;
            }
            if (line.charAt(0) == ' ' || line.charAt(0) == '\t') {
                if ("files".equals(field)) {
                    paragraph.merge(field, "\n" + line.strip(), String::concat);
                }
                continue;
            }
            int colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            field = line.substring(0, colon).strip().toLowerCase(Locale.ROOT);
            paragraph.put(field, line.substring(colon + 1).strip());
        }
    }

    /** Every sequence of up to three bytes, and four-byte ones around each edge: UTF-8 exactly when the JDK's strict decoder takes it. */
    @Test
    void utf8AsAStrictDecoderTakesIt() {
        List<byte[]> sequences = new ArrayList<>();
        for (int a = 0; a < 256; a++) {
            sequences.add(new byte[] {(byte) a});
            for (int b = 0; b < 256; b++) {
                sequences.add(new byte[] {(byte) a, (byte) b});
                if (a >= 0xc0) {
                    for (int c : new int[] {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xff}) {
                        sequences.add(new byte[] {(byte) a, (byte) b, (byte) c});
                        if (a >= 0xf0) {
                            sequences.add(new byte[] {(byte) a, (byte) b, (byte) c, (byte) 0x80});
                            sequences.add(new byte[] {(byte) a, (byte) b, (byte) c, (byte) 0xbf});
                            sequences.add(new byte[] {(byte) a, (byte) b, (byte) c, (byte) 0xc0});
                        }
                    }
                }
            }
        }
        for (byte[] sequence : sequences) {
            byte[] framed = new byte[sequence.length + 2];
            framed[0] = 'x';
            System.arraycopy(sequence, 0, framed, 1, sequence.length);
            framed[framed.length - 1] = 'y';
            boolean strict = true;
            try {
                StandardCharsets.UTF_8.newDecoder().decode(java.nio.ByteBuffer.wrap(framed, 1, sequence.length));
            } catch (java.nio.charset.CharacterCodingException e) {
                strict = false;
            }
            assertEquals(strict, Licenses.isUtf8(framed, 1, 1 + sequence.length), () -> java.util.HexFormat.of()
                    .formatHex(sequence));
        }
    }

    @Test
    void wordsAsSplitGivesThem() {
        List<String> texts = new ArrayList<>(List.of("", "a", "a b", "a \t\n\u000b\f\r b", "a\u3000b", "*", "a  *"));
        for (String text : texts) {
            assertEquals(List.of(text.split("\\s+")), Licenses.words(text), text);
        }
    }
}
