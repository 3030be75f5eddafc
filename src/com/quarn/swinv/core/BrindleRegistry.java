// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.core;

import com.quarn.swinv.event.ProgressListener;
import java.io.IOException;
import java.nio.file.Paths;
import java.util.Vector;

/**
 * The installed-software registry, as seen from Java.
 *
 * <p>Installers and administration tools use this class to ask whether the
 * registry may be read or written, register and unregister components, look a
 * component up, list the registered components or the system's packages, and
 * convert an older registry file. The methods are carried out by the native
 * library {@code libswinv.so.1}, which calls the registry library
 * {@code libinstdb.so.1}.
 *
 * <pre>{@code
 * BrindleRegistry.load();
 * try {
 *     if (BrindleRegistry.isRegistryAvailable(BrindleRegistry.READ_WRITE)) {
 *         ComponentDescription app = new ComponentDescription("com.example.editor", 1, "2.4");
 *         app.setUniqueName("example-editor");
 *         app.setDisplayName("en", "Example Editor");
 *         app.setComponentType(ComponentType.PRODUCT);
 *         app.setLocation("/opt/example/editor");
 *         if (!BrindleRegistry.registerComponent(app)) {
 *             System.err.println("registration refused");
 *         }
 *         ComponentDescription found =
 *                 BrindleRegistry.getComponent(new RegistryQuery("com.example.editor"));
 *         System.out.println(found == null ? "not found" : found.getDisplayName("en"));
 *     }
 * } catch (RegistryNotAvailableException e) {
 *     // the registry went away or refused access: carry on without it
 * } finally {
 *     BrindleRegistry.cleanup();
 * }
 * }</pre>
 *
 * <p><b>Set-up.</b> {@link #load()} loads the native library and fills its
 * cache of Java classes with {@link #loadClasses()}. That cache must be filled
 * before the component methods ({@code getComponent}, {@code getAllComponents},
 * {@code getSystemComponents}, {@code registerComponent},
 * {@code unregisterComponent}, {@code loopback}) are called, and filled again
 * after {@link #cleanup()} before they are called again. The other methods do
 * not need it.
 *
 * <p><b>Threads.</b> The native library takes no locks. Any thread may call
 * the component methods once the cache is filled, but {@code loadClasses} and
 * {@code cleanup} must not run while another thread is inside one of them.
 * {@link #convert} and {@link #getSystemComponents} may run on several threads
 * at once: each thread has a progress relay of its own, so a listener hears
 * only the reports of the call it was given to.
 *
 * <p><b>Errors.</b> Most methods may raise the unchecked {@link RegistryError};
 * those that need the registry declare the checked
 * {@link RegistryNotAvailableException}; a required argument that is null
 * raises {@link NullPointerException}. An exception thrown by a Java object
 * that a method reads or builds (a description's getter, a listener) reaches
 * the caller unchanged.
 *
 * <p><b>Environment.</b> {@code SWINV_NATIVE_LOG} names a file to which the
 * native library appends a trace line for every step; it is looked up once,
 * at the first trace line, so it must be set before the process starts using
 * the library. {@code SWINV_NO_INSTDB} and
 * {@code SWINV_NO_SYSTEM}, when set to any value, make
 * {@link #getAllComponents} and {@link #getSystemComponents} return empty
 * vectors.
 */
public final class BrindleRegistry {

    /** Access flag of {@link #isRegistryAvailable(int)}: reading. */
    public static final int READ = 5;

    /** Access flag of {@link #isRegistryAvailable(int)}: reading and writing. */
    public static final int READ_WRITE = 6;

    /** Result of {@link #convert}: the old registry file does not exist. */
    public static final int FILE_NOT_FOUND = 1;

    /** Result of {@link #convert}: the registry may not be written. */
    public static final int NO_REG_ACCESS = 2;

    /** Result of {@link #convert}: the old registry file may not be read. */
    public static final int NO_FILE_ACCESS = 3;

    /** Result of {@link #convert}: the old registry file could not be unpacked. */
    public static final int UNZIP_ERROR = 4;

    /** Result of {@link #convert}: no temporary directory could be created. */
    public static final int CANT_CREATE_TMP_DIR = 5;

