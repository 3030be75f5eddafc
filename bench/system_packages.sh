#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# swinv list --system against dpkg-query -W, each as a process, on a status
# file made from the machine's apt lists (/var/lib/apt/lists/*_Packages*):
# interleaved rounds, each round's ratio of the two times taken, with both
# peaks (GNU time) - goal: at most 2x dpkg-query's time. The registry
# library's readers alone, against dpkg-query and rpm -qa, are
# bench/readers.sh's.
#
#   bench/system_packages.sh BUILD_DIR [ROUNDS]
#   scripts/bench --system [ROUNDS]
# SWINV_OTHER=LAUNCHER adds another tree's swinv to the rounds (before and
# after a change, side by side).
set -euo pipefail
build=$(cd "$1" && pwd)
rounds=${2:-10}
work=$(mktemp -d "${TMPDIR:-/tmp}/swinv-syspkg-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
swinv=$build/bin/swinv
cmake --build "$build" --target swinv_tool >/dev/null

export INSTDB_RPM_DBPATH=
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
