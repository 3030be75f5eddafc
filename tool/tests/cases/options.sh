# SPDX-License-Identifier: Apache-2.0
# The options every command shares, as the launcher reads them.

# Before or after the command's name, a shared option is given once: both is
# twice, refused as twice on one side is.
case_SharedOptionGivenTwice() {
    mkdir "$root"
    mistake "status: --root: given more than once; see 'swinv status --help'" --root "$root" status --root "$root"
    mistake "list: --admindir: given more than once" --admindir "$work" list --system --admindir="$work"
    mistake "show: --root: given more than once" --root="$root" show --root "$root" a
    swinv --root "$root" show --id a
    expect_code 1
    expect_stderr "swinv: not found: a"
}
