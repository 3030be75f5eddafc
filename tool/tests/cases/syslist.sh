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
# listing and the export print the same either way, in every format (but
# the BOM's serial number and time, each run's own).
case_SystemListingWarmUpChangesNothing() {
    write_many_packages "$work/status" 40
    local classes="$work/classes" tool=$launcher line warm
    local opts="${SWINV_JAVA_OPTS:-} -Xlog:class+load=info:file=$classes"
    # The output without what differs from run to run.
    plain() { sed -e 's/"urn:uuid:[^"]*"/"SERIAL"/' -e 's/"timestamp": "[^"]*"/"timestamp"/' "$work/out"; }
    for line in "list --system" "list --system --json" "list --system --table" "list --system --columns all" \
        "list --system pkg01* --tsv" "export --system"; do
        # shellcheck disable=SC2086
        INSTDB_DPKG_STATUS="$work/status" SWINV_JAVA_OPTS=$opts swinv $line
        expect_code 0
        expect_empty err
        [ "$(wc -l <"$work/out")" -ge 10 ] || fail "too short an output for: $line"
        grep -q ' com\.quarn\.swinv\.tool\.ListingWarmUp ' "$classes" || fail "no warm-up for: $line"
        warm=$(plain)
        # One processor: none.
        launcher=taskset
        # shellcheck disable=SC2086
        INSTDB_DPKG_STATUS="$work/status" SWINV_JAVA_OPTS=$opts swinv -c 0 "$tool" $line
        launcher=$tool
        expect_code 0
        expect_empty err
        grep ' com\.quarn\.swinv\.tool\.ListingWarmUp ' "$classes" && fail "a warm-up on one processor for: $line"
        [ "$(plain)" = "$warm" ] || fail "the output differs with the warm-up: $line"
    done
}

# The everyday lines load every class from the class-data archives, the
# JDK's as well: those of a path to a registry not made yet (the default
# root of a fresh machine) and those of a listing's vectors and data.
case_EverydayLinesLoadNoClassFromTheJdkImage() {
    register_suite
    local classes="$work/classes" line
    local opts="${SWINV_JAVA_OPTS:-} -Xlog:class+load=info:file=$classes"
    # Run once first: the archive is made after the command.
    swinv status
    for line in "status" "list" "list --system" "--root $root show suite" "--root $root verify suite" \
        "--root $root export --system"; do
        # A JVM that cannot map the archives (no room for them where it
        # wants them, on a machine short of memory) runs without: again.
        local tries=0
        while :; do
            # shellcheck disable=SC2086
            SWINV_JAVA_OPTS=$opts swinv $line
            tries=$((tries + 1))
            grep -q 'source: shared objects file' "$classes" || [ "$tries" -ge 3 ] || continue
            break
        done
        [ "$code" -eq 0 ] || fail "exit code $code: $line"
        grep -q 'source: shared objects file' "$classes" || fail "no class from an archive: $line"
        grep -v 'source: shared objects file' "$classes" | grep 'source: jrt:/' &&
            fail "classes from the JDK's image, not the archives: $line"
    done
}
