#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Start-up of every swinv command against a bare JVM printing one line, in
# interleaved rounds: each round runs hello-world, `java -version` and every
# command once, in rotating order, and each command's time is divided by the
# same round's hello-world and `java -version`. Prints the medians of those
# per-round ratios as a table.
#
#   bench/startup.sh [ROUNDS] [LAUNCHER] [BEFORE]   (defaults: 15, build/bin/swinv)
#
# With BEFORE, another tree's launcher (a build of the code before a change),
# every round runs each command with it too, against a registry of its own,
# and the table sets the two side by side, with the median of the rounds'
# ratios of LAUNCHER's time to BEFORE's.
#
# The first run of the launcher makes the tool's class-data-sharing archive;
# one untimed run of each command comes first, so every timed run uses it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${1:-15}"
swinv="${2:-$root/build/bin/swinv}"
before="${3:-}"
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

reg=$work/registry
s() { "$swinv" --root "$reg" "$@"; }
# A small registry: a product with two features, so that show, verify and
# export have something to read.
s register --id bench.suite --version 1.0 --name en=Suite --type product --location "$work" >/dev/null
s register --id bench.editor --version 1.0 --type feature --parent bench.suite --requires bench.suite >/dev/null
s register --id bench.viewer --version 1.0 --type feature --parent bench.suite >/dev/null
if [ -n "$before" ]; then
    mkdir "$work/registry-before"
    sb() { "$before" --root "$work/registry-before" "$@"; }
    sb register --id bench.suite --version 1.0 --name en=Suite --type product --location "$work" >/dev/null
    sb register --id bench.editor --version 1.0 --type feature --parent bench.suite --requires bench.suite >/dev/null
    sb register --id bench.viewer --version 1.0 --type feature --parent bench.suite >/dev/null
fi

# name|label|command: the commands of the table, each run as a shell command line.
commands=(
    "hello|bare JVM hello-world|\"\$java\" -cp \"\$work/hello\" Hello"
    "version|bare JVM \`java -version\`|\"\$java\" -version"
    "status|\`status\`|s status"
    "list|\`list\`|s list"
    "system|\`list --system\`|s list --system"
    "show|\`show ID\`|s show bench.editor"
    "register|\`register …\`|s register --id bench.extra --version 2.0 --type component"
    "unregister|\`unregister …\`|s unregister --id bench.extra || true"
    "verify|\`verify\`|s verify"
    "export|\`export --system\`|s export --system"
)
declare -A goal
goal=([status]="≤ 1.3×" [list]="≤ 1.3×" [system]="≤ 1.6×" [show]="≤ 1.6×" [register]="≤ 1.6×"
    [unregister]="≤ 1.6×" [verify]="≤ 1.6×" [export]="≤ 3×")
names=() labels=() lines=()
for entry in "${commands[@]}"; do
    IFS='|' read -r name label line <<<"$entry"
    names+=("$name") labels+=("$label") lines+=("$line")
done
shown=${#names[@]}
if [ -n "$before" ]; then
    # Every command but the two bare JVMs.
    for ((k = 2; k < shown; k++)); do
        names+=("before-${names[k]}") labels+=("${labels[k]}") lines+=("sb ${lines[k]#s }")
    done
fi
n=${#names[@]}

# Microseconds of one run of command line $1, output dropped.
timed() {
    local start=$EPOCHREALTIME
    eval "$1" >/dev/null 2>&1 || true
    local end=$EPOCHREALTIME
    echo $((${end/./} - ${start/./}))
}

for ((k = 0; k < n; k++)); do timed "${lines[k]}" >/dev/null; done
declare -A times ratios vratios against
for ((r = 0; r < rounds; r++)); do
    declare -A this=()
    for ((k = 0; k < n; k++)); do
        i=$(((r + k) % n))
        this[${names[i]}]=$(timed "${lines[i]}")
    done
    for ((k = 0; k < n; k++)); do
        name=${names[k]}
        times[$name]+="${this[$name]} "
        ratios[$name]+="$(awk -v a="${this[$name]}" -v b="${this[hello]}" 'BEGIN { printf "%.4f", a / b }') "
        vratios[$name]+="$(awk -v a="${this[$name]}" -v b="${this[version]}" 'BEGIN { printf "%.4f", a / b }') "
        if [ -n "$before" ] && [ -n "${this[before-$name]:-}" ]; then
            against[$name]+="$(awk -v a="${this[$name]}" -v b="${this[before-$name]}" 'BEGIN { printf "%.4f", a / b }') "
        fi
    done
done

# median, min and max of the arguments
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%s %s %s", m, v[1], v[NR] }'; }
ms() { read -r m lo hi <<<"$(stats "$@")"; awk -v m="$m" 'BEGIN { printf "%.0f", m / 1000 }'; }
ratio() { read -r m lo hi <<<"$(stats "$@")"; printf '%.2f× (%.2f–%.2f)' "$m" "$lo" "$hi"; }
packages=$(s list --system 2>/dev/null | wc -l)

echo "Start-up, $rounds interleaved rounds, $("$java" -version 2>&1 | head -1), $packages system packages"
echo
if [ -z "$before" ]; then
    echo "| Command | median | ratio to hello-world (median of rounds, range) | ratio to \`java -version\` | goal |"
    echo "|---|---|---|---|---|"
else
    echo "| Command | before: median | before: ratio to hello-world | median | ratio to hello-world (median of rounds, range) | ratio to \`java -version\` | to before | goal |"
    echo "|---|---|---|---|---|---|---|---|"
fi
for ((k = 0; k < shown; k++)); do
    name=${names[k]}
    # shellcheck disable=SC2086
    if [ -z "$before" ] && [ "$name" = hello ]; then
        echo "| ${labels[k]} | $(ms ${times[$name]}) ms | | | |"
    elif [ -z "$before" ] && [ "$name" = version ]; then
        echo "| ${labels[k]} | $(ms ${times[$name]}) ms | $(ratio ${ratios[$name]}) | | |"
    elif [ -z "$before" ]; then
        echo "| ${labels[k]} | $(ms ${times[$name]}) ms | $(ratio ${ratios[$name]}) | $(ratio ${vratios[$name]}) | ${goal[$name]} |"
    elif [ "$name" = hello ]; then
        echo "| ${labels[k]} | | | $(ms ${times[$name]}) ms | | | | |"
    elif [ "$name" = version ]; then
        echo "| ${labels[k]} | | | $(ms ${times[$name]}) ms | $(ratio ${ratios[$name]}) | | | |"
    else
        echo "| ${labels[k]} | $(ms ${times[before-$name]}) ms | $(ratio ${ratios[before-$name]}) |" \
            "$(ms ${times[$name]}) ms | $(ratio ${ratios[$name]}) | $(ratio ${vratios[$name]}) | $(ratio ${against[$name]}) | ${goal[$name]} |"
    fi
done
