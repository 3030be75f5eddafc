#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The system packages' speed, side by side with the package managers' own
# tools, each as a process, and peak memory (GNU time):
#   dpkg: instdb_sys_pkgs and dpkg-query -W on 100,000 packages
#      (instdb_dpkg_bench's file), through hyperfine - goal: 3x faster, under
#      100 MB peak;
#   apt: swinv list --system and dpkg-query -W on a status file made from
#      the machine's apt lists (/var/lib/apt/lists/*_Packages*), in
#      interleaved rounds, each round's ratio of the two times taken, with
#      both peaks - goal: at most 2x dpkg-query's time;
#   rpm: instdb_sys_pkgs and rpm -qa --qf '%{NAME} %{VERSION}\n' on a
#      5,000-package database made once with rpmbuild and kept in
#      BUILD/bench/rpmdb-5000, through hyperfine - goal: at most rpm -qa's time.
#
#   bench/system_packages.sh BUILD_DIR [ROUNDS] [PART...]   (parts: dpkg apt rpm; default all)
#   scripts/bench --system [ROUNDS] [PART...]
# SWINV_OTHER=LAUNCHER adds another tree's swinv to the apt rounds (before
# and after a change, side by side).
set -euo pipefail
build=$(cd "$1" && pwd)
rounds=${2:-10}
shift $(($# < 2 ? $# : 2))
parts=" ${*:-dpkg apt rpm} "
wanted() { [[ $parts == *" $1 "* ]]; }
work=$(mktemp -d "${TMPDIR:-/tmp}/swinv-syspkg-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
lister=$build/bench/instdb_sys_pkgs
swinv=$build/bin/swinv
cmake --build "$build" --target instdb_sys_pkgs swinv_tool >/dev/null
mkdir -p "$work/empty" && : >"$work/empty/status"

peak() { # peak RSS in MB of a command
    /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.1f MB", $1 / 1024 }'
}

export INSTDB_RPM_DBPATH=
if wanted dpkg; then
    echo "== dpkg, 100,000 packages"
    mkdir -p "$work/d100k"
    awk 'BEGIN {
        for (n = 0; n < 3; n++) {
            split("libc6 zlib-ng mawk", names, " ")
            printf "Package: %s\nStatus: install ok installed\nMaintainer: M <m@example.org>\nArchitecture: amd64\nVersion: 2.36-9\n%sDescription: a library\n\n", names[n + 1], n == 2 ? "Provides: awk\n" : ""
        }
        for (i = 3; i < 100000; i++)
            printf "Package: package-%d\nStatus: install ok installed\nPriority: optional\nSection: libs\nInstalled-Size: 1234\nMaintainer: Someone <someone@example.org>\nArchitecture: amd64\nVersion: 1.%d-1\nDepends: libc6 (>= 2.34), package-%d (>= 1.0), zlib1g | zlib-ng, awk\nDescription: package number %d\n a longer description that runs\n over several lines, as real ones do.\n .\n more text\n\n", i, i, i + 1 < 100000 ? i + 1 : 3, i
    }' >"$work/d100k/status"
    hyperfine -N -w 2 -r "$rounds" \
        "env INSTDB_DPKG_STATUS=$work/d100k/status $lister" \
        "dpkg-query --admindir $work/d100k -W"
    echo "peak: instdb_sys_pkgs $(peak env INSTDB_DPKG_STATUS="$work/d100k/status" "$lister"), dpkg-query $(peak dpkg-query --admindir "$work/d100k" -W)"
fi

if wanted apt; then
    echo "== swinv list --system, the apt lists"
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
        done | awk '
            # The stanzas as dpkg would keep them installed: one per package and
            # architecture (the first met, the lists in name order), marked
            # installed, without the fields only an archive has.
            BEGIN { RS = ""; FS = "\n" }
            {
                name = ""; arch = ""
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^Package: /) name = substr($i, 10)
                    else if ($i ~ /^Architecture: /) arch = substr($i, 15)
                }
                if (name == "" || (name SUBSEP arch) in seen) next
                seen[name, arch] = 1
                out = ""; keep = 0
                for (i = 1; i <= NF; i++) {
                    if ($i !~ /^[ \t]/) {
                        field = $i; sub(/:.*/, "", field)
                        keep = field !~ /^(Filename|Size|MD5sum|SHA1|SHA256|SHA512|Description-md5|Tag|Task|Phased-Update-Percentage|Supported)$/
                    }
                    if (keep) out = out $i "\n"
                    if (field == "Package") out = out "Status: install ok installed\n"
                }
                printf "%s\n", out
            }' >"$work/apt/status"
        echo "$(grep -c '^Package: ' "$work/apt/status") packages from ${#lists[@]} lists"
        # Interleaved rounds, the order turned each round; per run the wall time
        # and GNU time's peak RSS.
        run() { # label command...: appends "seconds KB" to $work/LABEL
            local label=$1 start end
            shift
            start=$EPOCHREALTIME
            /usr/bin/time -o "$work/peak" -f '%M' "$@" >/dev/null
            end=$EPOCHREALTIME
            echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }') $(tail -n 1 "$work/peak")" >>"$work/$label"
        }
        swinv_run() { run swinv "$swinv" --admindir "$work/apt" list --system; }
        other_run() { [ -z "${SWINV_OTHER:-}" ] || run other "$SWINV_OTHER" --admindir "$work/apt" list --system; }
        dpkg_run() { run dpkg "dpkg-query" --admindir "$work/apt" -W; }
        # Untimed: the first makes the tool's class-data archive.
        swinv_run && swinv_run && other_run && other_run && dpkg_run && : >"$work/swinv" && : >"$work/other" && : >"$work/dpkg"
        for ((r = 0; r < rounds; r++)); do
            if ((r % 2)); then swinv_run && other_run && dpkg_run; else dpkg_run && other_run && swinv_run; fi
        done
        summary() { # label file: the command's figures against dpkg-query's, round by round
            paste -d ' ' "$2" "$work/dpkg" | awk -v label="$1" '
                function median(a, n,   i, j, t) {
                    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
                    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
                }
                { n++; st[n] = $1; sp[n] = $2; dt[n] = $3; dp[n] = $4; r[n] = $1 / $3; lo = n == 1 || r[n] < lo ? r[n] : lo; hi = r[n] > hi ? r[n] : hi }
                END {
                    printf "%s list --system: median %.3f s, peak %.1f MB (median of %d runs)\n", label, median(st, n), median(sp, n) / 1024, n
                    printf "  dpkg-query -W: median %.3f s, peak %.1f MB\n", median(dt, n), median(dp, n) / 1024
                    printf "  ratio to dpkg-query: %.2fx (median of the rounds, %.2f-%.2f) - goal at most 2x\n", median(r, n), lo, hi
                }'
        }
        summary "$swinv" "$work/swinv"
        [ -z "${SWINV_OTHER:-}" ] || summary "$SWINV_OTHER" "$work/other"
    else
        echo "no /var/lib/apt/lists/*_Packages* on this machine: not measured"
    fi
fi

if wanted rpm; then
    echo "== rpm, 5,000 packages"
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
fi
