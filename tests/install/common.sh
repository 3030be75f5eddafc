# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# Shared by the install, package and locale tests: a work directory of the
# test's own, failure counting, and a logged run of the swinv tool.
set -u
# A test that goes on in another script hands its work directory and count
# of failures on through the environment.
if [ -z "${work:-}" ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/swinv-install-test.XXXXXX") || exit 1
fi
trap 'rm -rf "$work"' EXIT
# Whatever a run forgets to point elsewhere stays inside the work directory.
export INSTDB_ROOT="$work/default-root" XDG_DATA_HOME="$work/xdg" HOME="$work/home"
unset LD_LIBRARY_PATH SWINV_JAVA JAVA_TOOL_OPTIONS _JAVA_OPTIONS JDK_JAVA_OPTIONS
failures=${failures:-0}

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# run_tool LAUNCHER ARGUMENTS...: $code gets the exit code, $work/out and
# $work/err the output; everything is logged, so that ctest sees any JVM
# warning, and a warning on stderr fails the check at once.
run_tool() {
    local launcher=$1
    shift
    "$launcher" "$@" >"$work/out" 2>"$work/err"
    code=$?
    printf '$ %s' "$launcher"
    [ $# -eq 0 ] || printf ' %q' "$@"
    printf '    # exit %d\n' "$code"
    sed 's/^/    stdout| /' "$work/out"
    sed 's/^/    stderr| /' "$work/err"
    if grep -q 'WARNING' "$work/err"; then
        fail "the JVM warned"
    fi
}

expect_code() {
    [ "$code" -eq "$1" ] || fail "exit code $code, wanted $1"
}

# expect_has STREAM TEXT: stdout ("out") or stderr ("err") holds TEXT.
expect_has() {
    grep -qF -- "$2" "$work/$1" || fail "std$1 lacks \"$2\""
}

expect_lacks() {
    grep -qF -- "$2" "$work/$1" && fail "std$1 holds \"$2\""
}

# tool_round_trip LAUNCHER: status, register, show, list and unregister in a
# registry root of their own.
tool_round_trip() {
    local launcher=$1 root
    root=$(mktemp -d "$work/root.XXXXXX")
    run_tool "$launcher" --root "$root" status
    expect_code 0
    expect_has out "read-write: yes"
    run_tool "$launcher" --root "$root" register --id com.example.installed --version 3.1 \
        --name "en=Installed Example" --type product --location /opt/example
    expect_code 0
    run_tool "$launcher" --root "$root" show com.example.installed
    expect_code 0
    expect_has out "3.1"
    expect_has out "Installed Example"
    expect_has out "/opt/example"
    run_tool "$launcher" --root "$root" list
    expect_code 0
    expect_has out "com.example.installed"
    run_tool "$launcher" --root "$root" unregister --id com.example.installed
    expect_code 0
    run_tool "$launcher" --root "$root" list
    expect_code 0
    expect_lacks out "com.example.installed"
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks held"
    exit 0
}
