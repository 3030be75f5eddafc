package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;

/** {@code status}: whether the registry can be read and written, and the old registry's name. */
final class StatusCommand implements Command {

    static Command parse(ArgumentCursor arguments) throws UsageException {
        arguments.expectEnd("status");
        return new StatusCommand();
    }

    @Override
    public int run(Streams streams) {
        streams.out().println("read: " + yesNo(BrindleRegistry.isRegistryAvailable(BrindleRegistry.READ)));
        streams.out().println("read-write: " + yesNo(BrindleRegistry.isRegistryAvailable(BrindleRegistry.READ_WRITE)));
        streams.out().println("old-registry: " + TextFormat.value(BrindleRegistry.getOldRegistryName()));
        return Swinv.EXIT_OK;
    }

    private static String yesNo(boolean answer) {
        return answer ? "yes" : "no";
    }
}
