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
            for (ComponentDescription component : components) {
                byId.computeIfAbsent(component.getID(), id -> new ArrayList<>(1)).add(component);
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
     * A shell glob ({@code *}, {@code ?}, {@code [...]}, {@code \} quoting) as a regular expression.
     *
     * @throws IllegalArgumentException when the glob ends in a backslash that quotes nothing
     */
    static Pattern glob(String glob) {
        StringBuilder regex = new StringBuilder();
        for (int i = 0; i < glob.length(); i++) {
            char c = glob.charAt(i);
            switch (c) {
            case '*' -> regex.append(".*");
            case '?' -> regex.append('.');
            case '\\' -> {
                if (i + 1 == glob.length()) {
                    throw new IllegalArgumentException("ends in a backslash that quotes nothing");
                }
                regex.append(Pattern.quote(String.valueOf(glob.charAt(++i))));
            }
            case '[' -> {
                int end = glob.indexOf(']', i + 2);
                if (end < 0) {
                    regex.append("\\[");
                } else {
                    String set = glob.substring(i + 1, end);
                    boolean negated = set.startsWith("!") || set.startsWith("^");
                    if (negated) {
                        set = set.substring(1);
                    }
                    regex.append('[').append(negated ? "^" : "")
                            .append(set.replace("\\", "\\\\").replace("[", "\\[").replace("&", "\\&"))
                            .append(']');
                    i = end;
                }
            }
            default -> regex.append(Pattern.quote(String.valueOf(c)));
            }
        }
        return Pattern.compile(regex.toString(), Pattern.DOTALL);
    }
}
