// SPDX-License-Identifier: Apache-2.0
import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.RegistryQuery;
import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.Vector;

/**
 * Java strings of every kind through the real registry: registered and
 * looked up, converted from an old registry (in standard UTF-8 and in
 * Java's modified UTF-8) and looked up by the Java string, registered over
 * a converted component, and read from a version-1 database.
 *
 * <p>Arguments: libinstdb.so.1, libswinv.so.1, the registry tests' helper program.
 */
public final class EncodingRoundTrip {
    private static final String[][] TEXTS = {
        {"ASCII", "plain"},
        {"NUL", "a\u0000b"},
        {"BMP", "\u00e9\u4e2d\ud7ff\uffff"},
        {"emoji", "x\uD83D\uDE00y"},
        {"lone high surrogate", "h\uD83D"},
        {"lone low surrogate", "\uDE00l"},
        {"mix", "\u0000\uD83D\uDE00\uDE00\u00e9\uD83D\uDBFF\uDFFF"},
    };

    private EncodingRoundTrip() {
    }

    /** Java's modified UTF-8: every UTF-16 unit on its own, NUL as C0 80. */
    static void modifiedUnit(ByteArrayOutputStream out, char c) {
        if (c != 0 && c < 0x80) {
            out.write(c);
        } else if (c < 0x800) {
            out.write(0xC0 | (c >> 6));
            out.write(0x80 | (c & 0x3F));
        } else {
            out.write(0xE0 | (c >> 12));
            out.write(0x80 | ((c >> 6) & 0x3F));
            out.write(0x80 | (c & 0x3F));
        }
    }

