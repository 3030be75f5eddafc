package com.quarn.swinv.tool;

/** The tool's usage text, printed by {@code help} and after a mistake. */
final class Usage {

    static final String TEXT = """
            Usage: swinv [--root DIR] COMMAND [ARGUMENTS]

            Administers the installed-software registry.

              --root DIR   use the registry under DIR instead of the default location

            Commands:
              status
                  whether the registry can be read and written, and the old
                  registry's file name
              list [--system] [--progress]
                  one line per registered component (with --system: per package
                  of the system's package database), TAB-separated: ID, instance,
                  version, type, unique name, display name, broken mark
              show ID [--instance N] [--version V]
                  every field of one component, one "key: value" line each
              register --id ID [--instance N] [--version V] [--unique-name U]
                       [--name LANG=TEXT]... [--type product|feature|component]
                       [--location L] [--uninstaller U] [--vendor V]
                       [--parent REF] [--child REF]... [--requires REF]...
                       [--dependent REF]... [--compatible VERSION]...
                       [--data KEY=VALUE]...
                  records a component (instance 1 unless given); a registered
                  ID and instance is replaced. REF is ID[:INSTANCE[:VERSION]],
                  instance 0 or none meaning any instance
              unregister --id ID [--instance N] [--version V]
                  removes the component that show would print
              convert [--progress] FILE
                  converts an old registry file; prints the result, such as
                  SUCCESS or FILE_NOT_FOUND
              help, --help
                  prints this text

            Unset values print as "-"; backslash, TAB, newline and carriage
            return inside values print as \\\\, \\t, \\n and \\r. Progress goes to
            stderr on a terminal or with --progress.

            Exit status: 0 done; 1 not found, refused or not converted;
            2 registry not available; 3 registry cannot be initialised;
            4 registry error; 64 bad usage; 70 native library missing or
            incomplete.
            """;

    private Usage() {
    }
}
