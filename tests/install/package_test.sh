#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages with cpack, checks their names, fields, file
# lists and dependencies, runs lintian over them, runs the tool from a copy
# unpacked with dpkg-deb -x, through its relocatable launcher, and installs
# and purges them with dpkg in a private root (its own database, maintainer
# scripts run without chroot under DPKG_ROOT), never the machine's.
#
# Usage: package_test.sh BUILD_DIR TRIPLET CPACK JAVA LINTIAN_TAGS SYMBOLS
build_dir=$1 triplet=$2 cpack=$3 java=$4 allowed_tags=$5 symbols=$6
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
export JAVA_HOME
JAVA_HOME=$(dirname "$(dirname "$(readlink -f "$java")")")

if ! "$cpack" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/debs" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack -G DEB failed"
    finish
fi
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
(cd "$work/debs" && ls -- *.deb) >"$work/debs.list"
printf '%s\n' "libinstdb-dev_${version}_amd64.deb" "libinstdb1_${version}_amd64.deb" \
    "libswinv-java_${version}_all.deb" "libswinv-jni_${version}_amd64.deb" "swinv-ansible_${version}_all.deb" \
    "swinv_${version}_amd64.deb" |
    diff -u - "$work/debs.list" || fail "the packages built are not the six wanted"

