#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs Doxygen over instdb.h into a folder of its own and fails on any
# warning: a function, parameter, return value or macro left undocumented.
# Usage: apidoc_test.sh DOXYGEN DOXYFILE
set -u
doxygen=$1 doxyfile=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
    cat "$doxyfile"
    echo "OUTPUT_DIRECTORY = $work"
    echo "WARN_LOGFILE = $work/warnings.log"
} | "$doxygen" - >"$work/doxygen.out" 2>&1
status=$?
cat "$work/doxygen.out"
[ -s "$work/warnings.log" ] && { echo "Doxygen warnings:"; cat "$work/warnings.log"; }
if [ "$status" -ne 0 ] || [ -s "$work/warnings.log" ] || grep -qi "warning" "$work/doxygen.out"; then
    echo "FAIL: instdb.h's reference has warnings (status $status)"
    exit 1
fi
[ -f "$work/html/index.html" ] && [ -f "$work/html/instdb_8h.html" ] || { echo "FAIL: no reference made"; exit 1; }
grep -q 'instdb_initialize' "$work/html/instdb_8h.html" || { echo "FAIL: instdb_initialize not in the reference"; exit 1; }
echo "PASS"
