// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.RegistryNotAvailableException;
import com.quarn.swinv.event.ProgressListener;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.regex.Pattern;

/** The listings of the registry, and how references find the components they name. */
final class Components {

    private Components() {
    }

    /** Every registered component, each with the registry's broken mark. */
    static List<ComponentDescription> registered(ProgressListener listener) throws RegistryNotAvailableException {
        List<ComponentDescription> all = new ArrayList<>(BrindleRegistry.getAllComponents(listener));
        if (all.isEmpty()) {
            Outcome.requireReadable("the listing");
        }
        return all;
    }

    /** Every package of the system's package database. */
    static List<ComponentDescription> system(ProgressListener listener) throws RegistryNotAvailableException {
        return new ArrayList<>(BrindleRegistry.getSystemComponents(listener));
    }

    /** A system package's architecture, as its package manager names it; null for other components. */
    static String architecture(ComponentDescription component) {
        Map<String, String> data = component.getData();
        String arch = data.get("dpkg.architecture");
        return arch != null ? arch : data.get("rpm.arch");
    }

    /** The component as the listing has it: with the broken mark that a lookup does not set. */
    static ComponentDescription withBrokenMark(ComponentDescription component) throws RegistryNotAvailableException {
        for (ComponentDescription listed : registered(null)) {
            if (listed.sameIdentity(component)) {
                return listed;
            }
        }
        return component;
    }

    /**
     * Whether a component satisfies a reference, as the registry library
     * decides it for the broken mark: the same ID, the same instance unless
     * the reference names none (0 or below), and the version named, either
     * the component's or one it stays compatible with.
     */
    static boolean satisfies(ComponentDescription component, ComponentReference reference) {
        if (!reference.getID().equals(component.getID())) {
            return false;
        }
        if (reference.getInstance() > 0 && reference.getInstance() != component.getInstance()) {
            return false;
        }
        String version = reference.getVersion();
        return version == null || version.isEmpty() || version.equals(component.getVersion())
                || Arrays.asList(component.getCompatibleVersions()).contains(version);
    }

    /**
     * Components by ID, in listing order, so that resolving every reference of
     * a listing costs the references, not references times components.
     */
    static final class Index {
        private final Map<String, List<ComponentDescription>> byId = new HashMap<>();

        Index(List<ComponentDescription> components) {
            // No lambda: the first one of a run spins java.lang.invoke's classes, milliseconds of a short command.
            for (ComponentDescription component : components) {
                List<ComponentDescription> same = byId.get(component.getID());
                if (same == null) {
                    same = new ArrayList<>(1);
                    byId.put(component.getID(), same);
                }
                same.add(component);
            }
        }

        /** The components with this ID, in listing order. */
        List<ComponentDescription> withId(String id) {
            return byId.getOrDefault(id, List.of());
        }

        /** The first component, in listing order, that satisfies the reference. */
        Optional<ComponentDescription> resolve(ComponentReference reference) {
            for (ComponentDescription component : withId(reference.getID())) {
                if (satisfies(component, reference)) {
                    return Optional.of(component);
                }
            }
            return Optional.empty();
        }
    }

    /**
     * A shell glob as a regular expression, read as bash and fnmatch(3) read
     * it: {@code *}, {@code ?}, {@code \\} quoting the next character, and
     * bracket expressions with {@code !} or {@code ^} for negation, a
     * {@code ]} first in the set standing for itself, ranges and
     * {@code [:class:]}. A {@code [} that no {@code ]} closes stands for itself.
     * Where the two differ, at a class that neither knows, fnmatch decides, as
     * it does for dpkg-query's patterns.
     *
     * @throws IllegalArgumentException when the glob ends in a backslash that quotes nothing
     */
    static Pattern glob(String glob) {
        StringBuilder regex = new StringBuilder();
        int i = 0;
        while (i < glob.length()) {
            int c = glob.codePointAt(i);
            i += Character.charCount(c);
            if (c == '*') {
                regex.append(".*");
            } else if (c == '?') {
                regex.append('.');
            } else if (c == '\\') {
                if (i == glob.length()) {
                    throw new IllegalArgumentException("ends in a backslash that quotes nothing");
                }
                int quoted = glob.codePointAt(i);
                i += Character.charCount(quoted);
                regex.append(literal(quoted));
            } else if (c == '[') {
                int end = bracket(glob, i, regex);
                if (end < 0) {
                    regex.append("\\[");
                } else {
                    i = end;
                }
            } else {
                regex.append(literal(c));
            }
        }
        return Pattern.compile(regex.toString(), Pattern.DOTALL | Pattern.UNICODE_CHARACTER_CLASS);
    }

