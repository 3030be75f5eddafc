// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentType;
import java.util.ArrayList;
import java.util.List;
import java.util.Vector;

/**
 * A system listing's warm-up: while the native library is loaded and reads
 * the package databases, a thread of its own runs, on descriptions of its
 * own that nothing else sees, the Java code that building the packages'
 * descriptions runs for each one (the same setters in the same order), then
 * what the command does with each ({@link Target}), so that the JVM has
 * compiled that code by the time the packages come; otherwise it interprets
 * it for the first few hundred.
 */
final class ListingWarmUp extends Thread {

    /** A command whose work per package is warmed up. */
    interface Target {
        /** Runs over the descriptions what the command runs per package, writing nowhere, reading no file. */
        void warmUp(List<ComponentDescription> made);
    }

    /** Enough for the JVM's compiler to take up each method the listing runs per package. */
    static final int ROUNDS = 400;

    private final Target command;

    private ListingWarmUp(Target command) {
        super("swinv-warm-up");
        setDaemon(true);
        this.command = command;
    }

    /** Starts the warm-up of the command's listing; null when no thread is to be had (the listing is only slower). */
    static ListingWarmUp start(Target command) {
        ListingWarmUp warmUp = new ListingWarmUp(command);
        try {
            warmUp.start();
        } catch (OutOfMemoryError e) {
            return null;
        }
        return warmUp;
    }

    /** Waits for the warm-up to end; an interrupt is kept for the caller. */
    void finish() {
        boolean interrupted = false;
        for (;;) {
            try {
                join();
                break;
            } catch (InterruptedException e) {
                interrupted = true;
            }
        }
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
    }

    @Override
    public void run() {
        try {
            warmUp();
        } catch (Throwable e) {
            // Nothing of this thread's is anyone's concern, its failures included.
        }
    }

    private void warmUp() {
        List<ComponentDescription> made = new ArrayList<>(ROUNDS);
        Vector<ComponentDescription> listing = new Vector<>();
        for (int i = 0; i < ROUNDS; i++) {
            ComponentDescription component = new ComponentDescription();
            component.setID("warm-up");
            component.setInstance(1);
            component.setVersion("1.0-1");
            component.setUniqueName("warm-up");
            component.setDisplayName("en", "a package");
            component.setParent(null);
            component.setComponentType(new ComponentType("product"));
            component.setLocation(null);
            component.setUninstaller(null);
            component.setVendor("Someone <someone@example.org>");
            // Two that the listing holds, one that it lacks.
            for (int j = 0; j < 3; j++) {
                ComponentDescription required = new ComponentDescription();
                required.setID(j < 2 ? "warm-up" : "libwarm-up");
                required.setInstance(1);
                required.setVersion(null);
                component.addRequiredComponent(required);
            }
            component.setData("dpkg.architecture", "amd64");
            component.setData("dpkg.multi-arch", "same");
            component.setData("dpkg.source", "warm-up");
            component.setData("dpkg.source-version", "1.0-1");
            component.setData("dpkg.status", "installed");
            component.setData("package-manager", "dpkg");
            listing.addElement(component);
            made.add(component);
        }
        command.warmUp(made);
    }
}
