// SPDX-License-Identifier: Apache-2.0
import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.RegistryQuery;
import java.nio.file.Path;
import java.util.Vector;

/**
 * A ProgressListener that calls back into the real registry: during
 * convert, while the conversion's write transaction is open, and during
 * getSystemComponents while the system's packages are read. Lookups and
 * listings see the registry as the operation has left it so far;
 * registrations and unregistrations succeed at once.
 *
 * <p>Arguments: libinstdb.so.1, libswinv.so.1.
 */
public final class ListenerCallsBack {
    private ListenerCallsBack() {
    }

    private static boolean present(String id) throws Exception {
        return BrindleRegistry.getComponent(new RegistryQuery(id)) != null;
    }

    public static void main(String[] args) throws Exception {
        RegistryJvmSupport t = RegistryJvmSupport.load(args[0], args[1]);
        Path root = RegistryJvmSupport.temporaryRoot();
        try {
            t.expect("initializeNoConversion", true, BrindleRegistry.initializeNoConversion(root.toString()));
            for (String id : new String[] {"before", "doomed"}) {
                t.expect("register " + id, true, BrindleRegistry.registerComponent(new ComponentDescription(id, 1, "1")));
            }
            Path archive = root.resolve("old.zip");
            RegistryJvmSupport.writeOldRegistry(archive, RegistryJvmSupport.numberedRegistry("conv-", 10));

            int[] inside = {0};
            int result = BrindleRegistry.convert(archive.toString(), percent -> {
                // From 10 to 100 the components are being written.
                if (percent <= 10 || percent >= 100 || inside[0]++ > 0) {
                    return;
                }
                try {
                    t.expect("convert: registered before", true, present("before"));
                    t.expect("convert: converted so far", true, present("conv-0"));
                    t.expect("convert: not converted yet", false, present("conv-9"));
                    Vector<ComponentDescription> all = BrindleRegistry.getAllComponents(null);
                    t.expect("convert: listing", 1L, RegistryJvmSupport.countById(all, "conv-0"));
                    t.expect("convert: register", true,
                            BrindleRegistry.registerComponent(new ComponentDescription("inside", 1, "1")));
                    t.expect("convert: found after register", true, present("inside"));
                    t.expect("convert: unregister", true,
                            BrindleRegistry.unregisterComponent(new ComponentDescription("doomed", 1, "1")));
                    t.expect("convert: gone after unregister", false, present("doomed"));
                    t.expect("convert: writable", true, BrindleRegistry.isRegistryAvailable(BrindleRegistry.READ_WRITE));
                } catch (Exception e) {
                    t.fail("convert listener", e);
                }
            });
            t.expect("convert", BrindleRegistry.SUCCESS, result);
            t.expect("convert: listener called back", true, inside[0] > 0);
            t.expect("after convert: inside", true, present("inside"));
            t.expect("after convert: doomed", false, present("doomed"));
            for (int i = 0; i < 10; i++) {
                t.expect("after convert: conv-" + i, true, present("conv-" + i));
            }

            // The relay hears 0 to 50 while the package database is read.
            int[] relayed = {0};
            Vector<ComponentDescription> packages = BrindleRegistry.getSystemComponents(percent -> {
                if (percent >= 50 || relayed[0]++ > 0) {
                    return;
                }
                try {
                    t.expect("system: lookup", true, present("inside"));
                    t.expect("system: listing", 12, BrindleRegistry.getAllComponents(null).size());
                    t.expect("system: register", true,
                            BrindleRegistry.registerComponent(new ComponentDescription("system-inside", 1, "1")));
                    t.expect("system: unregister", true,
                            BrindleRegistry.unregisterComponent(new ComponentDescription("inside", 1, "1")));
                } catch (Exception e) {
                    t.fail("system listener", e);
                }
            });
            t.expect("system: packages listed", true, packages != null && !packages.isEmpty());
            t.expect("system: listener called back", true, relayed[0] > 0);
            t.expect("after system: system-inside", true, present("system-inside"));
            t.expect("after system: inside", false, present("inside"));
        } finally {
            RegistryJvmSupport.remove(root);
        }
        t.exit();
    }
}
