// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import picocli.CommandLine.Option;

/**
 * {@code --system}: the command reads the system's package databases, which
 * {@code --admindir} and {@code --rpmdbpath} point elsewhere. A command takes
 * it as {@code @Mixin SystemOption system = systemOption();}, which is what
 * {@link RegistryCommand#readsSystemPackages} answers from.
 */
final class SystemOption {

    @Option(names = "--system", description = "the packages of the system's package databases (dpkg, rpm)")
    boolean given;
}
