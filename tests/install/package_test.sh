#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages with cpack, checks their names, file lists and
# dependencies, runs lintian over them, and runs the tool from a copy
# unpacked with dpkg-deb -x, through its relocatable launcher.
#
# Usage: package_test.sh BUILD_DIR TRIPLET CPACK JAVA LINTIAN_WARNINGS
build_dir=$1 triplet=$2 cpack=$3 java=$4 allowed_warnings=$5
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
    "swinv_${version}_all.deb" |
    diff -u - "$work/debs.list" || fail "the packages built are not the six wanted"

# --- File lists: the files of each package, the Javadoc as one entry ----------------------
lib=./usr/lib/$triplet
doc() { printf '%s\n' "./usr/share/doc/$1/changelog.gz" "./usr/share/doc/$1/copyright"; }
want_files() {
    case $1 in
        libinstdb1) printf '%s\n' "$lib/libinstdb.so.1"; doc libinstdb1 ;;
        libinstdb-dev)
            printf '%s\n' ./usr/include/instdb.h "$lib/cmake/instdb/instdbConfig.cmake" \
                "$lib/cmake/instdb/instdbConfigVersion.cmake" "$lib/cmake/instdb/instdbTargets-BUILD.cmake" \
                "$lib/cmake/instdb/instdbTargets.cmake" "$lib/libinstdb.so" "$lib/pkgconfig/instdb.pc"
            doc libinstdb-dev ;;
        libswinv-java)
            printf '%s\n' "./usr/share/doc/swinv/api/*" ./usr/share/java/swinv-"$version".jar ./usr/share/java/swinv.jar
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
                "$collection/plugins/module_utils/swinv.py" "$collection/plugins/modules/swinv_component.py" \
                "$collection/plugins/modules/swinv_info.py"
            doc swinv-ansible ;;
    esac
}
for deb in "$work"/debs/*.deb; do
    package=$(dpkg-deb -f "$deb" Package)
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' |
        sed -e 's|^\(./usr/share/doc/swinv/api/\).*|\1*|' \
            -e 's|\(cmake/instdb/instdbTargets-\)[a-z]*\(\.cmake\)$|\1BUILD\2|' |
        LC_ALL=C sort -u >"$work/$package.files"
    want_files "$package" | LC_ALL=C sort >"$work/$package.wanted"
    diff -u "$work/$package.wanted" "$work/$package.files" || fail "$package: file list differs"
    # Files belong to root; shared libraries are not executable.
    dpkg-deb -c "$deb" | awk '$2 != "root/root" { print }' | grep . && fail "$package: files not owned by root"
    dpkg-deb -c "$deb" | awk '$1 ~ /^-.*x/ && $6 ~ /\.so/ { print }' | grep . && fail "$package: executable library"
done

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
    "default-jre-headless (>= 2:1.17) | java17-runtime-headless"
expect_depends swinv-ansible "ansible-core (>= 2.14) | ansible (>= 7)"
dpkg-deb -I "$work"/debs/libinstdb1_*.deb shlibs | grep -qx "libinstdb 1 libinstdb1 (>= $version)" ||
    fail "libinstdb1 has no shlibs entry for libinstdb.so.1"

# --- lintian: no error, and no warning beyond those README lists ---------------------------
if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 "$work"/debs/*.deb >"$work/lintian.log" 2>&1
    sed 's/^/    lintian| /' "$work/lintian.log"
    grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors"
    sed -n 's/^W: \([^:]*\): \([^ ]*\).*/\1: \2/p' "$work/lintian.log" | sort -u >"$work/warnings"
    grep -v '^#' "$allowed_warnings" | sort -u | comm -23 "$work/warnings" - >"$work/new-warnings"
    if [ -s "$work/new-warnings" ]; then
        fail "lintian warnings not listed in README: $(tr '\n' ' ' <"$work/new-warnings")"
    fi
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
        ansible-doc "quarn.swinv.$module" >"$work/ansible-doc" 2>&1 ||
        fail "ansible-doc finds no quarn.swinv.$module in the package: $(cat "$work/ansible-doc")"
done
HOME=$work ANSIBLE_COLLECTIONS_PATH=$work/unpacked/usr/share/ansible/collections \
    ansible-galaxy collection list quarn.swinv >"$work/galaxy" 2>&1
grep -qE '^quarn\.swinv +1\.0\.0' "$work/galaxy" || fail "ansible-galaxy does not list quarn.swinv 1.0.0: $(cat "$work/galaxy")"

export SWINV_JAVA_OPTS=-Xcheck:jni
tool_round_trip "$work/unpacked/usr/bin/swinv"
finish
