# SPDX-License-Identifier: Apache-2.0
# A system listing's start-up: what runs beside it to make it quick changes
# nothing of what it prints.

# write_many_packages FILE COUNT: a dpkg status file of COUNT packages, with
# texts to escape and characters beyond ASCII among them.
write_many_packages() {
    local i
    for ((i = 1; i <= $2; i++)); do
        printf 'Package: pkg%03d\nStatus: install ok installed\nArchitecture: %s\nVersion: 1.%d-1\n' \
            "$i" "$([ $((i % 3)) -eq 0 ] && echo all || echo amd64)" "$i"
        printf 'Maintainer: Dev %d <dev%d@example.org>\nSource: src%d (%d.0)\n' "$i" "$i" $((i % 7)) "$i"
        [ $((i % 5)) -eq 0 ] && printf 'Multi-Arch: same\nDepends: pkg%03d, libc6 (>= 2.36)\n' $((i - 1))
        if [ $((i % 11)) -eq 0 ]; then
            printf 'Description: Grüße\\back slash und ünïcödé %d\n long text\n' "$i"
        else
            printf 'Description: package number %d\n' "$i"
        fi
        printf '\n'
    done >"$1"
}

# The warm-up runs where a second processor can run it, and only then; the
# listing prints the same either way, in every format.
case_SystemListingWarmUpChangesNothing() {
    write_many_packages "$work/status" 40
    local classes="$work/classes" tool=$launcher format warm
    local opts="${SWINV_JAVA_OPTS:-} -Xlog:class+load=info:file=$classes"
    for format in "" "--json" "--table" "--columns all" "pkg01* --tsv"; do
        # shellcheck disable=SC2086
        INSTDB_DPKG_STATUS="$work/status" SWINV_JAVA_OPTS=$opts swinv list --system $format
        expect_code 0
        expect_empty err
        [ "$(wc -l <"$work/out")" -ge 10 ] || fail "too short a listing for: $format"
        grep -q ' com\.quarn\.swinv\.tool\.ListingWarmUp ' "$classes" || fail "no warm-up for: $format"
        warm=$(cat "$work/out")
        # One processor: none.
        launcher=taskset
        # shellcheck disable=SC2086
        INSTDB_DPKG_STATUS="$work/status" SWINV_JAVA_OPTS=$opts swinv -c 0 "$tool" list --system $format
        launcher=$tool
        expect_code 0
        expect_empty err
        grep ' com\.quarn\.swinv\.tool\.ListingWarmUp ' "$classes" && fail "a warm-up on one processor for: $format"
        [ "$(cat "$work/out")" = "$warm" ] || fail "the listing differs with its warm-up: $format"
    done
}
