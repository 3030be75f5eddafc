#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the swinv launcher through one test case against the real registry
# library, in a registry root of the case's own.
#
# Usage: tool_test.sh CASE LAUNCHER FIXTURE_DIR JAR_PROGRAM COMPLETION README MANPAGE
# Every command, its exit code and its output are logged, so that ctest sees
# any JVM warning. Exit status: 0 when every check held.
set -u

case_name=$1
launcher=$2
fixtures=$3
jar_program=$4
completion=$5
readme=$6
manpage=$7

work=$(mktemp -d "${TMPDIR:-/tmp}/swinv-tool-test.XXXXXX") || exit 1
# Readable by the second user of the permission cases.
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
# Whatever a case forgets to point elsewhere stays inside the work directory.
export INSTDB_ROOT="$work/default-root" XDG_DATA_HOME="$work/xdg" HOME="$work/home"
export INSTDB_DPKG_STATUS="$fixtures/dpkg-status"
# An empty rpm database: this machine's own rpm packages are never listed.
rpm --initdb --dbpath "$work/no-rpm" || exit 1
export INSTDB_RPM_DBPATH="$work/no-rpm"
# export describes this fixture machine, never the one the tests run on.
export SWINV_OS_RELEASE="$fixtures/fixtures/os-release" SWINV_DOC_DIR="$fixtures/fixtures/doc"
# Tables are as wide as their rows unless a case gives a width.
unset COLUMNS
root="$work/root"
failures=0
TAB=$'\t'

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# The launcher's source, tool/launcher/swinv.c, beside this README.
launcher_source=$(dirname "$readme")/launcher/swinv.c

# launcher_java: the java the build-tree launcher runs by default, the
# build's JDK (the launcher's own, read from the build's cache).
launcher_java() {
    readlink -f "$(sed -n 's/^Java_JAVA_EXECUTABLE:[A-Z]*=//p' "$(dirname "$launcher")/../CMakeCache.txt")"
}

