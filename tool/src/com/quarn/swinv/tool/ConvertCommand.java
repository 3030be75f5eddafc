package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;

/** {@code convert [--progress] FILE}: converts an old registry file into the registry. */
final class ConvertCommand implements Command {

    private final String file;
    private final boolean progress;

    private ConvertCommand(String file, boolean progress) {
        this.file = file;
        this.progress = progress;
    }

    static Command parse(ArgumentCursor arguments) throws UsageException {
        String file = null;
        boolean progress = false;
        while (arguments.hasNext()) {
            String option = arguments.nextOption();
            if (option == null) {
                if (file != null) {
                    throw arguments.unexpectedArgument("convert");
                }
                file = arguments.positional();
            } else if (option.equals("--progress")) {
                arguments.flag();
                progress = true;
            } else {
                throw arguments.unknownOption("convert");
            }
        }
        if (file == null || file.isEmpty()) {
            throw new UsageException("convert: no file given");
        }
        return new ConvertCommand(file, progress);
    }

    @Override
    public int run(Streams streams) {
        ProgressPrinter printer = ProgressPrinter.wanted(streams, progress);
        int result;
        try {
            result = BrindleRegistry.convert(file, printer);
        } finally {
            ProgressPrinter.finish(printer);
        }
        streams.out().println(resultName(result));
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
