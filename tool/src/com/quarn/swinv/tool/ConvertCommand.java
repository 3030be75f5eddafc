// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;
import java.nio.file.Files;
import java.nio.file.Path;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

/**
 * {@code convert [--progress] FILE}: converts an old registry file into the
 * registry. What is wrong with a file that is refused (and where) is the
 * registry library's to say, on stderr.
 */
@Command(name = "convert", mixinStandardHelpOptions = true, versionProvider = VersionProvider.class,
        description = {"Converts an old registry archive into the registry.",
            "Prints the result: SUCCESS, FILE_NOT_FOUND, NO_REG_ACCESS, NO_FILE_ACCESS, UNZIP_ERROR,"
                + " CANT_CREATE_TMP_DIR, UNZIP_NOT_INSTALLED or BAD_REGISTRY_FILE. What is wrong with a"
                + " malformed file, and where, the registry library says on stderr."})
final class ConvertCommand extends RegistryCommand {

    @Parameters(index = "0", paramLabel = "FILE", description = "the old registry archive")
    String file;

    @Option(names = "--progress", description = "show progress on stderr even when it is not a terminal")
    boolean progress;

    @Override
    boolean writes() {
        return true;
    }

    /** The library reads the whole file before it makes the registry: a refused file makes nothing. */
    @Override
    boolean createdByLibrary() {
        return true;
    }

    @Override
    void validate() {
        if (file.isEmpty()) {
            throw usage("no file given");
        }
    }

    /** A file that is not there converts to nothing: said before a registry is made for it. */
    @Override
    Integer prepare(Streams streams) {
        if (!Files.exists(Path.of(file))) {
            streams.out().println(resultName(BrindleRegistry.FILE_NOT_FOUND));
            return Swinv.EXIT_FAILED;
        }
        return null;
    }

    @Override
    int run(Streams streams) {
        ProgressPrinter printer = ProgressPrinter.wanted(streams, progress);
        int result = BrindleRegistry.convert(file, printer);
        if (result == BrindleRegistry.SUCCESS) {
            ProgressPrinter.finish(printer);
        } else if (printer != null && streams.errTerminal()) {
            streams.err().println();
        }
        streams.out().println(resultName(result));
        streams.out().flush();
        if (result == BrindleRegistry.NO_REG_ACCESS) {
            throw Outcome.refused("convert " + TextFormat.value(file));
        }
        return result == BrindleRegistry.SUCCESS ? Swinv.EXIT_OK : Swinv.EXIT_FAILED;
    }

    /** The name of a conversion result, as BrindleRegistry names its constant. */
    static String resultName(int result) {
        return switch (result) {
        case BrindleRegistry.SUCCESS -> "SUCCESS";
        case BrindleRegistry.FILE_NOT_FOUND -> "FILE_NOT_FOUND";
        case BrindleRegistry.NO_REG_ACCESS -> "NO_REG_ACCESS";
        case BrindleRegistry.NO_FILE_ACCESS -> "NO_FILE_ACCESS";
        case BrindleRegistry.UNZIP_ERROR -> "UNZIP_ERROR";
        case BrindleRegistry.CANT_CREATE_TMP_DIR -> "CANT_CREATE_TMP_DIR";
        case BrindleRegistry.UNZIP_NOT_INSTALLED -> "UNZIP_NOT_INSTALLED";
        case BrindleRegistry.BAD_REGISTRY_FILE -> "BAD_REGISTRY_FILE";
        default -> "UNKNOWN_RESULT_" + result;
        };
    }
}
