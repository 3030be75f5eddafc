// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.RegistryNotAvailableException;
import com.quarn.swinv.core.RegistryQuery;
import picocli.CommandLine.ITypeConverter;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;
import picocli.CommandLine.TypeConversionException;

/**
 * The ID, instance and version options shared by {@code show} and
 * {@code unregister}: which component the user means. The ID may be given
 * as {@code --id ID} or alone.
 */
final class Identity {

    @Parameters(index = "0", arity = "0..1", paramLabel = "ID", description = "the component's ID")
    String positionalId;

    @Option(names = "--id", paramLabel = "ID", description = "the component's ID, as an option")
    String optionId;

    @Option(names = "--instance", paramLabel = "N", converter = InstanceConverter.class,
            description = "that instance (1 or more); any instance when not given")
    Integer instance;

    @Option(names = "--version", paramLabel = "V", description = "that version")
    String version;

    /** Reads an instance number, which is 1 or more. */
    @DirectCommandLine.ConvertedBy(InstanceText.class)
    static final class InstanceConverter implements ITypeConverter<Integer> {
        @Override
        public Integer convert(String text) {
            Integer value = InstanceText.instance(text);
            if (value != null) {
                return value;
            }
            try {
                Integer.parseInt(text);
            } catch (NumberFormatException e) {
                throw new TypeConversionException("not a number: " + text);
            }
            throw new TypeConversionException("an instance is 1 or more: " + text);
        }
    }

    /** An instance number without picocli, for {@link DirectCommandLine}: null for what is not one. */
    static final class InstanceText implements DirectCommandLine.Converter {
        @Override
        public Object convert(String text) {
            return instance(text);
        }

        static Integer instance(String text) {
            int value;
            try {
                value = Integer.parseInt(text);
            } catch (NumberFormatException e) {
                return null;
            }
            return value < 1 ? null : value;
        }
    }

    /** The ID the user gave, or null; an ID given both ways is refused by {@link #check}. */
    String id() {
        return positionalId != null ? positionalId : optionId;
    }

    /** @return the mistake, or null when the identity names a component */
    String check() {
        if (positionalId != null && optionId != null) {
            return "more than one ID given";
        }
        if (id() == null || id().isEmpty()) {
            return "no component ID given";
        }
        return null;
    }

    /** The lookup that finds the component: any instance unless one was given. */
    RegistryQuery query() {
        RegistryQuery query = new RegistryQuery(id());
        query.setInstance(instance == null ? 0 : instance);
        query.setVersion(version);
        return query;
    }

    /** Whether a listed component (a system package, say) is the one meant. */
    boolean matches(ComponentDescription component) {
        return id().equals(component.getID())
                && (instance == null || instance == component.getInstance())
                && (version == null || version.equals(component.getVersion()));
    }

    /**
     * Whether a system package is the one meant: by its ID, or as dpkg-query
     * takes it, {@code NAME:ARCH}.
     */
    boolean matchesPackage(ComponentDescription component) {
        if (matches(component)) {
            return true;
        }
        String arch = Components.architecture(component);
        return arch != null && id().equals(component.getID() + ":" + arch)
                && (instance == null || instance == component.getInstance())
                && (version == null || version.equals(component.getVersion()));
    }

    /**
     * The registered component the user means, or null after saying on
     * stderr that there is none; a lookup that failed in the registry
     * library is a {@link Outcome.Failed}.
     */
    ComponentDescription find(Streams streams) throws RegistryNotAvailableException {
        ComponentDescription component = BrindleRegistry.getComponent(query());
        if (component == null) {
            Outcome.requireReadable("the lookup of " + describe());
            streams.complain("not found: " + describe());
        }
        return component;
    }

    /** The identity as the user gave it, for messages. */
    String describe() {
        StringBuilder text = new StringBuilder(TextFormat.value(id()));
        if (instance != null) {
            text.append(" instance ").append(instance);
        }
        if (version != null) {
            text.append(" version ").append(TextFormat.value(version));
        }
        return text.toString();
    }
}
