# SPDX-License-Identifier: Apache-2.0
# System packages as their package managers see them: dpkg's states,
# architectures, versions and dependencies, checked against dpkg-query.

# write_multiarch_status DIR: a dpkg database in DIR holding every case
# the listing must show as dpkg does.
write_multiarch_status() {
    mkdir -p "$1"
    printf 'amd64\ni386\n' >"$1/arch"
    cat >"$1/status" <<'EOF'
Package: libc6
Status: install ok installed
Architecture: i386
Multi-Arch: same
Version: 2.36-9
Maintainer: GNU Libc Maintainers <debian-glibc@lists.debian.org>
Description: GNU C Library: Shared libraries (i386)

Package: libc6
Status: install ok installed
Architecture: amd64
Multi-Arch: same
Version: 2.36-9
Maintainer: GNU Libc Maintainers <debian-glibc@lists.debian.org>
Description: GNU C Library: Shared libraries
 Contains the standard libraries.

Package: mawk
Maintainer: Example <dev@example.org>
Status: install ok installed
Architecture: amd64
Multi-Arch: foreign
Version: 1.3.4.20200120-3.1
Provides: awk
Description: Pattern scanning and text processing language

Package: woff-tools
Maintainer: Example <dev@example.org>
Status: hold ok installed
Architecture: amd64
Version: 0:2009.10.04-2+b1
Source: woff2 (2009.10.04-2)
Depends: libc6 (>= 2.34), awk, openjdk-8-jdk | mawk
Description: tools to convert fonts to WOFF

Package: libssl3
Maintainer: Example <dev@example.org>
Status: install ok half-configured
Architecture: amd64
Version: 3.0.11-1~deb12u2
Source: openssl
Depends: libc6 (>= 2.34)
Description: Secure Sockets Layer toolkit - shared libraries

Package: epoch-tool
Maintainer: Example <dev@example.org>
Status: install ok triggers-pending
Triggers-Pending: /usr/share/example
Architecture: i386
Version: 1:2.0-1
Depends: libc6:amd64, python3:any
Description: a tool with an epoch \ and a backslash

Package: unpacked-one
Maintainer: Example <dev@example.org>
Status: install ok unpacked
Architecture: all
Version: 1.0
Description: unpacked, not configured

Package: awaiting
Maintainer: Example <dev@example.org>
Status: install ok triggers-awaited
Triggers-Awaited: mawk
Architecture: amd64
Version: 1.0
Description: waiting for a trigger

Package: half
Maintainer: Example <dev@example.org>
Status: install reinstreq half-installed
Architecture: amd64
Version: 1.0
Description: half installed

Package: removed
Maintainer: Example <dev@example.org>
Status: deinstall ok config-files
Architecture: amd64
Version: 1.0
Description: only its configuration files are left

Package: purged
Maintainer: Example <dev@example.org>
Status: purge ok not-installed
Architecture: amd64
EOF
}

# dpkg_listing DIR: what dpkg-query lists of the states whose files are on
# the disk, as swinv prints it (an unset field as -, backslashes escaped).
dpkg_listing() {
    dpkg-query --admindir "$1" -W \
        -f '${db:Status-Status}\t${Package}\t${Architecture}\t${Version}\t${binary:Summary}\n' |
        awk -F '\t' 'BEGIN { OFS = "\t" }
            $1 ~ /^(installed|half-configured|triggers-awaited|triggers-pending|unpacked|half-installed)$/ {
                for (i = 2; i <= 5; i++) if ($i == "") $i = "-"
                print $2, $3, $4, $5 }' | sed 's/\\/\\\\/g' | LC_ALL=C sort
}

# expect_dpkg_agrees DIR: swinv list --system names the same packages with
# the same fields as dpkg-query.
expect_dpkg_agrees() {
    dpkg_listing "$1" >"$work/dpkg-query"
    swinv --admindir "$1" list --system --columns id,arch,version,name
    expect_code 0
    LC_ALL=C sort "$work/out" >"$work/swinv-listing"
    [ -s "$work/dpkg-query" ] || fail "dpkg-query lists nothing in $1"
    diff -u "$work/dpkg-query" "$work/swinv-listing" >"$work/diff" ||
        fail "swinv and dpkg-query differ on $1: $(cat "$work/diff")"
}

