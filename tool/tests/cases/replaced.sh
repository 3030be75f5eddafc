# SPDX-License-Identifier: Apache-2.0
# The files export -o and metrics -o replace: written beside the target and
# renamed over it, keeping the mode only of the caller's own file.

# As root, each command refuses a file another user planted in a sticky
# directory and leaves it as it was; root's own file keeps its mode.
case_ReplacedFileOwner() {
    swinv --root "$root" register --id a --version 1
    expect_code 0
    local other=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    local sticky="$work/sticky" command
    mkdir -m 1777 "$sticky"
    for command in export metrics; do
        "${other[@]}" sh -c 'umask 000; printf planted >"$1"' sh "$sticky/$command.out" || fail "cannot plant a file"
        [ "$(stat -c '%u %a' "$sticky/$command.out")" = "65534 666" ] || fail "the planted file is not the other user's 0666"
        swinv --root "$root" "$command" -o "$sticky/$command.out"
        expect_code 1
        expect_empty out
        expect_stderr "swinv: $command: cannot write $sticky/$command.out: the file belongs to another user"
        [ "$(stat -c '%u %a' "$sticky/$command.out")" = "65534 666" ] || fail "$command changed the planted file's owner or mode"
        [ "$(cat "$sticky/$command.out")" = planted ] || fail "$command replaced another user's file"
        [ "$(find "$sticky" -name ".swinv-$command-*" | wc -l)" -eq 0 ] || fail "$command left a partial file behind"

        printf old >"$sticky/$command.own"
        chmod 604 "$sticky/$command.own"
        swinv --root "$root" "$command" -o "$sticky/$command.own"
        expect_code 0
        [ "$(stat -c '%u %a' "$sticky/$command.own")" = "0 604" ] || fail "$command: root's own file lost its mode"
        [ "$(cat "$sticky/$command.own")" != old ] || fail "$command did not replace root's own file"
    done

    # Why a file cannot be written is said in the C library's words.
    swinv --root "$root" metrics -o "$work/no-such-folder/swinv.prom"
    expect_code 1
    expect_stderr "swinv: metrics: cannot write $work/no-such-folder/swinv.prom: No such file or directory"
}
