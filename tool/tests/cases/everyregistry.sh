# SPDX-License-Identifier: Apache-2.0
# show, verify, graph and export look across both registries of a user who
# may not write the system's, as list does; the same ID may be in both.
# as_user comes from registries.sh.

# Both registries hold org.example.tool; only the system's holds lib, which
# both tools require: each registry's tool is judged in its own registry.
same_id_in_both() {
    swinv --root "$work/system" register --id lib --version 2
    expect_code 0
    swinv --root "$work/system" register --id org.example.tool --version 3 --requires lib --location "$work/gone"
    expect_code 0
    mkdir -m 700 "$work/user-home"
    chown 65534:65534 "$work/user-home"
    as_user register --id org.example.tool --version 4 --requires lib
    expect_code 0
}

case_UserShow() {
    same_id_in_both
    local fields="unique-name: -
type: component"
    as_user show org.example.tool
    expect_code 0
    expect_empty err
    expect_stdout "registry: system
id: org.example.tool
instance: 1
version: 3
$fields
location: $work/gone
uninstaller: -
vendor: -
parent: -
required: lib/0

registry: user
id: org.example.tool
instance: 1
version: 4
$fields
location: -
uninstaller: -
vendor: -
parent: -
required: lib/0"
    # Only the registries that hold a match, each under its name.
    as_user show org.example.tool --version 4
    expect_code 0
    expect_has out "registry: user"
    expect_lacks out "registry: system"
    as_user show lib
    expect_code 0
    expect_has out "registry: system"
    expect_lacks out "registry: user"

    as_user show org.example.tool --json
    expect_code 0
    python3 - "$work/out" <<'PY' || fail "show --json does not hold each registry's component"
import json, sys
shown = json.load(open(sys.argv[1]))
assert list(shown) == ["system", "user"], shown
assert shown["system"]["version"] == "3" and shown["user"]["version"] == "4", shown
# The broken mark, as a lookup in the registry that holds it sets it.
assert shown["system"]["broken"] is None, shown
assert shown["user"]["broken"] == "required=lib/0", shown
PY
    as_user show lib --json
    expect_code 0
    python3 -c 'import json, sys; s = json.load(open(sys.argv[1])); assert s["user"] is None and s["system"]["id"] == "lib", s' \
        "$work/out" || fail "show --json of a system component"

    as_user show nothere
    expect_code 1
    expect_empty out
    expect_stderr "swinv: not found: nothere"
    # --registry picks one, as for list.
    as_user --registry user show lib
    expect_code 1
    expect_stderr "swinv: not found: lib"
    as_user --registry system show org.example.tool
    expect_code 0
    expect_has out "version: 3"
    expect_lacks out "registry:"
    expect_absent "$work/system/old-registry.zip"
}

case_UserVerify() {
    same_id_in_both
    # The user's tool misses lib in its own registry; the system's lib is not it.
    as_user verify
    expect_code 1
    expect_empty err
    expect_stdout "system org.example.tool/1/3 location-missing $work/gone
user org.example.tool/1/4 required-missing lib/0"
    as_user verify lib org.example.tool nothere
    expect_code 1
    expect_stderr "swinv: not found: nothere"
    expect_stdout "system org.example.tool/1/3 location-missing $work/gone
user org.example.tool/1/4 required-missing lib/0"
    as_user verify lib
    expect_code 0
    expect_empty out
    as_user verify --json
    expect_code 1
    python3 - "$work/out" <<'PY' || fail "verify --json does not name each problem's registry"
import json, sys
problems = json.load(open(sys.argv[1]))
assert [(p["registry"], p["component"]["version"], p["problem"]) for p in problems] == [
    ("system", "3", "location-missing"), ("user", "4", "required-missing")], problems
PY
    as_user --registry system verify
    expect_code 1
    expect_stdout "org.example.tool/1/3 location-missing $work/gone"
    as_user --registry user verify --json
    expect_code 1
    expect_lacks out '"registry"'
}

case_UserGraph() {
    same_id_in_both
    as_user graph
    expect_code 0
    expect_empty err
    expect_stdout 'digraph swinv {
  node [shape=box];
  subgraph "cluster_system" {
    label="system";
    "system:lib/1" [label="lib/1\n2"];
    "system:org.example.tool/1" [label="org.example.tool/1\n3"];
  }
  subgraph "cluster_user" {
    label="user";
    "user:org.example.tool/1" [label="org.example.tool/1\n4"];
    "user:missing:lib/0" [label="lib/0\n(missing)", color=red, fontcolor=red, style=dashed];
  }
  "system:org.example.tool/1" -> "system:lib/1" [label="requires"];
  "user:org.example.tool/1" -> "user:missing:lib/0" [label="requires", color=red, fontcolor=red, style=dashed];
}'
    dot -Tsvg "$work/out" >"$work/graph.svg" || fail "dot cannot render the graph"
    # With an ID: the clusters that hold it.
    as_user graph lib
    expect_code 0
    expect_has out 'subgraph "cluster_system"'
    expect_lacks out 'cluster_user'
    expect_has out '"system:org.example.tool/1" -> "system:lib/1" [label="requires"];'
    as_user graph nothere
    expect_code 1
    expect_empty out
    expect_stderr "swinv: not found: nothere"
    as_user --registry user graph
    expect_code 0
    expect_lacks out "cluster"
    expect_has out '"org.example.tool/1" -> "missing:lib/0"'
}

