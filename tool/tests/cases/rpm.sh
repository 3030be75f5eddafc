# SPDX-License-Identifier: Apache-2.0
# rpm packages beside dpkg's: a database of the test's own, made with the
# real rpmbuild and rpm --dbpath, listed as rpm -qa lists it, and never
# written by a listing.

# The database every case reads, made as the registry library's tests make it.
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/rpm-fixture.sh"

# make_rpm_db DIR: that database in DIR.
make_rpm_db() {
    mkdir -p "$work/rpm"
    rpm_fixture_db "$work/rpm" "$1" 2>"$work/rpm/fixture.log" || fail "$(cat "$work/rpm/fixture.log")"
}

# db_state DIR: every file of the database directory with its size, mtime
# and digest.
db_state() {
    (cd "$1" && find . -printf '%p %s %T@ %m\n' | LC_ALL=C sort && find . -type f -exec md5sum {} + | LC_ALL=C sort)
}

case_RpmPackagesAgreeWithRpmQuery() {
    command -v rpmbuild >/dev/null || { fail "rpmbuild is not installed (scripts/install-deps)"; return; }
    mkdir -p "$work/nodpkg" && : >"$work/nodpkg/status"
    local db=$work/rpm/db
    make_rpm_db "$db"
    rpm --dbpath "$db" -qa --qf '%{NAME}\t%{ARCH}\t%{EVR}\t%{SUMMARY}\n' | LC_ALL=C sort >"$work/rpm-query"
    swinv --admindir "$work/nodpkg" --rpmdbpath "$db" list --system --columns id,arch,version,name
    expect_code 0
    LC_ALL=C sort "$work/out" >"$work/swinv-listing"
    [ "$(wc -l <"$work/rpm-query")" -eq 7 ] || fail "rpm -qa lists $(wc -l <"$work/rpm-query") packages, not 7"
    diff -u "$work/rpm-query" "$work/swinv-listing" >"$work/diff" ||
        fail "swinv and rpm -qa differ: $(cat "$work/diff")"
    expect_lacks out gone

    # Epochs: none, 0 and 3 stay apart in the data; vendor, else packager.
    swinv --admindir "$work/nodpkg" --rpmdbpath "$db" show --system rbase
    expect_has out "version: 3:2.0-1"
    expect_has out "vendor: Example Vendor"
    expect_has out "data: rpm.epoch=3"
    expect_has out "data: package-manager=rpm"
    expect_has out "data: rpm.sourcerpm=rbase-2.0-1.src.rpm"
    swinv --admindir "$work/nodpkg" --rpmdbpath "$db" show --system zero
    expect_has out "version: 0:1.0-2"
    expect_has out "data: rpm.epoch=0"
    expect_has out "vendor: A Packager <p@example.org>"
    swinv --admindir "$work/nodpkg" --rpmdbpath "$db" show --system data
    expect_lacks out "rpm.epoch"
    expect_has out "arch: noarch"

    # Two architectures of one name: the machine's own first.
    swinv --admindir "$work/nodpkg" --rpmdbpath "$db" list --system --columns id,instance,arch libm
    expect_stdout "libm${TAB}1${TAB}x86_64
libm${TAB}2${TAB}i686"
    swinv --admindir "$work/nodpkg" --rpmdbpath "$db" show --system libm:i686
    expect_has out "instance: 2"

    # Requires: on a package, on a capability, on a file; rpmlib() and the
    # package's own provides are no edges; what nothing provides is
    # unresolved and marks the package broken.
    swinv --admindir "$work/nodpkg" --rpmdbpath "$db" show --system app
    expect_code 0
    grep '^required: ' "$work/out" | LC_ALL=C sort >"$work/required"
    printf '%s\n' "required: data/1" "required: missing-thing/0/>= 2" "required: rbase/1" >"$work/wanted"
    diff -u "$work/wanted" "$work/required" >"$work/diff" || fail "app's requirements differ: $(cat "$work/diff")"
    swinv --admindir "$work/nodpkg" --rpmdbpath "$db" list --system --broken --columns id,broken
    expect_stdout "app${TAB}required=missing-thing/0/>= 2
picky${TAB}required=/usr/share/nowhere/0, required=cap-x/0/>= 6, required=libm/0/>= 5"
}

