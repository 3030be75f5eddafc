// SPDX-License-Identifier: Apache-2.0
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentType;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Pointer;
import java.util.Vector;

/**
 * The listing's peers for swinv_speed: JNA calling libinstdb.so.1 itself, and
 * plain Java building the same objects from data already in Java. Each builds
 * what getAllComponents builds, in the same order.
 */
public final class SpeedPeers {
    private SpeedPeers() {}

    /** JNA's direct mapping, its fastest way to call C. */
    static final class Instdb {
        static void bind(String library) {
            Native.register(Instdb.class, NativeLibrary.getInstance(library));
        }

        static native Pointer instdb_get_xall();
        static native void instdb_flag_broken_components(Pointer array);
        static native void instdb_free_component_array(Pointer array);
        static native void instdb_free_component(Pointer record);
        static native String instdb_get_id(Pointer c);
        static native int instdb_get_instance(Pointer c);
        static native String instdb_get_version(Pointer c);
        static native String instdb_get_unique_name(Pointer c);
        static native String instdb_get_location(Pointer c);
        static native String instdb_get_uninstaller(Pointer c);
        static native String instdb_get_vendor(Pointer c);
        static native String instdb_get_display_name(Pointer c, Pointer language);
        static native int instdb_get_type(Pointer c);
        static native Pointer instdb_get_parent_reference(Pointer c);
        static native Pointer instdb_get_child_references(Pointer c);
        static native Pointer instdb_get_required_references(Pointer c);
        static native Pointer instdb_get_dependent_references(Pointer c);
        static native Pointer instdb_get_display_languages(Pointer c);
        static native Pointer instdb_get_compatible_versions(Pointer c);
        static native Pointer instdb_get_data_pairs(Pointer c);
    }

    private static final String[] TYPES = {"product", "feature", "component"};

    public static void bindJna(String library) {
        Instdb.bind(library);
    }

    private static ComponentDescription jnaIdentity(Pointer c) {
        ComponentDescription d = new ComponentDescription();
        d.setID(Instdb.instdb_get_id(c));
        d.setInstance(Instdb.instdb_get_instance(c));
        d.setVersion(Instdb.instdb_get_version(c));
        return d;
    }

    private static String string(Pointer p) {
        return p == null ? null : p.getString(0, "UTF-8");
    }

    private static ComponentDescription jnaBuild(Pointer c) {
        ComponentDescription d = jnaIdentity(c);
        d.setUniqueName(Instdb.instdb_get_unique_name(c));
        Pointer languages = Instdb.instdb_get_display_languages(c);
        if (languages != null) {
            for (int i = 0;; i++) {
                Pointer language = languages.getPointer((long) i * Native.POINTER_SIZE);
                if (language == null) break;
                d.setDisplayName(string(language), Instdb.instdb_get_display_name(c, language));
            }
            Native.free(Pointer.nativeValue(languages));
        }
        Pointer parent = Instdb.instdb_get_parent_reference(c);
        d.setParent(parent == null ? null : jnaIdentity(parent));
        if (parent != null) Instdb.instdb_free_component(parent);
        Pointer children = Instdb.instdb_get_child_references(c);
        if (children != null) {
            for (int i = 0;; i++) {
                Pointer child = children.getPointer((long) i * Native.POINTER_SIZE);
                if (child == null) break;
                d.addChild(jnaIdentity(child));
            }
            Instdb.instdb_free_component_array(children);
        }
        d.setComponentType(new ComponentType(TYPES[Instdb.instdb_get_type(c)]));
        d.setLocation(Instdb.instdb_get_location(c));
        d.setUninstaller(Instdb.instdb_get_uninstaller(c));
        d.setVendor(Instdb.instdb_get_vendor(c));
        for (int kind = 0; kind < 2; kind++) {
            Pointer related = kind == 0 ? Instdb.instdb_get_required_references(c)
                                        : Instdb.instdb_get_dependent_references(c);
            if (related == null) continue;
            for (int i = 0;; i++) {
                Pointer r = related.getPointer((long) i * Native.POINTER_SIZE);
                if (r == null) break;
                if (kind == 0) d.addRequiredComponent(jnaIdentity(r));
                else d.addDependentComponent(jnaIdentity(r));
            }
            Instdb.instdb_free_component_array(related);
        }
        Pointer versions = Instdb.instdb_get_compatible_versions(c);
        if (versions != null) {
            for (int i = 0;; i++) {
                Pointer v = versions.getPointer((long) i * Native.POINTER_SIZE);
                if (v == null) break;
                d.addCompatibleVersion(string(v));
            }
            Native.free(Pointer.nativeValue(versions));
        }
        Pointer pairs = Instdb.instdb_get_data_pairs(c);
        if (pairs != null) {
            for (int i = 0;; i += 2) {
                Pointer key = pairs.getPointer((long) i * Native.POINTER_SIZE);
                if (key == null) break;
                d.setData(string(key), string(pairs.getPointer((long) (i + 1) * Native.POINTER_SIZE)));
            }
            Native.free(Pointer.nativeValue(pairs));
        }
        return d;
    }

