// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.util.Set;
import picocli.CommandLine;

/** Builds the tool's command tree; the build writes its one implementation ({@link CommandModelWriter}). */
interface CommandModel {

    /**
     * The tree of {@code top} and its subcommands, as picocli would read it
     * from their annotations; with {@code wanted}, that subcommand alone in
     * full and the others, with {@code others}, with only what the tool's
     * help and suggestions show of them, else not at all.
     */
    CommandLine build(SwinvCommand top, String wanted, boolean others);

    /** The names of the tool's subcommands. */
    Set<String> subcommands();

    /** The tool's own options that take no value. */
    Set<String> topFlags();

    /** The tool's own options that take one value. */
    Set<String> topOptionsWithValue();

    /** The tool's own options that ask for its help. */
    Set<String> topHelpFlags();

    /**
     * Whether the line may print the tool's own help, which lists every
     * command: when it asks for it before naming the command.
     */
    default boolean asksToolHelp(String[] args) {
        for (String arg : args) {
            if (subcommands().contains(arg)) {
                return false;
            }
            if (topHelpFlags().contains(arg)) {
                return true;
            }
        }
        return false;
    }

    /**
     * The subcommand the line runs, when that is beyond doubt: the first
     * argument that is not one of the tool's own options (spelt out, with
     * any value present and neither an option nor a command name) names it.
     * Null for anything else, and for {@code help}, which reads the others.
     */
    default String wanted(String[] args) {
        for (int i = 0; i < args.length; i++) {
            String arg = args[i];
            if (subcommands().contains(arg)) {
                return arg.equals("help") ? null : arg;
            }
            if (topFlags().contains(arg)) {
                continue;
            }
            int equals = arg.indexOf('=');
            if (arg.startsWith("--") && equals > 0 && topOptionsWithValue().contains(arg.substring(0, equals))) {
                continue;
            }
            if (!topOptionsWithValue().contains(arg) || ++i == args.length || args[i].startsWith("-")
                    || subcommands().contains(args[i])) {
                return null;
            }
        }
        return null;
    }
}