    /** Result of {@link #convert}: the unpacking tool is not installed. */
    public static final int UNZIP_NOT_INSTALLED = 6;

    /** Result of {@link #convert}: the old registry file is not a valid registry. */
    public static final int BAD_REGISTRY_FILE = 7;

    /** Result of {@link #convert}: the old registry was converted. */
    public static final int SUCCESS = 8;

    /** The system property that names the native library's file. */
    public static final String LIBRARY_PROPERTY = "swinv.library";

    /** The native library's name for {@link System#loadLibrary(String)}. */
    public static final String LIBRARY_NAME = "swinv";

    private static boolean libraryLoaded;

    private BrindleRegistry() {
    }

    /**
     * Loads the native library, once per class loader, and fills its class
     * cache.
     *
     * <p>When the system property {@value #LIBRARY_PROPERTY} is set and not
     * empty, it names the library's file, which is loaded with
     * {@link System#load(String)} (a relative name is taken from the working
     * directory); otherwise the library is looked up as {@value #LIBRARY_NAME}
     * ({@code libswinv.so}) on {@code java.library.path} with
     * {@link System#loadLibrary(String)}.
     *
     * <p>Every call, the first included, then calls {@link #loadClasses()},
     * so calling {@code load} again after {@link #cleanup()} makes the class
     * ready for use again. Like {@code loadClasses}, it must not run while
     * another thread is inside a component method.
     *
     * <p>Loading is not done by a static initializer, so that the class can
     * be used with a library that has been loaded by other means. A native
     * method called before the library is loaded raises the JVM's own
     * {@link UnsatisfiedLinkError}, naming the method; a component method
     * called before the class cache is filled raises {@link RegistryError}
     * saying to call {@code load()} first.
     *
     * @throws UnsatisfiedLinkError when the library cannot be loaded; its
     *                              message names what was tried and how to
     *                              point at the library
     * @throws SecurityException    when loading is not permitted
     * @throws NoClassDefFoundError when a class of the Java layer cannot be
     *                              found by {@code loadClasses}
     */
    public static synchronized void load() {
        if (!libraryLoaded) {
            String file = System.getProperty(LIBRARY_PROPERTY);
            if (file != null && !file.isEmpty()) {
                String path = Paths.get(file).toAbsolutePath().toString();
                try {
                    System.load(path);
                } catch (UnsatisfiedLinkError e) {
                    throw notLoaded("tried " + path + " (-D" + LIBRARY_PROPERTY + "=" + file + ")", e);
                }
            } else {
                try {
                    System.loadLibrary(LIBRARY_NAME);
                } catch (UnsatisfiedLinkError e) {
                    throw notLoaded("tried " + System.mapLibraryName(LIBRARY_NAME) + " on java.library.path="
                            + System.getProperty("java.library.path"), e);
                }
            }
            libraryLoaded = true;
        }
        loadClasses();
    }

    /** A load failure that says what was tried and how to point at the library. */
    private static UnsatisfiedLinkError notLoaded(String tried, UnsatisfiedLinkError cause) {
        UnsatisfiedLinkError e = new UnsatisfiedLinkError("cannot load the swinv native library: " + tried
                + ": " + cause.getMessage() + "; name the file with -D" + LIBRARY_PROPERTY
                + "=/path/to/libswinv.so.1 or add its folder (such as /usr/lib/<triplet>/jni)"
                + " to -Djava.library.path=");
        e.initCause(cause);
        return e;
    }

    /**
     * Tells whether the registry may be read, or read and written.
     *
     * @param access {@link #READ} or {@link #READ_WRITE}
     * @return true when the registry library allows that access, false when it
     *         refuses it
     * @throws RegistryError when access is neither {@code READ} nor
     *                       {@code READ_WRITE}
     */
    public static native boolean isRegistryAvailable(int access);

    /**
     * Points the registry library at another root directory, under which it
     * keeps the registry, for instance while an operating system image is
     * being prepared in a directory of its own.
     *
     * @param path the alternate root; null is handed to the registry library
     *             as no path
     * @throws RegistryNotAvailableException when the registry cannot be read;
     *                                       the root is then not changed
     */
    public static native void setAlternateRoot(String path) throws RegistryNotAvailableException;

