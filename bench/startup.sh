#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Start-up of the swinv tool against a bare JVM printing one line, in
# interleaved rounds: `swinv status` and `swinv list --system` each against
# hello-world of the same round. Prints the medians of the per-round ratios.
#
#   bench/startup.sh [ROUNDS] [LAUNCHER]     (defaults: 15, build/bin/swinv)
#
# The first run of the launcher makes the tool's class-data-sharing archive;
# one untimed run of each command comes first, so every timed run uses it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${1:-15}"
swinv="${2:-$root/build/bin/swinv}"
java="${SWINV_JAVA:-java}"
javac="$(dirname "$(readlink -f "$(command -v "$java")")")/javac"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/hello" "$work/registry"
cat >"$work/hello/Hello.java" <<'JAVA'
public class Hello {
    public static void main(String[] args) {
        System.out.println("hello");
    }
}
JAVA
"$javac" -d "$work/hello" "$work/hello/Hello.java"

hello() { "$java" -cp "$work/hello" Hello; }
status() { "$swinv" --root "$work/registry" status; }
list() { "$swinv" --root "$work/registry" list --system; }

# Microseconds of one run, output dropped.
timed() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  echo $(((${end/./} - ${start/./})))
}

for f in hello status list; do $f >/dev/null 2>&1; done
names=(hello status list)
declare -a t_hello t_status t_list r_status r_list
for ((r = 0; r < rounds; r++)); do
  for ((k = 0; k < 3; k++)); do
    name=${names[(r + k) % 3]}
    us=$(timed "$name")
    eval "t_$name[$r]=$us"
  done
  r_status[$r]=$(awk -v a="${t_status[$r]}" -v b="${t_hello[$r]}" 'BEGIN { printf "%.4f", a / b }')
  r_list[$r]=$(awk -v a="${t_list[$r]}" -v b="${t_hello[$r]}" 'BEGIN { printf "%.4f", a / b }')
done

# median, min and max of the arguments
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%s %s %s", m, v[1], v[NR] }'; }
ms() { read -r m lo hi <<<"$(stats "$@")"; awk -v m="$m" 'BEGIN { printf "%.0f", m / 1000 }'; }
ratio() { read -r m lo hi <<<"$(stats "$@")"; printf '%.2f× (%.2f–%.2f)' "$m" "$lo" "$hi"; }
packages=$(list 2>/dev/null | wc -l)

echo "Start-up, $rounds interleaved rounds, $("$java" -version 2>&1 | head -1)"
echo
echo "| Command | median | ratio to hello-world (median of rounds, range) | goal |"
echo "|---|---|---|---|"
echo "| bare JVM hello-world | $(ms "${t_hello[@]}") ms | | |"
echo "| \`swinv status\` | $(ms "${t_status[@]}") ms | $(ratio "${r_status[@]}") | ≤ 1.3× |"
echo "| \`swinv list --system\` ($packages lines) | $(ms "${t_list[@]}") ms | $(ratio "${r_list[@]}") | ≤ 1.6× |"