# --- File lists: the files of each package, the Javadoc as one entry ----------------------
lib=./usr/lib/$triplet
doc() { printf '%s\n' "./usr/share/doc/$1/changelog.gz" "./usr/share/doc/$1/copyright"; }
want_files() {
    case $1 in
        libinstdb1) printf '%s\n' "$lib/libinstdb.so.1" ./var/lib/swinv/; doc libinstdb1 ;;
        libinstdb-dev)
            printf '%s\n' ./usr/include/instdb.h "$lib/cmake/instdb/instdbConfig.cmake" \
                "$lib/cmake/instdb/instdbConfigVersion.cmake" "$lib/cmake/instdb/instdbTargets-BUILD.cmake" \
                "$lib/cmake/instdb/instdbTargets.cmake" "$lib/libinstdb.so" "$lib/pkgconfig/instdb.pc" \
                "./usr/share/doc/libinstdb-dev/api/*" ./usr/share/doc-base/libinstdb-dev
            doc libinstdb-dev ;;
        libswinv-java)
            printf '%s\n' "./usr/share/doc/libswinv-java/api/*" ./usr/share/doc-base/libswinv-java \
                ./usr/share/java/swinv-"$version".jar ./usr/share/java/swinv.jar
            doc libswinv-java ;;
        libswinv-jni) printf '%s\n' "$lib/jni/libswinv.so" "$lib/jni/libswinv.so.1"; doc libswinv-jni ;;
        swinv)
            printf '%s\n' ./usr/bin/swinv ./usr/share/bash-completion/completions/swinv \
                ./usr/share/doc/swinv/README.md ./usr/share/doc/swinv/README.registry.md \
                ./usr/share/doc/swinv/README.tool.md ./usr/share/man/man1/swinv.1.gz \
                ./usr/share/swinv/swinv-tool.jar ./usr/share/doc/swinv/examples/swinv-alerts.yml \
                ./usr/lib/systemd/system/swinv-metrics.service ./usr/lib/systemd/system/swinv-metrics.timer
            doc swinv ;;
        swinv-ansible)
            local collection=./usr/share/ansible/collections/ansible_collections/quarn/swinv
            printf '%s\n' "$collection/README.md" "$collection/galaxy.yml" "$collection/meta/runtime.yml" \
                "$collection/plugins/doc_fragments/swinv.py" "$collection/plugins/module_utils/swinv.py" \
                "$collection/plugins/modules/swinv_component.py" "$collection/plugins/modules/swinv_info.py"
            doc swinv-ansible ;;
    esac
}
for deb in "$work"/debs/*.deb; do
    package=$(dpkg-deb -f "$deb" Package)
    # Files, and the folders outside /usr (the system registry's).
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ || $6 ~ /^\.\/var\/.+\/$/ && $6 != "./var/lib/" { print $6 }' |
        sed -e 's|^\(./usr/share/doc/libswinv-java/api/\).*|\1*|' \
            -e 's|^\(./usr/share/doc/libinstdb-dev/api/\).*|\1*|' \
            -e 's|\(cmake/instdb/instdbTargets-\)[a-z]*\(\.cmake\)$|\1BUILD\2|' |
        LC_ALL=C sort -u >"$work/$package.files"
    want_files "$package" | LC_ALL=C sort >"$work/$package.wanted"
    diff -u "$work/$package.wanted" "$work/$package.files" || fail "$package: file list differs"
    # Files belong to root; shared libraries are not executable.
    dpkg-deb -c "$deb" | awk '$2 != "root/root" { print }' | grep . && fail "$package: files not owned by root"
    dpkg-deb -c "$deb" | awk '$1 ~ /^-.*x/ && $6 ~ /\.so/ { print }' | grep . && fail "$package: executable library"
done

# --- Fields: Multi-Arch as Debian's policy wants it, and libinstdb1's symbols ---------------
for entry in libinstdb1=same libinstdb-dev=same libswinv-jni=same libswinv-java=foreign swinv=foreign \
    swinv-ansible=foreign; do
    package=${entry%%=*}
    multi_arch=$(dpkg-deb -f "$work"/debs/"$package"_*.deb Multi-Arch)
    [ "$multi_arch" = "${entry#*=}" ] || fail "$package: Multi-Arch is \"$multi_arch\", wanted ${entry#*=}"
done
dpkg-deb --ctrl-tarfile "$work"/debs/libinstdb1_*.deb | tar -xO ./symbols >"$work/symbols" ||
    fail "libinstdb1 has no symbols file"
cmp -s "$work/symbols" "$symbols" || fail "libinstdb1's symbols file is not packaging/libinstdb1/symbols"

# --- Dependencies -----------------------------------------------------------------------------
# PACKAGE WANTED...: each wanted text is part of the package's Depends.
expect_depends() {
    local package=$1 depends
    shift
    depends=$(dpkg-deb -f "$work"/debs/"$package"_*.deb Depends)
    for wanted in "$@"; do
        [[ $depends == *"$wanted"* ]] || fail "$package: Depends lacks \"$wanted\": $depends"
    done
}
expect_depends libinstdb1 "libsqlite3-0 (>=" "libzip4 (>=" "libc6 (>="
expect_depends libinstdb-dev "libinstdb1 (= $version)"
expect_depends libswinv-jni "libinstdb1 (>= $version)" "libstdc++6 (>="
expect_depends libswinv-java "libswinv-jni (>= $version)"
expect_depends swinv "libswinv-java (= $version)" libpicocli-java libgoogle-gson-java \
    "default-jre-headless (>= 2:1.17) | java17-runtime-headless" "libc6 (>="
expect_depends swinv-ansible "ansible-core (>= 2.14) | ansible (>= 7)"
dpkg-deb -I "$work"/debs/libinstdb1_*.deb shlibs | grep -qx "libinstdb 1 libinstdb1 (>= $version)" ||
    fail "libinstdb1 has no shlibs entry for libinstdb.so.1"

# --- lintian -I -E --pedantic: every tag it shows is one that README lists -------------------
if command -v lintian >/dev/null; then
    lintian -I -E --pedantic --tag-display-limit 0 "$work"/debs/*.deb >"$work/lintian.log" 2>&1
    sed 's/^/    lintian| /' "$work/lintian.log"
    sed -n 's/^[EWIPXO]: \([^:]*\): \([^ ]*\).*/\1: \2/p' "$work/lintian.log" | sort -u >"$work/tags"
    grep -v '^#' "$allowed_tags" | sort -u >"$work/allowed-tags"
    comm -23 "$work/tags" "$work/allowed-tags" >"$work/new-tags"
    if [ -s "$work/new-tags" ]; then
        fail "lintian tags not listed in README: $(tr '\n' ' ' <"$work/new-tags")"
    fi
    # A tag that this JDK's Javadoc or this lintian does not give is only noted.
    comm -13 "$work/tags" "$work/allowed-tags" | sed 's/^/note: lintian no longer reports /'
else
    fail "lintian is not installed (scripts/install-deps installs it)"
fi

