#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# libinstdb1's symbols file lists exactly the functions that libinstdb.so.1
# exports, as dpkg-gensymbols sees them: a function exported or dropped
# without its line there fails, and so does any other symbol let out.
#
# Usage: symbols_test.sh LIBRARY SYMBOLS_FILE VERSION
library=$1 symbols=$2 version=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

if (cd "$work" && dpkg-gensymbols -plibinstdb1 -v"$version" -e"$library" -I"$symbols" -O"$work/symbols" -c4) \
    >"$work/gensymbols.log" 2>&1; then
    :
else
    sed 's/^/    dpkg-gensymbols| /' "$work/gensymbols.log"
    fail "packaging/libinstdb1/symbols is not what libinstdb.so.1 exports: add each new function as" \
        "\" NAME@Base VERSION\" (the first version that has it), remove none that a release had"
fi
finish
