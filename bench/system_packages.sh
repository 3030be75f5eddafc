#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The system packages' speed, side by side with the package managers' own
# tools, each as a process (hyperfine), and peak memory (GNU time):
#   1. dpkg: instdb_sys_pkgs and dpkg-query -W on 100,000 packages
#      (instdb_dpkg_bench's file) - goal: 3x faster, under 100 MB peak;
#   2. swinv list --system and dpkg-query -W on the machine's apt lists
#      (/var/lib/apt/lists/*_Packages*, each stanza marked installed) -
#      goal: at most 2x dpkg-query's time;
#   3. rpm: instdb_sys_pkgs and rpm -qa --qf '%{NAME} %{VERSION}\n' on a
#      5,000-package database made once with rpmbuild and kept in
#      BUILD/bench/rpmdb-5000 - goal: at most rpm -qa's time.
#
#   bench/system_packages.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=$(cd "$1" && pwd)
rounds=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/swinv-syspkg-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
lister=$build/bench/instdb_sys_pkgs
swinv=$build/bin/swinv
cmake --build "$build" --target instdb_sys_pkgs swinv_tool >/dev/null
mkdir -p "$work/empty" && : >"$work/empty/status"

peak() { # peak RSS in MB of a command
    /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.1f MB", $1 / 1024 }'
}

echo "== 1. dpkg, 100,000 packages"
mkdir -p "$work/d100k"
awk 'BEGIN {
    for (n = 0; n < 3; n++) {
        split("libc6 zlib-ng mawk", names, " ")
        printf "Package: %s\nStatus: install ok installed\nMaintainer: M <m@example.org>\nArchitecture: amd64\nVersion: 2.36-9\n%sDescription: a library\n\n", names[n + 1], n == 2 ? "Provides: awk\n" : ""
    }
    for (i = 3; i < 100000; i++)
        printf "Package: package-%d\nStatus: install ok installed\nPriority: optional\nSection: libs\nInstalled-Size: 1234\nMaintainer: Someone <someone@example.org>\nArchitecture: amd64\nVersion: 1.%d-1\nDepends: libc6 (>= 2.34), package-%d (>= 1.0), zlib1g | zlib-ng, awk\nDescription: package number %d\n a longer description that runs\n over several lines, as real ones do.\n .\n more text\n\n", i, i, i + 1 < 100000 ? i + 1 : 3, i
}' >"$work/d100k/status"
export INSTDB_RPM_DBPATH=
hyperfine -N -w 2 -r "$rounds" \
    "env INSTDB_DPKG_STATUS=$work/d100k/status $lister" \
    "dpkg-query --admindir $work/d100k -W"
echo "peak: instdb_sys_pkgs $(peak env INSTDB_DPKG_STATUS="$work/d100k/status" "$lister"), dpkg-query $(peak dpkg-query --admindir "$work/d100k" -W)"

echo "== 2. swinv list --system, the apt lists"
lists=(/var/lib/apt/lists/*_Packages*)
if [ -e "${lists[0]}" ]; then
    mkdir -p "$work/apt"
    for f in "${lists[@]}"; do
        case $f in
        *.lz4) lz4 -dc "$f" ;;
        *.gz) zcat "$f" ;;
        *.xz) xzcat "$f" ;;
        *) cat "$f" ;;
        esac
        echo
    done | awk '/^Package: / { print; print "Status: install ok installed"; next } { print }' >"$work/apt/status"
    echo "$(grep -c '^Package: ' "$work/apt/status") packages from ${#lists[@]} lists"
    hyperfine -w 2 -r "$rounds" \
        "$swinv --admindir $work/apt list --system" \
        "dpkg-query --admindir $work/apt -W"
    echo "peak: swinv $(peak "$swinv" --admindir "$work/apt" list --system), dpkg-query $(peak dpkg-query --admindir "$work/apt" -W)"
else
    echo "no /var/lib/apt/lists/*_Packages* on this machine: not measured"
fi

echo "== 3. rpm, 5,000 packages"
rpmdb=$build/bench/rpmdb-5000
if [ ! -f "$rpmdb/rpmdb.sqlite" ]; then
    echo "making the database once (rpmbuild, one spec with 5,000 subpackages)..."
    top=$work/rpmtop
    mkdir -p "$top"
    {
        printf 'Name: bench\nVersion: 1.0\nRelease: 1\nSummary: bench\nLicense: MIT\n%%description\nbench\n'
        for i in $(seq 1 5000); do
            printf '%%package -n bench-%d\nSummary: benchmark package %d\nRequires: bench-%d\nProvides: cap-%d = 1.0\n%%description -n bench-%d\nbench\n%%files -n bench-%d\n' \
                "$i" "$i" $((i % 5000 + 1)) "$i" "$i" "$i"
        done
    } >"$work/bench.spec"
    rpmbuild -bb --quiet --define "_topdir $top" --define "_dbpath $work/builddb" "$work/bench.spec" >/dev/null 2>&1
    mkdir -p "$rpmdb.new"
    rpm --dbpath "$rpmdb.new" --initdb
    find "$top/RPMS" -name 'bench-*.rpm' -print0 |
        xargs -0 -n 1000 rpm --dbpath "$rpmdb.new" -i --justdb --nodeps 2>/dev/null
    rm -rf "$rpmdb" && mv "$rpmdb.new" "$rpmdb"
fi
echo "$(rpm --dbpath "$rpmdb" -qa | wc -l) packages in $rpmdb"
hyperfine -N -w 2 -r "$rounds" \
    "env INSTDB_DPKG_STATUS=$work/empty/status INSTDB_RPM_DBPATH=$rpmdb $lister" \
    "rpm --dbpath $rpmdb -qa --qf '%{NAME} %{VERSION}\n'"
echo "peak: instdb_sys_pkgs $(peak env INSTDB_DPKG_STATUS="$work/empty/status" INSTDB_RPM_DBPATH="$rpmdb" "$lister"), rpm -qa $(peak rpm --dbpath "$rpmdb" -qa --qf '%{NAME} %{VERSION}\n')"
: "$here"