# swinv ARGUMENTS...: runs the tool; $code gets its exit code, $work/out and
# $work/err its output. Standard input is $work/in when it exists.
swinv() {
    if [ -e "$work/in" ]; then
        "$launcher" "$@" <"$work/in" >"$work/out" 2>"$work/err"
    else
        "$launcher" "$@" </dev/null >"$work/out" 2>"$work/err"
    fi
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

# expect_stderr TEXT: stderr is TEXT, line for line.
expect_stderr() {
    if ! printf '%s\n' "$1" | diff -u - "$work/err" >"$work/diff"; then
        fail "stderr differs from what was wanted:"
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

expect_lacks() {
    grep -qF -- "$2" "$work/$1" && fail "std$1 holds \"$2\""
}

expect_absent() {
    [ -e "$1" ] || [ -L "$1" ] && fail "$1 exists"
}

# mistake MESSAGE ARGUMENTS...: a command line refused with one line on
# stderr: the message and where to read the help.
mistake() {
    local message=$1
    shift
    swinv "$@"
    expect_code 64
    expect_empty out
    expect_has err "swinv: $message"
    expect_has err "; see 'swinv"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "more than one line on stderr"
}

# help PATTERN ARGUMENTS...: a request for help, answered on stdout.
help() {
    local usage=$1
    shift
    swinv "$@"
    expect_code 0
    expect_empty err
    expect_has out "Usage: $usage"
}

# on_terminal COMMAND: runs the shell command on a pseudo-terminal; what it
# showed there goes to $work/typescript and to the log.
on_terminal() {
    script -qec "$1" "$work/typescript" >/dev/null
    echo "\$ on a terminal: $1"
    sed 's/^/    tty| /' "$work/typescript"
}

case_Usage() {
    mistake "no command given; see 'swinv --help'"
    mistake "no command given" --root "$root"
    mistake "unknown command bogus" bogus
    mistake "unknown command lst (did you mean list" lst
    mistake "unknown option --bogus; see 'swinv --help'" --bogus status
    mistake "unknown option --foo for list; see 'swinv list --help'" list --foo
    mistake "unknown option --sytem for list (did you mean --system?)" list --sytem
    mistake "--root: no value given (DIR); see 'swinv --help'" --root
    mistake "--root: empty directory name" --root '' status
    mistake "--root: empty directory name" --root= status
    mistake "--admindir: empty directory name" --admindir '' list
    mistake "--root: given more than once; see 'swinv --help'" --root "$root" --root "$root" status
    mistake "unexpected argument now for status; see 'swinv status --help'" status now
    mistake "list: --system: takes no value; see 'swinv list --help'" list --system=yes
    mistake "list: --tsv, --table and --json exclude each other" list --tsv --json
    mistake "list: --columns does not apply to --json" list --json --columns id
    mistake "list: --columns: no column size" list --columns id,size
    mistake "list: --type: not product, feature or component: Product" list --type Product
    mistake "show: no component ID given; see 'swinv show --help'" show
    mistake "show: more than one ID given" show a --id b
    mistake "unexpected argument b for show" show a b
    mistake "show: --instance: not a number: one" show a --instance one
    mistake "show: --instance: an instance is 1 or more: 0" show a --instance 0
    mistake "show: --version: no value given (V); see 'swinv show --help'" show a --version
    mistake "register: no component ID given (--id)" register --version 1
    mistake "register: --instance: an instance is 1 or more: 0" register --id a --instance 0
    mistake "register: --instance: an instance is 1 or more: -2" register --id a --instance -2
    mistake "register: --type: not product, feature or component: Product" register --id a --type Product
    mistake "register: --name: expected LANG=TEXT: Editor" register --id a --name Editor
    mistake "register: --name: expected LANG=TEXT: =Foo" register --id a --name =Foo
    mistake "register: --data: expected KEY=VALUE: =v" register --id a --data =v
    mistake "register: --requires: no component ID in :1" register --id a --requires :1
    mistake "register: --child: instance is not a number: b:x" register --id a --child b:x
    mistake "register: --parent: instance below 0: b:-1" register --id a --parent b:-1
    mistake "register: --vendor: given more than once" register --id a --vendor v --vendor w
    mistake "register: --instance: given more than once" register --id a --instance 1 --instance 2
    mistake "unexpected argument extra for register" register --id a extra
    mistake "register: --json takes the whole component; give no other component option" register --json - --id a
    mistake "register: --json: no file given" register --json ''
    mistake "unregister: no component ID given" unregister --instance 2
    mistake "convert: no file given; see 'swinv convert --help'" convert
    mistake "unexpected argument b.zip for convert" convert a.zip b.zip
    mistake "convert: no file given" convert ''
    mistake "export: -o: no file given" export -o ''
    mistake "unknown option --json for graph" graph --json
    mistake "unexpected argument b for graph" graph a b
    mistake "unknown command bogus" help bogus
    mistake "unknown command lst (did you mean list" help lst
    # After "--" an argument is a name, even one that looks like help.
    mistake "unexpected argument --help for show" show a -- --help
    # A bad command line never reaches the registry.
    expect_absent "$INSTDB_ROOT"
}

case_Help() {
    help "swinv [-hV]" --help
    expect_has out "Commands:"
    expect_has out "Exit status:"
    help "swinv [-hV]" -h
    help "swinv [-hV]" help
    help "swinv [-hV]" --root "$root" help
    local command
    for command in status list show register unregister convert export verify graph; do
        help "swinv $command " "$command" --help
        expect_lacks out "Commands:"
        help "swinv $command " help "$command"
    done
    help "swinv show " show -h
    help "swinv register " register --id a --help

    swinv --version
    expect_code 0
    expect_empty err
    expect_has out "swinv 1."
    expect_has out "libswinv.so.1 "
    local tool_version
    tool_version=$(cat "$work/out")
    # A command whose help offers --version prints the same; show, register
    # and unregister take --version for the component's.
    for command in status list convert export verify graph; do
        swinv "$command" --version
        expect_code 0
        expect_stdout "$tool_version"
    done
    expect_absent "$INSTDB_ROOT"
}

case_Status() {
    mkdir "$root"
    swinv --root "$root" status
    expect_code 0
    expect_empty err
    expect_stdout "root: $root
read: yes
read-write: yes
old-registry: $root/old-registry.zip"
    # Asking creates nothing: an empty root is an empty registry.
    [ -z "$(ls -A "$root")" ] || fail "status wrote into $root"

    swinv --root="$root" status --json
    expect_code 0
    expect_stdout "{
  \"root\": \"$root\",
  \"read\": true,
  \"readWrite\": true,
  \"reason\": null,
  \"oldRegistry\": \"$root/old-registry.zip\"
}"

    # A registry the library refuses to use: what it found, exit 0, and the
    # library's own reason on stderr.
    local db
    printf 'not a database at all, but long enough to hold a header of one hundred bytes or more...........\n' \
        >"$work/garbage"
    mkdir "$work/corrupt" "$work/foreign"
    cp "$work/garbage" "$work/corrupt/registry.db"
    sqlite3 "$work/foreign/registry.db" 'CREATE TABLE t(x); PRAGMA application_id = 42;'
    for db in corrupt:"file is not a database" foreign:"not a swinv registry (application id 0x0000002a)"; do
        swinv --root "$work/${db%%:*}" status
        expect_code 0
        expect_stdout "root: $work/${db%%:*}
read: no (${db#*:})
read-write: no
old-registry: $work/${db%%:*}/old-registry.zip"
        expect_has err "instdb: registry $work/${db%%:*}/registry.db cannot be used"
        swinv --root "$work/${db%%:*}" status --json
        expect_code 0
        expect_has out "\"reason\": \"${db#*:}\""
        # Any other command stops there.
        swinv --root "$work/${db%%:*}" list
        expect_code 3
        expect_has err "swinv: cannot read the registry under $work/${db%%:*}: ${db#*:}"
    done
    cmp -s "$work/garbage" "$work/corrupt/registry.db" || fail "the corrupt database was changed"

    # A root that is a plain file is refused with the library's reason.
    touch "$work/plain-file"
    local command
    for command in status list register; do
        if [ "$command" = register ]; then
            swinv --root "$work/plain-file" register --id a
        else
            swinv --root "$work/plain-file" "$command"
        fi
        expect_code 3
        expect_empty out
    done
    expect_has err "instdb: registry root $work/plain-file is not a directory"
    expect_has err "swinv: cannot initialise the registry under $work/plain-file"
}

# Commands that only read never create a registry.
case_ReadOnly() {
    local command
    for command in status list show verify graph export; do
        if [ "$command" = show ]; then
            swinv --root "$work/typo/root" show a
        else
            swinv --root "$work/typo/root" "$command"
        fi
        expect_code 3
        expect_empty out
        expect_stderr "swinv: registry root $work/typo/root does not exist"
    done
    expect_absent "$work/typo"

    # The default root, missing: an empty registry, still nothing created.
    swinv list
    expect_code 0
    expect_empty out
    swinv show a
    expect_code 1
    expect_absent "$INSTDB_ROOT"

    # An existing root without a database: empty, and it stays without one.
    mkdir "$root"
    for command in list verify graph export; do
        swinv --root "$root" "$command"
        expect_code 0
    done
    swinv --root "$root" show a
    expect_code 1
    expect_has err "swinv: not found: a"
    [ -z "$(ls -A "$root")" ] || fail "a read-only command wrote into $root"

    # Writing creates what is missing.
    swinv --root "$work/new/root" register --id a
    expect_code 0
    [ -f "$work/new/root/registry.db" ] || fail "register created no database"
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

    # The global options may follow the command too, joined or not.
    swinv list --columns id --root "$root"
    expect_code 0
    expect_stdout "com.example.editor"
    swinv show --root="$root" com.example.runtime
    expect_code 1
    expect_stderr "swinv: not found: com.example.runtime"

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
    mkdir "$root"
    swinv --root "$root" list --system
    expect_code 0
    expect_empty err
    # libc6 is not in the fixture: libfoo1's dependency on it is not satisfied.
    expect_stdout "libfoo1${TAB}1${TAB}amd64${TAB}1.2-3${TAB}required=libc6/0/>= 2.34${TAB}foo support library"

    # Asked for, progress goes to stderr, rising, and ends at 100%.
    swinv --root "$root" list --system --progress
    expect_code 0
    expect_has err "swinv: progress "
    [ "$(tail -n 1 "$work/err")" = "swinv: progress 100%" ] || fail "progress does not end at 100%"
    sed -n 's/^swinv: progress \([0-9]*\)%$/\1/p' "$work/err" | sort -n -c || fail "progress goes back"

    # Progress on its own when stderr is a terminal, even with stdout a pipe.
    on_terminal "'$launcher' --root '$root' list --system | cat >'$work/piped'"
    grep -q 'swinv: progress 100%' "$work/typescript" || fail "no progress on a terminal's stderr"
    grep -q "^libfoo1${TAB}" "$work/piped" || fail "the piped listing lacks libfoo1"

    swinv --root "$root" show --system libfoo1
    expect_code 0
    expect_stdout "id: libfoo1
instance: 1
version: 1.2-3
unique-name: libfoo1
type: product
location: -
uninstaller: -
vendor: Foo Team <foo@example.org>
arch: amd64
display-name: en=foo support library
parent: -
required: libc6/0/>= 2.34
data: dpkg.architecture=amd64
data: dpkg.source=libfoo1
data: dpkg.source-version=1.2-3
data: dpkg.status=installed
data: instdb.broken=required=libc6/0/>= 2.34
data: package-manager=dpkg"

    swinv --root "$root" show --system oldbar
    expect_code 1
    expect_stderr "swinv: not found: system package oldbar"

    swinv --root "$root" show --system libfoo1 --json
    expect_code 0
    expect_has out '"id": "libfoo1"'
    expect_has out '"data": {
    "dpkg.architecture": "amd64",
    "dpkg.source": "libfoo1",'

    # --admindir reads another dpkg database.
    mkdir "$work/dpkg"
    printf '%s\n' "Package: other-tool" "Status: install ok installed" "Architecture: all" "Version: 2.0" \
        "Description: another database's package" >"$work/dpkg/status"
    local where
    for where in "--admindir $work/dpkg" "--admindir=$work/dpkg"; do
        # shellcheck disable=SC2086
        swinv --root "$root" $where list --system
        expect_code 0
        expect_stdout "other-tool${TAB}1${TAB}all${TAB}2.0${TAB}-${TAB}another database's package"
    done
    swinv --admindir "$work/dpkg" --root "$root" show --system other-tool --instance 1
    expect_code 0
    expect_has out "version: 2.0"
    swinv --admindir "$work/no-such-dir" --root "$root" list --system
    expect_code 3
    expect_stderr "swinv: --admindir: not a directory: $work/no-such-dir"
    mkdir "$work/empty-dpkg"
    swinv --admindir "$work/empty-dpkg" --root "$root" list --system
    expect_code 3
    expect_stderr "swinv: --admindir: no dpkg status file $work/empty-dpkg/status"

    # The system's packages are not registered components.
    swinv --root "$root" list
    expect_code 0
    expect_empty out
}

# write_archive NAME LINES...: an old registry archive $work/NAME.zip holding those lines.
write_archive() {
    local name=$1
    shift
    mkdir -p "$work/$name"
    printf '%s\n' "$@" >"$work/$name/registry.txt"
    "$jar_program" --create --no-manifest --file "$work/$name.zip" -C "$work/$name" registry.txt || fail "jar failed"
}

case_Convert() {
    write_archive old "# written by an older release" "swinv-old-registry${TAB}1" \
        "component${TAB}com.example.legacy${TAB}3" "version${TAB}0.9" "type${TAB}feature" \
        "display_name${TAB}en${TAB}Legacy Tool" "end"

    swinv --root "$root" convert --progress "$work/old.zip"
    expect_code 0
    expect_stdout "SUCCESS"
    expect_has err "swinv: progress "
    [ "$(tail -n 1 "$work/err")" = "swinv: progress 100%" ] || fail "progress does not end at 100%"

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

    # A malformed file converts nothing; the library says what is wrong on stderr.
    write_archive bad "swinv-old-registry${TAB}1" "component${TAB}com.example.other${TAB}1" "colour${TAB}red" "end"
    swinv --root "$root" convert "$work/bad.zip"
    expect_code 1
    expect_stdout "BAD_REGISTRY_FILE"
    expect_has err "instdb: $work/bad.zip: registry.txt line 3: unknown field \"colour\""
    swinv --root "$root" list --columns id
    expect_stdout "com.example.legacy"
}

# A small registry for the listing cases: a suite with a product and two
# features, one of which misses a required component.
register_suite() {
    swinv --root "$root" register --id suite --version 10 --type product --name "en=The Suite" \
        --location "$work" --vendor "Example Inc."
    expect_code 0
    swinv --root "$root" register --id suite.editor --version 2.4 --type feature --name "en=Editor" \
        --name "de=Bearbeiter" --parent suite:1:10 --requires suite.runtime:0:8 --location "$work/gone" \
        --uninstaller "$work/uninstall-editor"
    expect_code 0
    swinv --root "$root" register --id suite.runtime --instance 2 --version 8 --type component \
        --unique-name runtime --parent suite:1 --compatible 7
    expect_code 0
    swinv --root "$root" register --id suite.spell --version 1 --type feature --parent suite:1:9 \
        --requires suite.dict --dependent suite.editor:1
    expect_code 0
}

case_Listing() {
    register_suite

    swinv --root "$root" list --table
    expect_code 0
    expect_stdout "ID             INSTANCE  VERSION  TYPE       UNIQUE-NAME  NAME       BROKEN
suite          1         10       product    -            The Suite  -
suite.editor   1         2.4      feature    -            Editor     -
suite.runtime  2         8        component  runtime      -          -
suite.spell    1         1        feature    -            -          parent=suite/1/9, required=suite.dict/0"

    # On a terminal the table is the default; --tsv asks for the lines.
    on_terminal "'$launcher' --root '$root' list --columns id,version"
    grep -q '^ID             VERSION' "$work/typescript" || fail "no table on a terminal"
    on_terminal "'$launcher' --root '$root' list --tsv --columns id,version"
    grep -q "^suite${TAB}10" "$work/typescript" || fail "--tsv gave no TAB-separated lines on a terminal"
    grep -q '^ID' "$work/typescript" && fail "--tsv printed a header"

    swinv --root "$root" list --tsv --columns version,id,vendor,location,uninstaller,parent 'suite.[er]*'
    expect_code 0
    expect_stdout "2.4${TAB}suite.editor${TAB}-${TAB}$work/gone${TAB}$work/uninstall-editor${TAB}suite/1/10
8${TAB}suite.runtime${TAB}-${TAB}-${TAB}-${TAB}suite/1"

    # Globs: *, ?, [...], [!...], a literal, several patterns.
    local row
    set -f
    while IFS='|' read -r patterns wanted; do
        # shellcheck disable=SC2086
        swinv --root "$root" list --columns id $patterns
        expect_code 0
        expect_stdout "$(printf '%b' "$wanted")"
    done <<'ROWS'
suite|suite
suite.*|suite.editor\nsuite.runtime\nsuite.spell
*.?????|suite.spell
suite.[!e]*|suite.runtime\nsuite.spell
suite.e* suite|suite\nsuite.editor
*editor* *spell|suite.editor\nsuite.spell
ROWS
    set +f
    swinv --root "$root" list 'nothing*'
    expect_code 1
    expect_empty out
    expect_stderr "swinv: no component matches nothing*"

    swinv --root "$root" list --type feature --columns id,type
    expect_code 0
    expect_stdout "suite.editor${TAB}feature
suite.spell${TAB}feature"

    swinv --root "$root" list --broken --columns id,broken
    expect_code 0
    expect_stdout "suite.spell${TAB}parent=suite/1/9, required=suite.dict/0"

    swinv --root "$root" list --broken --type product
    expect_code 0
    expect_empty out

    swinv --root "$root" list --json 'suite.r*'
    expect_code 0
    expect_stdout '[
  {
    "id": "suite.runtime",
    "instance": 2,
    "version": "8",
    "uniqueName": "runtime",
    "type": "component",
    "location": null,
    "uninstaller": null,
    "vendor": null,
    "displayNames": {},
    "parent": {
      "id": "suite",
      "instance": 1,
      "version": null
    },
    "children": [],
    "required": [],
    "dependents": [],
    "compatibleVersions": [
      "7"
    ],
    "data": {},
    "broken": null
  }
]'
    swinv --root "$root" list --json nothing
    expect_stdout '[]'
}

case_Json() {
    register_runtime
    register_editor

    swinv --root "$root" show com.example.editor --json
    expect_code 0
    expect_stdout '{
  "id": "com.example.editor",
  "instance": 2,
  "version": "2.4",
  "uniqueName": "example-editor",
  "type": "product",
  "location": "/opt/example/editor",
  "uninstaller": "/opt/example/editor/uninstall",
  "vendor": "Example Inc.",
  "displayNames": {
    "de": "Beispiel-Editor",
    "en": "Example Editor"
  },
  "parent": {
    "id": "com.example.suite",
    "instance": 1,
    "version": "10"
  },
  "children": [
    {
      "id": "com.example.spell",
      "instance": 1,
      "version": "0.9"
    }
  ],
  "required": [
    {
      "id": "com.example.runtime",
      "instance": 0,
      "version": "8.1"
    }
  ],
  "dependents": [
    {
      "id": "com.example.macros",
      "instance": 1,
      "version": null
    }
  ],
  "compatibleVersions": [
    "2.3",
    "2.2"
  ],
  "data": {
    "license": "MIT",
    "path": "a\tb"
  },
  "broken": "parent=com.example.suite/1/10"
}'
    cp "$work/out" "$work/editor.json"

    # show --json | register --json - into another root copies it exactly.
    local copy="$work/copy" name
    for name in com.example.runtime com.example.editor; do
        "$launcher" --root "$root" show "$name" --json >"$work/in"
        swinv --root "$copy" register --json -
        expect_code 0
        rm "$work/in"
        swinv --root "$copy" show "$name" --json
        expect_code 0
        "$launcher" --root "$root" show "$name" --json | diff -u - "$work/out" || fail "$name differs in the copy"
    done

    # From a file, and fields left out are unset.
    printf '{"id": "minimal", "instance": 3}' >"$work/minimal.json"
    swinv --root "$copy" register --json "$work/minimal.json"
    expect_code 0
    expect_stdout "registered: minimal/3"
    swinv --root "$copy" show minimal
    expect_stdout "id: minimal
instance: 3
version: -
unique-name: -
type: component
location: -
uninstaller: -
vendor: -
parent: -"

    # JSON files and output are UTF-8 whatever the locale.
    printf '{"id": "unicode", "instance": 1, "vendor": "Gr\xc3\xbcn \xe2\x9c\x93", "displayNames": {"ja": "\xe7\xb7\xa8\xe9\x9b\x86"}}' \
        >"$work/unicode.json"
    LC_ALL=C swinv --root "$copy" register --json "$work/unicode.json"
    expect_code 0
    LC_ALL=C swinv --root "$copy" show unicode
    expect_has out "$(printf 'vendor: Gr\xc3\xbcn \xe2\x9c\x93')"
    expect_has out "$(printf 'display-name: ja=\xe7\xb7\xa8\xe9\x9b\x86')"
    "$launcher" --root "$copy" unregister unicode >/dev/null || fail "unregister unicode"

    # What is not a component is refused, and nothing is registered.
    local bad
    while IFS='|' read -r json message; do
        printf '%s' "$json" >"$work/bad.json"
        swinv --root "$copy" register --json "$work/bad.json"
        expect_code 64
        expect_empty out
        expect_stderr "swinv: register: $work/bad.json: not a component: $message"
    done <<'ROWS'
[]|expected one component object
{"instance": 1}|no id
{"id": "", "instance": 1}|no id
{"id": "x"}|instance: an instance is 1 or more: 0
{"id": "x", "instance": -1}|instance: an instance is 1 or more: -1
{"id": "x", "instance": 1, "colour": "red"}|unknown field colour
{"id": "x", "instance": 1, "parent": {"id": "p", "instance": 1, "extra": 2}}|unknown field parent.extra
{"id": "x", "instance": 1, "children": [{"instance": 1}]}|children: a related component needs an id
{"id": "x", "instance": 1, "type": "Product"}|type: not product, feature or component: Product
{"id": "x", "instance": 1, "data": {"k": null}}|data: no value for k
{"id": "x", "instance": 1, "compatibleVersions": [null]}|compatibleVersions: null element
ROWS
    printf '{"id": ' >"$work/bad.json"
    swinv --root "$copy" register --json "$work/bad.json"
    expect_code 64
    expect_has err "swinv: register: $work/bad.json: not a component: "
    printf '{"id": "x", "instance": 1, "vendor": "\xff"}' >"$work/bad.json"
    swinv --root "$copy" register --json "$work/bad.json"
    expect_code 64
    expect_stderr "swinv: register: cannot read $work/bad.json: not UTF-8 text"
    swinv --root "$copy" register --json "$work/absent.json"
    expect_code 64
    expect_has err "swinv: register: cannot read $work/absent.json: "
    swinv --root "$copy" list --columns id
    expect_stdout "com.example.editor
com.example.runtime
minimal"
}

case_Export() {
    register_suite
    local validator="$fixtures/cyclonedx"
    [ -d "$validator/node_modules/@cyclonedx/cyclonedx-library" ] ||
        fail "the CycloneDX validator is not installed (scripts/install-deps)"

    swinv --root "$root" export --system
    expect_code 0
    expect_empty err
    node "$validator/validate.js" "$work/out" || fail "the BOM does not validate"
    cp "$work/out" "$work/bom.json"
    # The facts, read back with node: nesting, dependencies, package URLs.
    node - "$work/bom.json" >"$work/facts" <<'JS' || fail "cannot read the BOM"
const bom = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const out = [];
const walk = (list, depth) => list.forEach((c) => {
    const props = (c.properties || []).map((p) => `${p.name}=${p.value}`).join(' ');
    out.push(`${'  '.repeat(depth)}${c['bom-ref']} ${c.type} ${c.name}@${c.version} ` +
        `${c.supplier ? c.supplier.name : '-'} ${c.description || '-'} ${c.purl || '-'} [${props}]`);
    walk(c.components || [], depth + 1);
});
walk(bom.components, 0);
bom.dependencies.forEach((d) => out.push(`${d.ref} -> ${d.dependsOn.join(' ')}`));
out.push(`${bom.bomFormat} ${bom.specVersion} ${bom.metadata.tools.components[0].name} ${bom.metadata.component.type}`);
console.log(out.join('\n'));
JS
    cat "$work/facts"
    diff -u - "$work/facts" <<EOF || fail "the BOM holds other facts"
swinv:os operating-system debian@12 - - - []
swinv:suite/1 application suite@10 Example Inc. The Suite - [swinv:instance=1 swinv:type=product swinv:location=$work]
  swinv:suite.editor/1 library suite.editor@2.4 - Editor - [swinv:instance=1 swinv:type=feature swinv:location=$work/gone swinv:uninstaller=$work/uninstall-editor]
  swinv:suite.runtime/2 library suite.runtime@8 - - - [swinv:instance=2 swinv:type=component swinv:uniqueName=runtime]
swinv:suite.spell/1 library suite.spell@1 - - - [swinv:instance=1 swinv:type=feature swinv:broken=parent=suite/1/9, required=suite.dict/0 swinv:unresolved-required=suite.dict/0]
pkg:deb/debian/libfoo1@1.2-3?arch=amd64&distro=debian-12 library libfoo1@1.2-3 Foo Team foo support library pkg:deb/debian/libfoo1@1.2-3?arch=amd64&distro=debian-12 [swinv:instance=1 swinv:type=product swinv:uniqueName=libfoo1 swinv:broken=required=libc6/0/>= 2.34 swinv:data:dpkg.architecture=amd64 swinv:data:dpkg.source=libfoo1 swinv:data:dpkg.source-version=1.2-3 swinv:data:dpkg.status=installed swinv:data:package-manager=dpkg swinv:unresolved-required=libc6/0/>= 2.34]
swinv:host -> swinv:os swinv:suite/1 swinv:suite.spell/1
swinv:os -> pkg:deb/debian/libfoo1@1.2-3?arch=amd64&distro=debian-12
swinv:suite/1 -> 
swinv:suite.editor/1 -> swinv:suite.runtime/2
swinv:suite.runtime/2 -> 
swinv:suite.spell/1 -> 
pkg:deb/debian/libfoo1@1.2-3?arch=amd64&distro=debian-12 -> 
CycloneDX 1.6 swinv device
EOF
    grep -q '"timestamp": "20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-9:]*Z"' "$work/bom.json" || fail "no timestamp"

    swinv --root "$root" export --system --progress
    expect_code 0
    [ "$(tail -n 1 "$work/err")" = "swinv: progress 100%" ] || fail "export progress does not end at 100%"

    # -o FILE, without --system: the registered components only.
    swinv --root "$root" export -o "$work/bom2.json"
    expect_code 0
    expect_empty out
    node "$validator/validate.js" "$work/bom2.json" || fail "the BOM file does not validate"
    grep -q 'pkg:deb' "$work/bom2.json" && fail "a package without --system"
    swinv --root "$root" export --output "$work/no-such-dir/bom.json"
    expect_code 1
    expect_has err "swinv: export: cannot write $work/no-such-dir/bom.json"
    # A file replaced keeps its mode; a link or a FIFO in its place stays as it is.
    chmod 0600 "$work/bom2.json"
    swinv --root "$root" export -o "$work/bom2.json"
    expect_code 0
    [ "$(stat -c %a "$work/bom2.json")" = 600 ] || fail "export -o changed the mode of the file it replaced"
    ln -s "$work/bom2.json" "$work/bom-link.json"
    mkfifo "$work/bom-fifo"
    for planted in "$work/bom-link.json" "$work/bom-fifo"; do
        swinv --root "$root" export -o "$planted"
        expect_code 1
        expect_has err "swinv: export: cannot write $planted: not a regular file"
    done
    [ -L "$work/bom-link.json" ] && [ -p "$work/bom-fifo" ] || fail "export -o replaced a link or a FIFO"

    # Package URLs encode what is not plain, and an empty registry is a valid BOM.
    printf '%s\n' "Package: odd+name" "Status: install ok installed" "Architecture: amd64" "Version: 1:2.0+dfsg~1" \
        "Depends: libfoo1" "Description: odd" "" "Package: libfoo1" "Status: install ok installed" \
        "Architecture: amd64" "Version: 1.2-3" "Description: foo" >"$work/status"
    mkdir "$work/empty"
    INSTDB_DPKG_STATUS="$work/status" swinv --root "$work/empty" export --system
    expect_code 0
    node "$validator/validate.js" "$work/out" || fail "the BOM of packages does not validate"
    expect_has out '"purl": "pkg:deb/debian/odd%2Bname@1%3A2.0%2Bdfsg~1?arch=amd64&distro=debian-12"'
    expect_has out '"ref": "pkg:deb/debian/odd%2Bname@1%3A2.0%2Bdfsg~1?arch=amd64&distro=debian-12",
      "dependsOn": [
        "pkg:deb/debian/libfoo1@1.2-3?arch=amd64&distro=debian-12"
      ]'

    # The validator itself refuses what is not CycloneDX.
    printf '{"bomFormat": "CycloneDX", "specVersion": "1.6", "version": "one"}' >"$work/not-bom.json"
    node "$validator/validate.js" "$work/not-bom.json" 2>/dev/null && fail "the validator took a bad BOM"
}

case_Verify() {
    register_suite
    printf '#!/bin/sh\n' >"$work/uninstall-editor"

    swinv --root "$root" verify
    expect_code 1
    expect_stdout "suite.editor/1/2.4 location-missing $work/gone
suite.editor/1/2.4 uninstaller-not-executable $work/uninstall-editor
suite.spell/1/1 parent-missing suite/1/9
suite.spell/1/1 required-missing suite.dict/0"

    swinv --root "$root" verify suite.spell --json
    expect_code 1
    expect_stdout '[
  {
    "component": {
      "id": "suite.spell",
      "instance": 1,
      "version": "1"
    },
    "problem": "parent-missing",
    "detail": "suite/1/9"
  },
  {
    "component": {
      "id": "suite.spell",
      "instance": 1,
      "version": "1"
    },
    "problem": "required-missing",
    "detail": "suite.dict/0"
  }
]'

    rm "$work/uninstall-editor"
    swinv --root "$root" verify suite.editor
    expect_code 1
    expect_has out "suite.editor/1/2.4 uninstaller-missing $work/uninstall-editor"

    # Mended on disk, the editor and the rest check out.
    mkdir "$work/gone"
    printf '#!/bin/sh\n' >"$work/uninstall-editor"
    chmod +x "$work/uninstall-editor"
    swinv --root "$root" verify suite suite.editor suite.runtime
    expect_code 0
    expect_empty out
    swinv --root "$root" verify --json suite
    expect_code 0
    expect_stdout '[]'

    swinv --root "$root" verify suite nothing
    expect_code 1
    expect_stderr "swinv: not found: nothing"
}

