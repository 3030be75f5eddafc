// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import picocli.CommandLine.Option;

/**
 * {@code -h}, {@code --help} alone, for the commands whose {@code --version}
 * is the component's version (picocli's standard help options would claim
 * {@code --version} for the tool's).
 */
final class HelpOption {

    @Option(names = {"-h", "--help"}, usageHelp = true, description = "Show this help message and exit.")
    boolean help;
}