    /**
     * Initialises the registry library without converting an old registry
     * that it may find.
     *
     * @param path the registry's root directory; null lets the registry
     *             library choose
     * @return false when the registry library reports that it could not
     *         initialise, true otherwise
     */
    public static native boolean initializeNoConversion(String path);

    /**
     * Returns the name of the old registry, the file that {@link #convert}
     * converts.
     *
     * @return the name, or null when the registry library gives none
     */
    public static native String getOldRegistryName();

    /**
     * Fills the native library's cache of the Java classes and methods that it
     * calls. {@link #load()} calls it; call it directly only after loading the
     * native library by other means, or again after {@link #cleanup()}.
     * Calling it when the cache is filled replaces the cache.
     *
     * <p>It must run before the component methods and must not run while
     * another thread is inside one of them.
     *
     * @throws NoClassDefFoundError when a class of the Java layer cannot be
     *                              found
     * @throws NoSuchMethodError    when a method of the Java layer cannot be
     *                              found
     */
    public static native void loadClasses();

    /**
     * Releases the native library's class cache and closes the registry
     * library's connection, leaving every change made in the registry's
     * database file itself ({@code registry.db}, its {@code -wal} emptied),
     * so that a copy of that file alone is the whole registry. The component
     * methods may be called again only after {@link #loadClasses()} or
     * {@link #load()}; the registry is opened again when next needed.
     * A second call, or a call before any {@code loadClasses}, releases
     * nothing.
     *
     * <p>It must not run while another thread is inside a component method.
     */
    public static native void cleanup();

    /**
     * Writes a consistent copy of the registry to a file, while other
     * processes may go on writing the registry: the copy holds each of their
     * changes whole or not at all. The copy is written beside the file and
     * renamed over it once whole, so the file is the older one or the whole
     * copy; a new file is readable by its owner alone. A registry not made
     * yet gives an empty file, which is an empty registry.
     *
     * <p>To restore, with no installer running, remove the registry's
     * {@code registry.db-wal} and {@code registry.db-shm} and put the copy in
     * place as {@code registry.db}, owned and moded as the one it replaces.
     *
     * @param file where the copy goes
     * @throws NullPointerException when file is null
     * @throws IOException          when the file cannot be written there: no
     *                              such directory, no permission, a link, a
     *                              file that is not a regular file, has a
     *                              second hard link or belongs to another
     *                              user, a directory that another user
     *                              controls (refused to root), one of the
     *                              registry's own files, a full disk; the
     *                              file is left as it was
     * @throws RegistryError        when the registry cannot be read, or the
     *                              registry library cannot make backups; the
     *                              file is left as it was
     */
    public static native void backup(String file) throws IOException;

    /**
     * Looks a registered component up.
     *
     * @param query the criteria; the registry library decides what matches
     *              and which component it returns when several do
     * @return a new, full description of the component found, or null when
     *         none matches; its related components carry their identity only
     * @throws RegistryNotAvailableException when the registry cannot be read
     * @throws NullPointerException          when query is null
     * @throws RegistryError                 when the lookup cannot be prepared,
     *                                       when the registry library reports
     *                                       that the lookup failed (the message
     *                                       gives its reason), or when the
     *                                       component found has a type that is
     *                                       not known
     */
    public static native ComponentDescription getComponent(RegistryQuery query)
            throws RegistryNotAvailableException;

    /**
     * Converts an old registry file into the registry.
     *
     * <p>The listener is called on this thread while the conversion runs, with
     * the registry library's percentage done. When it throws, no further
     * progress is reported and its exception reaches the caller in place of
     * the result.
     *
     * @param path     the old registry file, such as the name given by
     *                 {@link #getOldRegistryName()}
     * @param listener told of the progress; null for no reports
     * @return {@link #SUCCESS}, or one of {@link #FILE_NOT_FOUND},
     *         {@link #NO_REG_ACCESS}, {@link #NO_FILE_ACCESS},
     *         {@link #UNZIP_ERROR}, {@link #CANT_CREATE_TMP_DIR},
     *         {@link #UNZIP_NOT_INSTALLED}, {@link #BAD_REGISTRY_FILE}
     * @throws RegistryError when the registry library reports a status that is
     *                       not known
     */
    public static native int convert(String path, ProgressListener listener);