    /** getAllComponents through JNA: list, mark, build, free. */
    public static Vector<ComponentDescription> jnaList() {
        Vector<ComponentDescription> out = new Vector<>();
        Pointer all = Instdb.instdb_get_xall();
        if (all == null) return out;
        Instdb.instdb_flag_broken_components(all);
        for (int i = 0;; i++) {
            Pointer c = all.getPointer((long) i * Native.POINTER_SIZE);
            if (c == null) break;
            out.addElement(jnaBuild(c));
        }
        Instdb.instdb_free_component_array(all);
        return out;
    }

    /**
     * Plain Java: the same objects, set in the same order, from strings that
     * are already Java strings (read off the kept listing beforehand).
     */
    public static final class Flat {
        final String[][] strings;
        final int[] instances;

        Flat(String[][] strings, int[] instances) {
            this.strings = strings;
            this.instances = instances;
        }
    }

    // Per component: id, version, unique name, languages and names, type,
    // location, uninstaller, vendor, required (id, instance as text,
    // version), compatible versions, data pairs; counts first.
    public static Flat flatten(Vector<ComponentDescription> listed) {
        String[][] strings = new String[listed.size()][];
        int[] instances = new int[listed.size()];
        for (int i = 0; i < strings.length; i++) {
            ComponentDescription c = listed.get(i);
            Vector<String> s = new Vector<>();
            instances[i] = c.getInstance();
            s.add(c.getID());
            s.add(c.getVersion());
            s.add(c.getUniqueName());
            String[] languages = c.getDisplayLanguages();
            s.add(Integer.toString(languages.length));
            for (String l : languages) {
                s.add(l);
                s.add(c.getDisplayName(l));
            }
            s.add(c.getComponentType().getComponentType());
            s.add(c.getLocation());
            s.add(c.getUninstaller());
            s.add(c.getVendor());
            Vector<com.quarn.swinv.core.ComponentReference> required = c.getRequiredComponents();
            s.add(Integer.toString(required.size()));
            for (com.quarn.swinv.core.ComponentReference r : required) {
                s.add(r.getID());
                s.add(Integer.toString(r.getInstance()));
                s.add(r.getVersion());
            }
            String[] versions = c.getCompatibleVersions();
            s.add(Integer.toString(versions.length));
            for (String v : versions) s.add(v);
            java.util.Hashtable<String, String> pairs = c.getData();
            s.add(Integer.toString(pairs.size()));
            for (java.util.Map.Entry<String, String> e : pairs.entrySet()) {
                s.add(e.getKey());
                s.add(e.getValue());
            }
            strings[i] = s.toArray(new String[0]);
        }
        return new Flat(strings, instances);
    }

    public static Vector<ComponentDescription> plainList(Flat flat) {
        Vector<ComponentDescription> out = new Vector<>();
        for (int i = 0; i < flat.strings.length; i++) {
            String[] s = flat.strings[i];
            int at = 0;
            ComponentDescription d = new ComponentDescription();
            d.setID(s[at++]);
            d.setInstance(flat.instances[i]);
            d.setVersion(s[at++]);
            d.setUniqueName(s[at++]);
            int languages = count(s[at++]);
            for (int k = 0; k < languages; k++, at += 2) d.setDisplayName(s[at], s[at + 1]);
            d.setParent(null);
            d.setComponentType(new ComponentType(s[at++]));
            d.setLocation(s[at++]);
            d.setUninstaller(s[at++]);
            d.setVendor(s[at++]);
            int required = count(s[at++]);
            for (int k = 0; k < required; k++, at += 3) {
                ComponentDescription r = new ComponentDescription();
                r.setID(s[at]);
                r.setInstance(count(s[at + 1]));
                r.setVersion(s[at + 2]);
                d.addRequiredComponent(r);
            }
            int versions = count(s[at++]);
            for (int k = 0; k < versions; k++) d.addCompatibleVersion(s[at++]);
            int pairs = count(s[at++]);
            for (int k = 0; k < pairs; k++, at += 2) d.setData(s[at], s[at + 1]);
            out.addElement(d);
        }
        return out;
    }

    private static int count(String text) {
        int n = 0;
        for (int i = 0; i < text.length(); i++) n = n * 10 + (text.charAt(i) - '0');
        return n;
    }

    /** Heap in use after a full collection, in bytes. */
    public static long heapAfterGc() {
        Runtime r = Runtime.getRuntime();
        for (int i = 0; i < 3; i++) System.gc();
        return r.totalMemory() - r.freeMemory();
    }
}