case_Graph() {
    register_suite

    swinv --root "$root" graph
    expect_code 0
    expect_empty err
    cp "$work/out" "$work/graph.dot"
    expect_has out '"suite.spell/1" -> "missing:suite/1/9" [label="parent", color=red, fontcolor=red, style=dashed];'
    expect_has out '"suite.editor/1" -> "suite/1" [label="parent"];'
    expect_has out '"suite.editor/1" -> "suite.runtime/2" [label="requires"];'
    expect_has out '"suite.editor/1" -> "suite.spell/1" [label="dependent"];'
    dot -Tsvg "$work/graph.dot" >"$work/graph.svg" || fail "dot cannot render the graph"
    # Nodes and edges, as dot drew them.
    sed -n 's/.*<title>\(.*\)<\/title>.*/\1/p' "$work/graph.svg" | sed 's/&#45;&gt;/->/' | sort >"$work/drawn"
    diff -u - "$work/drawn" <<'EOF' || fail "dot drew other nodes or edges"
missing:suite.dict/0
missing:suite/1/9
suite.editor/1
suite.editor/1->suite.runtime/2
suite.editor/1->suite.spell/1
suite.editor/1->suite/1
suite.runtime/2
suite.runtime/2->suite/1
suite.spell/1
suite.spell/1->missing:suite.dict/0
suite.spell/1->missing:suite/1/9
suite/1
swinv
EOF
    grep -q 'stroke="red"' "$work/graph.svg" || fail "the broken links are not red"

    swinv --root "$root" graph suite.runtime
    expect_code 0
    expect_stdout 'digraph swinv {
  node [shape=box];
  "suite.runtime/2" [label="suite.runtime/2\n8"];
  "suite.editor/1" [label="suite.editor/1\n2.4"];
  "suite/1" [label="suite/1\n10"];
  "suite.editor/1" -> "suite.runtime/2" [label="requires"];
  "suite.runtime/2" -> "suite/1" [label="parent"];
}'

    swinv --root "$root" graph nothing
    expect_code 1
    expect_stderr "swinv: not found: nothing"

    # A registered ID that reads like a missing node's name is not missing.
    local other="$work/other-root"
    swinv --root "$other" register --id missing:x --version 1
    # (an ID with a colon is named through JSON: --requires splits at colons)
    printf '%s\n' '{"id": "a", "instance": 1, "version": "1", "required": [{"id": "missing:x", "instance": 1}]}' \
        >"$work/a.json"
    swinv --root "$other" register --json "$work/a.json"
    expect_code 0
    swinv --root "$other" graph
    expect_code 0
    expect_has out '"a/1" -> "missing:x/1" [label="requires"];'
}

