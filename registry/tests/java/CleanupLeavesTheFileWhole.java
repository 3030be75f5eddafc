// SPDX-License-Identifier: Apache-2.0
import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * After cleanup(), while this JVM goes on running, registry.db alone holds
 * every registered component and registry.db-wal is empty; another process
 * that kept the registry open meanwhile goes on reading and writing it, and
 * this one opens it again when next asked.
 *
 * <p>Arguments: libinstdb.so.1, libswinv.so.1, the registry tests' helper.
 */
public final class CleanupLeavesTheFileWhole {
    private static final int COUNT = 1111;

    private CleanupLeavesTheFileWhole() {
    }

    /** What the helper prints for a command run to its end. */
    private static String run(String... command) throws Exception {
        Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
        p.getOutputStream().close();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
        return out + " exit=" + p.waitFor();
    }

    public static void main(String[] args) throws Exception {
        RegistryJvmSupport t = RegistryJvmSupport.load(args[0], args[1]);
        String helper = args[2];
        Path root = RegistryJvmSupport.temporaryRoot();
        Path copy = RegistryJvmSupport.temporaryRoot();
        Process holder = null;
        try {
            t.expect("initializeNoConversion", true, BrindleRegistry.initializeNoConversion(root.toString()));
            // Another process that has the registry open throughout.
            holder = new ProcessBuilder(helper, "hold-then-write", root.toString()).redirectErrorStream(true).start();
            BufferedReader held = new BufferedReader(new InputStreamReader(holder.getInputStream(),
                    StandardCharsets.UTF_8));
            t.expect("holder", "held", held.readLine());
            for (int i = 0; i < COUNT; i++) {
                ComponentDescription c = new ComponentDescription("component-" + i, 1, "1.0");
                c.setDisplayName("en", "Component number " + i + " with a name long enough to fill pages");
                c.setVendor("Example Vendor " + i);
                if (!BrindleRegistry.registerComponent(c)) {
                    t.expect("register " + i, true, false);
                }
            }
            Path db = root.resolve("registry.db");
            Path wal = root.resolve("registry.db-wal");
            t.expect("-wal holds the changes before cleanup", true, Files.size(wal) > 0);

            BrindleRegistry.cleanup();

            t.expect("-wal after cleanup", 0L, Files.exists(wal) ? Files.size(wal) : 0L);
            Files.copy(db, copy.resolve("registry.db"));
            t.expect("registry.db alone", "read=1 count=" + COUNT + " exit=0", run(helper, "read", copy.toString()));

            // The holder still reads everything and writes.
            holder.getOutputStream().close();
            t.expect("holder's listing", "count=" + COUNT, held.readLine());
            t.expect("holder's registration", 0, holder.waitFor());

            // Opened again when next needed.
            BrindleRegistry.load();
            t.expect("register after cleanup", true,
                    BrindleRegistry.registerComponent(new ComponentDescription("after-cleanup", 1, "1.0")));
            t.expect("listing after cleanup", COUNT + 2, BrindleRegistry.getAllComponents(null).size());
        } catch (Exception e) {
            t.fail("cleanup", e);
        } finally {
            if (holder != null) {
                holder.destroyForcibly();
                holder.waitFor();
            }
            RegistryJvmSupport.remove(root);
            RegistryJvmSupport.remove(copy);
        }
        t.exit();
    }
}