case_UserExport() {
    same_id_in_both
    local validator="$fixtures/cyclonedx"
    as_user export
    expect_code 0
    expect_empty err
    node "$validator/validate.js" "$work/out" || fail "the BOM of both registries does not validate"
    python3 - "$work/out" <<'PY' || fail "the BOM does not keep the registries apart"
import json, sys
bom = json.load(open(sys.argv[1]))
found = {}
for c in bom["components"]:
    if c["type"] == "operating-system":
        continue
    props = {p["name"]: p["value"] for p in c["properties"]}
    found[c["bom-ref"]] = (c["name"], c["version"], props.get("swinv:registry"),
                           props.get("swinv:unresolved-required"))
assert found == {
    "swinv:system/lib/1": ("lib", "2", "system", None),
    "swinv:system/org.example.tool/1": ("org.example.tool", "3", "system", None),
    "swinv:user/org.example.tool/1": ("org.example.tool", "4", "user", "lib/0"),
}, found
deps = {d["ref"]: d["dependsOn"] for d in bom["dependencies"]}
assert deps["swinv:system/org.example.tool/1"] == ["swinv:system/lib/1"], deps
assert deps["swinv:user/org.example.tool/1"] == [], deps
assert set(deps["swinv:host"]) >= set(found), deps
PY
    # With the system's packages: a user's component may require one, as in root's BOM.
    as_user register --id com.example.uses-foo --version 1 --requires libfoo1
    expect_code 0
    as_user export --system -o "$work/user-home/bom.json"
    expect_code 0
    expect_empty err
    node "$validator/validate.js" "$work/user-home/bom.json" || fail "the BOM with packages does not validate"
    python3 - "$work/user-home/bom.json" <<'PY' || fail "the user's component does not point at the package"
import json, sys
bom = json.load(open(sys.argv[1]))
deps = {d["ref"]: d["dependsOn"] for d in bom["dependencies"]}
(purl,) = deps["swinv:user/com.example.uses-foo/1"]
assert purl.startswith("pkg:deb/debian/libfoo1@1.2-3?"), purl
assert purl in deps["swinv:os"], deps
PY
    # One registry: the plain BOM, as root's.
    as_user --registry user export
    expect_code 0
    expect_has out '"bom-ref": "swinv:org.example.tool/1"'
    expect_lacks out 'swinv:registry'
}

# A registry this user cannot read is said as list says it (exit status 3);
# what could be read is shown, and export, whose BOM would pass for the
# whole machine, writes nothing.
case_UserRegistryUnreadable() {
    same_id_in_both
    local user_root="$work/user-home/.local/share/swinv" how command
    for how in database folder; do
        if [ "$how" = database ]; then
            chmod 600 "$work/system/registry.db"
            local reason="cannot read registry.db: permission denied"
        else
            chmod 700 "$work/system"
            local reason="cannot open the root: permission denied"
        fi
        for command in list "show org.example.tool" verify graph export "export -o $work/bom.json"; do
            # shellcheck disable=SC2086
            as_user $command
            expect_code 3
            expect_has err "swinv: cannot read the registry under $work/system: $reason"
            [ "$command" = list ] && expect_has out "org.example.tool${TAB}1${TAB}4"
        done
        # The last export wrote nothing.
        expect_empty out
        expect_absent "$work/bom.json"
        as_user show org.example.tool
        expect_has out "version: 4"
        as_user verify
        expect_stdout "user org.example.tool/1/4 required-missing lib/0"
        as_user graph
        expect_has out '"user:org.example.tool/1"'
        as_user status
        expect_code 0
        expect_has out "read: no ($reason)"
        expect_has out "root: $user_root"
        chmod 644 "$work/system/registry.db"
        chmod 755 "$work/system"
    done

    # The user's registry not made yet: it stays so, and empty.
    mv "$user_root" "$work/saved"
    chmod 600 "$work/system/registry.db"
    as_user list
    expect_code 3
    expect_has err "swinv: cannot read the registry under $work/system: cannot read registry.db: permission denied"
    as_user status
    expect_code 0
    expect_has out "read: no (cannot read registry.db: permission denied)"
    expect_has out "root: $user_root"
    expect_absent "$user_root"
    chmod 644 "$work/system/registry.db"
    mv "$work/saved" "$user_root"

    # The user's own registry damaged, the system's not made: nothing is
    # made, the user's said, the system's empty.
    rm -r "$work/system"
    rm -f "$user_root/registry.db-wal" "$user_root/registry.db-shm"
    printf 'not a database\n' >"$user_root/registry.db"
    for command in list "show org.example.tool" verify graph export; do
        # shellcheck disable=SC2086
        as_user $command
        [ "$code" -eq 3 ] || fail "$command: exit code $code, wanted 3"
        expect_has err "swinv: cannot read the registry under $user_root: file is not a database"
        expect_lacks err "$work/system"
        expect_absent "$work/system"
    done
    as_user graph
    expect_lacks out "cluster_system"
    as_user status
    expect_code 0
    expect_lacks err "$work/system"
    expect_stdout "registry: system
root: $work/system
read: yes
read-write: no
old-registry: $work/system/old-registry.zip

registry: user
root: $user_root
read: no (file is not a database)
read-write: no
old-registry: $user_root/old-registry.zip"
    expect_absent "$work/system"
    # A system root made but empty: read as it is, nothing written there.
    mkdir -m 755 "$work/system"
    as_user list
    expect_code 3
    expect_lacks err "$work/system"
    [ -z "$(ls -A "$work/system")" ] || fail "list wrote into the system root"
    as_user status
    expect_has out "root: $work/system"
    [ -z "$(ls -A "$work/system")" ] || fail "status wrote into the system root"
}
