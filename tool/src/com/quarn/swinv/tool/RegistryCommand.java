// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.RegistryError;
import com.quarn.swinv.core.RegistryNotAvailableException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.Callable;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.ParentCommand;

/**
 * A command that works on the registry: the command line is checked in
 * full before the native library is loaded, so a bad command line never
 * touches the registry.
 */
abstract class RegistryCommand implements Callable<Integer> {

    @ParentCommand
    SwinvCommand top;

    /** The command's picocli model, handed over by {@link Swinv#commandLine}; null on the direct path. */
    CommandSpec model;

    /** Whether the command changes the registry (and so may create it); most only read. */
    boolean writes() {
        return false;
    }

    /**
     * Whether the command may create the registry root and database: only a
     * command about to write what it was given, never one that may find
     * nothing to change.
     */
    boolean createsRegistry() {
        return writes();
    }

    /**
     * Whether the command's library call creates the root and the database
     * itself once its input has been read ({@code convert}), so that the
     * tool must create neither beforehand.
     */
    boolean createdByLibrary() {
        return false;
    }

    /**
     * Reads and checks the command's input before the registry is opened, so
     * that refused input creates nothing.
     *
     * @return null to go on, else the exit code: the command is done
     */
    Integer prepare(Streams streams) {
        return null;
    }

    /** The command's --system option, when it has one. */
    private SystemOption systemOption;

    /** Gives the command the --system option: the initial value of its {@code @Mixin} field. */
    final SystemOption systemOption() {
        return systemOption = new SystemOption();
    }

    /**
     * Whether the command reads the system's package databases, which
     * --admindir and --rpmdbpath point elsewhere: when --system was given.
     */
    boolean readsSystemPackages() {
        return systemOption != null && systemOption.given;
    }

    /**
     * Whether the command, given no registry, shows each registry of a user
     * who has two ({@link Registries}) through {@link #runEvery}.
     */
    boolean readsEveryRegistry() {
        return false;
    }

    /** Carries the command out over every registry of the user, each opened in turn by {@link #openRegistry}. */
    int runEvery(Streams streams) throws RegistryNotAvailableException {
        throw new UnsupportedOperationException();
    }

    /** What {@link #readEvery} read: each registry's listing, and how reading went. */
    static final class Listings {
        /** By registry name, in {@link Registries#NAMES} order; only those that could be read. */
        final Map<String, List<ComponentDescription>> byRegistry = new LinkedHashMap<>();
        /** {@link Swinv#EXIT_OK}, or the exit code of a registry that could not be read (said on stderr). */
        int status = Swinv.EXIT_OK;
    }

    /** Lists every registry of the user; a registry that cannot be read is said and left out. */
    final Listings readEvery(Streams streams) throws RegistryNotAvailableException {
        Map<String, List<ComponentDescription>> read = new HashMap<>();
        Listings listings = new Listings();
        for (String name : Registries.READ_ORDER) {
            int opened = openRegistry(name, streams);
            if (opened == ABSENT) {
                read.put(name, List.of());
            } else if (opened != Swinv.EXIT_OK) {
                listings.status = opened;
            } else {
                read.put(name, Components.registered(null));
            }
        }
        for (String name : Registries.NAMES) {
            if (read.containsKey(name)) {
                listings.byRegistry.put(name, read.get(name));
            }
        }
        return listings;
    }

    /** {@link #openRegistry}'s answer for a registry not made yet that the library was not pointed at: it is empty. */
    static final int ABSENT = -1;

    /**
     * Points the registry library at the named registry, creating nothing;
     * a registry not made yet is empty. Called in {@link Registries#READ_ORDER}.
     *
     * @return {@link Swinv#EXIT_OK}, {@link #ABSENT}, else the exit code
     *         after saying why (a registry that cannot be read: as
     *         {@code list} says it)
     */
    final int openRegistry(String name, Streams streams) throws RegistryNotAvailableException {
        Path root = Registries.root(name);
        if (!Files.exists(root.resolve(RegistryRoot.DATABASE), LinkOption.NOFOLLOW_LINKS)
                && !BrindleRegistry.isRegistryAvailable(BrindleRegistry.READ) && !Registries.writable(root)) {
            // The bridge keeps to a registry it cannot read unless the next is
            // initialised; one this user may not write is created by nothing,
            // and one not made yet is empty without asking.
            if (!Files.isDirectory(root)) {
                return ABSENT;
            }
            BrindleRegistry.initializeNoConversion(root.toString());
        } else {
            int opened = RegistryRoot.open(root.toString(), false, false, toleratesUnusableRegistry(), streams);
            if (opened != Swinv.EXIT_OK) {
                return opened;
            }
        }
        // A database behind a folder this user may not search is not seen
        // from here: the library finds it and cannot read it.
        if (!toleratesUnusableRegistry() && !BrindleRegistry.isRegistryAvailable(BrindleRegistry.READ)) {
            streams.complain("cannot read the registry under " + TextFormat.value(root.toString()) + ": "
                    + TextFormat.value(RegistryRoot.unusableReason()));
            return Swinv.EXIT_NOT_INITIALIZED;
        }
        return Swinv.EXIT_OK;
    }