# complete WORDS...: what the completion offers for the last word.
complete_words() {
    (
        # shellcheck disable=SC1090
        source "$completion"
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        _swinv_complete swinv "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
    ) 2>/dev/null
}

expect_completion() {
    local wanted=$1
    shift
    local got
    got=$(complete_words "$@" | tr '\n' ' ')
    echo "complete: $* -> $got"
    [ "$got" = "$wanted " ] || fail "completing '$*' gave '$got', wanted '$wanted'"
}

case_Completion() {
    [ -s "$completion" ] || fail "no completion script at $completion"
    register_suite
    local dir
    dir=$(dirname "$launcher")
    PATH="$dir:$PATH"
    expect_completion "list" swinv li
    expect_completion "register" swinv --root "$root" reg
    expect_completion "--system" swinv list --sys
    expect_completion "--broken" swinv list --br
    expect_completion "product" swinv list --type pro
    expect_completion "component feature product" swinv register --id a --type ''
    expect_completion "suite.editor suite.runtime suite.spell" swinv --root "$root" show suite.
    expect_completion "suite.runtime" swinv --root="$root" unregister --id suite.r
    expect_completion "suite.spell" swinv --root "$root" verify suite.s
    expect_completion "suite.spell" swinv --root "$root" graph suite.sp
    expect_completion "suite.runtime" swinv --root "$root" register --id x --parent suite.r
    expect_completion "libfoo1" swinv --root "$root" show --system lib
    expect_completion "" swinv --root "$root" show --instance ''
    # The columns already given stay in front of the completed one.
    expect_completion "id,uninstaller id,unique-name" swinv list --columns id,un
}

