# SPDX-License-Identifier: Apache-2.0
# --version says what is really there: the files loaded, or that they are not.

# stand_in_java LIBRARY: a java that hands the tool LIBRARY as libswinv.so.1.
stand_in_java() {
    local java
    java=$(launcher_java)
    [ -x "$java" ] || fail "cannot find the launcher's java"
    printf '#!/bin/sh\nfor a; do shift; case $a in -Dswinv.library=*) a=-Dswinv.library=%s;; esac; set -- "$@" "$a"; done\nexec %s "$@"\n' \
        "$1" "$java" >"$work/java"
    chmod +x "$work/java"
}

case_VersionTruth() {
    local lib registry
    lib=$(cd "$(dirname "$launcher")/../lib" && pwd -P)/libswinv.so.1
    swinv --version
    expect_code 0
    expect_empty err
    grep -qx "swinv 1\.[0-9.]*" <(head -n 1 "$work/out") || fail "the first line is not the tool's version"
    expect_has out "libswinv.so.1 $lib"
    grep -q '^libinstdb\.so\.1 /.*/libinstdb\.so\.1$' "$work/out" || fail "the registry library is not named"
    expect_lacks out "/../"

    # A path with ".." and doubled slashes is printed clean.
    stand_in_java "$(dirname "$launcher")/..//lib/../lib/libswinv.so.1"
    SWINV_JAVA="$work/java" swinv --version
    expect_code 0
    expect_has out "libswinv.so.1 $lib"

    # Not there: said on stderr with the package to install, exit 70, for
    # --version and every command alike.
    stand_in_java "$work/usr/bin/..//lib/jni/libswinv.so.1"
    SWINV_JAVA="$work/java" swinv --version
    expect_code 70
    grep -qx "swinv 1\.[0-9.]*" "$work/out" || fail "stdout is not the tool's version alone"
    expect_stderr "swinv: libswinv.so.1 not loaded: cannot load the native library: $work/usr/lib/jni/libswinv.so.1: No such file or directory (the package libswinv-jni installs it)"
    SWINV_JAVA="$work/java" swinv list --version
    expect_code 70
    SWINV_JAVA="$work/java" swinv --root "$root" status
    expect_code 70
    expect_stderr "swinv: cannot load the native library: $work/usr/lib/jni/libswinv.so.1: No such file or directory (the package libswinv-jni installs it)"
    # There but not a library: the loader's reason.
    printf 'not a library\n' >"$work/libswinv.so.1"
    stand_in_java "$work/libswinv.so.1"
    SWINV_JAVA="$work/java" swinv --version
    expect_code 70
    expect_has err "swinv: libswinv.so.1 not loaded: cannot load the native library: "
    expect_has err "$work/libswinv.so.1"
    expect_lacks err "libswinv-jni"
    # Help comes first when asked first, as picocli has it.
    SWINV_JAVA="$work/java" swinv --help --version
    expect_code 0
    expect_has out "Usage: swinv"
}