    /**
     * Lists every registered component, after the registry library has marked
     * the broken ones.
     *
     * <p>The listener is told the share of components converted so far, once
     * every ten components, on this thread.
     *
     * @param listener told of the progress, from 0 to 100; null for no reports
     * @return a new vector of new, full descriptions in the registry's order,
     *         empty when there are none or when {@code SWINV_NO_INSTDB} is set
     * @throws RegistryNotAvailableException when the registry cannot be read
     * @throws RegistryError                 when the registry library reports
     *                                       that it could not read the registry
     *                                       (the message gives its reason), or
     *                                       when a component cannot be converted
     */
    public static native Vector<ComponentDescription> getAllComponents(ProgressListener listener)
            throws RegistryNotAvailableException;

    /**
     * Lists the packages that the operating system's package database holds,
     * as component descriptions.
     *
     * <p>The listener hears 0 to 50 while the registry library reads the
     * package database, then 50 to 100 while the packages are converted, once
     * every ten packages, on this thread.
     *
     * @param listener told of the progress; null for no reports
     * @return a new vector of new, full descriptions in the package database's
     *         order, empty when there are none or when {@code SWINV_NO_SYSTEM}
     *         is set
     * @throws RegistryNotAvailableException when the registry cannot be read
     * @throws RegistryError                 when the registry library reports
     *                                       that it could not read the package
     *                                       database (the message gives its
     *                                       reason), or when a package cannot be
     *                                       converted
     */
    public static native Vector<ComponentDescription> getSystemComponents(ProgressListener listener)
            throws RegistryNotAvailableException;

    /**
     * Records a component in the registry.
     *
     * <p>The description is read in full, with its related components: plain
     * references for their identity, descriptions in full (each object once;
     * met again, it is read for its identity), up to 512 levels deep.
     *
     * @param component the component to register
     * @return true when the registry library registered it, false when it
     *         refused, for instance because the registry may not be written
     * @throws RegistryNotAvailableException when the registry cannot be used
     * @throws NullPointerException          when component, or a child,
     *                                       required or dependent component
     *                                       in it, is null
     * @throws RegistryError                 when the component cannot be
     *                                       copied into the registry's record,
     *                                       when related descriptions nest
     *                                       deeper than 512 levels, or when
     *                                       the registry could not keep
     *                                       something given: a related
     *                                       component without an ID, a
     *                                       display name without a language,
     *                                       a null compatible version
     */
    public static native boolean registerComponent(ComponentDescription component)
            throws RegistryNotAvailableException;

    /**
     * Removes a component from the registry. The component is found by its
     * identity, unique name and location.
     *
     * @param component the component to remove
     * @return true when it was removed or was not registered, false when the
     *         registry library refused to remove it
     * @throws RegistryNotAvailableException when the registry cannot be used
     * @throws NullPointerException          when component, or a child,
     *                                       required or dependent component
     *                                       in it, is null
     * @throws RegistryError                 when the component cannot be
     *                                       copied into the registry's record
     *                                       or looked up (a lookup the registry
     *                                       library reports as failed included:
     *                                       never "not registered"), or when related
     *                                       descriptions nest deeper than 512
     *                                       levels; what the registry would
     *                                       not keep of the description (a
     *                                       related component without an ID,
     *                                       say) is no error here, as only its
     *                                       identity finds what to remove
     */
    public static native boolean unregisterComponent(ComponentDescription component)
            throws RegistryNotAvailableException;

    /**
     * Copies a description into a registry record and back into a new
     * description, without reading or changing the registry. This shows what
     * the registry would keep of the description.
     *
     * @param component the description to copy
     * @return a new, full description; its related components carry their
     *         identity only
     * @throws NullPointerException when component, or a child, required or
     *                              dependent component in it, is null
     * @throws RegistryError        when the record cannot be made or filled
     *                              (as for registering)
     */
    public static native ComponentDescription loopback(ComponentDescription component);
}
