# SPDX-License-Identifier: Apache-2.0
# The metrics command, read by the real Prometheus tools: promtool, node_exporter's
# textfile collector and a Prometheus server scraping it; the alert rules and the
# systemd units shipped beside it.

contrib=$(cd "$fixtures/../.." && pwd)/contrib
build_dir=$(cd "$(dirname "$launcher")/.." && pwd)

# A registry of three components, one of them broken, one whose ID and version
# need every escape of a label value.
odd_id='com.example."odd"\name'
odd_version=$'1\n2'
register_fleet_fixture() {
    swinv --root "$root" register --id com.example.runtime --version 8.1 --type component
    expect_code 0
    swinv --root "$root" register --id com.example.editor --instance 2 --version 2.4 --type product \
        --requires com.example.runtime:0:9
    expect_code 0
    swinv --root "$root" register --id "$odd_id" --version "$odd_version" --type feature
    expect_code 0
}

# The exposition text without the time of the last change, which each run sets.
expected_metrics() {
    cat <<'EOF'
# HELP swinv_components Registered components by type.
# TYPE swinv_components gauge
swinv_components{type="component"} 1
swinv_components{type="feature"} 1
swinv_components{type="product"} 1
# HELP swinv_broken_components Registered components that miss their parent or a required component (swinv list --broken).
# TYPE swinv_broken_components gauge
swinv_broken_components 1
# HELP swinv_component_info A registered component, value 1.
# TYPE swinv_component_info gauge
swinv_component_info{id="com.example.\"odd\"\\name",component_instance="1",version="1\n2",type="feature"} 1
swinv_component_info{id="com.example.editor",component_instance="2",version="2.4",type="product"} 1
swinv_component_info{id="com.example.runtime",component_instance="1",version="8.1",type="component"} 1
# HELP swinv_system_packages Installed packages of the system's package databases, by manager.
# TYPE swinv_system_packages gauge
swinv_system_packages{package_manager="dpkg"} 1
swinv_system_packages{package_manager="rpm"} 0
EOF
}

# promtool_accepts FILE: promtool's linter finds nothing in the exposition text.
promtool_accepts() {
    if ! promtool check metrics <"$1" >"$work/promtool" 2>&1; then
        fail "promtool check metrics refuses $1: $(cat "$work/promtool")"
    fi
}

case_Metrics() {
    register_fleet_fixture
    # The time of the last change lies between the registrations and now.
    local after_change
    after_change=$(date +%s)
    swinv --root "$root" metrics
    expect_code 0
    expect_empty err
    grep -v 'last_change_timestamp_seconds' "$work/out" >"$work/metrics"
    expected_metrics | diff -u - "$work/metrics" || fail "the metrics differ from those wanted"
    cp "$work/out" "$work/first.prom"
    promtool_accepts "$work/first.prom"
    local changed
    changed=$(sed -n 's/^swinv_registry_last_change_timestamp_seconds \([0-9.]*\)$/\1/p' "$work/out")
    [ -n "$changed" ] || fail "no swinv_registry_last_change_timestamp_seconds"
    python3 -c "import sys, os; t = float(sys.argv[1]); db = max(os.path.getmtime(f) for f in sys.argv[3:]);
sys.exit(0 if abs(t - db) < 0.002 and t <= int(sys.argv[2]) + 1 else 1)" \
        "${changed:-0}" "$after_change" "$root/registry.db" "$root/registry.db-wal" ||
        fail "the last change $changed is not the registry's write time"
    # Each metric once with one HELP and one TYPE line, every name ours.
    grep '^# TYPE ' "$work/out" | awk '{ print $3 }' | sort | uniq -d | grep . && fail "a metric has two TYPE lines"
    grep '^# HELP ' "$work/out" | awk '{ print $3 }' | sort | uniq -d | grep . && fail "a metric has two HELP lines"
    grep -v '^#' "$work/out" | grep -v '^swinv_' && fail "a series outside the swinv_ namespace"

    # A read changes nothing, so the time stays; a change moves it on.
    sleep 0.01
    swinv --root "$root" metrics
    grep -qxF "swinv_registry_last_change_timestamp_seconds $changed" "$work/out" ||
        fail "a read moved the time of the last change"
    swinv --root "$root" unregister com.example.runtime
    expect_code 0
    swinv --root "$root" metrics
    grep -q '^swinv_registry_last_change_timestamp_seconds ' "$work/out" || fail "no last change after unregister"
    grep -qxF "swinv_registry_last_change_timestamp_seconds $changed" "$work/out" &&
        fail "unregister did not move the time of the last change"
    # The editor now misses its required runtime either way; the runtime is gone.
    expect_has out 'swinv_components{type="component"} 0'
    expect_has out 'swinv_broken_components 1'
    expect_lacks out 'id="com.example.runtime"'

    # A registry never written: no time, and no invented one.
    mkdir "$work/empty"
    swinv --root "$work/empty" metrics
    expect_code 0
    expect_has out 'swinv_broken_components 0'
    expect_lacks out last_change
    expect_absent "$work/empty/registry.db"

    # Per-package series only on request: the fixture's one installed package.
    expect_lacks out swinv_system_package_info
    swinv --root "$root" metrics --packages
    expect_code 0
    expect_has out 'swinv_system_package_info{package_manager="dpkg",name="libfoo1",version="1.2-3",arch="amd64"} 1'
    [ "$(grep -c '^swinv_system_package_info{' "$work/out")" -eq 1 ] || fail "not one series per installed package"
    cp "$work/out" "$work/packages.prom"
    promtool_accepts "$work/packages.prom"

    # -o: the file replaced through a temporary file of the same folder, which
    # does not stay; its mode is kept; a link in its place is refused.
    mkdir "$work/textfile"
    swinv --root "$root" metrics -o "$work/textfile/swinv.prom"
    expect_code 0
    expect_empty out
    grep -q '^swinv_broken_components 1$' "$work/textfile/swinv.prom" || fail "-o wrote no metrics"
    chmod 640 "$work/textfile/swinv.prom"
    swinv --root "$root" metrics --output="$work/textfile/swinv.prom"
    expect_code 0
    [ "$(stat -c %a "$work/textfile/swinv.prom")" = 640 ] || fail "the replaced file lost its mode"
    [ "$(find "$work/textfile" -mindepth 1 | wc -l)" -eq 1 ] || fail "more than the metrics file left: $(ls -a "$work/textfile")"
    ln -s "$work/elsewhere" "$work/textfile/link.prom"
    swinv --root "$root" metrics -o "$work/textfile/link.prom"
    expect_code 1
    expect_stderr "swinv: metrics: cannot write $work/textfile/link.prom: not a regular file"
    expect_absent "$work/elsewhere"
    swinv --root "$root" metrics -o "$work/no-such-folder/swinv.prom"
    expect_code 1
    expect_has err "swinv: metrics: cannot write $work/no-such-folder/swinv.prom: "
    mistake "metrics: -o: no file given" metrics -o ''
    mistake "unexpected argument extra for metrics" metrics extra
}

