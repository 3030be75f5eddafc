package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.RegistryNotAvailableException;
import com.quarn.swinv.core.RegistryQuery;

/**
 * The ID, instance and version options shared by {@code show} and
 * {@code unregister}: which component the user means.
 */
final class Identity {

    private String id;
    private Integer instance;
    private String version;

    /**
     * Reads a command's arguments: the identity options, or the ID alone as a
     * positional argument. Anything else, or no ID, is a usage error.
     */
    static Identity parse(String command, ArgumentCursor arguments) throws UsageException {
        Identity identity = new Identity();
        while (arguments.hasNext()) {
            String option = arguments.nextOption();
            if (option == null) {
                identity.setId(command, arguments.positional());
            } else if (!identity.read(option, arguments)) {
                throw arguments.unknownOption(command);
            }
        }
        identity.requireId(command);
        return identity;
    }

    /**
     * Reads the current option when it is {@code --id}, {@code --instance} or
     * {@code --version}.
     *
     * @return false when it is another option, left for the caller
     */
    private boolean read(String option, ArgumentCursor arguments) throws UsageException {
        switch (option) {
        case "--id" -> id = CommandLine.once(option, id, arguments.value());
        case "--instance" -> instance = CommandLine.once(option, instance, arguments.intValue());
        case "--version" -> version = CommandLine.once(option, version, arguments.value());
        default -> {
            return false;
        }
        }
        return true;
    }

    /** Sets the ID from a positional argument. */
    private void setId(String command, String positional) throws UsageException {
        if (id != null) {
            throw new UsageException(command + ": more than one ID given");
        }
        id = positional;
    }

    /** Refuses an identity without an ID. */
    private void requireId(String command) throws UsageException {
        if (id == null || id.isEmpty()) {
            throw new UsageException(command + ": no component ID given");
        }
    }

    /** The lookup that finds the component: any instance unless one was given. */
    RegistryQuery query() {
        RegistryQuery query = new RegistryQuery(id);
        query.setInstance(instance == null ? 0 : instance);
        query.setVersion(version);
        return query;
    }

    /**
     * The registered component the user means, or null after saying on
     * stderr that there is none.
     */
    ComponentDescription find(Streams streams) throws RegistryNotAvailableException {
        ComponentDescription component = BrindleRegistry.getComponent(query());
        if (component == null) {
            streams.complain("not found: " + describe());
        }
        return component;
    }

    /** The identity as the user gave it, for messages. */
    String describe() {
        StringBuilder text = new StringBuilder(TextFormat.value(id));
        if (instance != null) {
            text.append(" instance ").append(instance);
        }
        if (version != null) {
            text.append(" version ").append(TextFormat.value(version));
        }
        return text.toString();
    }
}
