// SPDX-License-Identifier: Apache-2.0
import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Vector;

/**
 * getSystemComponents on a machine with both package managers: the rpm
 * database that the real rpmbuild and rpm made (INSTDB_RPM_DBPATH) beside a
 * dpkg status file (INSTDB_DPKG_STATUS). Each rpm record reaches Java with
 * its version, vendor, summary, data and requirements.
 *
 * <p>Arguments: libinstdb.so.1, libswinv.so.1.
 */
public final class RpmSystemComponents {
    private RpmSystemComponents() {
    }

    public static void main(String[] args) throws Exception {
        RegistryJvmSupport t = RegistryJvmSupport.load(args[0], args[1]);
        Path root = RegistryJvmSupport.temporaryRoot();
        try {
            t.expect("initializeNoConversion", true, BrindleRegistry.initializeNoConversion(root.toString()));
            Vector<ComponentDescription> all = BrindleRegistry.getSystemComponents(null);
            t.expect("listed", true, all != null);
            if (all == null) {
                t.exit();
            }
            List<String> rpm = new ArrayList<>();
            Map<String, ComponentDescription> first = new HashMap<>();
            int dpkg = 0;
            for (ComponentDescription c : all) {
                String manager = c.getData().get("package-manager");
                if ("dpkg".equals(manager)) {
                    dpkg++;
                } else if ("rpm".equals(manager)) {
                    rpm.add(c.getID() + "/" + c.getInstance() + " " + c.getData().get("rpm.arch"));
                    first.putIfAbsent(c.getID(), c);
                }
            }
            t.expect("dpkg's packages too", true, dpkg > 0);
            // The machine's architecture is the first instance.
            boolean x86 = "amd64".equals(System.getProperty("os.arch"));
            t.expect("rpm packages", List.of("app/1 x86_64", "data/1 noarch", x86 ? "libm/1 x86_64" : "libm/1 i686",
                    x86 ? "libm/2 i686" : "libm/2 x86_64", "picky/1 x86_64", "rbase/1 x86_64", "zero/1 x86_64"), rpm);

            ComponentDescription rbase = first.get("rbase");
            ComponentDescription zero = first.get("zero");
            ComponentDescription data = first.get("data");
            ComponentDescription app = first.get("app");
            if (rbase == null || zero == null || data == null || app == null) {
                t.fail("fixture packages", new IllegalStateException("missing: " + first.keySet()));
                t.exit();
            }
            t.expect("rbase version", "3:2.0-1", rbase.getVersion());
            t.expect("rbase epoch", "3", rbase.getData().get("rpm.epoch"));
            t.expect("rbase vendor", "Example Vendor", rbase.getVendor());
            t.expect("rbase summary", "the rbase test package", rbase.getDisplayName("en"));
            t.expect("rbase source rpm", "rbase-2.0-1.src.rpm", rbase.getData().get("rpm.sourcerpm"));
            t.expect("zero version", "0:1.0-2", zero.getVersion());
            t.expect("zero epoch", "0", zero.getData().get("rpm.epoch"));
            t.expect("zero vendor, the packager", "A Packager <p@example.org>", zero.getVendor());
            t.expect("zero modularity label", "zero:1.0:8020:c0ffee", zero.getData().get("rpm.modularitylabel"));
            t.expect("data version", "0.5-1", data.getVersion());
            t.expect("data has no epoch", null, data.getData().get("rpm.epoch"));
            List<String> required = new ArrayList<>();
            for (ComponentReference r : app.getRequiredComponents()) {
                required.add(RegistryJvmSupport.identity(r));
            }
            Collections.sort(required);
            t.expect("app requires", List.of("data/1/null", "missing-thing/0/>= 2", "rbase/1/null"), required);
            t.expect("app broken", "required=missing-thing/0/>= 2", app.getData().get("instdb.broken"));
            t.expect("rbase requires nothing", 0, rbase.getRequiredComponents().size());
        } finally {
            RegistryJvmSupport.remove(root);
        }
        t.exit();
    }
}
