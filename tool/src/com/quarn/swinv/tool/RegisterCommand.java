package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.ComponentType;
import com.quarn.swinv.core.RegistryNotAvailableException;

/**
 * {@code register --id ID [...]}: builds a description from the options and
 * records it in the registry. Registering an identity (ID and instance) that
 * is registered already replaces it.
 */
final class RegisterCommand implements Command {

    /** The instance of a component registered without {@code --instance}. */
    static final int DEFAULT_INSTANCE = 1;

    private final ComponentDescription component;

    private RegisterCommand(ComponentDescription component) {
        this.component = component;
    }

    static Command parse(ArgumentCursor arguments) throws UsageException {
        ComponentDescription component = new ComponentDescription(null, DEFAULT_INSTANCE, null);
        boolean instanceGiven = false;
        while (arguments.hasNext()) {
            String option = arguments.nextOption();
            if (option == null) {
                throw arguments.unexpectedArgument("register");
            }
            switch (option) {
            case "--id" -> component.setID(CommandLine.once(option, component.getID(), arguments.value()));
            case "--instance" -> {
                if (instanceGiven) {
                    throw CommandLine.givenTwice(option);
                }
                instanceGiven = true;
                component.setInstance(arguments.intValue());
            }
            case "--version" -> component.setVersion(
                    CommandLine.once(option, component.getVersion(), arguments.value()));
            case "--unique-name" -> component.setUniqueName(
                    CommandLine.once(option, component.getUniqueName(), arguments.value()));
            case "--type" -> component.setComponentType(
                    CommandLine.once(option, component.getComponentType(), type(arguments.value())));
            case "--location" -> component.setLocation(
                    CommandLine.once(option, component.getLocation(), arguments.value()));
            case "--uninstaller" -> component.setUninstaller(
                    CommandLine.once(option, component.getUninstaller(), arguments.value()));
            case "--vendor" -> component.setVendor(
                    CommandLine.once(option, component.getVendor(), arguments.value()));
            case "--name" -> {
                String[] pair = pair(option, arguments.value());
                component.setDisplayName(pair[0], pair[1]);
            }
            case "--parent" -> component.setParent(
                    CommandLine.once(option, component.getParent(), reference(option, arguments.value())));
            case "--child" -> component.addChild(reference(option, arguments.value()));
            case "--requires" -> component.addRequiredComponent(reference(option, arguments.value()));
            case "--dependent" -> component.addDependentComponent(reference(option, arguments.value()));
            case "--compatible" -> component.addCompatibleVersion(arguments.value());
            case "--data" -> {
                String[] pair = pair(option, arguments.value());
                component.setData(pair[0], pair[1]);
            }
            default -> throw arguments.unknownOption("register");
            }
        }
        if (component.getID() == null || component.getID().isEmpty()) {
            throw new UsageException("register: no component ID given (--id)");
        }
        return new RegisterCommand(component);
    }

    @Override
    public int run(Streams streams) throws RegistryNotAvailableException {
        if (!BrindleRegistry.registerComponent(component)) {
            streams.complain("the registry refused to register " + TextFormat.reference(component));
            return Swinv.EXIT_FAILED;
        }
        streams.out().println("registered: " + TextFormat.reference(component));
        return Swinv.EXIT_OK;
    }

    private static ComponentType type(String name) throws UsageException {
        return switch (name) {
        case "product" -> ComponentType.PRODUCT;
        case "feature" -> ComponentType.FEATURE;
        case "component" -> ComponentType.COMPONENT;
        default -> throw new UsageException("--type: not product, feature or component: " + name);
        };
    }

    /** {@code KEY=VALUE}, split at the first {@code =}; the key may not be empty. */
    private static String[] pair(String option, String text) throws UsageException {
        int equals = text.indexOf('=');
        if (equals <= 0) {
            throw new UsageException(option + ": expected KEY=VALUE: " + text);
        }
        return new String[] {text.substring(0, equals), text.substring(equals + 1)};
    }

    /**
     * {@code ID[:INSTANCE[:VERSION]]}. The version is the rest of the text, so
     * it may hold colons itself (an epoch, say); a missing or empty instance
     * is 0, which stands for any instance.
     */
    static ComponentReference reference(String option, String text) throws UsageException {
        String[] parts = text.split(":", 3);
        if (parts[0].isEmpty()) {
            throw new UsageException(option + ": no component ID in " + text);
        }
        int instance = 0;
        if (parts.length > 1 && !parts[1].isEmpty()) {
            try {
                instance = Integer.parseInt(parts[1]);
            } catch (NumberFormatException e) {
                throw new UsageException(option + ": instance is not a number: " + text);
            }
        }
        String version = parts.length > 2 && !parts[2].isEmpty() ? parts[2] : null;
        return new ComponentReference(parts[0], instance, version);
    }
}
