// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import picocli.CommandLine;

/** Builds the tool's command tree; the build writes its one implementation ({@link CommandModelWriter}). */
interface CommandModel {

    /** The tree of {@code top} and its subcommands, as picocli would read it from their annotations. */
    CommandLine build(SwinvCommand top);
}