# free_port: a TCP port on 127.0.0.1 that nothing listens on now.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# wait_for URL [CHECK]: polls until the URL answers (and its body passes
# the python expression CHECK on `b`, the parsed JSON); 60 s at most.
wait_for() {
    local url=$1 check=${2:-True} i
    for i in $(seq 600); do
        if curl -fsS "$url" -o "$work/answer" 2>/dev/null &&
            python3 -c "import json, sys; b = json.load(open(sys.argv[1])) if sys.argv[2] != 'True' else None;
sys.exit(0 if ($check) else 1)" "$work/answer" "$check" 2>/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

server_pids=()
stop_servers() {
    local pid
    for pid in "${server_pids[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    server_pids=()
}

case_MetricsScraped() {
    trap 'stop_servers; rm -rf "$work"' EXIT
    register_fleet_fixture
    mkdir "$work/textfile"
    swinv --root "$root" metrics -o "$work/textfile/swinv.prom"
    expect_code 0

    # node_exporter with its textfile collector alone, on loopback.
    local exporter_port
    exporter_port=$(free_port)
    prometheus-node-exporter --collector.disable-defaults --collector.textfile \
        --collector.textfile.directory="$work/textfile" --web.listen-address="127.0.0.1:$exporter_port" \
        >"$work/exporter.log" 2>&1 &
    server_pids+=($!)
    if ! wait_for "http://127.0.0.1:$exporter_port/metrics"; then
        fail "node_exporter did not answer: $(cat "$work/exporter.log")"
        return
    fi
    cp "$work/answer" "$work/served"
    grep -qx "node_textfile_scrape_error 0" "$work/served" || { fail "the textfile collector failed on our file"; return; }
    grep -qxF 'swinv_broken_components 1' "$work/served" || fail "node_exporter does not serve swinv_broken_components"
    grep -qF 'swinv_component_info{component_instance="1",id="com.example.\"odd\"\\name",type="feature",version="1\n2"} 1' \
        "$work/served" || fail "node_exporter does not serve the escaped component as written"
    grep -q '^node_textfile_mtime_seconds{file=".*swinv.prom"}' "$work/served" || fail "no mtime of our file"

    # Prometheus scraping that exporter, with the alert rules loaded.
    local prometheus_port
    prometheus_port=$(free_port)
    mkdir "$work/prometheus"
    cp "$contrib/prometheus/swinv-alerts.yml" "$work/prometheus/"
    cat >"$work/prometheus/prometheus.yml" <<EOF
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - swinv-alerts.yml
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ['127.0.0.1:$exporter_port']
EOF
    prometheus --config.file="$work/prometheus/prometheus.yml" --storage.tsdb.path="$work/prometheus/data" \
        --web.listen-address="127.0.0.1:$prometheus_port" >"$work/prometheus.log" 2>&1 &
    server_pids+=($!)
    local api="http://127.0.0.1:$prometheus_port/api/v1"
    if ! wait_for "$api/query?query=count(swinv_component_info)" \
        'b["status"] == "success" and len(b["data"]["result"]) == 1'; then
        fail "Prometheus did not answer count(swinv_component_info): $(tail -n 20 "$work/prometheus.log")"
        return
    fi
    python3 - "$work/answer" <<'EOF' || fail "count(swinv_component_info) is not 3"
import json, sys
sys.exit(0 if json.load(open(sys.argv[1]))["data"]["result"][0]["value"][1] == "3" else 1)
EOF
    curl -fsS "$api/query" --data-urlencode 'query=swinv_broken_components' -o "$work/answer" ||
        fail "no answer to swinv_broken_components"
    # The host keeps its instance label: the component's instance has a label of its own.
    python3 - "$work/answer" "127.0.0.1:$exporter_port" <<'EOF' || fail "swinv_broken_components is not 1 for the host"
import json, sys
result = json.load(open(sys.argv[1]))["data"]["result"]
sys.exit(0 if len(result) == 1 and result[0]["value"][1] == "1"
         and result[0]["metric"]["instance"] == sys.argv[2] and result[0]["metric"]["job"] == "node" else 1)
EOF
    curl -fsS "$api/query" --data-urlencode 'query=swinv_component_info{type="feature"}' -o "$work/answer" ||
        fail "no answer to swinv_component_info"
    python3 - "$work/answer" "$odd_id" "$odd_version" <<'EOF' || fail "the escaped labels did not arrive as registered"
import json, sys
result = json.load(open(sys.argv[1]))["data"]["result"]
sys.exit(0 if len(result) == 1 and result[0]["metric"]["id"] == sys.argv[2]
         and result[0]["metric"]["version"] == sys.argv[3] and result[0]["metric"]["component_instance"] == "1"
         and "exported_instance" not in result[0]["metric"] else 1)
EOF
    # The alert's expression holds on the scraped data: pending for its 15 minutes.
    wait_for "$api/alerts" 'any(a["labels"]["alertname"] == "SwinvBrokenComponents" and a["state"] == "pending"
        for a in b["data"]["alerts"])' || fail "SwinvBrokenComponents is not pending: $(cat "$work/answer")"

    # Repaired, the next file says so and Prometheus follows.
    swinv --root "$root" register --id com.example.runtime --version 9 --type component
    expect_code 0
    swinv --root "$root" metrics -o "$work/textfile/swinv.prom"
    expect_code 0
    wait_for "$api/query?query=swinv_broken_components" 'b["data"]["result"][0]["value"][1] == "0"' ||
        fail "Prometheus did not see the repair: $(cat "$work/answer")"
    stop_servers
}

