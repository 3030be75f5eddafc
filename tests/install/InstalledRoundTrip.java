// SPDX-License-Identifier: Apache-2.0
import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentType;
import com.quarn.swinv.core.RegistryQuery;

/**
 * A Java program built against the installed swinv.jar alone: "round-trip
 * ROOT" registers, finds and unregisters a component through the library
 * that System.loadLibrary finds; "missing" expects loading to fail with a
 * message saying what was tried and how to point at the library.
 */
public final class InstalledRoundTrip {
    private InstalledRoundTrip() {
    }

    public static void main(String[] args) throws Exception {
        if (args.length == 1 && args[0].equals("missing")) {
            missing();
        } else if (args.length == 2 && args[0].equals("round-trip")) {
            roundTrip(args[1]);
        } else {
            System.err.println("usage: InstalledRoundTrip round-trip ROOT | missing");
            System.exit(2);
        }
    }

    private static void missing() {
        try {
            BrindleRegistry.load();
        } catch (UnsatisfiedLinkError e) {
            System.out.println("refused: " + e.getMessage());
            return;
        }
        System.out.println("loaded although no library should be found");
        System.exit(1);
    }

    private static void roundTrip(String root) throws Exception {
        if (System.getProperty(BrindleRegistry.LIBRARY_PROPERTY) != null) {
            throw new IllegalStateException("the library must be found by System.loadLibrary");
        }
        BrindleRegistry.load();
        try {
            if (!BrindleRegistry.initializeNoConversion(root)) {
                throw new IllegalStateException("cannot initialise " + root);
            }
            ComponentDescription app = new ComponentDescription("com.example.javaapp", 1, "1.2");
            app.setDisplayName("en", "Java App");
            app.setComponentType(ComponentType.PRODUCT);
            app.setLocation("/opt/java-app");
            if (!BrindleRegistry.registerComponent(app)) {
                throw new IllegalStateException("registration refused");
            }
            ComponentDescription found = BrindleRegistry.getComponent(new RegistryQuery("com.example.javaapp"));
            System.out.println("found: " + (found == null ? "nothing"
                    : found.getID() + " " + found.getVersion() + " " + found.getLocation()));
            System.out.println("unregistered: " + BrindleRegistry.unregisterComponent(app));
            System.out.println("after: " + BrindleRegistry.getComponent(new RegistryQuery("com.example.javaapp")));
        } finally {
            BrindleRegistry.cleanup();
        }
    }
}