case_RpmReadingNeverWrites() {
    command -v rpmbuild >/dev/null || { fail "rpmbuild is not installed (scripts/install-deps)"; return; }
    mkdir -p "$work/nodpkg" && : >"$work/nodpkg/status"
    local db=$work/rpm/db
    make_rpm_db "$db"
    db_state "$db" >"$work/state-before"
    local -a nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    local run
    for run in root nobody; do
        local -a prefix=()
        [ $run = nobody ] && prefix=("${nobody[@]}")
        INSTDB_DPKG_STATUS="$work/nodpkg/status" INSTDB_RPM_DBPATH="$db" "${prefix[@]}" "$launcher" \
            list --system --columns id >"$work/out" 2>"$work/err"
        [ $? -eq 0 ] || fail "as $run: list --system failed: $(cat "$work/err")"
        grep -qx rbase "$work/out" || fail "as $run: rbase not listed"
        db_state "$db" >"$work/state-after"
        diff -u "$work/state-before" "$work/state-after" >"$work/diff" ||
            fail "as $run: the listing changed the database: $(cat "$work/diff")"
    done
    # On a read-only filesystem too.
    mkdir "$work/ro"
    if mount --bind "$db" "$work/ro" 2>/dev/null; then
        if mount -o remount,bind,ro "$work/ro" 2>/dev/null; then
            swinv --admindir "$work/nodpkg" --rpmdbpath "$work/ro" list --system --columns id
            expect_code 0
            expect_has out rbase
        else
            echo "(no read-only remount here: that case is not run)"
        fi
        umount "$work/ro"
    else
        echo "(no bind mount here: the read-only case is not run)"
    fi
    db_state "$db" >"$work/state-after"
    diff -u "$work/state-before" "$work/state-after" >/dev/null || fail "the read-only listing changed the database"

    # A directory without a database gets none; a damaged one is an error
    # with its reason, never an empty list.
    mkdir "$work/nodb"
    swinv --admindir "$work/nodpkg" --rpmdbpath "$work/nodb" list --system
    expect_code 3
    expect_stderr "swinv: --rpmdbpath: no rpm database in $work/nodb"
    [ -z "$(ls -A "$work/nodb")" ] || fail "a listing created files in $work/nodb"
    mkdir "$work/damaged"
    head -c 8192 "$db/rpmdb.sqlite" >"$work/damaged/rpmdb.sqlite"
    head -c 8192 /dev/urandom >>"$work/damaged/rpmdb.sqlite"
    swinv --admindir "$work/nodpkg" --rpmdbpath "$work/damaged" list --system
    expect_code 4
    expect_empty out
    expect_has err "rpm database $work/damaged"
    # ndb, which Debian's librpm cannot read, is named.
    mkdir "$work/ndb" && head -c 4096 /dev/zero >"$work/ndb/Packages.db"
    swinv --admindir "$work/nodpkg" --rpmdbpath "$work/ndb" list --system
    expect_code 4
    expect_has err "is in the ndb format, which this machine's librpm cannot read"
}

# The SBOM of a machine with both package managers: each rpm package's purl
# as rpm -qa spells its fields, a dpkg package of the same name apart from
# them, and the edges of Requires between purls.
case_RpmSbomPurls() {
    local validator="$fixtures/cyclonedx"
    local db=$work/rpm/db
    make_rpm_db "$db"
    printf '%s\n' 'NAME="Rocky Linux"' 'ID="rocky"' 'VERSION_ID="9.3"' >"$work/os-release"
    mkdir -p "$work/dpkg"
    printf '%s\n' "Package: libm" "Status: install ok installed" "Architecture: amd64" "Version: 1:2.0-1" \
        "Source: mlib (1.9)" "Description: dpkg's libm" >"$work/dpkg/status"
    # A registered component that requires an rpm package points at its purl.
    swinv --root "$root" register --id com.example.tool --version 1 --requires rbase
    expect_code 0
    SWINV_OS_RELEASE="$work/os-release" swinv --root "$root" --admindir "$work/dpkg" --rpmdbpath "$db" export --system
    expect_code 0
    expect_empty err
    node "$validator/validate.js" "$work/out" || fail "the BOM does not validate"
    cp "$work/out" "$work/bom.json"
    node - "$work/bom.json" >"$work/purls" <<'JS' || fail "cannot read the BOM"
const bom = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const all = [];
const walk = (list) => (list || []).forEach((c) => { all.push(c); walk(c.components); });
walk(bom.components);
all.filter((c) => c.purl).forEach((c) => console.log(`${c.purl === c['bom-ref'] ? '' : 'REF DIFFERS '}${c.purl}`));
for (const name of ['app', 'com.example.tool']) {
    const ref = all.find((c) => c.name === name)['bom-ref'];
    console.log(`${name} -> ${bom.dependencies.find((d) => d.ref === ref).dependsOn.slice().sort().join(' ')}`);
}
JS
    cp -a "$db" "$work/rpm/query-copy"
    local q="--dbpath=$work/rpm/query-copy"
    local purl='pkg:rpm/rocky/%{NAME}@%{VERSION}-%{RELEASE}?arch=%{ARCH}&distro=rocky-9.3%|EPOCH?{&epoch=%{EPOCH}}:{}|&upstream=%{SOURCERPM}'
    {
        rpm "$q" -qa --qf "$purl\n"
        echo "pkg:deb/rocky/libm@1%3A2.0-1?arch=amd64&distro=rocky-9.3&upstream=mlib%401.9"
    } | LC_ALL=C sort >"$work/wanted"
    printf 'app -> %s %s\n' "$(rpm "$q" -q --qf "$purl" data)" "$(rpm "$q" -q --qf "$purl" rbase)" >>"$work/wanted"
    printf 'com.example.tool -> %s\n' "$(rpm "$q" -q --qf "$purl" rbase)" >>"$work/wanted"
    grep -v ' -> ' "$work/purls" | LC_ALL=C sort >"$work/got"
    grep ' -> ' "$work/purls" >>"$work/got"
    diff -u "$work/wanted" "$work/got" >"$work/diff" || fail "the purls differ: $(cat "$work/diff")"
    grep -qx 'pkg:rpm/rocky/rbase@2.0-1?arch=x86_64&distro=rocky-9.3&epoch=3&upstream=rbase-2.0-1.src.rpm' "$work/got" ||
        fail "rbase's purl is not as written out"
}