# A value with a backslash, TAB, newline or carriage return stays on its
# line and in its column.
case_Escaping() {
    swinv --root "$root" register --id $'odd\\id' --version $'1\r2' --name $'en=two\nlines' \
        --location $'/opt/a\tb' --data $'k\\=v\\\\' --data $'multi=line\none'
    expect_code 0
    expect_stdout 'registered: odd\\id/1/1\r2'

    swinv --root "$root" list
    expect_code 0
    expect_stdout "odd\\\\id${TAB}1${TAB}1\\r2${TAB}component${TAB}-${TAB}two\\nlines${TAB}-"
    swinv --root "$root" list --table --columns id,version,name,location
    expect_stdout 'ID       VERSION  NAME        LOCATION
odd\\id  1\r2     two\nlines  /opt/a\tb'

    swinv --root "$root" show $'odd\\id'
    expect_code 0
    expect_stdout 'id: odd\\id
instance: 1
version: 1\r2
unique-name: -
type: component
location: /opt/a\tb
uninstaller: -
vendor: -
display-name: en=two\nlines
parent: -
data: k\\=v\\\\
data: multi=line\none'

    # JSON keeps the values as they are.
    swinv --root "$root" show $'odd\\id' --json
    expect_has out '"id": "odd\\id",'
    expect_has out '"version": "1\r2",'
    expect_has out '"en": "two\nlines"'
    expect_has out '"multi": "line\none"'

    # "@name" is a name, not a file of arguments.
    printf -- '--id\nfrom-file\n' >"$work/args"
    swinv --root "$root" register --id "@$work/args"
    expect_code 0
    expect_stdout "registered: @$work/args/1"

    swinv --root "$root" show $'no\nsuch'
    expect_code 1
    expect_stderr 'swinv: not found: no\nsuch'
}

