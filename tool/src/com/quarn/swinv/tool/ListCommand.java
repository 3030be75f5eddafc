package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.RegistryNotAvailableException;
import java.util.Vector;

/**
 * {@code list [--system] [--progress]}: one line per registered component, or
 * per package of the system's package database with {@code --system}.
 */
final class ListCommand implements Command {

    private final boolean system;
    private final boolean progress;

    private ListCommand(boolean system, boolean progress) {
        this.system = system;
        this.progress = progress;
    }

    static Command parse(ArgumentCursor arguments) throws UsageException {
        boolean system = false;
        boolean progress = false;
        while (arguments.hasNext()) {
            String option = arguments.nextOption();
            if (option == null) {
                throw arguments.unexpectedArgument("list");
            }
            switch (option) {
            case "--system" -> system = true;
            case "--progress" -> progress = true;
            default -> throw arguments.unknownOption("list");
            }
            arguments.flag();
        }
        return new ListCommand(system, progress);
    }

    @Override
    public int run(Streams streams) throws RegistryNotAvailableException {
        ProgressPrinter printer = ProgressPrinter.wanted(streams, progress);
        Vector<ComponentDescription> components;
        try {
            components = system
                    ? BrindleRegistry.getSystemComponents(printer)
                    : BrindleRegistry.getAllComponents(printer);
        } finally {
            ProgressPrinter.finish(printer);
        }
        for (ComponentDescription component : components) {
            streams.out().println(TextFormat.listingLine(component));
        }
        return Swinv.EXIT_OK;
    }
}
