#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The registry library's package readers against the package managers'
# own tools, each as a process, side by side: in every round each command
# runs once, in turn, so a ratio compares two figures of the same round
# (the machine's load changes between rounds, hardly within one).
#   1. dpkg: instdb_sys_pkgs and `dpkg-query -W` on a status file of
#      100,000 packages (versioned dependencies, an alternative, a virtual
#      package) - goal: the reader at least 3x faster, under 100 MB peak;
#   2. rpm: instdb_sys_pkgs and `rpm -qa --qf '%{NAME} %{VERSION}\n'` on a
#      5,000-package database, made once with rpmbuild and kept in
#      BUILD/bench/rpmdb-readers-5000 - goal: at most rpm -qa's time.
# For each: the median of the per-round ratios and their range, the
# medians of the times, the reader's own call (instdb_get_sys_pkgs and
# freeing its list, timed inside the process) and both peaks (ru_maxrss).
#
#   bench/readers.sh BUILD_DIR [ROUNDS]      # or: scripts/bench --readers [ROUNDS]
set -euo pipefail
build=$(cd "$1" && pwd)
rounds=${2:-11}
work=$(mktemp -d "${TMPDIR:-/tmp}/instdb-readers-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
lister=$build/bench/instdb_sys_pkgs
cmake --build "$build" --target instdb_sys_pkgs >/dev/null

# Wall time of a command in microseconds, its output dropped; the
# lister's report (stderr) is kept in $work/report.
micros() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>"$work/report"
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

# Peak RSS in KiB of a command, as the kernel counts it.
peak_kib() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }

# Rounds of A and B in turn (A first in odd rounds, B first in even ones);
# prints the medians and the ratio B/A.
side_by_side() {
    local label=$1 goal=$2
    local -a a=() b=()
    for ((r = 1; r <= rounds; r++)); do
        if ((r % 2)); then
            ta=$(micros "${CMD_A[@]}")
            cp "$work/report" "$work/report.a"
            tb=$(micros "${CMD_B[@]}")
        else
            tb=$(micros "${CMD_B[@]}")
            ta=$(micros "${CMD_A[@]}")
            cp "$work/report" "$work/report.a"
        fi
        a+=("$ta")
        b+=("$tb")
        call+=("$(sed -n 's/.* call \([0-9.]*\) ms.*/\1/p' "$work/report.a")")
    done
    python3 - "$label" "$goal" "${a[*]}" "${b[*]}" "${call[*]}" <<'EOF'
import statistics, sys
label, goal, a, b, call = sys.argv[1:]
a = [int(x) for x in a.split()]
b = [int(x) for x in b.split()]
call = [float(x) for x in call.split() if x]
ratios = sorted(y / x for x, y in zip(a, b))
print(f"{label}: reader process {statistics.median(a) / 1000:.1f} ms, "
      f"its call {statistics.median(call):.1f} ms, other tool {statistics.median(b) / 1000:.1f} ms")
print(f"  other tool / reader process: {statistics.median(ratios):.2f}x (range {ratios[0]:.2f}-{ratios[-1]:.2f})")
callratios = sorted(y / 1000 / c for c, y in zip(call, b))
print(f"  other tool / reader's call:  {statistics.median(callratios):.2f}x "
      f"(range {callratios[0]:.2f}-{callratios[-1]:.2f}); goal: {goal}")
EOF
}

echo "== dpkg, 100,000 packages"
mkdir -p "$work/d100k/updates" "$work/d100k/info"
awk 'BEGIN {
    split("libc6 zlib-ng mawk", names, " ")
    for (n = 1; n <= 3; n++)
        printf "Package: %s\nStatus: install ok installed\nMaintainer: M <m@example.org>\nArchitecture: amd64\nVersion: 2.36-9\n%sDescription: a library\n\n", names[n], n == 3 ? "Provides: awk\n" : ""
    for (i = 3; i < 100000; i++)
        printf "Package: package-%d\nStatus: install ok installed\nPriority: optional\nSection: libs\nInstalled-Size: 1234\nMaintainer: Someone <someone@example.org>\nArchitecture: amd64\nVersion: 1.%d-1\nDepends: libc6 (>= 2.34), package-%d (>= 1.0), zlib1g | zlib-ng, awk\nDescription: package number %d\n a longer description that runs\n over several lines, as real ones do.\n .\n more text\n\n", i, i, i + 1 < 100000 ? i + 1 : 3, i
}' >"$work/d100k/status"
# No rpm database is read beside it: an empty directory names none.
mkdir -p "$work/nodb"
CMD_A=(env INSTDB_DPKG_STATUS="$work/d100k/status" INSTDB_RPM_DBPATH= "$lister")
CMD_B=(dpkg-query --admindir "$work/d100k" -W)
"${CMD_A[@]}" 2>&1 >/dev/null | sed 's/^/  /'
call=()
side_by_side "dpkg" "at least 3x"
echo "  peak: reader $(("$(peak_kib "${CMD_A[@]}")" / 1024)) MB (goal under 100 MB), dpkg-query $(("$(peak_kib "${CMD_B[@]}")" / 1024)) MB"

echo "== rpm, 5,000 packages"
rpmdb=$build/bench/rpmdb-readers-5000
if [ ! -f "$rpmdb/rpmdb.sqlite" ]; then
    echo "  making the database once (rpmbuild, one build recipe for 5,000 packages)..."
    top=$work/rpmtop
    mkdir -p "$top"
    {
        printf 'Name: bench\nVersion: 1.0\nRelease: 1\nSummary: bench\nLicense: MIT\n%%description\nbench\n'
        for i in $(seq 1 5000); do
            printf '%%package -n bench-%d\nSummary: benchmark package %d\nRequires: bench-%d\nProvides: cap-%d = 1.0\n%%description -n bench-%d\nbench\n%%files -n bench-%d\n' \
                "$i" "$i" $((i % 5000 + 1)) "$i" "$i" "$i"
        done
    } >"$work/bench.rpmbuild"
    rpmbuild -bb --quiet --define "_topdir $top" --define "_dbpath $work/builddb" "$work/bench.rpmbuild" >/dev/null 2>&1
    rm -rf "$rpmdb.new" && mkdir -p "$rpmdb.new"
    rpm --dbpath "$rpmdb.new" --initdb
    find "$top/RPMS" -name 'bench-*.rpm' -print0 |
        xargs -0 -n 1000 rpm --dbpath "$rpmdb.new" -i --justdb --nodeps 2>/dev/null
    rm -rf "$rpmdb" && mv "$rpmdb.new" "$rpmdb"
fi
echo "  $(rpm --dbpath "$rpmdb" -qa | wc -l) packages in $rpmdb"
# No dpkg beside it: a status path whose folder does not exist.
CMD_A=(env INSTDB_DPKG_STATUS="$work/nodpkg/status" INSTDB_RPM_DBPATH="$rpmdb" "$lister")
CMD_B=(rpm --dbpath "$rpmdb" -qa --qf '%{NAME} %{VERSION}\n')
"${CMD_A[@]}" 2>&1 >/dev/null | sed 's/^/  /'
call=()
side_by_side "rpm" "at least 1x"
echo "  peak: reader $(("$(peak_kib "${CMD_A[@]}")" / 1024)) MB, rpm -qa $(("$(peak_kib "${CMD_B[@]}")" / 1024)) MB"