# Failures of the registry library, and writes this user may not make,
# have exit statuses of their own.
case_Failures() {
    local i
    for i in $(seq 1 30); do
        "$launcher" --root "$root" register --id "component$i" --data "filler=$(printf '%0500d' 0)" >/dev/null ||
            fail "register component$i"
    done
    chmod 755 "$root"
    chmod 644 "$root"/registry.db*

    # Another user may read the registry but not change it.
    local other=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    "${other[@]}" "$launcher" --root "$root" register --id intruder >"$work/out" 2>"$work/err"
    code=$?
    cat "$work/out" "$work/err"
    expect_code 5
    expect_has err "swinv: registry may not be written: cannot register intruder/1"
    "${other[@]}" "$launcher" --root "$root" unregister component1 >"$work/out" 2>"$work/err"
    code=$?
    cat "$work/out" "$work/err"
    expect_code 5
    expect_has err "swinv: registry may not be written: cannot unregister component1/1"
    "${other[@]}" "$launcher" --root "$root" show component1 >"$work/out" 2>"$work/err"
    code=$?
    expect_code 0
    expect_has out "id: component1"
    "${other[@]}" "$launcher" --root "$root" status >"$work/out" 2>"$work/err"
    code=$?
    expect_code 0
    expect_stdout "root: $root
read: yes
read-write: no
old-registry: $root/old-registry.zip"

    # A database this user may not read at all.
    chmod 600 "$root/registry.db"
    "${other[@]}" "$launcher" --root "$root" status >"$work/out" 2>"$work/err"
    code=$?
    cat "$work/out" "$work/err"
    expect_code 0
    expect_stdout "root: $root
read: no (cannot read registry.db: permission denied)
read-write: no
old-registry: $root/old-registry.zip"
    chmod 644 "$root/registry.db"

    # A database with damaged pages: the registration fails with exit 4.
    sqlite3 "$root/registry.db" 'PRAGMA wal_checkpoint(TRUNCATE);' >/dev/null
    python3 - "$root/registry.db" <<'PY'
import sys
with open(sys.argv[1], 'r+b') as f:
    f.seek(4096 * 2)
    f.write(b'\xff' * 4096 * 6)
PY
    swinv --root "$root" register --id late
    expect_code 4
    expect_empty out
    expect_has err "swinv: registry error: cannot register late/1"

    # No native library: exit 70, and the registry untouched. The JVM is
    # started through a stand-in that names a library file that is not there.
    local java
    java=$(launcher_java)
    [ -x "$java" ] || fail "cannot find the launcher's java"
    printf '#!/bin/sh\nfor a; do shift; case $a in -Dswinv.library=*) a=-Dswinv.library=%s;; esac; set -- "$@" "$a"; done\nexec %s "$@"\n' \
        "$work/missing/libswinv.so.1" "$java" >"$work/java"
    chmod +x "$work/java"
    SWINV_JAVA="$work/java" swinv --root "$work/untouched" register --id a
    expect_code 70
    expect_empty out
    expect_has err "swinv: cannot load the native library: "
    expect_absent "$work/untouched"
}

