// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.util.concurrent.Callable;
import picocli.CommandLine.Command;
import picocli.CommandLine.HelpCommand;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.Option;
import picocli.CommandLine.ScopeType;

/** {@code swinv [--root DIR] [--admindir DIR] COMMAND}: the options that every command shares. */
@Command(name = "swinv", mixinStandardHelpOptions = true, versionProvider = VersionProvider.class,
        description = "Administers the installed-software registry.",
        subcommands = {
            StatusCommand.class, ListCommand.class, ShowCommand.class, RegisterCommand.class,
            UnregisterCommand.class, ConvertCommand.class, ExportCommand.class, VerifyCommand.class,
            GraphCommand.class, MetricsCommand.class, BackupCommand.class, HelpCommand.class},
        footerHeading = "%nExit status:%n",
        footer = {
            "  0   done",
            "  1   not found, a problem found by verify, not converted,",
            "      or export or metrics could not write its file",
            "  2   registry not available",
            "  3   the registry root cannot be used",
            "  4   registry error (the registry library says why on stderr)",
            "  5   the registry may not be written by this user",
            "  64  bad usage",
            "  70  native library missing or incomplete",
            "  73  backup could not create its file"})
public final class SwinvCommand implements Callable<Integer> {

    @Option(names = "--root", paramLabel = "DIR", scope = ScopeType.INHERIT,
            description = "use the registry under DIR instead of the default location")
    String root;

    @Option(names = "--admindir", paramLabel = "DIR", scope = ScopeType.INHERIT,
            description = "read the system packages from the dpkg database in DIR (DIR/status)")
    String admindir;

    @Option(names = "--registry", paramLabel = "NAME", scope = ScopeType.INHERIT,
            completionCandidates = RegistryNames.class,
            description = "use this registry: system (/var/lib/swinv) or user (this user's own); without it and"
                    + " --root, status, list, show, verify, graph and export read both for a user who may not write"
                    + " the system's")
    String registry;

    /** The registries' names, for the help text and shell completion. */
    static final class RegistryNames extends java.util.ArrayList<String> {
        private static final long serialVersionUID = 1L;

        RegistryNames() {
            super(Registries.NAMES);
        }
    }

    @Option(names = "--rpmdbpath", paramLabel = "DIR", scope = ScopeType.INHERIT,
            description = "read the system packages from the rpm database in DIR as well")
    String rpmdbpath;

    /** The command's picocli model, handed over by {@link Swinv#commandLine}; null on the direct path. */
    CommandSpec model;

    private final Streams streams;

    /** For tools that only read the command tree, such as the completion generator. */
    public SwinvCommand() {
        this(null);
    }

    SwinvCommand(Streams streams) {
        this.streams = streams;
    }

    Streams streams() {
        return streams;
    }

    @Override
    public Integer call() {
        throw UsageErrors.at(model, "no command given");
    }

    /** Refuses empty directory names, which would silently mean the current directory. */
    void checkDirectories() {
        if (root != null && root.isEmpty()) {
            throw usage("--root: empty directory name");
        }
        if (admindir != null && admindir.isEmpty()) {
            throw usage("--admindir: empty directory name");
        }
        if (registry != null && !Registries.NAMES.contains(registry)) {
            throw usage("--registry: not system or user: " + registry);
        }
        if (registry != null && root != null) {
            throw usage("--registry and --root exclude each other");
        }
        if (rpmdbpath != null && rpmdbpath.isEmpty()) {
            throw usage("--rpmdbpath: empty directory name");
        }
    }

    private RuntimeException usage(String message) {
        return model == null ? new RegistryCommand.Unchecked() : UsageErrors.at(model, message);
    }
}
