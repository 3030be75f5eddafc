// SPDX-License-Identifier: Apache-2.0
import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.RegistryError;
import com.quarn.swinv.core.RegistryQuery;
import java.nio.file.Path;
import java.util.concurrent.atomic.AtomicReference;

/**
 * libswinv.so.1 over the real libinstdb.so.1 with the object graphs that
 * installers build: a suite and its editor linked both ways, shared parts,
 * long chains read on a thread of default stack size, and related
 * components that the registry could not keep.
 *
 * <p>Arguments: libinstdb.so.1, libswinv.so.1. The registry lives in a
 * temporary root of its own, removed at the end.
 */
public final class InstallerTrees {
    /** Related descriptions nest at most this deep. */
    private static final int NESTING_LIMIT = 512;

    private static RegistryJvmSupport check;

    private InstallerTrees() {
    }

    private static void expect(String what, Object want, Object got) {
        check.expect(what, want, got);
    }

    private static String identity(ComponentReference r) {
        return RegistryJvmSupport.identity(r);
    }

    private static String identities(ComponentReference[] references) {
        StringBuilder text = new StringBuilder();
        for (ComponentReference r : references) {
            text.append(text.length() == 0 ? "" : ",").append(identity(r));
        }
        return text.toString();
    }

    private static ComponentDescription find(String id) throws Exception {
        return BrindleRegistry.getComponent(new RegistryQuery(id));
    }

    /** A call into the registry. */
    private interface Call {
        void run() throws Exception;
    }

    /** The message of the RegistryError that the call raises, or "none". */
    private static String refusal(Call action) throws Exception {
        try {
            action.run();
            return "none";
        } catch (RegistryError e) {
            return e.getMessage();
        }
    }

    // --- A suite and its editor, each naming the other -----------------------

    private static ComponentDescription[] suiteAndEditor() {
        ComponentDescription suite = new ComponentDescription("com.example.suite", 1, "10");
        ComponentDescription editor = new ComponentDescription("com.example.editor", 1, "2.4");
        suite.setUniqueName("example-suite");
        editor.setUniqueName("example-editor");
        editor.setParent(suite);
        suite.addChild(editor);
        return new ComponentDescription[] {suite, editor};
    }

    private static void backLinks() throws Exception {
        for (int first = 0; first < 2; first++) {
            ComponentDescription[] tree = suiteAndEditor();
            ComponentDescription suite = tree[0];
            ComponentDescription editor = tree[1];
            String order = first == 0 ? "suite first" : "editor first";
            expect(order + ": register " + tree[first].getID(), true,
                    BrindleRegistry.registerComponent(tree[first]));
            expect(order + ": register " + tree[1 - first].getID(), true,
                    BrindleRegistry.registerComponent(tree[1 - first]));

            ComponentDescription foundSuite = find("com.example.suite");
            ComponentDescription foundEditor = find("com.example.editor");
            expect(order + ": suite found", true, foundSuite != null);
            expect(order + ": editor found", true, foundEditor != null);
            if (foundSuite != null && foundEditor != null) {
                expect(order + ": suite's unique name", "example-suite", foundSuite.getUniqueName());
                expect(order + ": suite's child", "com.example.editor/1/2.4", identities(foundSuite.getChildren()));
                expect(order + ": suite's parent", null, identity(foundSuite.getParent()));
                expect(order + ": editor's parent", "com.example.suite/1/10", identity(foundEditor.getParent()));
                expect(order + ": editor's children", "", identities(foundEditor.getChildren()));
            }

            for (ComponentDescription end : tree) {
                ComponentDescription rebuilt = BrindleRegistry.loopback(end);
                expect(order + ": loopback of " + end.getID(), true, rebuilt != null);
                if (rebuilt != null) {
                    expect(order + ": loopback's parent", identity(end.getParent()), identity(rebuilt.getParent()));
                    expect(order + ": loopback's children", identities(end.getChildren()),
                            identities(rebuilt.getChildren()));
                }
            }

            expect(order + ": unregister " + tree[first].getID(), true,
                    BrindleRegistry.unregisterComponent(tree[first]));
            expect(order + ": unregister " + tree[1 - first].getID(), true,
                    BrindleRegistry.unregisterComponent(tree[1 - first]));
            expect(order + ": suite gone", null, find("com.example.suite"));
            expect(order + ": editor gone", null, find("com.example.editor"));
            expect(order + ": nothing left", 0, BrindleRegistry.getAllComponents(null).size());
        }
    }

    // --- Shared parts -----------------------------------------------------------