# Runs every example of tool/README.md, in order, in one registry: a line
# "$ COMMAND" (continued by a trailing backslash) runs with stdout and
# stderr together, and the lines up to the next "$ " line or the end of the
# block are what it must print.
case_Examples() {
    mkdir -p "$work/examples/bin" "$work/examples/srv"
    ln -s "$launcher" "$work/examples/bin/swinv"
    python3 - "$readme" "$work/examples" <<'PY' || fail "the README examples differ"
import os, re, subprocess, sys
readme, where = sys.argv[1], sys.argv[2]
# The examples' registry is /srv/swinv: here under the work directory.
env = dict(os.environ, PATH=where + "/bin:" + os.environ["PATH"], INSTDB_ROOT=where + "/srv/swinv")
lines = open(readme, encoding="utf-8").read().split("\n")
# An example is a "$ " line of an indented block, a trailing backslash
# continuing it, and the block's lines up to the next "$ " line.
examples, current = [], None
for line in lines:
    if not line.startswith("    "):
        current = None
        continue
    text = line[4:]
    if text.startswith("$ "):
        current = [text[2:], []]
        examples.append(current)
    elif current is not None and current[0].endswith("\\") and not current[1]:
        current[0] = current[0][:-1] + " " + text.strip()
    elif current is not None:
        current[1].append(text)
failed = 0
for command, expected in examples:
    run = subprocess.run(["bash", "-c", command], cwd=where, env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    got = run.stdout.decode("utf-8").replace(where + "/srv", "/srv").rstrip("\n").split("\n")
    if got == [""]:
        got = []
    print("$ " + command + "    # exit %d" % run.returncode)
    for text in got:
        print("    | " + text)
    if got != expected:
        print("FAILED: wanted:")
        for text in expected:
            print("    | " + text)
        failed += 1
sys.exit(1 if failed or not examples else 0)
PY
}

# man_section NAME: the lines of the man page's section .SH NAME (for a
# command, of its .SS) after its heading, roff escapes for dashes, fonts,
# quotes and backslashes undone.
man_section() {
    local macro=.SH
    case "$1" in [a-z]*) macro=.SS ;; esac
    sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g' "$manpage" |
        awk -v macro="$macro" -v name="$1" '
            $1 == ".SH" || ($1 == ".SS" && macro == ".SS") { inside = 0 }
            inside
            $1 == macro && ($2 == name || substr($0, length(macro) + 2) == name) { inside = 1 }'
}

# man_has SECTION_TEXT_FILE WORD: the word stands on its own in the text (an
# option is not found inside a longer one).
man_has() {
    grep -qE -- "(^|[^-A-Za-z0-9_])$2([^-A-Za-z0-9_]|\$)" "$1"
}

# The options "swinv help COMMAND" (or "swinv --help") lists, one a line:
# the long name, the short one (or -), the first words of the description.
described_options() {
    sed -n -E 's/^ {1,8}((-[A-Za-z]), )?(--[a-z][-a-z]*)(=[^ ]*)?( +(.*))?$/\3 \2 \6/p' "$work/out" |
        awk '{
            if ($2 !~ /^-[A-Za-z]$/) $0 = $1 " - " substr($0, length($1) + 2)
            line = $1
            for (i = 2; i <= NF && i <= 6; i++) line = line " " $i
            print line
        }'
}

# listed_options: their names alone, long and short, one a line.
listed_options() {
    described_options | awk '{ print $1; if ($2 != "-") print $2 }'
}

