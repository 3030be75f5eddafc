// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import picocli.CommandLine.ParseResult;
import picocli.CommandLine;

/**
 * The {@code swinv} command-line tool: administers the installed-software
 * registry through {@link com.quarn.swinv.core.BrindleRegistry}. The commands
 * are the subcommands of {@link SwinvCommand}.
 */
public final class Swinv {

    static final int EXIT_OK = 0;
    static final int EXIT_FAILED = 1;
    static final int EXIT_NOT_AVAILABLE = 2;
    static final int EXIT_NOT_INITIALIZED = 3;
    static final int EXIT_REGISTRY_ERROR = 4;
    static final int EXIT_READ_ONLY = 5;
    static final int EXIT_USAGE = 64;
    static final int EXIT_NO_LIBRARY = 70;

    /** picocli's list of the types whose converters it leaves out, as regular expressions. */
    static final String CONVERTERS_EXCLUDED = "picocli.converters.excludes";
    static final String EXCLUDED_TYPES = "java\\.(time|sql)\\..*";

    private Swinv() {
    }

    public static void main(String[] args) {
        if (SharedArchive.isDumping()) {
            SharedArchive.prepare();
            return;
        }
        // picocli registers a converter for every java.time and java.sql type,
        // loading and initialising each class (a tenth of a short run's CPU
        // time); no option of the tool has such a type (CommandModelWriter
        // refuses one).
        if (System.getProperty(CONVERTERS_EXCLUDED) == null) {
            System.setProperty(CONVERTERS_EXCLUDED, EXCLUDED_TYPES);
        }
        // Whatever the locale, the tool writes UTF-8.
        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), false, StandardCharsets.UTF_8);
        PrintStream err = new PrintStream(new FileOutputStream(FileDescriptor.err), true, StandardCharsets.UTF_8);
        Streams streams = new Streams(out, err, Terminal.isTerminal(1), Terminal.isTerminal(2));
        int status = run(args, streams);
        out.flush();
        err.flush();
        // Success ends main, the tool having no threads of its own: since JDK 21
        // System.exit starts the platform logging (for its debug message),
        // about 20 ms of a short run.
        if (status != EXIT_OK) {
            System.exit(status);
        }
    }

    /**
     * Runs one command line.
     *
     * @return the process exit code
     */
    static int run(String[] args, Streams streams) {
        return run(args, streams, true);
    }

    /** Runs one command line, read by picocli alone unless {@code direct} lets {@link DirectCommandLine} read it. */
    static int run(String[] args, Streams streams, boolean direct) {
        RegistryCommand command = direct ? DirectCommandLine.parse(args, new SwinvCommand(streams)) : null;
        if (command != null) {
            try {
                return command.execute();
            } catch (RuntimeException e) {
                // As picocli's execute() ends a command that failed this way.
                e.printStackTrace(streams.err());
                return EXIT_FAILED;
            }
        }
        return runThroughPicocli(args, streams);
    }

    private static int runThroughPicocli(String[] args, Streams streams) {
        CommandLine commandLine = commandLine(new SwinvCommand(streams), args);
        commandLine.setOut(new PrintWriter(streams.out(), true));
        commandLine.setErr(new PrintWriter(streams.err(), true));
        commandLine.setParameterExceptionHandler((e, arguments) -> UsageErrors.report(e, streams));
        commandLine.setExecutionStrategy(parsed -> versionRequested(parsed) ? NativeLibrary.printVersion(streams)
                : new CommandLine.RunLast().execute(parsed));
        return commandLine.execute(args);
    }

    /** The command tree with the tool's parser settings. */
    static CommandLine commandLine(SwinvCommand top) {
        return configured(model().build(top, null, true), top);
    }

    /**
     * The command tree for reading {@code args}: when the command it runs is
     * beyond doubt, that command alone, unless the line asks for the tool's
     * help, which lists the others too.
     */
    static CommandLine commandLine(SwinvCommand top, String[] args) {
        CommandModel model = model();
        String wanted = model.wanted(args);
        return configured(model.build(top, wanted, wanted == null || model.asksToolHelp(args)), top);
    }

    /** The command tree as picocli reads it from the annotations, with the tool's parser settings. */
    static CommandLine reflectedCommandLine(SwinvCommand top) {
        return configured(new CommandLine(top), top);
    }

    /**
     * The code that {@link CommandModelWriter} wrote from the annotations
     * when the tool was built: it builds the same model without reading a
     * single annotation.
     */
    static CommandModel model() {
        String name = Swinv.class.getPackageName() + "." + CommandModelWriter.GENERATED;
        try {
            return (CommandModel) Class.forName(name).getDeclaredConstructor().newInstance();
        } catch (ReflectiveOperationException e) {
            throw new IllegalStateException("the tool was built without " + name, e);
        }
    }

    private static CommandLine configured(CommandLine commandLine, SwinvCommand top) {
        // "-1" stays a value (of --instance, say), never an unknown option.
        commandLine.setUnmatchedOptionsArePositionalParams(false);
        commandLine.setCaseInsensitiveEnumValuesAllowed(false);
        commandLine.setAbbreviatedOptionsAllowed(false);
        // An argument is what it says: "@name" is an ID, never a file of arguments to read.
        commandLine.setExpandAtFiles(false);
        // Each command gets its model, for the usage errors it raises itself.
        top.model = commandLine.getCommandSpec();
        for (CommandLine sub : commandLine.getSubcommands().values()) {
            if (sub.getCommand() instanceof RegistryCommand command) {
                command.model = sub.getCommandSpec();
            }
        }
        return commandLine;
    }

    /** Whether --version comes before any --help on the line's commands, as picocli would answer it. */
    private static boolean versionRequested(ParseResult parsed) {
        for (ParseResult command = parsed; command != null; command = command.subcommand()) {
            if (command.isUsageHelpRequested()) {
                return false;
            }
            if (command.isVersionHelpRequested()) {
                return true;
            }
        }
        return false;
    }
}
