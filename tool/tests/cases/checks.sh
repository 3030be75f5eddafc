# SPDX-License-Identifier: Apache-2.0
# What verify, graph and export make of the registry's odd shapes: an
# uninstaller of each kind of file, a missing dependent, a loop of parents,
# dependencies between system packages.

# Each kind of uninstaller path, and the line verify gives for it.
case_VerifyUninstallerKinds() {
    local place="$work/u"
    mkdir -p "$place/dir" "$place/dir-x"
    chmod 0755 "$place/dir-x"
    printf '#!/bin/sh\n' >"$place/plain"
    printf '#!/bin/sh\n' >"$place/script"
    chmod 0755 "$place/script"
    ln -s script "$place/link-to-script"
    ln -s dir-x "$place/link-to-dir"
    ln -s nothing "$place/dangling"
    mkfifo "$place/fifo"
    local name path wanted
    while IFS='|' read -r name wanted; do
        path="$place/$name"
        swinv --root "$root" register --id "u.$name" --version 1 --uninstaller "$path"
        expect_code 0
        swinv --root "$root" verify "u.$name"
        if [ -z "$wanted" ]; then
            expect_code 0
            expect_empty out
        else
            expect_code 1
            expect_stdout "u.$name/1/1 $wanted $path"
        fi
    done <<'ROWS'
dir|uninstaller-not-executable
dir-x|uninstaller-not-executable
link-to-dir|uninstaller-not-executable
plain|uninstaller-not-executable
fifo|uninstaller-not-executable
script|
link-to-script|
dangling|uninstaller-missing
absent|uninstaller-missing
ROWS
    # A path that no file system can hold (a NUL) is missing, not a crash.
    printf '%s' '{"id": "u.nul", "instance": 1, "location": "/opt/a\u0000b", "uninstaller": "/opt/u\u0000"}' \
        >"$work/in"
    swinv --root "$root" register --json -
    expect_code 0
    rm "$work/in"
    swinv --root "$root" verify u.nul
    expect_code 1
    expect_stdout 'u.nul/1 location-missing /opt/a\x00b
u.nul/1 uninstaller-missing /opt/u\x00'
}

# A dependent that is not registered is a missing node, its edge red and
# dashed like every link to a missing node, whichever end it is.
case_GraphMissingDependent() {
    swinv --root "$root" register --id app --version 1 --dependent plugin:1 --requires lib
    expect_code 0
    swinv --root "$root" register --id lib --version 2 --dependent app --dependent gone
    expect_code 0
    swinv --root "$root" graph
    expect_code 0
    cp "$work/out" "$work/graph.dot"
    expect_has out '"missing:plugin/1" -> "app/1" [label="dependent", color=red, fontcolor=red, style=dashed];'
    expect_has out '"missing:gone/0" -> "lib/1" [label="dependent", color=red, fontcolor=red, style=dashed];'
    expect_has out '"app/1" -> "lib/1" [label="dependent"];'
    expect_has out '"app/1" -> "lib/1" [label="requires"];'
    # As dot draws it: the missing dependents' edges red, the others black.
    dot -Tsvg "$work/graph.dot" >"$work/graph.svg" || fail "dot cannot render the graph"
    node - "$work/graph.svg" <<'JS' >"$work/edges" || fail "cannot read the SVG"
const svg = require('fs').readFileSync(process.argv[2], 'utf8');
const edges = svg.split('<g id="edge').slice(1).map((group) => {
    const g = group.slice(0, group.indexOf('</g>'));
    const title = /<title>(.*?)<\/title>/.exec(g)[1].replace('&#45;&gt;', '->');
    const label = /<text[^>]*>(.*?)<\/text>/.exec(g)[1];
    return `${title} ${label} ${/stroke="red"/.test(g) ? 'red' : 'black'}`;
});
console.log(edges.sort().join('\n'));
JS
    diff -u - "$work/edges" <<'EOF' || fail "dot drew other edges"
app/1->lib/1 dependent black
app/1->lib/1 requires black
missing:gone/0->lib/1 dependent red
missing:plugin/1->app/1 dependent red
EOF
}

# Components whose parents form a loop stay in the BOM, each exactly once,
# at the top; one that hangs from the loop stays too.
case_ExportParentLoop() {
    swinv --root "$root" register --id loop.a --version 1 --parent loop.b:1
    expect_code 0
    swinv --root "$root" register --id loop.b --version 1 --parent loop.a:1
    expect_code 0
    swinv --root "$root" register --id self --version 1 --parent self:1
    expect_code 0
    swinv --root "$root" register --id hanger --version 1 --parent loop.a:1
    expect_code 0
    swinv --root "$root" register --id top --version 1
    expect_code 0
    swinv --root "$root" register --id child --version 1 --parent top:1
    expect_code 0
    swinv --root "$root" export
    expect_code 0
    node "$fixtures/cyclonedx/validate.js" "$work/out" || fail "the BOM does not validate"
    node - "$work/out" <<'JS' >"$work/tree" || fail "cannot read the BOM"
const bom = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const out = [];
const walk = (list, depth) => (list || []).forEach((c) => {
    if (c.type === 'operating-system') return;
    out.push(`${'  '.repeat(depth)}${c.name}`);
    walk(c.components, depth + 1);
});
walk(bom.components, 0);
console.log(out.join('\n'));
JS
    diff -u - "$work/tree" <<'EOF' || fail "the BOM nests other components"
hanger
loop.a
loop.b
self
top
  child
EOF
}

# The dependencies between system packages resolve among the packages: a
# version constraint, an architecture qualifier, alternatives (the first),
# Pre-Depends; a package that is not installed stays unresolved.
case_ExportPackageDependencies() {
    mkdir "$work/empty"
    printf '%s\n' \
        "Package: app" "Status: install ok installed" "Architecture: amd64" "Version: 1.0" \
        "Pre-Depends: base" "Depends: libx (>= 2), liby:amd64 | libz, ghost" "" \
        "Package: base" "Status: install ok installed" "Architecture: all" "Version: 3" "" \
        "Package: libx" "Status: install ok installed" "Architecture: amd64" "Version: 2.1" \
        "Depends: base (= 3)" "" \
        "Package: liby" "Status: install ok installed" "Architecture: amd64" "Version: 0.9" >"$work/status"
    INSTDB_DPKG_STATUS="$work/status" swinv --root "$work/empty" export --system
    expect_code 0
    node "$fixtures/cyclonedx/validate.js" "$work/out" || fail "the BOM does not validate"
    node - "$work/out" <<'JS' >"$work/deps" || fail "cannot read the BOM"
const bom = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const name = (ref) => (bom.components.find((c) => c['bom-ref'] === ref) || { name: ref }).name;
const out = [];
bom.dependencies.filter((d) => d.ref.startsWith('pkg:'))
    .forEach((d) => out.push(`${name(d.ref)} -> ${(d.dependsOn || []).map(name).join(' ')}`));
bom.components.filter((c) => c.purl).forEach((c) => (c.properties || [])
    .filter((p) => p.name === 'swinv:unresolved-required').forEach((p) => out.push(`${c.name} unresolved ${p.value}`)));
console.log(out.join('\n'));
JS
    diff -u - "$work/deps" <<'EOF' || fail "the packages' dependencies differ"
app -> base libx liby
base -> 
libx -> base
liby -> 
app unresolved ghost/0
EOF
}
