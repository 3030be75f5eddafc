// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Optional;

/**
 * {@code --admindir DIR} and {@code --rpmdbpath DIR}: the registry library
 * reads the dpkg status file named by {@code INSTDB_DPKG_STATUS} and the rpm
 * database in {@code INSTDB_RPM_DBPATH}, which it looks up in the process
 * environment. A JVM cannot change its own environment, so the tool runs
 * itself once more with those variables set.
 */
final class AdminDir {

    static final String STATUS_VARIABLE = "INSTDB_DPKG_STATUS";
    static final String RPM_VARIABLE = "INSTDB_RPM_DBPATH";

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
        return rerunIfNeeded(admindir, null, readsSystemPackages, streams);
    }

    /** The same for both databases: {@code rpmdbpath} names rpm's, or is null. */
    static Integer rerunIfNeeded(String admindir, String rpmdbpath, boolean readsSystemPackages, Streams streams) {
        if (admindir == null && rpmdbpath == null) {
            return null;
        }
        Path status = admindir == null ? null : statusFile(admindir);
        Path rpmdb = rpmdbpath == null ? null : Path.of(rpmdbpath).toAbsolutePath();
        if ((status == null || status.toString().equals(System.getenv(STATUS_VARIABLE)))
                && (rpmdb == null || rpmdb.toString().equals(System.getenv(RPM_VARIABLE)))) {
            return null;
        }
        if (admindir != null && !Files.isDirectory(Path.of(admindir))) {
            streams.complain("--admindir: not a directory: " + TextFormat.value(admindir));
            return Swinv.EXIT_NOT_INITIALIZED;
        }
        if (status != null && !Files.isRegularFile(status)) {
            streams.complain("--admindir: no dpkg status file " + TextFormat.value(status.toString()));
            return Swinv.EXIT_NOT_INITIALIZED;
        }
        if (rpmdb != null && !Files.isDirectory(rpmdb)) {
            streams.complain("--rpmdbpath: not a directory: " + TextFormat.value(rpmdbpath));
            return Swinv.EXIT_NOT_INITIALIZED;
        }
        if (rpmdb != null && !Files.exists(rpmdb.resolve("rpmdb.sqlite")) && !Files.exists(rpmdb.resolve("Packages"))
                && !Files.exists(rpmdb.resolve("Packages.db"))) {
            streams.complain("--rpmdbpath: no rpm database in " + TextFormat.value(rpmdb.toString()));
            return Swinv.EXIT_NOT_INITIALIZED;
        }
        if (!readsSystemPackages) {
            return null;
        }
        ProcessHandle.Info self = ProcessHandle.current().info();
        Optional<String> java = self.command();
        Optional<String[]> arguments = self.arguments();
        if (java.isEmpty() || arguments.isEmpty()) {
            streams.complain((admindir != null ? "--admindir" : "--rpmdbpath") + ": cannot run the tool again with "
                    + (admindir != null ? STATUS_VARIABLE : RPM_VARIABLE) + " set");
            return Swinv.EXIT_REGISTRY_ERROR;
        }
        List<String> command = new ArrayList<>();
        command.add(java.get());
        command.addAll(List.of(arguments.get()));
        ProcessBuilder builder = new ProcessBuilder(command).inheritIO();
        if (status != null) {
            builder.environment().put(STATUS_VARIABLE, status.toString());
        }
        if (rpmdb != null) {
            builder.environment().put(RPM_VARIABLE, rpmdb.toString());
        }
        streams.out().flush();
        try {
            return builder.start().waitFor();
        } catch (IOException e) {
            streams.complain((admindir != null ? "--admindir" : "--rpmdbpath") + ": cannot run the tool again: "
                    + e.getMessage());
            return Swinv.EXIT_REGISTRY_ERROR;
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return Swinv.EXIT_REGISTRY_ERROR;
        }
    }
}