# The collection's swinv_info on the same machine: the packages fact holds
# each rpm package as ansible.builtin.package_facts does (epoch a number or
# null), as rpm -qa gives its fields, beside the dpkg package of one name.
case_RpmAnsibleFacts() {
    command -v ansible >/dev/null || { fail "ansible-core is not installed (scripts/install-deps)"; return; }
    local collection
    collection=$(cd "$fixtures/../.." && pwd)/contrib/ansible
    local db=$work/rpm/db
    make_rpm_db "$db"
    mkdir -p "$work/dpkg" "$HOME"
    printf '%s\n' "Package: libm" "Status: install ok installed" "Architecture: amd64" "Version: 1:2.0-1" \
        "Description: dpkg's libm" >"$work/dpkg/status"
    swinv --root "$root" register --id com.example.tool --version 1
    expect_code 0
    (
        cd "$work" &&
            ANSIBLE_COLLECTIONS_PATH=$collection ANSIBLE_NOCOLOR=1 ANSIBLE_LOCAL_TEMP=$work/ansible-local \
                ANSIBLE_REMOTE_TEMP=$work/ansible-remote ANSIBLE_RETRY_FILES_ENABLED=0 \
                ansible localhost -i localhost, -c local -e ansible_python_interpreter=/usr/bin/python3 \
                --tree "$work/tree" -m quarn.swinv.swinv_info \
                -a "executable=$launcher root=$root system=true admindir=$work/dpkg rpmdbpath=$db"
    ) </dev/null >"$work/ansible.log" 2>&1 || fail "swinv_info failed: $(cat "$work/ansible.log")"
    # --tree: the module's result as JSON, one file per host.
    /usr/bin/python3 - "$work/tree/localhost" >"$work/facts" <<'PY' || fail "cannot read the facts: $(cat "$work/ansible.log")"
import json, sys
result = json.load(open(sys.argv[1]))
print('changed', result['changed'])
for name, entries in sorted(result['ansible_facts']['packages'].items()):
    for e in entries:
        if e['source'] == 'rpm':
            print('rpm', e['name'], e['version'], e['release'], repr(e['epoch']), e['arch'])
        else:
            print(e['source'], e['name'], e['version'], e.get('arch'))
PY
    cp -a "$db" "$work/rpm/query-copy"
    {
        echo "apt libm 1:2.0-1 amd64"
        echo "changed False"
        rpm --dbpath "$work/rpm/query-copy" -qa --qf 'rpm %{NAME} %{VERSION} %{RELEASE} %|EPOCH?{%{EPOCH}}:{None}| %{ARCH}\n'
    } | LC_ALL=C sort >"$work/wanted"
    LC_ALL=C sort "$work/facts" | diff -u "$work/wanted" - >"$work/diff" || fail "the facts differ: $(cat "$work/diff")"
    grep -qx 'rpm rbase 2.0 1 3 x86_64' "$work/facts" || fail "rbase's epoch is not the number 3"
}
