#!/usr/bin/env bash
# Runs the swinv launcher through one test case against the real registry
# library, in a registry root of the case's own.
#
# Usage: tool_test.sh CASE LAUNCHER FIXTURE_DIR JAR_PROGRAM
# Every command, its exit code and its output are logged, so that ctest sees
# any JVM warning. Exit status: 0 when every check held.
set -u

case_name=$1
launcher=$2
fixtures=$3
jar_program=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/swinv-tool-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
# Whatever a case forgets to point elsewhere stays inside the work directory.
export INSTDB_ROOT="$work/default-root" XDG_DATA_HOME="$work/xdg" HOME="$work/home"
export INSTDB_DPKG_STATUS="$fixtures/dpkg-status"
root="$work/root"
failures=0
TAB=$'\t'

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# swinv ARGUMENTS...: runs the tool; $code gets its exit code, $work/out and
# $work/err its output.
swinv() {
    "$launcher" "$@" >"$work/out" 2>"$work/err"
    code=$?
    printf '$ swinv'
    [ $# -eq 0 ] || printf ' %q' "$@"
    printf '    # exit %d\n' "$code"
    sed 's/^/    stdout| /' "$work/out"
    sed 's/^/    stderr| /' "$work/err"
}

expect_code() {
    [ "$code" -eq "$1" ] || fail "exit code $code, wanted $1"
}

# expect_stdout TEXT: stdout is TEXT, line for line.
expect_stdout() {
    if ! printf '%s\n' "$1" | diff -u - "$work/out" >"$work/diff"; then
        fail "stdout differs from what was wanted:"
        cat "$work/diff"
    fi
}

expect_empty() {
    [ -s "$work/$1" ] && fail "std$1 is not empty"
}

# expect_has STREAM TEXT: a line of stdout ("out") or stderr ("err") holds TEXT.
expect_has() {
    grep -qF -- "$2" "$work/$1" || fail "std$1 lacks \"$2\""
}

# mistake MESSAGE ARGUMENTS...: a command line refused with the usage on stderr.
mistake() {
    local message=$1
    shift
    swinv "$@"
    expect_code 64
    expect_empty out
    expect_has err "swinv: $message"
    expect_has err "Usage: swinv"
}

# help ARGUMENTS...: a request for the usage, answered on stdout.
help() {
    swinv "$@"
    expect_code 0
    expect_empty err
    expect_has out "Usage: swinv [--root DIR] COMMAND"
}

case_Usage() {
    mistake "no command given"
    mistake "no command given" --root "$root"
    mistake "unknown command bogus" bogus
    mistake "unknown option --bogus" --bogus status
    mistake "--root needs a value" --root
    mistake "--root: empty directory name" --root '' status
    mistake "--root given more than once" --root "$root" --root "$root" status
    mistake "status: unexpected argument now" status now
    mistake "--system takes no value" list --system=yes
    mistake "list: unknown option --all" list --all
    mistake "show: no component ID given" show
    mistake "show: more than one ID given" show a b
    mistake "--instance: not a number: one" show a --instance one
    mistake "--version needs a value" show a --version
    mistake "register: no component ID given (--id)" register --version 1
    mistake "--type: not product, feature or component: Product" register --id a --type Product
    mistake "--name: expected KEY=VALUE: Editor" register --id a --name Editor
    mistake "--data: expected KEY=VALUE: =v" register --id a --data =v
    mistake "--requires: no component ID in :1" register --id a --requires :1
    mistake "--child: instance is not a number: b:x" register --id a --child b:x
    mistake "--vendor given more than once" register --id a --vendor v --vendor w
    mistake "--instance given more than once" register --id a --instance 1 --instance 2
    mistake "register: unexpected argument extra" register --id a extra
    mistake "unregister: no component ID given" unregister --instance 2
    mistake "convert: no file given" convert
    mistake "convert: unexpected argument b.zip" convert a.zip b.zip

    help --help
    help -h
    help help
    help --root "$root" help
    help show --help
    help register --id a --help
    # After "--" an argument is a name, even one that looks like help.
    mistake "show: more than one ID given" show a -- --help
}

case_Status() {
    swinv --root "$root" status
    expect_code 0
    expect_empty err
    expect_stdout "read: yes
read-write: yes
old-registry: $root/old-registry.zip"

    touch "$work/plain-file"
    swinv --root "$work/plain-file" status
    expect_code 3
    expect_empty out
    expect_has err "swinv: cannot initialise the registry under $work/plain-file"
}

register_runtime() {
    swinv --root "$root" register --id com.example.runtime --version 8.1 \
        --unique-name example-runtime --name "en=Example Runtime" --name de=Beispiel-Laufzeit \
        --type component --location /opt/example/runtime --vendor "Example Inc." \
        --data license=MIT --data tier=core
    expect_code 0
    expect_stdout "registered: com.example.runtime/1/8.1"
}

register_editor() {
    swinv --root "$root" register --id com.example.editor --instance 2 --version 2.4 \
        --unique-name example-editor --name de=Beispiel-Editor --name "en=Example Editor" \
        --type product --location /opt/example/editor \
        --uninstaller /opt/example/editor/uninstall --vendor "Example Inc." \
        --parent com.example.suite:1:10 --child com.example.spell:1:0.9 \
        --requires com.example.runtime:0:8.1 --dependent com.example.macros:1 \
        --compatible 2.3 --compatible 2.2 --data license=MIT --data "path=a${TAB}b"
    expect_code 0
    expect_stdout "registered: com.example.editor/2/2.4"
}

case_RoundTrip() {
    register_runtime
    register_editor

    swinv --root "$root" show com.example.editor
    expect_code 0
    expect_empty err
    expect_stdout 'id: com.example.editor
instance: 2
version: 2.4
unique-name: example-editor
type: product
location: /opt/example/editor
uninstaller: /opt/example/editor/uninstall
vendor: Example Inc.
display-name: de=Beispiel-Editor
display-name: en=Example Editor
parent: com.example.suite/1/10
child: com.example.spell/1/0.9
required: com.example.runtime/0/8.1
dependent: com.example.macros/1
compatible-version: 2.3
compatible-version: 2.2
data: license=MIT
data: path=a\tb'

    swinv --root "$root" show --id com.example.runtime --instance 1 --version 8.1
    expect_code 0
    expect_stdout 'id: com.example.runtime
instance: 1
version: 8.1
unique-name: example-runtime
type: component
location: /opt/example/runtime
uninstaller: -
vendor: Example Inc.
display-name: en=Example Runtime
display-name: de=Beispiel-Laufzeit
parent: -
data: license=MIT
data: tier=core'

    # The editor's parent was never registered, so it is marked broken.
    swinv --root "$root" list
    expect_code 0
    expect_empty err
    expect_stdout "com.example.editor${TAB}2${TAB}2.4${TAB}product${TAB}example-editor${TAB}Example Editor${TAB}parent=com.example.suite/1/10
com.example.runtime${TAB}1${TAB}8.1${TAB}component${TAB}example-runtime${TAB}Example Runtime${TAB}-"

    swinv --root "$root" unregister --id com.example.runtime
    expect_code 0
    expect_stdout "unregistered: com.example.runtime/1/8.1"

    # Now its required runtime is missing as well.
    swinv --root "$root" list --progress
    expect_code 0
    expect_stdout "com.example.editor${TAB}2${TAB}2.4${TAB}product${TAB}example-editor${TAB}Example Editor${TAB}parent=com.example.suite/1/10, required=com.example.runtime/0/8.1"

    # A second process sees the registry as the first left it.
    swinv --root "$root" show com.example.runtime
    expect_code 1
}

case_Missing() {
    register_runtime

    swinv --root "$root" show com.example.nothing
    expect_code 1
    expect_empty out
    expect_has err "swinv: not found: com.example.nothing"

    swinv --root "$root" show com.example.runtime --version 9
    expect_code 1
    expect_empty out
    expect_has err "swinv: not found: com.example.runtime version 9"

    swinv --root "$root" unregister --id com.example.runtime --instance 2
    expect_code 1
    expect_empty out
    expect_has err "swinv: not found: com.example.runtime instance 2"

    # The failed removal left the component in place.
    swinv --root "$root" list
    expect_code 0
    expect_has out "com.example.runtime${TAB}1${TAB}8.1"
}

case_SystemPackages() {
    swinv --root "$root" list --system
    expect_code 0
    expect_empty err
    expect_stdout "libfoo1${TAB}1${TAB}1.2-3${TAB}product${TAB}libfoo1${TAB}foo support library${TAB}-"

    swinv --root "$root" list --system --progress
    expect_code 0
    expect_has err "swinv: progress "

    # The system's packages are not registered components.
    swinv --root "$root" list
    expect_code 0
    expect_empty out
}

case_Convert() {
    mkdir -p "$work/old"
    printf '%s\n' \
        "# written by an older release" \
        "swinv-old-registry${TAB}1" \
        "component${TAB}com.example.legacy${TAB}3" \
        "version${TAB}0.9" \
        "type${TAB}feature" \
        "display_name${TAB}en${TAB}Legacy Tool" \
        "end" >"$work/old/registry.txt"
    "$jar_program" --create --no-manifest --file "$work/old.zip" -C "$work/old" registry.txt || fail "jar failed"

    swinv --root "$root" convert --progress "$work/old.zip"
    expect_code 0
    expect_stdout "SUCCESS"
    expect_has err "swinv: progress "

    swinv --root "$root" list
    expect_code 0
    expect_stdout "com.example.legacy${TAB}3${TAB}0.9${TAB}feature${TAB}-${TAB}Legacy Tool${TAB}-"

    swinv --root "$root" convert "$work/absent.zip"
    expect_code 1
    expect_stdout "FILE_NOT_FOUND"
    expect_empty err

    swinv --root "$root" convert "$work/old/registry.txt"
    expect_code 1
    expect_stdout "UNZIP_ERROR"
}

if ! declare -F "case_$case_name" >/dev/null; then
    echo "no test case $case_name"
    exit 2
fi
"case_$case_name"
if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed in $case_name"
    exit 1
fi
echo "all checks held in $case_name"
