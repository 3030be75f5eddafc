#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# cmake --install into a temporary prefix, moved once installed and with the
# source and build trees hidden (a mount namespace of its own, when the
# test may make one); then the installed launcher, `java -jar`, a Java
# program compiled against the installed jar and C programs built through
# pkg-config and the CMake package each use the installed libraries.
#
# Usage: install_test.sh SOURCE_DIR BUILD_DIR LIBDIR CMAKE JAVAC JAVA CC
source_dir=$1 build_dir=$2 libdir=$3 cmake=$4 javac=$5 java=$6 cc=$7
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
java_home=$(dirname "$(dirname "$(readlink -f "$java")")")
export JAVA_HOME=$java_home

# Fixtures travel with the test: the trees they come from are hidden below.
cp "$here/available.c" "$here/InstalledRoundTrip.java" "$here/common.sh" "$here/installed_checks.sh" "$work/"
mkdir "$work/cmake-user"
cp "$here/available.c" "$here/cmake-user/CMakeLists.txt" "$work/cmake-user/"

if ! "$cmake" --install "$build_dir" --prefix "$work/first" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    fail "cmake --install failed"
    finish
fi
mv "$work/first" "$work/prefix"
prefix=$work/prefix
jni=$prefix/$libdir/jni

# --- What is installed where ------------------------------------------------------
for file in \
    bin/swinv \
    "$libdir/libinstdb.so.1" "$libdir/libinstdb.so" \
    "$libdir/jni/libswinv.so.1" "$libdir/jni/libswinv.so" \
    "$libdir/pkgconfig/instdb.pc" \
    "$libdir/cmake/instdb/instdbConfig.cmake" "$libdir/cmake/instdb/instdbConfigVersion.cmake" \
    "$libdir/cmake/instdb/instdbTargets.cmake" \
    include/instdb.h \
    share/java/swinv.jar share/swinv/swinv-tool.jar \
    share/man/man1/swinv.1.gz \
    share/bash-completion/completions/swinv \
    share/doc/swinv/README.md share/doc/swinv/README.registry.md share/doc/libswinv-java/api/index.html \
    share/doc-base/libswinv-java; do
    [ -e "$prefix/$file" ] || fail "not installed: $file"
done
jar=$(readlink "$prefix/share/java/swinv.jar")
[[ $jar == swinv-[0-9]*.jar ]] && [ -f "$prefix/share/java/$jar" ] ||
    fail "share/java/swinv.jar is not a link to a versioned jar: $jar"
[ "$(readlink "$jni/libswinv.so")" = libswinv.so.1 ] || fail "jni/libswinv.so does not link to libswinv.so.1"

# No build-tree path: run paths, and the text files that name places.
runpath() { readelf -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p'; }
[ "$(runpath "$jni/libswinv.so.1")" = '$ORIGIN/..' ] ||
    fail "libswinv.so.1 run path: $(runpath "$jni/libswinv.so.1")"
[ -z "$(runpath "$prefix/$libdir/libinstdb.so.1")" ] ||
    fail "libinstdb.so.1 run path: $(runpath "$prefix/$libdir/libinstdb.so.1")"
for file in "$prefix/bin/swinv" "$prefix/$libdir"/cmake/instdb/*.cmake; do
    file=${file#"$prefix/"}
    if grep -qF -e "$build_dir" -e "$source_dir" -e "$work/first" "$prefix/$file"; then
        fail "$file names the build tree or the first prefix"
    fi
done
# instdb.pc and the doc-base entry name the absolute prefix installed to.
grep -qx "prefix=$work/first" "$prefix/$libdir/pkgconfig/instdb.pc" ||
    fail "instdb.pc does not name the prefix installed to: $(grep '^prefix=' "$prefix/$libdir/pkgconfig/instdb.pc")"
grep -qx "Index: $work/first/share/doc/libswinv-java/api/index.html" "$prefix/share/doc-base/libswinv-java" ||
    fail "the doc-base entry does not name the Javadoc installed: $(grep '^Index:' "$prefix/share/doc-base/libswinv-java")"
unzip -p "$prefix/share/java/swinv.jar" META-INF/MANIFEST.MF >"$work/manifest"
grep -q '^Automatic-Module-Name: com.quarn.swinv' "$work/manifest" || fail "swinv.jar lacks Automatic-Module-Name"
grep -q '^Enable-Native-Access' "$work/manifest" && fail "swinv.jar, a library, says Enable-Native-Access"
unzip -p "$prefix/share/swinv/swinv-tool.jar" META-INF/MANIFEST.MF >"$work/tool-manifest"
grep -q '^Enable-Native-Access: ALL-UNNAMED' "$work/tool-manifest" || fail "swinv-tool.jar lacks Enable-Native-Access"

# --- Hide the trees -------------------------------------------------------------------
if [ -z "${SWINV_TREES_HIDDEN:-}" ] && [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
    # The rest runs in a private mount namespace where both trees are empty.
    export SWINV_TREES_HIDDEN=1 work prefix jni failures
    exec unshare --mount -- bash -c '
        if ! { mount -t tmpfs swinv-hidden "$2" && mount -t tmpfs swinv-hidden "$1"; }; then
            echo "the trees stay visible (mount refused): the run-path and file checks above stand for hiding them"
            SWINV_TREES_HIDDEN=
        fi
        shift 2
        exec bash "$@"' hide "$source_dir" "$build_dir" "$work/installed_checks.sh" \
        "$libdir" "$javac" "$java" "$cc" "$cmake"
fi
echo "the trees stay visible (no mount namespace): the run-path and file checks above stand for hiding them"
export work prefix jni failures
exec bash "$work/installed_checks.sh" "$libdir" "$javac" "$java" "$cc" "$cmake"