case_MetricsRules() {
    promtool check rules "$contrib/prometheus/swinv-alerts.yml" >"$work/promtool" 2>&1 ||
        fail "promtool check rules refuses the alerts: $(cat "$work/promtool")"
    # The rules' own unit tests: when each alert fires and what it says.
    (cd "$contrib/prometheus" && promtool test rules swinv-alerts.test.yml) >"$work/promtool" 2>&1 ||
        fail "promtool test rules: $(cat "$work/promtool")"
}

case_MetricsUnits() {
    if ! command -v systemd-analyze >/dev/null; then
        echo "systemd-analyze is not installed: the units are not verified"
        return
    fi
    # systemd-analyze verify over a root of the test's own: the system's
    # units, ours, and the program the service runs.
    local units="$build_dir/contrib/systemd" fake=$work/system
    mkdir -p "$fake/usr/lib/systemd" "$fake/var/lib/prometheus/node-exporter"
    cp -a /usr/lib/systemd/system "$fake/usr/lib/systemd/"
    cp "$units/swinv-metrics.service" "$units/swinv-metrics.timer" "$fake/usr/lib/systemd/system/"
    local program
    program=$(sed -n 's/^ExecStart=\([^ ]*\) .*/\1/p' "$units/swinv-metrics.service")
    [ "$(basename "$program")" = swinv ] || fail "the service does not run swinv: $program"
    mkdir -p "$fake$(dirname "$program")"
    # A link would point out of the root, which systemd-analyze resolves inside it.
    cp "$launcher" "$fake$program"
    grep -qx 'ExecStart=.* metrics -o /var/lib/prometheus/node-exporter/swinv.prom' "$units/swinv-metrics.service" ||
        fail "the service does not write node_exporter's textfile folder"
    verify_units() {
        systemd-analyze verify --man=no --root="$fake" "$fake/usr/lib/systemd/system/swinv-metrics.timer" \
            "$fake/usr/lib/systemd/system/swinv-metrics.service" >"$work/verify" 2>&1
    }
    verify_units || fail "systemd-analyze verify: $(cat "$work/verify")"
    # The check can fail: a timer without a trigger is refused.
    sed -i 's/^OnUnitActiveSec=/OnUnitActiveSecond=/; s/^OnBootSec=/OnBootSecond=/' \
        "$fake/usr/lib/systemd/system/swinv-metrics.timer"
    verify_units && fail "systemd-analyze verify accepts a timer without a trigger"
}