case_SystemPackagesAgreeWithDpkgQuery() {
    write_multiarch_status "$work/dpkg"
    expect_dpkg_agrees "$work/dpkg"
    # config-files and not-installed are not there; every other state is.
    expect_lacks out removed
    expect_lacks out purged
    # And this machine's own database, as it is.
    [ -f /var/lib/dpkg/status ] && expect_dpkg_agrees /var/lib/dpkg
}

case_SystemPackagesArchitectures() {
    write_multiarch_status "$work/dpkg"
    # The native architecture is instance 1, whatever the file's order.
    swinv --admindir "$work/dpkg" list --system --columns id,instance,arch 'libc6'
    expect_code 0
    expect_stdout "libc6${TAB}1${TAB}amd64
libc6${TAB}2${TAB}i386"
    # NAME:ARCH selects, as dpkg-query takes it, in patterns and in show.
    swinv --admindir "$work/dpkg" list --system --columns id,instance,arch 'libc6:i386' '*:all'
    expect_code 0
    expect_stdout "libc6${TAB}2${TAB}i386
unpacked-one${TAB}1${TAB}all"
    swinv --admindir "$work/dpkg" show --system libc6:i386
    expect_code 0
    expect_has out "instance: 2"
    expect_has out "arch: i386"
    expect_has out "display-name: en=GNU C Library: Shared libraries (i386)"
    swinv --admindir "$work/dpkg" show --system libc6:s390x
    expect_code 1
    expect_stderr "swinv: not found: system package libc6:s390x"
    # A dependency names the instance dpkg uses: the amd64 one asked for,
    # python3:any that nothing installed satisfies is unresolved.
    swinv --admindir "$work/dpkg" show --system epoch-tool
    expect_code 0
    expect_has out "version: 1:2.0-1"
    expect_has out "required: libc6/1"
    expect_has out "required: python3:any/0"
    expect_has out "data: dpkg.status=triggers-pending"
}

case_SystemPackagesBrokenAgreesWithTheBom() {
    write_multiarch_status "$work/dpkg"
    # Alternatives, virtual packages and versions resolve: woff-tools is whole.
    swinv --admindir "$work/dpkg" show --system woff-tools
    expect_code 0
    expect_has out "version: 2009.10.04-2+b1"
    expect_has out "required: libc6/1"
    expect_has out "required: mawk/1"
    expect_lacks out "openjdk"
    expect_has out "data: dpkg.source=woff2"
    expect_has out "data: dpkg.source-version=2009.10.04-2"
    expect_lacks out "instdb.broken"
    # Not fully installed, or a dependency not satisfied: broken.
    swinv --admindir "$work/dpkg" list --system --broken --columns id,broken
    expect_code 0
    expect_stdout "awaiting${TAB}state=triggers-awaited
epoch-tool${TAB}state=triggers-pending, required=python3:any/0
half${TAB}state=half-installed
libssl3${TAB}state=half-configured
unpacked-one${TAB}state=unpacked"
    # The bill of materials leaves unresolved exactly what the broken marks name.
    swinv --admindir "$work/dpkg" list --system --broken --json
    expect_code 0
    python3 -c 'import json, sys
for c in json.load(open(sys.argv[1])):
    for item in (c["broken"] or "").split(", "):
        if item.startswith("required="):
            print(c["id"], item[len("required="):])' "$work/out" | LC_ALL=C sort >"$work/broken-refs"
    swinv --admindir "$work/dpkg" export --system
    expect_code 0
    python3 -c 'import json, sys
for c in json.load(open(sys.argv[1]))["components"]:
    for p in c.get("properties", []):
        if p["name"] == "swinv:unresolved-required":
            print(c["name"], p["value"])' "$work/out" | LC_ALL=C sort >"$work/bom-refs"
    [ -s "$work/broken-refs" ] || fail "no unresolved requirement in the fixture"
    diff -u "$work/broken-refs" "$work/bom-refs" >"$work/diff" ||
        fail "the BOM and list --broken differ: $(cat "$work/diff")"
}
