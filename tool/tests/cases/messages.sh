# SPDX-License-Identifier: Apache-2.0
# Every failure says its cause in the tool's own words, and a refused
# command leaves nothing behind.

# as_other ARGUMENTS...: swinv as the second user, logged as swinv() logs.
as_other() {
    setpriv --reuid=65534 --regid=65534 --clear-groups "$launcher" "$@" </dev/null >"$work/out" 2>"$work/err"
    code=$?
    printf '$ (as nobody) swinv'
    printf ' %q' "$@"
    printf '    # exit %d\n' "$code"
    sed 's/^/    stdout| /' "$work/out"
    sed 's/^/    stderr| /' "$work/err"
}

case_FileReasons() {
    swinv --root "$root" register --json "$work/nothere.json"
    expect_code 64
    expect_stderr "swinv: register: cannot read $work/nothere.json: No such file or directory"
    mkdir "$work/folder"
    swinv --root "$root" register --json "$work/folder"
    expect_code 64
    expect_stderr "swinv: register: cannot read $work/folder: Is a directory"
    mkdir -m 755 "$work/locked"
    printf '{"id": "a"}\n' >"$work/locked/a.json"
    chmod 600 "$work/locked/a.json"
    mkdir -m 777 "$work/open"
    as_other --root "$work/open/root" register --json "$work/locked/a.json"
    expect_code 64
    expect_stderr "swinv: register: cannot read $work/locked/a.json: Permission denied"

    mkdir "$root"
    swinv --root "$root" export -o "$work/no-such-dir/bom.json"
    expect_code 1
    expect_stderr "swinv: export: cannot write $work/no-such-dir/bom.json: No such file or directory"
    as_other --root "$root" export -o "$work/locked/bom.json"
    expect_code 1
    expect_stderr "swinv: export: cannot write $work/locked/bom.json: Permission denied"
    expect_absent "$work/locked/bom.json"
}

case_RegistryReasons() {
    local i
    for i in $(seq 1 30); do
        "$launcher" --root "$root" register --id "component$i" --data "filler=$(printf '%0500d' 0)" >/dev/null ||
            fail "register component$i"
    done
    chmod 755 "$root"
    # A read-only command says what it could not read.
    chmod 600 "$root"/registry.db*
    as_other --root "$root" list
    expect_code 3
    expect_empty out
    expect_has err "swinv: cannot read the registry under $root: cannot read registry.db: permission denied"
    expect_lacks err "initialise"
}

# What the registry is asked for is checked first: a refused command creates
# no root and no database.
case_NothingCreated() {
    printf '{"id": "a", "bogus": 1}\n' >"$work/bad.json"
    printf '{"id": \n' >"$work/cut.json"
    local input
    for input in bad cut nothere; do
        swinv --root "$work/typo/root" register --json "$work/$input.json"
        expect_code 64
        expect_empty out
        swinv register --json "$work/$input.json"
        expect_code 64
    done
    printf 'not json' >"$work/in"
    swinv --root "$work/typo/root" register --json -
    expect_code 64
    rm "$work/in"

    swinv --root "$work/typo/root" unregister a
    expect_code 3
    expect_stderr "swinv: registry root $work/typo/root does not exist"
    swinv unregister a
    expect_code 1
    expect_stderr "swinv: not found: a"
    mkdir "$root"
    swinv --root "$root" unregister a
    expect_code 1
    [ -z "$(ls -A "$root")" ] || fail "unregister wrote into $root"

    swinv --root "$work/typo/root" convert "$work/nothere.zip"
    expect_code 1
    expect_stdout FILE_NOT_FOUND
    expect_absent "$work/typo"
    expect_absent "$INSTDB_ROOT"

    # Valid input is written, and makes what it needs.
    printf '{"id": "a", "instance": 1}\n' >"$work/good.json"
    swinv --root "$work/new/root" register --json "$work/good.json"
    expect_code 0
    [ -f "$work/new/root/registry.db" ] || fail "register created no database"
    swinv --root "$work/new/root" unregister a
    expect_code 0
}
