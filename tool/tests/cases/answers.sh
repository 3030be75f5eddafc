# SPDX-License-Identifier: Apache-2.0
# What the tool answers when there is little or nothing to say: patterns
# that match nothing, malformed patterns, progress only where it helps.

case_EmptyAnswers() {
    swinv --root "$root" register --id com.example.a --type product
    expect_code 0

    # As dpkg-query -W: a pattern matching nothing is said and is exit 1,
    # whatever the others matched.
    local form
    for form in --tsv --table --json; do
        swinv --root "$root" list "$form" nosuch 'com.*'
        expect_code 1
        expect_has out com.example.a
        expect_stderr "swinv: no component matches nosuch"
    done
    swinv --root "$root" list 'com.*' --type feature
    expect_code 1
    expect_empty out
    expect_stderr "swinv: no component matches com.*"
    swinv --root "$root" list --system nosuch
    expect_code 1
    expect_empty out
    expect_stderr "swinv: no package matches nosuch"
    # No pattern: an empty answer is an answer.
    swinv --root "$root" list --type feature
    expect_code 0
    expect_empty out
    expect_empty err
    swinv --root "$root" list 'com.example.\a'
    expect_code 0
    expect_stdout "com.example.a${TAB}1${TAB}-${TAB}product${TAB}-${TAB}-${TAB}-"

    # A pattern no shell would take is a mistake, before the registry is read.
    mistake "list: malformed pattern a\\\\: ends in a backslash that quotes nothing" --root "$work/nothere" list 'a\'
    mistake "list: malformed pattern a\\\\: ends in a backslash that quotes nothing" list --system x 'a\'
    expect_absent "$work/nothere"
}

case_ProgressWhereSaid() {
    swinv --root "$root" register --id com.example.a
    expect_code 0
    # A registry listing is quick: no progress, on a terminal or asked for.
    on_terminal "'$launcher' --root '$root' list >/dev/null"
    grep -q 'progress' "$work/typescript" && fail "a plain list showed progress on a terminal"
    swinv --root "$root" list --progress
    expect_code 0
    expect_empty err
    # The system's packages keep theirs.
    on_terminal "'$launcher' --root '$root' list --system >/dev/null"
    grep -q 'swinv: progress 100%' "$work/typescript" || fail "list --system showed no progress on a terminal"
}
