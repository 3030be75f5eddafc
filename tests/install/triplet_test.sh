#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The installed tree on another architecture: its libraries under another
# multiarch triplet (aarch64-linux-gnu's path names here, holding this
# machine's libraries), and beside this machine's own when a multiarch
# machine has both. The launcher, which is the same for every architecture,
# finds the JNI library of the machine it runs on.
#
# Usage: triplet_test.sh BUILD_DIR LIBDIR CMAKE JAVA
build_dir=$1 libdir=$2 cmake=$3 java=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
JAVA_HOME=$(dirname "$(dirname "$(readlink -f "$java")")")
export JAVA_HOME XDG_CACHE_HOME=$work/cache

if ! "$cmake" --install "$build_dir" --prefix "$work/first" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    fail "cmake --install failed"
    finish
fi
machine=${libdir##*/}
other=aarch64-linux-gnu
[ "$machine" != "$other" ] || other=x86_64-linux-gnu
[ -f "$work/first/$libdir/jni/libswinv.so.1" ] || fail "not installed under lib/TRIPLET: $libdir"

# tree NAME TRIPLETS...: the installed tree copied to $work/NAME with its
# libraries under each of the triplets, the first holding the working ones
# and any other a file that is no library at all.
tree() {
    local name=$1 first=$2 triplet
    shift 2
    cp -a "$work/first" "$work/$name"
    mv "$work/$name/${libdir%/*}/$machine" "$work/$name/${libdir%/*}/$first.tmp"
    for triplet in "$@"; do
        mkdir -p "$work/$name/${libdir%/*}/$triplet/jni"
        echo "not a library" >"$work/$name/${libdir%/*}/$triplet/jni/libswinv.so.1"
    done
    mv "$work/$name/${libdir%/*}/$first.tmp" "$work/$name/${libdir%/*}/$first"
}

# name|triplet with the working library|other triplets present
while IFS='|' read -r name good others; do
    # shellcheck disable=SC2086
    tree "$name" "$good" $others
    launcher=$work/$name/bin/swinv
    tool_round_trip "$launcher"
    run_tool "$launcher" --version
    expect_code 0
    expect_has out "$work/$name/${libdir%/*}/$good/jni/libswinv.so.1"
    # Without JAVA_HOME, java from PATH.
    (unset JAVA_HOME && PATH=$(dirname "$java"):/usr/bin:/bin run_tool "$launcher" --root "$work/$name-root" status) |
        tee "$work/log"
    grep -q '# exit 3$' "$work/log" || fail "$name: status without JAVA_HOME did not run the tool"
done <<ROWS
relocated|$other|
multiarch|$machine|$other
ROWS
finish
