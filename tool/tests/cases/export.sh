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

# copyright FILE PACKAGE TEXT: a copyright file of the fixture machine's docs.
copyright() {
    mkdir -p "$work/doc/$1"
    printf '%s\n' "$2" >"$work/doc/$1/copyright"
}

# The SBOM of a fixture machine of the test's own (status file, os-release,
# copyright files), read as a consumer would: purls with distro, licences
# (each SPDX one valid), the supplier's contact, one operating system that
# holds every package, the host as the graph's root, a registered
# component pointing at the package it requires, the broken mark.
case_ExportSbom() {
    local validator="$fixtures/cyclonedx"
    printf '%s\n' 'NAME="Test OS"' 'ID=testos' 'VERSION_ID="7.1"' >"$work/os-release"
    printf '%s\n' \
        "Package: libssl3" "Status: install ok installed" "Architecture: amd64" "Version: 3.0.11-1~deb12u2" \
        "Source: openssl (3.0.11-1)" \
        "Maintainer: Debian OpenSSL Team <pkg-openssl-devel@lists.example.org>" "Description: ssl" "" \
        "Package: dual" "Status: install ok installed" "Architecture: all" "Version: 1" "Source: dual-src" \
        "Maintainer: Solo Maintainer" "Depends: libssl3" "Description: dual" "" \
        "Package: lower" "Status: install ok installed" "Architecture: all" "Version: 2" "Source: lower (2)" "" \
        "Package: pd" "Status: install ok installed" "Architecture: all" "Version: 3" "" \
        "Package: mitpkg" "Status: install ok installed" "Architecture: all" "Version: 4" "" \
        "Package: exc" "Status: install ok installed" "Architecture: all" "Version: 5" "" \
        "Package: prose" "Status: install ok installed" "Architecture: all" "Version: 6" "" \
        "Package: nostar" "Status: install ok installed" "Architecture: all" "Version: 7" "" \
        "Package: nodoc" "Status: install ok installed" "Architecture: all" "Version: 8" >"$work/status"
    local format='Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
    copyright libssl3 "$format

Files: *
Copyright: 1998 The OpenSSL Project
License: Apache-2.0"
    copyright dual "$format
Upstream-Name: dual

Files: debian/*
License: GPL-3+

Files: src/* *
Copyright: 2001 Someone
License: GPL-2+ or Artistic-2.0
 Either of the two."
    copyright lower "$format

Files: *
License: bsd-3-clause and expat"
    copyright pd "$format

Files: *
License: public-domain"
    copyright mitpkg "$format

Files: *
License: MIT"
    copyright exc "$format

Files: *
License: GPL-2+ with OpenSSL exception"
    copyright prose "This package was debianized by someone.
It is licensed under the GPL-2+, see /usr/share/common-licenses/GPL-2.

Files: *
License: GPL-2+"
    copyright nostar "$format

Files: src/*
License: GPL-2+"
    swinv --root "$root" register --id app --version 1.0 --type product --vendor "Example Inc. <ops@example.com>" \
        --data "license=MIT OR Apache-2.0" --requires libssl3 --requires missing.thing --data tier=gold
    expect_code 0
    swinv --root "$root" register --id tool --version 2 --data "license=Example Commercial Licence" --parent app:1
    expect_code 0
    swinv --root "$root" register --id orphan --version 3 --parent gone:1 --data license=GPL-2.0-only
    expect_code 0

    SWINV_OS_RELEASE="$work/os-release" SWINV_DOC_DIR="$work/doc" INSTDB_DPKG_STATUS="$work/status" \
        swinv --root "$root" export --system
    expect_code 0
    expect_empty err
    node "$validator/validate.js" "$work/out" || fail "the BOM does not validate"
    cp "$work/out" "$work/bom.json"
    node - "$work/bom.json" "$(cat /proc/sys/kernel/hostname)" "$validator" >"$work/facts" <<'JS' || fail "cannot read the BOM"
const bom = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const valid = require(process.argv[4] + '/node_modules/spdx-expression-validate');
const out = [];
const all = [];
const walk = (list) => (list || []).forEach((c) => { all.push(c); walk(c.components); });
walk(bom.components);
const licence = (c) => (c.licenses || []).map((l) => {
    if (l.expression) return `expression=${l.expression}${valid(l.expression) ? '' : ' INVALID'}`;
    if (l.license.id) return `id=${l.license.id}${valid(l.license.id) ? '' : ' INVALID'}`;
    return `name=${l.license.name}`;
}).join(' ') || '-';
const supplier = (c) => !c.supplier ? '-'
    : `${c.supplier.name || '-'}${(c.supplier.contact || []).map((k) => ` <${k.email}>`).join('')}`;
all.forEach((c) => {
    const props = (c.properties || []).map((p) => `${p.name}=${p.value}`).join(' ');
    out.push(`${c.type} ${c.name}@${c.version || '-'} purl=${c.purl || '-'} ${licence(c)} supplier=${supplier(c)} [${props}]`);
});
const os = all.filter((c) => c.type === 'operating-system');
out.push(`operating systems: ${os.length}`);
const host = bom.metadata.component;
out.push(`host ${host.type} ${host.name === process.argv[3] ? 'named by the host name' : host.name}`);
out.push(`lifecycles ${JSON.stringify(bom.metadata.lifecycles)}`);
const name = (ref) => (ref === host['bom-ref'] ? 'HOST' : (all.find((c) => c['bom-ref'] === ref) || { name: '?' + ref }).name);
bom.dependencies.forEach((d) => out.push(`${name(d.ref)} -> ${d.dependsOn.map(name).join(' ')}`));
const packages = all.filter((c) => c.purl).map((c) => c['bom-ref']).sort();
const osDeps = bom.dependencies.find((d) => d.ref === (os[0] || {})['bom-ref']);
out.push(`the OS lists every package: ${JSON.stringify(osDeps.dependsOn.slice().sort()) === JSON.stringify(packages)}`);
console.log(out.join('\n'));
JS
    cat "$work/facts"
    diff -u - "$work/facts" <<'EOF' || fail "the BOM holds other facts"
operating-system testos@7.1 purl=- - supplier=- []
application app@1.0 purl=- expression=MIT OR Apache-2.0 supplier=Example Inc. <ops@example.com> [swinv:instance=1 swinv:type=product swinv:broken=required=libssl3/0, required=missing.thing/0 swinv:data:tier=gold swinv:unresolved-required=missing.thing/0]
library tool@2 purl=- name=Example Commercial Licence supplier=- [swinv:instance=1 swinv:type=component]
library orphan@3 purl=- id=GPL-2.0-only supplier=- [swinv:instance=1 swinv:type=component swinv:broken=parent=gone/1]
library dual@1 purl=pkg:deb/testos/dual@1?arch=all&distro=testos-7.1&upstream=dual-src expression=GPL-2.0-or-later OR Artistic-2.0 supplier=Solo Maintainer [swinv:instance=1 swinv:type=product swinv:uniqueName=dual swinv:data:dpkg.architecture=all swinv:data:dpkg.source=dual-src swinv:data:dpkg.source-version=1 swinv:data:dpkg.status=installed swinv:data:package-manager=dpkg]
library exc@5 purl=pkg:deb/testos/exc@5?arch=all&distro=testos-7.1 name=GPL-2+ with OpenSSL exception supplier=- [swinv:instance=1 swinv:type=product swinv:uniqueName=exc swinv:data:dpkg.architecture=all swinv:data:dpkg.source=exc swinv:data:dpkg.source-version=5 swinv:data:dpkg.status=installed swinv:data:package-manager=dpkg]
library libssl3@3.0.11-1~deb12u2 purl=pkg:deb/testos/libssl3@3.0.11-1~deb12u2?arch=amd64&distro=testos-7.1&upstream=openssl%403.0.11-1 id=Apache-2.0 supplier=Debian OpenSSL Team <pkg-openssl-devel@lists.example.org> [swinv:instance=1 swinv:type=product swinv:uniqueName=libssl3 swinv:data:dpkg.architecture=amd64 swinv:data:dpkg.source=openssl swinv:data:dpkg.source-version=3.0.11-1 swinv:data:dpkg.status=installed swinv:data:package-manager=dpkg]
library lower@2 purl=pkg:deb/testos/lower@2?arch=all&distro=testos-7.1 expression=BSD-3-Clause AND MIT supplier=- [swinv:instance=1 swinv:type=product swinv:uniqueName=lower swinv:data:dpkg.architecture=all swinv:data:dpkg.source=lower swinv:data:dpkg.source-version=2 swinv:data:dpkg.status=installed swinv:data:package-manager=dpkg]
library mitpkg@4 purl=pkg:deb/testos/mitpkg@4?arch=all&distro=testos-7.1 name=MIT supplier=- [swinv:instance=1 swinv:type=product swinv:uniqueName=mitpkg swinv:data:dpkg.architecture=all swinv:data:dpkg.source=mitpkg swinv:data:dpkg.source-version=4 swinv:data:dpkg.status=installed swinv:data:package-manager=dpkg]
library nodoc@8 purl=pkg:deb/testos/nodoc@8?arch=all&distro=testos-7.1 - supplier=- [swinv:instance=1 swinv:type=product swinv:uniqueName=nodoc swinv:data:dpkg.architecture=all swinv:data:dpkg.source=nodoc swinv:data:dpkg.source-version=8 swinv:data:dpkg.status=installed swinv:data:package-manager=dpkg]
library nostar@7 purl=pkg:deb/testos/nostar@7?arch=all&distro=testos-7.1 - supplier=- [swinv:instance=1 swinv:type=product swinv:uniqueName=nostar swinv:data:dpkg.architecture=all swinv:data:dpkg.source=nostar swinv:data:dpkg.source-version=7 swinv:data:dpkg.status=installed swinv:data:package-manager=dpkg]
library pd@3 purl=pkg:deb/testos/pd@3?arch=all&distro=testos-7.1 name=public-domain supplier=- [swinv:instance=1 swinv:type=product swinv:uniqueName=pd swinv:data:dpkg.architecture=all swinv:data:dpkg.source=pd swinv:data:dpkg.source-version=3 swinv:data:dpkg.status=installed swinv:data:package-manager=dpkg]
library prose@6 purl=pkg:deb/testos/prose@6?arch=all&distro=testos-7.1 - supplier=- [swinv:instance=1 swinv:type=product swinv:uniqueName=prose swinv:data:dpkg.architecture=all swinv:data:dpkg.source=prose swinv:data:dpkg.source-version=6 swinv:data:dpkg.status=installed swinv:data:package-manager=dpkg]
operating systems: 1
host device named by the host name
lifecycles [{"phase":"operations"}]
HOST -> testos app orphan
testos -> dual exc libssl3 lower mitpkg nodoc nostar pd prose
app -> libssl3
orphan -> 
tool -> 
dual -> libssl3
exc -> 
libssl3 -> 
lower -> 
mitpkg -> 
nodoc -> 
nostar -> 
pd -> 
prose -> 
the OS lists every package: true
EOF
    grep -q 'instdb\.' "$work/bom.json" && fail "the registry library's own keys are exported"
    # The expressions the BOM holds are what the SPDX checker refuses otherwise.
    (cd "$validator" && node -e 'const v = require("spdx-expression-validate");
        process.exit(v("GPL-2+") || v("Expat") || !v("GPL-2.0-or-later OR Artistic-2.0") ? 1 : 0)') ||
        fail "spdx-expression-validate does not tell SPDX from DEP-5 names"

    # Without os-release, no operating system and no distro: never a guess.
    SWINV_OS_RELEASE="$work/none" SWINV_DOC_DIR="$work/doc" INSTDB_DPKG_STATUS="$work/status" \
        swinv --root "$root" export --system
    expect_code 0
    node "$validator/validate.js" "$work/out" || fail "the BOM without os-release does not validate"
    expect_lacks out 'operating-system'
    expect_lacks out 'distro='
    expect_has out '"purl": "pkg:deb/debian/nodoc@8?arch=all"'
}
