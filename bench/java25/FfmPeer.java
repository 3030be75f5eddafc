// SPDX-License-Identifier: Apache-2.0
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentType;
import java.lang.foreign.Arena;
import java.lang.foreign.FunctionDescriptor;
import java.lang.foreign.Linker;
import java.lang.foreign.MemorySegment;
import java.lang.foreign.SymbolLookup;
import java.lang.foreign.ValueLayout;
import java.lang.invoke.MethodHandle;
import java.util.Vector;

/**
 * The listing through the foreign function API (JDK 22 and later): Java calls
 * libinstdb.so.1 and builds the objects itself, as getAllComponents does.
 */
public final class FfmPeer {
    private FfmPeer() {}

    private static final ValueLayout.OfLong WORD = ValueLayout.JAVA_LONG;
    private static MethodHandle getXall, flagBroken, freeArray, freeRecord, free, getInstance, getType, displayName;
    private static MethodHandle[] strings; // id, version, unique name, location, uninstaller, vendor
    private static MethodHandle parent, children, required, dependents, languages, versions, pairs;
    private static final String[] TYPES = {"product", "feature", "component"};

    private static MethodHandle handle(SymbolLookup lookup, String name, FunctionDescriptor descriptor) {
        return Linker.nativeLinker().downcallHandle(lookup.find(name).orElseThrow(), descriptor);
    }

    public static void bind(String library) {
        SymbolLookup lookup = SymbolLookup.libraryLookup(library, Arena.global());
        FunctionDescriptor pointerOfPointer = FunctionDescriptor.of(ValueLayout.ADDRESS, ValueLayout.ADDRESS);
        FunctionDescriptor voidOfPointer = FunctionDescriptor.ofVoid(ValueLayout.ADDRESS);
        FunctionDescriptor intOfPointer = FunctionDescriptor.of(ValueLayout.JAVA_INT, ValueLayout.ADDRESS);
        getXall = handle(lookup, "instdb_get_xall", FunctionDescriptor.of(ValueLayout.ADDRESS));
        flagBroken = handle(lookup, "instdb_flag_broken_components", voidOfPointer);
        freeArray = handle(lookup, "instdb_free_component_array", voidOfPointer);
        freeRecord = handle(lookup, "instdb_free_component", voidOfPointer);
        free = Linker.nativeLinker().downcallHandle(Linker.nativeLinker().defaultLookup().find("free").orElseThrow(),
                                                    voidOfPointer);
        getInstance = handle(lookup, "instdb_get_instance", intOfPointer);
        getType = handle(lookup, "instdb_get_type", intOfPointer);
        displayName = handle(lookup, "instdb_get_display_name",
                             FunctionDescriptor.of(ValueLayout.ADDRESS, ValueLayout.ADDRESS, ValueLayout.ADDRESS));
        String[] names = {"instdb_get_id", "instdb_get_version", "instdb_get_unique_name", "instdb_get_location",
                          "instdb_get_uninstaller", "instdb_get_vendor"};
        strings = new MethodHandle[names.length];
        for (int i = 0; i < names.length; i++) strings[i] = handle(lookup, names[i], pointerOfPointer);
        parent = handle(lookup, "instdb_get_parent_reference", pointerOfPointer);
        children = handle(lookup, "instdb_get_child_references", pointerOfPointer);
        required = handle(lookup, "instdb_get_required_references", pointerOfPointer);
        dependents = handle(lookup, "instdb_get_dependent_references", pointerOfPointer);
        languages = handle(lookup, "instdb_get_display_languages", pointerOfPointer);
        versions = handle(lookup, "instdb_get_compatible_versions", pointerOfPointer);
        pairs = handle(lookup, "instdb_get_data_pairs", pointerOfPointer);
    }

    private static String text(MemorySegment p) {
        return p.address() == 0 ? null : p.reinterpret(Long.MAX_VALUE).getString(0);
    }