    static byte[] modifiedUtf8(String s) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (char c : s.toCharArray()) {
            modifiedUnit(out, c);
        }
        return out.toByteArray();
    }

    /** Standard UTF-8 where a string has it; NUL and lone surrogates as the registry keeps them. */
    static byte[] registryForm(String s) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            if (Character.isHighSurrogate(c) && i + 1 < s.length() && Character.isLowSurrogate(s.charAt(i + 1))) {
                out.writeBytes(s.substring(i, i + 2).getBytes(StandardCharsets.UTF_8));
                i++;
            } else {
                modifiedUnit(out, c);
            }
        }
        return out.toByteArray();
    }

    private static ComponentDescription described(String id, String text) {
        ComponentDescription d = new ComponentDescription(id, 1, text);
        d.setUniqueName(text);
        d.setDisplayName(text, text);
        d.setLocation(text);
        d.setUninstaller(text);
        d.setVendor(text);
        d.addCompatibleVersion(text);
        d.setData(text, text);
        d.setParent(new ComponentReference(text, 1, text));
        d.addRequiredComponent(new ComponentReference(text, 2, text));
        return d;
    }

    private static void compare(RegistryJvmSupport t, String where, ComponentDescription want,
            ComponentDescription got) {
        if (got == null) {
            t.expect(where, "a component", null);
            return;
        }
        t.expect(where + " id", want.getID(), got.getID());
        t.expect(where + " version", want.getVersion(), got.getVersion());
        t.expect(where + " unique name", want.getUniqueName(), got.getUniqueName());
        t.expect(where + " languages", String.join("|", want.getDisplayLanguages()),
                String.join("|", got.getDisplayLanguages()));
        for (String language : want.getDisplayLanguages()) {
            t.expect(where + " display name", want.getDisplayName(language), got.getDisplayName(language));
        }
        t.expect(where + " location", want.getLocation(), got.getLocation());
        t.expect(where + " uninstaller", want.getUninstaller(), got.getUninstaller());
        t.expect(where + " vendor", want.getVendor(), got.getVendor());
        t.expect(where + " compatible", String.join("|", want.getCompatibleVersions()),
                String.join("|", got.getCompatibleVersions()));
        t.expect(where + " data", want.getData(), got.getData());
        t.expect(where + " parent", RegistryJvmSupport.identity(want.getParent()),
                RegistryJvmSupport.identity(got.getParent()));
        t.expect(where + " required", RegistryJvmSupport.identity(want.getRequiredComponents().get(0)),
                got.getRequiredComponents().size() == 1
                        ? RegistryJvmSupport.identity(got.getRequiredComponents().get(0)) : null);
    }

    public static void main(String[] args) throws Exception {
        RegistryJvmSupport t = RegistryJvmSupport.load(args[0], args[1]);
        Path root = RegistryJvmSupport.temporaryRoot();
        try {
            t.expect("initializeNoConversion", true, BrindleRegistry.initializeNoConversion(root.toString()));

            // Registered from Java, found by the same string.
            for (int i = 0; i < TEXTS.length; i++) {
                String label = TEXTS[i][0], text = TEXTS[i][1];
                ComponentDescription d = described("java-" + text + i, text);
                t.expect(label + " registerComponent", true, BrindleRegistry.registerComponent(d));
                compare(t, label + " getComponent", d, BrindleRegistry.getComponent(new RegistryQuery(d.getID())));
            }

            // Converted, written in either encoding, found by the Java string.
            ByteArrayOutputStream text = new ByteArrayOutputStream();
            text.writeBytes("swinv-old-registry\t1\n".getBytes(StandardCharsets.UTF_8));
            String[] prefixes = {"standard-", "modified-"};
            for (String prefix : prefixes) {
                for (int i = 0; i < TEXTS.length; i++) {
                    String s = TEXTS[i][1];
                    boolean modified = prefix.equals("modified-");
                    text.writeBytes(("component\t" + prefix).getBytes(StandardCharsets.UTF_8));
                    text.writeBytes(modified ? modifiedUtf8(s) : registryForm(s));
                    text.writeBytes((i + "\t1\nversion\t").getBytes(StandardCharsets.UTF_8));
                    text.writeBytes(modified ? modifiedUtf8(s) : registryForm(s));
                    text.writeBytes("\ndisplay_name\ten\t".getBytes(StandardCharsets.UTF_8));
                    text.writeBytes(modified ? modifiedUtf8(s) : registryForm(s));
                    text.writeBytes("\nend\n".getBytes(StandardCharsets.UTF_8));
                }
            }
            Path archive = root.resolve("old.zip");
            RegistryJvmSupport.writeOldRegistry(archive, text.toByteArray());
            t.expect("convert", BrindleRegistry.SUCCESS, BrindleRegistry.convert(archive.toString(), null));
            for (String prefix : prefixes) {
                for (int i = 0; i < TEXTS.length; i++) {
                    String label = prefix + TEXTS[i][0], s = TEXTS[i][1], id = prefix + s + i;
                    ComponentDescription got = BrindleRegistry.getComponent(new RegistryQuery(id));
                    if (got == null) {
                        t.expect(label + " converted", "a component", null);
                        continue;
                    }
                    t.expect(label + " converted id", id, got.getID());
                    t.expect(label + " converted version", s, got.getVersion());
                    t.expect(label + " converted display name", s, got.getDisplayName("en"));
                    // Registered from Java over the converted one: replaced, one row.
                    ComponentDescription again = new ComponentDescription(id, 1, "from-java");
                    t.expect(label + " registered over", true, BrindleRegistry.registerComponent(again));
                }
            }
            Vector<ComponentDescription> all = BrindleRegistry.getAllComponents(null);
            t.expect("listed", 3 * TEXTS.length, all.size());
            for (String prefix : prefixes) {
                for (int i = 0; i < TEXTS.length; i++) {
                    String label = prefix + TEXTS[i][0], id = prefix + TEXTS[i][1] + i;
                    t.expect(label + " rows", 1L, RegistryJvmSupport.countById(all, id));
                    ComponentDescription got = BrindleRegistry.getComponent(new RegistryQuery(id));
                    t.expect(label + " version after", "from-java", got == null ? null : got.getVersion());
                }
            }

            // A registry left by version 1 of the library holds six-byte forms.
            Path older = root.resolve("older");
            Process helper = new ProcessBuilder(args[2], "write-version-1", older.toString()).inheritIO().start();
            t.expect("helper", 0, helper.waitFor());
            BrindleRegistry.setAlternateRoot(older.toString());
            String smile = "\uD83D\uDE00";
            ComponentDescription got = BrindleRegistry.getComponent(new RegistryQuery("emoji" + smile));
            if (got == null) {
                t.expect("version 1 component", "a component", null);
            } else {
                t.expect("version 1 id", "emoji" + smile, got.getID());
                t.expect("version 1 vendor", "Vendor" + smile, got.getVendor());
                t.expect("version 1 display name", "Smile " + smile, got.getDisplayName("en"));
                t.expect("version 1 compatible", "0" + smile, String.join("|", got.getCompatibleVersions()));
                t.expect("version 1 data", "value" + smile, got.getData().get("key" + smile));
                t.expect("version 1 required", "needs" + smile + "/1/null",
                        got.getRequiredComponents().size() == 1
                                ? RegistryJvmSupport.identity(got.getRequiredComponents().get(0)) : null);
                // Registered from Java: the same component, not a second one.
                t.expect("version 1 registered over", true,
                        BrindleRegistry.registerComponent(new ComponentDescription("emoji" + smile, 1, "2")));
                t.expect("version 1 rows", 1, BrindleRegistry.getAllComponents(null).size());
            }
        } finally {
            RegistryJvmSupport.remove(root);
        }
        t.exit();
    }
}
