#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The second half of install_test.sh, run from its work directory once the
# source and build trees are out of reach: everything here uses the moved
# prefix alone.
#
# Usage: installed_checks.sh LIBDIR JAVAC JAVA CC CMAKE (work, prefix, jni
# and failures come through the environment)
libdir=$1 javac=$2 java=$3 cc=$4 cmake=$5
. "$work/common.sh"
[ -n "${SWINV_TREES_HIDDEN:-}" ] && echo "source and build trees hidden"

# --- The installed launcher, directly and through a link elsewhere ---------------------
export SWINV_JAVA_OPTS=-Xcheck:jni
tool_round_trip "$prefix/bin/swinv"
# status reads only: the roots exist, as a registry's would.
mkdir "$work/elsewhere" "$work/linked-root" "$work/path-root" "$work/jar-root"
ln -s "$prefix/bin/swinv" "$work/elsewhere/swinv"
run_tool "$work/elsewhere/swinv" --root "$work/linked-root" status
expect_code 0
expect_has out "read-write: yes"
# With JAVA_HOME unset, the java on PATH.
(unset JAVA_HOME; PATH="$(dirname "$java"):/usr/bin:/bin" run_tool "$prefix/bin/swinv" --root "$work/path-root" status; expect_code 0; exit "$failures") || failures=$?
unset SWINV_JAVA_OPTS

# --- java -jar: Main-Class, Class-Path and Enable-Native-Access of the manifests --------
jar_java() {
    "$java" -Xcheck:jni -Djava.library.path="$jni" -jar "$prefix/share/swinv/swinv-tool.jar" "$@"
}
run_tool jar_java --root "$work/jar-root" status
expect_code 0
expect_has out "read-write: yes"

# --- A Java program against the installed jar, System.loadLibrary finding the library ---
mkdir "$work/classes"
if "$javac" --release 17 -Xlint:all -Werror -cp "$prefix/share/java/swinv.jar" -d "$work/classes" \
    "$work/InstalledRoundTrip.java"; then
    java_program() {
        "$java" -Xcheck:jni --enable-native-access=ALL-UNNAMED -Djava.library.path="$jni" \
            -cp "$prefix/share/java/swinv.jar:$work/classes" InstalledRoundTrip "$@"
    }
    run_tool java_program round-trip "$work/java-root"
    expect_code 0
    expect_has out "found: com.example.javaapp 1.2 /opt/java-app"
    expect_has out "unregistered: true"
    expect_has out "after: null"

    # Nothing to load: the error says what was tried and how to point at it.
    missing_program() {
        "$java" --enable-native-access=ALL-UNNAMED -Djava.library.path="$work/no-such-folder" \
            -cp "$prefix/share/java/swinv.jar:$work/classes" InstalledRoundTrip missing
    }
    run_tool missing_program
    expect_code 0
    expect_has out "refused: cannot load the swinv native library: tried libswinv.so on java.library.path=$work/no-such-folder"
    expect_has out "-Dswinv.library=/path/to/libswinv.so.1"
    expect_has out "-Djava.library.path="
    named_missing() {
        "$java" --enable-native-access=ALL-UNNAMED -Dswinv.library="$work/no-such.so" \
            -cp "$prefix/share/java/swinv.jar:$work/classes" InstalledRoundTrip missing
    }
    run_tool named_missing
    expect_code 0
    expect_has out "refused: cannot load the swinv native library: tried $work/no-such.so"
else
    fail "InstalledRoundTrip.java does not compile against the installed jar"
fi

# --- A C program through pkg-config ------------------------------------------------------
# instdb.pc names the prefix installed to; the moved one is named on the command line.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pc() { pkg-config --define-variable=prefix="$prefix" "$@" instdb; }
[ "$(pc --variable=libdir)" = "$prefix/$libdir" ] ||
    fail "instdb.pc's libdir under the moved prefix is $(pc --variable=libdir), not $prefix/$libdir"
# shellcheck disable=SC2046
if "$cc" -Wall -Wextra -Werror -o "$work/available" "$work/available.c" $(pc --cflags --libs); then
    run_tool env LD_LIBRARY_PATH="$(pc --variable=libdir)" "$work/available" "$work/c-root"
    expect_code 0
    expect_has out "available: 1"
else
    fail "available.c does not build with pkg-config --cflags --libs instdb"
fi

# --- The same program through the CMake package -------------------------------------------
if "$cmake" -S "$work/cmake-user" -B "$work/cmake-user/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" 2>&1 &&
    "$cmake" --build "$work/cmake-user/build" >>"$work/cmake.log" 2>&1; then
    # CMake gives the program a run path to the installed library.
    run_tool "$work/cmake-user/build/available" "$work/cmake-root"
    expect_code 0
    expect_has out "available: 1"
else
    cat "$work/cmake.log"
    fail "a project using find_package(instdb) does not build"
fi

finish
