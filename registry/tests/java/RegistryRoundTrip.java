// SPDX-License-Identifier: Apache-2.0
import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.ComponentType;
import com.quarn.swinv.core.RegistryQuery;
import java.util.Objects;
import java.util.Vector;

/**
 * libswinv.so.1 over the real libinstdb.so.1, one step per process:
 * "register" plays the installer, "find" a later process that looks the
 * component up, lists and unregisters it.
 *
 * <p>Arguments: step, libinstdb.so.1, libswinv.so.1, registry root.
 */
public final class RegistryRoundTrip {
    private static int failures;

    private RegistryRoundTrip() {
    }

    private static void expect(String what, Object want, Object got) {
        if (!Objects.equals(want, got)) {
            System.err.println("FAILED " + what + ": want <" + want + "> got <" + got + ">");
            failures++;
        }
    }

    private static ComponentDescription editor() {
        ComponentDescription app = new ComponentDescription("com.example.editor", 1, "2.4");
        app.setUniqueName("example-editor");
        app.setDisplayName("en", "Example Editor");
        app.setDisplayName("de", "Beispiel-Editor");
        app.setComponentType(ComponentType.PRODUCT);
        app.setLocation("/opt/example/editor");
        app.setUninstaller("/opt/example/editor/uninstall");
        app.setVendor("Example Inc.");
        app.addCompatibleVersion("2.3");
        app.setData("license", "MIT");
        app.setParent(new ComponentReference("com.example.suite", 1, "1.0"));
        app.addChild(new ComponentReference("com.example.spell", 1, "0.9"));
        app.addRequiredComponent(new ComponentReference("com.example.runtime", 2, "8"));
        app.addDependentComponent(new ComponentReference("com.example.macros", 1, null));
        return app;
    }

    private static String identity(ComponentReference r) {
        return r == null ? null : r.getID() + "/" + r.getInstance() + "/" + r.getVersion();
    }

    private static void compare(String where, ComponentDescription want, ComponentDescription got) {
        if (got == null) {
            expect(where, "a component", null);
            return;
        }
        expect(where + " id", want.getID(), got.getID());
        expect(where + " instance", want.getInstance(), got.getInstance());
        expect(where + " version", want.getVersion(), got.getVersion());
        expect(where + " unique name", want.getUniqueName(), got.getUniqueName());
        expect(where + " display name en", want.getDisplayName("en"), got.getDisplayName("en"));
        expect(where + " display name de", want.getDisplayName("de"), got.getDisplayName("de"));
        expect(where + " type", want.getComponentType(), got.getComponentType());
        expect(where + " location", want.getLocation(), got.getLocation());
        expect(where + " uninstaller", want.getUninstaller(), got.getUninstaller());
        expect(where + " vendor", want.getVendor(), got.getVendor());
        expect(where + " compatible", String.join(",", want.getCompatibleVersions()),
                String.join(",", got.getCompatibleVersions()));
        expect(where + " license", want.getData().get("license"), got.getData().get("license"));
        expect(where + " parent", identity(want.getParent()), identity(got.getParent()));
        expect(where + " children", identity(want.getChildren()[0]),
                got.getChildren().length == 1 ? identity(got.getChildren()[0]) : null);
        expect(where + " required", identity(want.getRequiredComponents().get(0)),
                got.getRequiredComponents().size() == 1 ? identity(got.getRequiredComponents().get(0)) : null);
        expect(where + " dependent", identity(want.getDependentComponents().get(0)),
                got.getDependentComponents().size() == 1 ? identity(got.getDependentComponents().get(0)) : null);
    }

    public static void main(String[] args) throws Exception {
        // The real registry library first, so that the bridge's soname
        // libinstdb.so.1 is bound to it.
        System.load(args[1]);
        System.setProperty(BrindleRegistry.LIBRARY_PROPERTY, args[2]);
        BrindleRegistry.load();
        expect("initializeNoConversion", true, BrindleRegistry.initializeNoConversion(args[3]));
        expect("READ_WRITE", true, BrindleRegistry.isRegistryAvailable(BrindleRegistry.READ_WRITE));
        expect("old registry", args[3] + "/old-registry.zip", BrindleRegistry.getOldRegistryName());
        ComponentDescription app = editor();
        if (args[0].equals("register")) {
            expect("registerComponent", true, BrindleRegistry.registerComponent(app));
        } else {
            compare("getComponent", app,
                    BrindleRegistry.getComponent(new RegistryQuery("com.example.editor")));
            Vector<ComponentDescription> all = BrindleRegistry.getAllComponents(null);
            expect("getAllComponents size", 1, all.size());
            if (all.size() == 1) {
                compare("getAllComponents", app, all.get(0));
                // Neither its parent nor the runtime it needs is registered.
                expect("broken mark", "parent=com.example.suite/1/1.0, required=com.example.runtime/2/8",
                        all.get(0).getData().get("instdb.broken"));
            }
            // A query that asks for nothing finds nothing, registered or not.
            expect("getComponent of an empty query", null, BrindleRegistry.getComponent(new RegistryQuery()));
            expect("unregisterComponent", true, BrindleRegistry.unregisterComponent(app));
            expect("getComponent after unregister", null,
                    BrindleRegistry.getComponent(new RegistryQuery("com.example.editor")));
            expect("getAllComponents after unregister", 0, BrindleRegistry.getAllComponents(null).size());
        }
        BrindleRegistry.cleanup();
        System.exit(failures == 0 ? 0 : 1);
    }
}