    /** Checks what picocli cannot, before anything runs; throws what {@link #usage} gives. */
    void validate() {
    }

    /** Carries the command out over an opened registry; returns the exit code. */
    abstract int run(Streams streams) throws RegistryNotAvailableException;

    /** {@code status} reports a registry that cannot be used instead of failing. */
    boolean toleratesUnusableRegistry() {
        return false;
    }

    /** A mistake on a command line that picocli did not read: picocli reads it again and reports it. */
    static final class Unchecked extends RuntimeException {
        private static final long serialVersionUID = 1L;

        Unchecked() {
            super(null, null, false, false);
        }
    }

    RuntimeException usage(String message) {
        return model == null ? new Unchecked() : UsageErrors.at(model, model.name() + ": " + message);
    }

    @Override
    public final Integer call() {
        check();
        return execute();
    }

    /** The checks of the whole command line, before anything runs. */
    final void check() {
        top.checkDirectories();
        checkSharedOptionsGivenOnce();
        validate();
    }

    /**
     * Refuses a shared option given both before and after the command's name
     * ({@code --root A status --root B}), as picocli refuses one given twice
     * on either side: picocli's model holds each side's copy apart. The
     * direct path leaves every option given twice to picocli.
     */
    private void checkSharedOptionsGivenOnce() {
        if (model != null && top.model != null) {
            UsageErrors.refuseSharedOptionsGivenTwice(top.model, model);
        }
    }

    /** Runs the checked command. */
    final int execute() {
        Streams streams = top.streams();
        Integer redone = AdminDir.rerunIfNeeded(top.admindir, top.rpmdbpath, readsSystemPackages(), streams);
        if (redone != null) {
            return redone;
        }
        // Input is read and help given without the native library.
        Integer prepared = prepare(streams);
        if (prepared != null) {
            return prepared;
        }
        try {
            BrindleRegistry.load();
        } catch (UnsatisfiedLinkError e) {
            streams.complain(NativeLibrary.loadFailure(e));
            return Swinv.EXIT_NO_LIBRARY;
        }
        String root = top.root;
        if (top.registry != null) {
            Path chosen = Registries.root(top.registry);
            if (chosen == null) {
                streams.complain("no user registry: this user has no home directory; use --root");
                return Swinv.EXIT_NOT_INITIALIZED;
            }
            // The library's own choice makes a user's registry private when it creates it.
            root = top.registry.equals(Registries.USER) && Registries.defaultIsUser() ? null : chosen.toString();
        }
        try {
            if (root == null && top.registry == null && readsEveryRegistry() && Registries.defaultIsUser()
                    && Registries.userRoot() != null) {
                return runEvery(streams);
            }
            int opened = createdByLibrary() ? RegistryRoot.openForWriter(root, streams)
                    : RegistryRoot.open(root, top.root != null, createsRegistry(), toleratesUnusableRegistry(), streams);
            if (opened != Swinv.EXIT_OK) {
                return opened;
            }
            return run(streams);
        } catch (Outcome.Failed e) {
            streams.complain(e.getMessage());
            return e.exitCode;
        } catch (RegistryNotAvailableException e) {
            streams.complain("registry not available: " + TextFormat.value(OperationNames.inWords(e.getMessage())));
            return Swinv.EXIT_NOT_AVAILABLE;
        } catch (RegistryError e) {
            streams.complain("registry error: " + TextFormat.value(OperationNames.inWords(e.getMessage())));
            return Swinv.EXIT_REGISTRY_ERROR;
        } catch (UnsatisfiedLinkError e) {
            // A native library older than this tool lacks the method.
            streams.complain("native method missing: " + e.getMessage());
            return Swinv.EXIT_NO_LIBRARY;
        } finally {
            BrindleRegistry.cleanup();
        }
    }
}