case_ManPage() {
    # It renders without a warning, as groff and as lintian's man see it.
    groff -man -ww -z "$manpage" 2>"$work/groff"
    [ $? -eq 0 ] && [ ! -s "$work/groff" ] || fail "groff warns: $(cat "$work/groff")"
    LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$manpage" \
        >/dev/null 2>"$work/man"
    [ $? -eq 0 ] && [ ! -s "$work/man" ] || fail "man warns: $(cat "$work/man")"

    swinv --version
    grep -qF "\"$(head -n 1 "$work/out")\" \"User Commands\"" "$manpage" ||
        fail "the man page's .TH names another version than $(head -n 1 "$work/out")"

    man_section OPTIONS >"$work/man-options"
    man_section COMMANDS >"$work/man-commands"
    swinv --help
    expect_code 0
    listed_options >"$work/options-swinv"
    described_options >"$work/described-swinv"
    [ -s "$work/options-swinv" ] || fail "no options found in swinv --help"
    local option
    while read -r option; do
        man_has "$work/man-options" "$option" || fail "OPTIONS lacks swinv $option"
    done <"$work/options-swinv"
    sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p' "$work/out" >"$work/commands"
    [ -s "$work/commands" ] || fail "no commands found in swinv --help"
    sed -n '/^Exit status:/,/^$/s/^  \([0-9][0-9]*\) .*/\1/p' "$work/out" >"$work/statuses"
    [ -s "$work/statuses" ] || fail "no exit statuses found in swinv --help"

    # Each command has its own subsection, which names every option the
    # command's help lists (or OPTIONS does, for those of every command).
    local command
    cp "$work/options-swinv" "$work/options-all"
    while read -r command; do
        man_section "$command" >"$work/man-$command"
        [ -s "$work/man-$command" ] || { fail "COMMANDS lacks a .SS $command"; continue; }
        swinv help "$command"
        expect_code 0
        listed_options >"$work/options-$command"
        [ -s "$work/options-$command" ] || fail "no options found in swinv help $command"
        cat "$work/options-$command" >>"$work/options-all"
        # An option the tool's own help describes alike is the tool's
        # (OPTIONS); the command's own (show --version V) is in its subsection.
        described_options | while read -r option short words; do
            local section=$work/man-$command
            grep -qxF -- "$option $short $words" "$work/described-swinv" && section=$work/man-options
            man_has "$section" "$option" || echo "$option"
            [ "$short" = - ] || man_has "$section" "$short" || echo "$short"
        done >"$work/lacking"
        [ -s "$work/lacking" ] && fail "the man page lacks $command $(tr '\n' ' ' <"$work/lacking")"
    done <"$work/commands"
    # Nothing stale: every subsection is a command, every option in the page
    # is one of the tool's.
    sed -n 's/^\.SS \([a-z][a-z]*\).*/\1/p' "$manpage" | while read -r command; do
        grep -qx "$command" "$work/commands" || echo "$command"
    done >"$work/stale"
    [ -s "$work/stale" ] && fail "the man page describes commands the tool lacks: $(cat "$work/stale")"
    sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$manpage" | grep -oE -- '(^|[^-A-Za-z0-9])--[a-z][-a-z]*' |
        sed 's/^[^-]*//' | sort -u | while read -r option; do
        grep -qx -- "$option" "$work/options-all" || echo "$option"
    done >"$work/stale"
    [ -s "$work/stale" ] && fail "the man page names options the tool lacks: $(tr '\n' ' ' <"$work/stale")"

    # The exit statuses: the tool's, and the launcher's own.
    man_section "EXIT STATUS" | sed -n 's/^\.B \([0-9][0-9]*\)$/\1/p' | sort -u >"$work/man-statuses"
    { cat "$work/statuses"; grep -oE '\<exit\([0-9]+\)' "$launcher_source" | tr -dc '0-9\n'; } | sort -u >"$work/all-statuses"
    if ! diff -u "$work/all-statuses" "$work/man-statuses" >"$work/diff"; then
        fail "EXIT STATUS differs from the tool's and the launcher's statuses:"
        cat "$work/diff"
    fi

    # The environment: what the launcher reads, and what the libraries do.
    man_section ENVIRONMENT >"$work/man-environment"
    local variable
    for variable in $(grep -oE '\<(get|set|unset)?env\("[A-Z][A-Z0-9_]*"' "$launcher_source" | sed 's/.*("\(.*\)"/\1/' | sort -u) \
        INSTDB_ROOT INSTDB_DPKG_STATUS XDG_DATA_HOME HOME SWINV_NATIVE_LOG SWINV_NO_INSTDB SWINV_NO_SYSTEM \
        SWINV_OS_RELEASE SWINV_DOC_DIR; do
        man_has "$work/man-environment" "$variable" || fail "ENVIRONMENT lacks $variable"
    done

    # The examples run: every command line of EXAMPLES, in order, against a
    # registry of this test (not /tmp's), exit status 0 (verify: 1, since the
    # examples' locations do not exist).
    mkdir -p "$work/examples/bin"
    ln -s "$launcher" "$work/examples/bin/swinv"
    man_section EXAMPLES | awk '
        $1 == ".nf" { block = 1; next }
        $1 == ".fi" { block = 0; next }
        block {
            line = line $0
            if (line ~ /\\$/) { sub(/\\$/, " ", line); next }
            if (line ~ /\|$/) { line = line " "; next }
            gsub(/  +/, " ", line)
            print line
            line = ""
        }' | sed "s|/tmp/|$work/examples/|g" >"$work/man-examples"
    [ -s "$work/man-examples" ] || fail "no examples in the man page"
    local example wanted
    while IFS= read -r example; do
        wanted=0
        case "$example" in *" verify"*) wanted=1 ;; esac
        (cd "$work/examples" && PATH="$work/examples/bin:$PATH" bash -c "$example") </dev/null \
            >"$work/out" 2>"$work/err"
        code=$?
        echo "\$ $example    # exit $code"
        sed 's/^/    stdout| /' "$work/out"
        sed 's/^/    stderr| /' "$work/err"
        expect_code "$wanted"
        [ "$wanted" -eq 1 ] || expect_empty err
    done <"$work/man-examples"
    [ -s "$work/examples/registry.svg" ] || fail "the graph example drew nothing"
    [ -s "$work/examples/machine.json" ] || fail "the export example wrote nothing"
}

# The everyday lines of status and list are read without picocli; the same
# line ending in "--" goes through picocli (the direct reading leaves "--" to
# it) and must give the same output, message and exit code.
case_DirectLines() {
    register_suite
    mkdir "$work/dpkg"
    printf '%s\n' "Package: other-tool" "Status: install ok installed" "Architecture: all" "Version: 2.0" \
        "Description: another database's package" >"$work/dpkg/status"
    local line direct_out direct_err direct_code classes="$work/classes"
    local opts="${SWINV_JAVA_OPTS:-} -Xlog:class+load=info:file=$classes"
    set -f
    while IFS= read -r line; do
        line=${line//@root/$root}
        line=${line//@dpkg/$work/dpkg}
        # shellcheck disable=SC2086
        SWINV_JAVA_OPTS=$opts swinv $line
        direct_out=$(cat "$work/out") direct_err=$(cat "$work/err") direct_code=$code
        grep -q ' picocli\.CommandLine ' "$classes" && fail "picocli read the line: $line"
        # shellcheck disable=SC2086
        SWINV_JAVA_OPTS=$opts swinv $line --
        grep -q ' picocli\.CommandLine ' "$classes" || fail "picocli did not read the line: $line --"
        [ "$code" -eq "$direct_code" ] || fail "exit code $direct_code, through picocli $code: $line"
        [ "$(cat "$work/out")" = "$direct_out" ] || fail "stdout differs through picocli: $line"
        [ "$(cat "$work/err")" = "$direct_err" ] || fail "stderr differs through picocli: $line"
    done <<'LINES'
--root @root status
status --root @root
--root=@root status --json
--root @root list
list --root=@root
--root @root list --system
--root @root list --tsv --columns id,version suite.*
--root @root list --table --type feature
--root @root list --json suite.[er]* suite
--root @root list --broken --columns=id,broken
--root @root list --type=product --progress
--root @root list --columns parent,location,uninstaller,vendor --table
--root @root --admindir @dpkg list --system
--root @root list --system --admindir=@dpkg --json
--root @root/no-such-root status
--root @root/no-such-root list
--root @root list --columns help
--root @root list --columns ID,Version --table
--root @root list --columns all suite
--root @root list nosuch suite.*
LINES
    set +f
    # A line the direct reading takes but the command refuses goes to picocli, which says why.
    SWINV_JAVA_OPTS=$opts mistake "list: --tsv, --table and --json exclude each other" --root "$root" list --tsv --json
    grep -q ' picocli\.CommandLine ' "$classes" || fail "picocli did not report the mistake"
}

# Cases of one area each live in cases/*.sh, beside the older ones above.
for cases in "$(dirname "${BASH_SOURCE[0]}")"/cases/*.sh; do
    [ -e "$cases" ] || continue
    # shellcheck source=/dev/null
    . "$cases"
done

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