    /**
     * Reads the bracket expression that starts after the {@code [} at
     * {@code from} and appends its regular expression.
     *
     * @return the index after its {@code ]}, or -1 when none closes it (and
     *         nothing is appended), or the glob's end when none closes it after
     *         a class that fnmatch does not know (and nothing can match)
     */
    private static int bracket(String glob, int from, StringBuilder regex) {
        int i = from;
        boolean negated = i < glob.length() && (glob.charAt(i) == '!' || glob.charAt(i) == '^');
        if (negated) {
            i++;
        }
        StringBuilder set = new StringBuilder();
        // fnmatch takes the members in order and gives up on the whole pattern
        // at a class it does not know: a character that no member before it
        // holds matches nothing.
        boolean cut = false;
        boolean first = true;
        while (i < glob.length()) {
            int c = glob.codePointAt(i);
            if (c == ']' && !first) {
                String items = set.toString();
                if (cut && negated) {
                    regex.append("(?!)");
                } else if (items.isEmpty()) {
                    regex.append(negated ? "." : "(?!)");
                } else {
                    regex.append('[').append(negated ? "^" : "").append(items).append(']');
                }
                return i + 1;
            }
            first = false;
            if (c == '[' && glob.startsWith("[:", i)) {
                int close = classEnd(glob, i + 2);
                if (close >= 0) {
                    String members = CLASSES.get(glob.substring(i + 2, close));
                    if (members == null) {
                        cut = true;
                    } else if (!cut) {
                        set.append(members);
                    }
                    i = close + 2;
                    continue;
                }
            }
            if (c == '\\' && i + 1 < glob.length()) {
                i++;
                c = glob.codePointAt(i);
            }
            i += Character.charCount(c);
            int high = c;
            if (i + 1 < glob.length() && glob.charAt(i) == '-' && glob.charAt(i + 1) != ']') {
                int upper = glob.codePointAt(i + 1);
                int next = i + 1 + Character.charCount(upper);
                if (upper == '\\' && next < glob.length()) {
                    upper = glob.codePointAt(next);
                    next += Character.charCount(upper);
                }
                high = upper;
                i = next;
            }
            // A range that runs backwards holds nothing, as in the shell (a regular expression refuses it).
            if (high >= c && !cut) {
                set.append(classLiteral(c));
                if (high > c) {
                    set.append('-').append(classLiteral(high));
                }
            }
        }
        if (cut) {
            // Unclosed: fnmatch gave up before it could read the [ as itself.
            regex.append("(?!)");
            return glob.length();
        }
        return -1;
    }

    /**
     * Where the {@code :]} of a class name that starts at {@code from} is, or
     * -1 when none follows: as fnmatch reads it, a name is lower-case
     * letters, and {@code [:} before anything else is two members of the set.
     */
    private static int classEnd(String glob, int from) {
        int i = from;
        while (i < glob.length() && glob.charAt(i) >= 'a' && glob.charAt(i) <= 'z') {
            i++;
        }
        return glob.startsWith(":]", i) ? i : -1;
    }

    /**
     * POSIX character classes in Java's terms, taken as Unicode's, as a UTF-8
     * locale has them; punct is what the C library makes it, every visible
     * character that is no letter or digit (Java's is punctuation alone).
     */
    private static final Map<String, String> CLASSES = Map.ofEntries(Map.entry("alnum", "\\p{Alnum}"),
            Map.entry("alpha", "\\p{Alpha}"), Map.entry("blank", "\\p{Blank}"), Map.entry("cntrl", "\\p{Cntrl}"),
            Map.entry("digit", "\\p{Digit}"), Map.entry("graph", "\\p{Graph}"), Map.entry("lower", "\\p{Lower}"),
            Map.entry("print", "\\p{Print}"), Map.entry("punct", "[\\p{Graph}&&[^\\p{Alnum}]]"),
            Map.entry("space", "\\p{Space}"), Map.entry("upper", "\\p{Upper}"),
            Map.entry("xdigit", "\\p{XDigit}"));

    private static String literal(int c) {
        return Pattern.quote(new String(Character.toChars(c)));
    }

    /** A character inside a regular expression's class: anything but a letter or digit escaped as {@code \\x{...}}. */
    private static String classLiteral(int c) {
        return Character.isLetterOrDigit(c) && c < 0x80 ? new String(Character.toChars(c))
                : "\\x{" + Integer.toHexString(c) + "}";
    }
}
