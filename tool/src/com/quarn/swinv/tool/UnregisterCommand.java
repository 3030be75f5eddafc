// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.RegistryNotAvailableException;
import picocli.CommandLine.Command;

/**
 * {@code unregister ID [--instance N] [--version V]}: removes the component
 * that {@code show} with the same options would print.
 *
 * <p>The component is looked up first, so that an ID alone is enough and the
 * registry is handed the full description (identity, unique name and
 * location) of what it holds; an identity that matches nothing is reported
 * rather than silently counted as removed.
 */
@Command(name = "unregister",
        description = {"Removes a component from the registry.",
            "Removes the component that show with the same arguments would print."})
final class UnregisterCommand extends IdentityCommand {

    @Override
    boolean writes() {
        return true;
    }

    /** What is not registered cannot be removed: a missing root or database stays missing. */
    @Override
    boolean createsRegistry() {
        return false;
    }

    @Override
    int run(Streams streams) throws RegistryNotAvailableException {
        ComponentDescription component = identity.find(streams);
        if (component == null) {
            return Swinv.EXIT_FAILED;
        }
        if (!BrindleRegistry.unregisterComponent(component)) {
            throw Outcome.refused("unregister " + TextFormat.reference(component));
        }
        streams.out().println("unregistered: " + TextFormat.reference(component));
        return Swinv.EXIT_OK;
    }
}