    private static String field(int which, MemorySegment c) throws Throwable {
        return text((MemorySegment) strings[which].invokeExact(c));
    }

    private static MemorySegment entry(MemorySegment array, long i) {
        return MemorySegment.ofAddress(array.getAtIndex(WORD, i));
    }

    private static MemorySegment whole(MemorySegment array) {
        return array.reinterpret(Long.MAX_VALUE);
    }

    private static ComponentDescription identity(MemorySegment c) throws Throwable {
        ComponentDescription d = new ComponentDescription();
        d.setID(field(0, c));
        d.setInstance((int) getInstance.invokeExact(c));
        d.setVersion(field(1, c));
        return d;
    }

    private static ComponentDescription build(MemorySegment c) throws Throwable {
        ComponentDescription d = identity(c);
        d.setUniqueName(field(2, c));
        MemorySegment ls = (MemorySegment) languages.invokeExact(c);
        if (ls.address() != 0) {
            MemorySegment all = whole(ls);
            for (long i = 0;; i++) {
                MemorySegment language = entry(all, i);
                if (language.address() == 0) break;
                d.setDisplayName(text(language), text((MemorySegment) displayName.invokeExact(c, language)));
            }
            free.invokeExact(ls);
        }
        MemorySegment p = (MemorySegment) parent.invokeExact(c);
        d.setParent(p.address() == 0 ? null : identity(p));
        if (p.address() != 0) freeRecord.invokeExact(p);
        MemorySegment cs = (MemorySegment) children.invokeExact(c);
        if (cs.address() != 0) {
            MemorySegment all = whole(cs);
            for (long i = 0;; i++) {
                MemorySegment child = entry(all, i);
                if (child.address() == 0) break;
                d.addChild(identity(child));
            }
            freeArray.invokeExact(cs);
        }
        d.setComponentType(new ComponentType(TYPES[(int) getType.invokeExact(c)]));
        d.setLocation(field(3, c));
        d.setUninstaller(field(4, c));
        d.setVendor(field(5, c));
        for (int kind = 0; kind < 2; kind++) {
            MemorySegment rs = kind == 0 ? (MemorySegment) required.invokeExact(c)
                                         : (MemorySegment) dependents.invokeExact(c);
            if (rs.address() == 0) continue;
            MemorySegment all = whole(rs);
            for (long i = 0;; i++) {
                MemorySegment r = entry(all, i);
                if (r.address() == 0) break;
                if (kind == 0) d.addRequiredComponent(identity(r));
                else d.addDependentComponent(identity(r));
            }
            freeArray.invokeExact(rs);
        }
        MemorySegment vs = (MemorySegment) versions.invokeExact(c);
        if (vs.address() != 0) {
            MemorySegment all = whole(vs);
            for (long i = 0;; i++) {
                MemorySegment v = entry(all, i);
                if (v.address() == 0) break;
                d.addCompatibleVersion(text(v));
            }
            free.invokeExact(vs);
        }
        MemorySegment ps = (MemorySegment) pairs.invokeExact(c);
        if (ps.address() != 0) {
            MemorySegment all = whole(ps);
            for (long i = 0;; i += 2) {
                MemorySegment key = entry(all, i);
                if (key.address() == 0) break;
                d.setData(text(key), text(entry(all, i + 1)));
            }
            free.invokeExact(ps);
        }
        return d;
    }

    public static Vector<ComponentDescription> list() throws Throwable {
        Vector<ComponentDescription> out = new Vector<>();
        MemorySegment all = (MemorySegment) getXall.invokeExact();
        if (all.address() == 0) return out;
        flagBroken.invokeExact(all);
        MemorySegment records = whole(all);
        for (long i = 0;; i++) {
            MemorySegment c = entry(records, i);
            if (c.address() == 0) break;
            out.addElement(build(c));
        }
        freeArray.invokeExact(all);
        return out;
    }
}
