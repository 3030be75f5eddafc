package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.RegistryNotAvailableException;

/**
 * {@code unregister --id ID [--instance N] [--version V]}: removes the
 * component that {@code show} with the same options would print. The ID may
 * also be given alone, as for {@code show}.
 *
 * <p>The component is looked up first, so that an ID alone is enough and the
 * registry is handed the full description (identity, unique name and
 * location) of what it holds; an identity that matches nothing is reported
 * rather than silently counted as removed.
 */
final class UnregisterCommand implements Command {

    private final Identity identity;

    private UnregisterCommand(Identity identity) {
        this.identity = identity;
    }

    static Command parse(ArgumentCursor arguments) throws UsageException {
        return new UnregisterCommand(Identity.parse("unregister", arguments));
    }

    @Override
    public int run(Streams streams) throws RegistryNotAvailableException {
        ComponentDescription component = identity.find(streams);
        if (component == null) {
            return Swinv.EXIT_FAILED;
        }
        if (!BrindleRegistry.unregisterComponent(component)) {
            streams.complain("the registry refused to unregister " + TextFormat.reference(component));
            return Swinv.EXIT_FAILED;
        }
        streams.out().println("unregistered: " + TextFormat.reference(component));
        return Swinv.EXIT_OK;
    }
}
