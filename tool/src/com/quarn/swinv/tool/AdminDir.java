// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Optional;

/**
 * {@code --admindir DIR}: the registry library reads the dpkg status file
 * named by {@code INSTDB_DPKG_STATUS}, which it looks up in the process
 * environment. A JVM cannot change its own environment, so the tool runs
 * itself once more with that variable set to {@code DIR/status}.
 */
final class AdminDir {

    static final String STATUS_VARIABLE = "INSTDB_DPKG_STATUS";

    private AdminDir() {
    }

    /** The status file of a dpkg database directory. */
    static Path statusFile(String admindir) {
        return Path.of(admindir).toAbsolutePath().resolve("status");
    }

    /**
     * Checks the directory and, for a command that reads the system's
     * packages, runs the tool again with the status file in its environment.
     *
     * @return null when this process may go on (no {@code --admindir}, its
     *         status file is the environment's already, or the command does
     *         not read it), otherwise the exit code of the failed check or
     *         of the run that did the work
     */
    static Integer rerunIfNeeded(String admindir, boolean readsSystemPackages, Streams streams) {
        if (admindir == null) {
            return null;
        }
        Path status = statusFile(admindir);
        if (status.toString().equals(System.getenv(STATUS_VARIABLE))) {
            return null;
        }
        if (!Files.isDirectory(Path.of(admindir))) {
            streams.complain("--admindir: not a directory: " + TextFormat.value(admindir));
            return Swinv.EXIT_NOT_INITIALIZED;
        }
        if (!Files.isRegularFile(status)) {
            streams.complain("--admindir: no dpkg status file " + TextFormat.value(status.toString()));
            return Swinv.EXIT_NOT_INITIALIZED;
        }
        if (!readsSystemPackages) {
            return null;
        }
        ProcessHandle.Info self = ProcessHandle.current().info();
        Optional<String> java = self.command();
        Optional<String[]> arguments = self.arguments();
        if (java.isEmpty() || arguments.isEmpty()) {
            streams.complain("--admindir: cannot run the tool again with " + STATUS_VARIABLE + " set");
            return Swinv.EXIT_REGISTRY_ERROR;
        }
        List<String> command = new ArrayList<>();
        command.add(java.get());
        command.addAll(List.of(arguments.get()));
        ProcessBuilder builder = new ProcessBuilder(command).inheritIO();
        builder.environment().put(STATUS_VARIABLE, status.toString());
        streams.out().flush();
        try {
            return builder.start().waitFor();
        } catch (IOException e) {
            streams.complain("--admindir: cannot run the tool again: " + e.getMessage());
            return Swinv.EXIT_REGISTRY_ERROR;
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return Swinv.EXIT_REGISTRY_ERROR;
        }
    }
}
