# SPDX-License-Identifier: Apache-2.0
# A registry that cannot be read is an error, never an empty registry; the
# database file alone holds the registry once the tool has ended.

# Every page after the first of registry.db overwritten.
damage_registry() {
    python3 - "$root/registry.db" <<'EOF'
import sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
for i in range(4096, len(data)):
    data[i] = 0xa5 ^ (i & 0xff)
open(path, 'wb').write(data)
EOF
}

case_UnreadableRegistryIsAnError() {
    local i
    for i in $(seq 1 12); do
        swinv --root "$root" register --id "c.$i" --version 1 --vendor "vendor $i with a name long enough to fill pages"
        expect_code 0
    done
    [ "$(stat -c %s "$root/registry.db-wal")" -eq 0 ] || fail "the tool left content in registry.db-wal"
    [ "$(stat -c %s "$root/registry.db")" -ge 8192 ] || fail "registry.db does not hold the registry"
    damage_registry
    local command
    for command in "list" "list --json" "export" "verify" "graph" "show c.1" "metrics"; do
        # shellcheck disable=SC2086
        swinv --root "$root" $command
        expect_code 4
        expect_empty out
        expect_has err "swinv: registry error: "
        expect_has err "database disk image is malformed"
    done
    swinv --root "$root" status
    expect_code 0
    expect_has out "read: no (listing failed: registry $root/registry.db"
    expect_has out "database disk image is malformed)"
    expect_has out "read-write: no"
    swinv --root "$root" status --json
    expect_code 0
    expect_has out '"read": false'
    expect_has out 'database disk image is malformed'
}

case_UnreadablePackageListIsAnError() {
    mkdir -p "$work/dpkg/status"
    INSTDB_DPKG_STATUS="$work/dpkg/status" swinv list --system
    expect_code 4
    expect_empty out
    expect_has err "cannot read the package list $work/dpkg/status: not a regular file"
    # No dpkg on the machine at all: no packages.
    INSTDB_DPKG_STATUS="$work/no-dpkg/status" swinv list --system
    expect_code 0
    expect_empty out
}
