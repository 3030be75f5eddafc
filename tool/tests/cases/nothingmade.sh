# SPDX-License-Identifier: Apache-2.0
# A refused command leaves no new directory or database behind: convert
# makes the registry only once the registry library has read the whole file.
# write_archive comes from tool_test.sh, as_user from registries.sh.

case_ConvertRefusedMakesNothing() {
    write_archive bad "swinv-old-registry${TAB}1" "component${TAB}com.example.other${TAB}1" "colour${TAB}red" "end"
    printf 'not an archive\n' >"$work/plain.zip"
    local file result
    for file in bad:BAD_REGISTRY_FILE plain:UNZIP_ERROR; do
        result=${file#*:}
        file="$work/${file%%:*}.zip"
        swinv --root "$work/typo/root" convert "$file"
        expect_code 1
        expect_stdout "$result"
        expect_absent "$work/typo"
        # The default location, and a root that exists without a database.
        swinv convert "$file"
        expect_code 1
        expect_stdout "$result"
        expect_absent "$INSTDB_ROOT"
        mkdir -p "$root"
        swinv --root "$root" convert "$file"
        expect_code 1
        [ -z "$(ls -A "$root")" ] || fail "convert of $file wrote into $root"
    done

    # A user's own registry, the library's choice: made, private, only for a good file.
    mkdir -m 700 "$work/user-home"
    chown 65534:65534 "$work/user-home"
    chmod 644 "$work/bad.zip" "$work/plain.zip"
    as_user convert "$work/bad.zip"
    expect_code 1
    expect_absent "$work/user-home/.local"
    as_user --registry user convert "$work/plain.zip"
    expect_code 1
    expect_absent "$work/user-home/.local"
    write_archive good "swinv-old-registry${TAB}1" "component${TAB}com.example.legacy${TAB}1" "end"
    chmod 644 "$work/good.zip"
    as_user convert "$work/good.zip"
    expect_code 0
    expect_stdout SUCCESS
    [ "$(stat -c %a "$work/user-home/.local/share/swinv")" = 700 ] || fail "the user's registry is not private"
    as_user --registry user list --columns id
    expect_stdout "com.example.legacy"

    # A root that is a file is refused as before, and stays a file.
    printf 'x\n' >"$work/file-root"
    swinv --root "$work/file-root" convert "$work/good.zip"
    expect_code 3
    expect_has err "swinv: cannot initialise the registry under $work/file-root"
    [ -f "$work/file-root" ] || fail "the file root was replaced"
}

# backup only reads the registry: refused or not, it makes no root or database.
case_BackupMakesNoRegistry() {
    swinv --root "$work/typo/root" backup "$work/copy.db"
    expect_code 3
    expect_absent "$work/typo"
    expect_absent "$work/copy.db"
    swinv backup "$work/no-such-dir/copy.db"
    expect_code 73
    expect_absent "$INSTDB_ROOT"
    # A registry not made yet copies as an empty one, and stays unmade.
    swinv backup "$work/copy.db"
    expect_code 0
    [ -f "$work/copy.db" ] || fail "backup wrote no copy"
    expect_absent "$INSTDB_ROOT"
    mkdir "$root"
    swinv --root "$root" backup "$work/no-such-dir/copy.db"
    expect_code 73
    [ -z "$(ls -A "$root")" ] || fail "backup wrote into $root"
}
