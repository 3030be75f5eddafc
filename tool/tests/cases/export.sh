# SPDX-License-Identifier: Apache-2.0
# export: the file it writes, and the BOM's facts beyond the older Export case.

# -o keeps the mode of the caller's own file only; root refuses another
# user's file, such as one planted in a sticky directory.
case_ExportOwner() {
    swinv --root "$root" register --id a --version 1
    expect_code 0
    local other=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    local sticky="$work/sticky"
    mkdir -m 1777 "$sticky"
    "${other[@]}" sh -c 'umask 000; printf planted >"$1"' sh "$sticky/bom.json" || fail "cannot plant a file"
    [ "$(stat -c '%u %a' "$sticky/bom.json")" = "65534 666" ] || fail "the planted file is not the other user's 0666"
    swinv --root "$root" export -o "$sticky/bom.json"
    expect_code 1
    expect_empty out
    expect_stderr "swinv: export: cannot write $sticky/bom.json: the file belongs to another user"
    [ "$(cat "$sticky/bom.json")" = planted ] || fail "root replaced another user's file"
    [ "$(find "$sticky" -name '.swinv-export-*' | wc -l)" -eq 0 ] || fail "a partial file was left behind"

    # Root's own file keeps its mode; a new one gets the umask's.
    local mask
    mask=$(umask)
    umask 077
    swinv --root "$root" export -o "$sticky/new.json"
    expect_code 0
    umask "$mask"
    [ "$(stat -c '%u %a' "$sticky/new.json")" = "0 600" ] || fail "a new BOM file does not have the umask's mode"
    chmod 640 "$sticky/new.json"
    swinv --root "$root" export -o "$sticky/new.json"
    expect_code 0
    [ "$(stat -c %a "$sticky/new.json")" = 640 ] || fail "root's own file lost its mode"

    # Another user replacing root's 0644 file in a directory it may write
    # gets a file of its own with its umask's mode, not root's mode.
    local open="$work/open"
    mkdir -m 0777 "$open"
    printf old >"$open/bom.json"
    chmod 0644 "$open/bom.json"
    chmod 0755 "$root"
    chmod 0644 "$root"/registry.db*
    "${other[@]}" sh -c 'umask 077; exec "$@"' sh "$launcher" --root "$root" export -o "$open/bom.json" \
        >"$work/out" 2>"$work/err"
    code=$?
    cat "$work/out" "$work/err"
    expect_code 0
    [ "$(stat -c '%u %a' "$open/bom.json")" = "65534 600" ] ||
        fail "another user's export took the mode of root's file: $(stat -c '%u %a' "$open/bom.json")"
}