# --- The tool from an unpacked copy --------------------------------------------------------
for deb in "$work"/debs/*.deb; do
    dpkg-deb -x "$deb" "$work/unpacked"
done
if ldconfig -p | grep -q 'libinstdb\.so\.1 '; then
    echo "note: the system has a libinstdb.so.1 of its own; the unpacked one may not be the one run"
fi
# The collection sits where ansible-core looks by default, and ansible
# finds its modules there.
HOME=$work ANSIBLE_CONFIG=$work/none.cfg ansible-config dump 2>/dev/null | grep '^COLLECTIONS_PATHS(default)' |
    grep -qF "'/usr/share/ansible/collections'" || fail "ansible-core does not look in /usr/share/ansible/collections"
for module in swinv_info swinv_component; do
    HOME=$work ANSIBLE_COLLECTIONS_PATH=$work/unpacked/usr/share/ansible/collections \
        ansible-doc "quarn.swinv.$module" </dev/null >"$work/ansible-doc" 2>&1 ||
        fail "ansible-doc finds no quarn.swinv.$module in the package: $(cat "$work/ansible-doc")"
done
HOME=$work ANSIBLE_COLLECTIONS_PATH=$work/unpacked/usr/share/ansible/collections \
    ansible-galaxy collection list quarn.swinv </dev/null >"$work/galaxy" 2>&1
grep -qE '^quarn\.swinv +1\.0\.0' "$work/galaxy" || fail "ansible-galaxy does not list quarn.swinv 1.0.0: $(cat "$work/galaxy")"

export SWINV_JAVA_OPTS=-Xcheck:jni
tool_round_trip "$work/unpacked/usr/bin/swinv"

# --- dpkg: install, register, purge, in a root of the test's own ----------------------------
# The private database knows none of the system's packages, hence --force-depends;
# libraries and runtimes come from the machine. The launcher and libswinv.so.1
# find the rest inside the root.
packages=(swinv libswinv-java libswinv-jni libinstdb-dev libinstdb1)
# in_root ROOT dpkg ARGUMENTS...: dpkg against ROOT, its output logged in $work/dpkg.log.
in_root() {
    local root=$1
    shift
    printf '$ dpkg --root=ROOT'
    printf ' %q' "$@"
    printf '\n'
    dpkg --root="$root" --force-script-chrootless --force-depends --log="$work/dpkg-actions.log" "$@" \
        >"$work/dpkg.log" 2>&1
    code=$?
    sed 's/^/    dpkg| /' "$work/dpkg.log"
}
new_root() {
    local root
    root=$(mktemp -d "$work/dpkg-root.XXXXXX")
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
    : >"$root/var/lib/dpkg/status"
    echo "$root"
}
# With a registration: purge leaves the registry, and says so.
root=$(new_root)
in_root "$root" --install "$work"/debs/*.deb
expect_code 0
dpkg --root="$root" --search /var/lib/swinv | grep -qx 'libinstdb1:[a-z0-9]*: /var/lib/swinv' ||
    fail "dpkg -S /var/lib/swinv does not name libinstdb1"
[ "$(stat -c '%a %U' "$root/var/lib/swinv")" = "755 root" ] || fail "/var/lib/swinv is not 0755 root's"
run_tool "$root/usr/bin/swinv" --root "$root/var/lib/swinv" register --id com.example.kept --version 1 \
    --name "en=Kept" --type product
expect_code 0
in_root "$root" --purge "${packages[@]}"
expect_code 0
[ -f "$root/var/lib/swinv/registry.db" ] || fail "purge removed a registry that holds a registration"
grep -qF "libinstdb1: /var/lib/swinv holds registrations" "$work/dpkg.log" ||
    fail "purge did not say why /var/lib/swinv stays"
# Installed again over the kept registry; once its last component is gone, purge removes it.
in_root "$root" --install "$work"/debs/*.deb
expect_code 0
run_tool "$root/usr/bin/swinv" --root "$root/var/lib/swinv" list
expect_has out com.example.kept
run_tool "$root/usr/bin/swinv" --root "$root/var/lib/swinv" unregister --id com.example.kept
expect_code 0
in_root "$root" --purge "${packages[@]}"
expect_code 0
[ -e "$root/var/lib/swinv" ] && fail "purge left an emptied registry: $(ls -A "$root/var/lib/swinv" | tr '\n' ' ')"
# Never used: remove leaves nothing of the registry behind.
root=$(new_root)
in_root "$root" --install "$work"/debs/libinstdb1_*.deb
expect_code 0
[ -d "$root/var/lib/swinv" ] || fail "libinstdb1 does not make /var/lib/swinv"
in_root "$root" --remove libinstdb1
expect_code 0
[ -e "$root/var/lib/swinv" ] && fail "removing libinstdb1 left an unused /var/lib/swinv"
# A file that is not the registry's keeps the folder, with a note.
in_root "$root" --install "$work"/debs/libinstdb1_*.deb
expect_code 0
echo "old" >"$root/var/lib/swinv/notes"
in_root "$root" --purge libinstdb1
expect_code 0
[ -f "$root/var/lib/swinv/notes" ] || fail "purge removed a file that is not the registry's"
grep -qF "holds files that are not the registry's" "$work/dpkg.log" || fail "purge did not say why /var/lib/swinv stays"
finish