    private static void sharedParts() throws Exception {
        // Level i names level i+1 both as a child and as a required
        // component: read path by path this would never finish.
        int levels = 40;
        ComponentDescription top = null;
        for (int level = levels - 1; level >= 0; level--) {
            ComponentDescription description = new ComponentDescription("com.example.layer" + level, 1, "1");
            if (top != null) {
                description.addChild(top);
                description.addRequiredComponent(top);
            }
            top = description;
        }
        expect("shared parts: register", true, BrindleRegistry.registerComponent(top));
        ComponentDescription found = find("com.example.layer0");
        expect("shared parts: found", true, found != null);
        if (found != null) {
            expect("shared parts: child", "com.example.layer1/1/1", identities(found.getChildren()));
            expect("shared parts: required", "com.example.layer1/1/1",
                    identities(found.getRequiredComponents().toArray(new ComponentReference[0])));
        }
        expect("shared parts: unregister", true, BrindleRegistry.unregisterComponent(top));
    }

    // --- Chains at and over the nesting limit, on a thread of default stack ---

    private static ComponentDescription chain(String id, int length) {
        ComponentDescription outermost = null;
        for (int level = length; level >= 1; level--) {
            ComponentDescription description = new ComponentDescription(id, level, "1");
            if (outermost != null) {
                description.addRequiredComponent(outermost);
            }
            outermost = description;
        }
        return outermost;
    }

    private static void chains() throws Exception {
        ComponentDescription atLimit = chain("com.example.deep", NESTING_LIMIT);
        expect("chain at the limit: register", true, BrindleRegistry.registerComponent(atLimit));
        ComponentDescription found = find("com.example.deep");
        expect("chain at the limit: found", true, found != null);
        if (found != null) {
            expect("chain at the limit: required", "com.example.deep/2/1",
                    identities(found.getRequiredComponents().toArray(new ComponentReference[0])));
        }
        ComponentDescription rebuilt = BrindleRegistry.loopback(atLimit);
        expect("chain at the limit: loopback", true, rebuilt != null);
        expect("chain at the limit: unregister", true, BrindleRegistry.unregisterComponent(atLimit));

        ComponentDescription over = chain("com.example.deeper", NESTING_LIMIT + 1);
        String message = "instdb_jni_fill_component: related descriptions nested deeper than " + NESTING_LIMIT;
        expect("chain over the limit: register", message,
                refusal(() -> BrindleRegistry.registerComponent(over)));
        expect("chain over the limit: loopback", message, refusal(() -> BrindleRegistry.loopback(over)));
        expect("chain over the limit: nothing registered", null, find("com.example.deeper"));
    }

    private static void onDefaultThread(Call body) throws InterruptedException {
        AtomicReference<Throwable> failure = new AtomicReference<>();
        // No stack size given: the JVM's default for new threads.
        Thread thread = new Thread(() -> {
            try {
                body.run();
            } catch (Exception e) {
                failure.set(e);
            }
        }, "default-stack");
        thread.setUncaughtExceptionHandler((t, e) -> failure.set(e));
        thread.start();
        thread.join();
        if (failure.get() != null) {
            failure.get().printStackTrace();
            check.fail("on the default-stack thread", failure.get());
        }
    }

    // --- What the registry could not keep ------------------------------------

    private static void refusals() throws Exception {
        ComponentDescription app = new ComponentDescription("com.example.refused", 1, "1");
        app.addChild(new ComponentReference(null, 1, "1"));
        expect("child without ID: register", "registerComponent: a child component has no ID",
                refusal(() -> BrindleRegistry.registerComponent(app)));
        expect("child without ID: nothing registered", null, find("com.example.refused"));
        // Unregistering needs the identity alone: no refusal, and a
        // component registered without the child is removed.
        ComponentDescription registeredBefore = new ComponentDescription("com.example.refused", 1, "1");
        expect("registered without the child", true, BrindleRegistry.registerComponent(registeredBefore));
        expect("child without ID: unregister", "none", refusal(() -> expect("unregistered", true,
                BrindleRegistry.unregisterComponent(app))));
        expect("child without ID: unregistered", null, find("com.example.refused"));

        ComponentDescription plugin = new ComponentDescription("com.example.plugin", 1, "1");
        plugin.addRequiredComponent(new ComponentReference("", 1, "1"));
        expect("required with an empty ID: register", "registerComponent: a required component has no ID",
                refusal(() -> BrindleRegistry.registerComponent(plugin)));
        expect("required with an empty ID: nothing registered", null, find("com.example.plugin"));

        String npe;
        try {
            app.setDisplayName(null, "Refused");
            npe = "none";
        } catch (NullPointerException e) {
            npe = e.getMessage();
        }
        expect("display name without language", "setDisplayName: language null", npe);
        try {
            app.addCompatibleVersion(null);
            npe = "none";
        } catch (NullPointerException e) {
            npe = e.getMessage();
        }
        expect("null compatible version", "addCompatibleVersion: version null", npe);
    }

    public static void main(String[] args) throws Exception {
        check = RegistryJvmSupport.load(args[0], args[1]);
        Path root = RegistryJvmSupport.temporaryRoot();
        try {
            expect("initializeNoConversion", true, BrindleRegistry.initializeNoConversion(root.toString()));
            backLinks();
            sharedParts();
            onDefaultThread(InstallerTrees::chains);
            refusals();
        } finally {
            RegistryJvmSupport.remove(root);
        }
        check.exit();
    }
}
