# SPDX-License-Identifier: Apache-2.0
# list's globs against the C library's fnmatch(3), as dpkg-query matches its
# patterns: where bash differs (a class name neither knows), fnmatch decides.

# fnmatch_ids PATTERN ID...: the IDs that fnmatch(3) matches the pattern
# with, in a UTF-8 locale, one a line.
fnmatch_ids() {
    LC_ALL=C.UTF-8 python3 -c '
import ctypes, locale, sys
locale.setlocale(locale.LC_ALL, "")
fnmatch = ctypes.CDLL("libc.so.6").fnmatch
for name in sys.argv[2:]:
    if fnmatch(sys.argv[1].encode(), name.encode(), 0) == 0:
        print(name)' "$@"
}

case_GlobsAsFnmatch() {
    local ids=('[]' 'a[]' ']' 'a' 'b' '!' 'A' 'A]' ':' '[n' '[a' '[b:]]' '[[:nope:]')
    local id pattern wanted
    for id in "${ids[@]}"; do
        "$launcher" --root "$root" register --id "$id" >/dev/null || fail "cannot register $id"
    done
    local patterns=('[![:nope:]]' '[^[:nope:]]' '[[:nope:]]' '[[:nope:]a]' '[![:nope:]a]' '[a[:nope:]]' '[a[:nope:]b]' '[!a[:nope:]]' '*[[:nope:]]'
        '[[:nope:]' '[[::]]' '[[:alpha:]' '[[:ALPHA:]]' '[[:a]b:]]' '[[:]]' '[![:]]' '[[:nope]]' '[![:alpha:]]'
        '[[:upper:]]*' '*')
    for pattern in "${patterns[@]}"; do
        wanted=$(fnmatch_ids "$pattern" "${ids[@]}" | LC_ALL=C sort)
        swinv --root "$root" list --columns id "$pattern"
        expect_code "$([ -n "$wanted" ] && echo 0 || echo 1)"
        [ "$(LC_ALL=C sort "$work/out")" = "$wanted" ] ||
            fail "glob $pattern matched $(tr '\n' ' ' <"$work/out"), fnmatch: $(printf '%s' "$wanted" | tr '\n' ' ')"
    done
}
