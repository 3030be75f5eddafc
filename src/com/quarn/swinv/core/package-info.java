// SPDX-License-Identifier: Apache-2.0
/**
 * The Java face of the installed-software registry.
 *
 * <p>{@link com.quarn.swinv.core.BrindleRegistry} holds the registry's
 * operations: access tests, set-up, registration, lookup, listings and the
 * conversion of an old registry. They are native methods, carried out by the
 * library {@code libswinv.so.1} on top of the registry library
 * {@code libinstdb.so.1}; call {@link com.quarn.swinv.core.BrindleRegistry#load()}
 * once before using them.
 *
 * <p>The data that passes through them:
 * <ul>
 * <li>{@link com.quarn.swinv.core.ComponentReference}: a component's identity,
 *     its ID, instance number and version;</li>
 * <li>{@link com.quarn.swinv.core.ComponentDescription}: a reference with the
 *     full description, including its related components;</li>
 * <li>{@link com.quarn.swinv.core.ComponentType}: product, feature or
 *     component;</li>
 * <li>{@link com.quarn.swinv.core.RegistryQuery}: the criteria of a
 *     lookup.</li>
 * </ul>
 *
 * <p>The native library reads these objects through their public getters and
 * builds new ones through their public constructors and setters, so their
 * method names and signatures are fixed. Subclasses may override the getters;
 * the native library calls the overriding methods.
 *
 * <p>Failures are reported as the checked
 * {@link com.quarn.swinv.core.RegistryNotAvailableException} when the registry
 * cannot be used, as the unchecked {@link com.quarn.swinv.core.RegistryError}
 * for other registry failures, and as {@link java.lang.NullPointerException}
 * for a missing argument. Progress of long operations is reported to a
 * {@link com.quarn.swinv.event.ProgressListener}.
 */
package com.quarn.swinv.core;
