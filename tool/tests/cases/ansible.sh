# SPDX-License-Identifier: Apache-2.0
# The Ansible collection quarn.swinv under the real ansible-core: its sanity
# tests, and a playbook over a fleet of ten hosts, two of them reached over
# real SSH (an sshd of the test's own on 127.0.0.2 and 127.0.0.3).

collection_source=$(cd "$fixtures/../.." && pwd)/contrib/ansible
# Debian's ansible-core runs on Debian's python, whatever python3 is first on PATH.
debian_python=/usr/bin/python3

# The sanity tests that need the network: they install pinned Python packages
# from PyPI into virtual environments first. validate-modules runs below on
# Debian's voluptuous instead, ansible-doc as the command itself.
ansible_sanity_online=(ansible-doc import pep8 pylint runtime-metadata validate-modules yamllint)

case_AnsibleSanity() {
    # ansible-test wants the collection in a path ending in
    # ansible_collections/NAMESPACE/NAME, as its own tree (not this repository).
    local tree=$work/sanity/ansible_collections/quarn
    mkdir -p "$tree"
    cp -a "$collection_source/ansible_collections/quarn/swinv" "$tree/"
    local skips=() test
    for test in "${ansible_sanity_online[@]}"; do
        skips+=(--skip-test "$test")
    done
    (cd "$tree/swinv" && PATH=/usr/bin:$PATH LC_ALL=C.UTF-8 ansible-test sanity --local --python 3.11 \
        --color no "${skips[@]}") </dev/null >"$work/sanity.log" 2>&1
    local status=$?
    # Its only complaint about this machine is the locale, which is no finding.
    grep -v 'Using locale "C.UTF-8"\|Reviewing previous' "$work/sanity.log" | sed 's/^/    sanity| /'
    [ "$status" -eq 0 ] || fail "ansible-test sanity failed (exit $status)"
    grep -q 'Running sanity test "validate-modules"' "$work/sanity.log" &&
        fail "a sanity test that needs the network ran"
    grep -q 'Running sanity test "compile"' "$work/sanity.log" || fail "ansible-test ran no sanity test"

    # validate-modules itself, run as ansible-test runs it but on Debian's
    # voluptuous; what the collection's ignore file lists is no finding.
    local validate=/usr/lib/python3/dist-packages/ansible_test/_util/controller/sanity/validate-modules/validate.py
    (cd "$tree/swinv" && ANSIBLE_COLLECTIONS_PATH=$work/sanity "$debian_python" "$validate" --format json --arg-spec \
        --collection ansible_collections/quarn/swinv --collection-version 1.0.0 plugins/modules/*.py) \
        >"$work/validate.json" 2>"$work/validate.err"
    status=$?
    [ "$status" -eq 0 ] || [ "$status" -eq 3 ] || fail "validate-modules did not run (exit $status): $(cat "$work/validate.err")"
    "$debian_python" - "$work/validate.json" "$tree/swinv/tests/sanity/ignore-2.14.txt" <<'EOF' ||
import json, sys
ignored = {tuple(line.split("#")[0].split()) for line in open(sys.argv[2]) if line.strip()}
found = [(path, "validate-modules:" + e["code"], e["msg"]) for path, result in json.load(open(sys.argv[1])).items()
         for e in result["errors"] + result["warnings"]]
for path, code, message in found:
    print(("ignored: " if (path, code) in ignored else "validate-modules: ") + path + " " + code + " " + message)
sys.exit(0 if all((p, c) in ignored for p, c, m in found) else 1)
EOF
        fail "validate-modules finds faults"

    # Each ansible command gets a stdin of its own: one that leaves the
    # shared stdin non-blocking makes the next refuse to run.
    # What ansible-doc's sanity test checks, offline: each module's
    # documentation parses, and names every option the module takes.
    local module
    for module in swinv_info swinv_component; do
        ANSIBLE_COLLECTIONS_PATH=$collection_source ANSIBLE_NOCOLOR=1 \
            ansible-doc --json "quarn.swinv.$module" </dev/null >"$work/doc.json" 2>"$work/doc.err" ||
            { fail "ansible-doc quarn.swinv.$module: $(cat "$work/doc.err")"; continue; }
        [ -s "$work/doc.err" ] && fail "ansible-doc quarn.swinv.$module says: $(cat "$work/doc.err")"
        "$debian_python" - "$work/doc.json" "$collection_source/ansible_collections/quarn/swinv/plugins/modules/$module.py" \
            "$collection_source" <<'EOF' || fail "$module: documented options differ from the arguments it declares"
import ast, json, sys
doc = next(iter(json.load(open(sys.argv[1])).values()))
documented = set(doc["doc"]["options"])
sys.path.insert(0, sys.argv[3])
from ansible_collections.quarn.swinv.plugins.module_utils.swinv import COMMON_ARGUMENT_SPEC
source = ast.parse(open(sys.argv[2]).read())
taken = set(COMMON_ARGUMENT_SPEC)
for node in ast.walk(source):
    if isinstance(node, ast.Call) and getattr(node.func, "attr", None) == "update":
        taken |= {k.arg for k in node.keywords}
print("documented", sorted(documented), "taken", sorted(taken))
sys.exit(0 if documented == taken and doc["examples"] and doc["return"] else 1)
EOF
    done
}

# An sshd of the test's own: its host key, its config, root's login by a key the test made.
start_sshd() {
    local ssh=$work/ssh
    mkdir -m 700 "$ssh"
    ssh-keygen -q -t ed25519 -N '' -C fleet-test-host -f "$ssh/host_key" || fail "no host key"
    ssh-keygen -q -t ed25519 -N '' -C fleet-test-user -f "$ssh/id" || fail "no user key"
    cp "$ssh/id.pub" "$ssh/authorized_keys"
    sshd_port=$(free_port)
    cat >"$ssh/sshd_config" <<EOF
Port $sshd_port
ListenAddress 127.0.0.2
ListenAddress 127.0.0.3
HostKey $ssh/host_key
PidFile $ssh/sshd.pid
AuthorizedKeysFile $ssh/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
# The keys live in the test's folder under /tmp, which is world-writable.
StrictModes no
Subsystem sftp /usr/lib/openssh/sftp-server
EOF
    # What sshd makes of the config: root may log in, by key only.
    /usr/sbin/sshd -T -f "$ssh/sshd_config" >"$ssh/effective" 2>&1 || fail "sshd refuses its config: $(cat "$ssh/effective")"
    grep -qx 'permitrootlogin without-password' "$ssh/effective" || fail "sshd does not let root log in by key"
    grep -qx 'pubkeyauthentication yes' "$ssh/effective" || fail "sshd takes no keys"
    grep -qx 'passwordauthentication no' "$ssh/effective" || fail "sshd takes passwords"
    # sshd's privilege separation folder, which its service unit makes.
    [ -d /run/sshd ] || mkdir -m 755 /run/sshd
    /usr/sbin/sshd -D -f "$ssh/sshd_config" -E "$ssh/sshd.log" &
    server_pids+=($!)
    local address
    : >"$ssh/known_hosts"
    for address in 127.0.0.2 127.0.0.3; do
        echo "[$address]:$sshd_port $(cut -d' ' -f1,2 "$ssh/host_key.pub")" >>"$ssh/known_hosts"
    done
    ssh_options=(-F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=yes -o "UserKnownHostsFile=$ssh/known_hosts"
        -o IdentitiesOnly=yes -i "$ssh/id" -p "$sshd_port")
    local i
    for address in 127.0.0.2 127.0.0.3; do
        for i in $(seq 100); do
            ssh "${ssh_options[@]}" "root@$address" true 2>/dev/null && break
            sleep 0.1
        done
        ssh "${ssh_options[@]}" "root@$address" 'echo "$SSH_CONNECTION"' >"$work/ssh-check" 2>&1 ||
            fail "no root login by key on $address: $(cat "$work/ssh-check") $(tail -n 5 "$ssh/sshd.log")"
        grep -q " $address $sshd_port\$" "$work/ssh-check" || fail "the login on $address came another way: $(cat "$work/ssh-check")"
    done
}

# write_fleet: ten hosts, each with a registry root and a dpkg database of its
# own; ssh1 and ssh2 over SSH, local01 to local08 through the local connection.
write_fleet() {
    fleet=$work/fleet
    fleet_hosts=(ssh1 ssh2 local01 local02 local03 local04 local05 local06 local07 local08)
    local host
    for host in "${fleet_hosts[@]}"; do
        mkdir -p "$fleet/$host/dpkg"
        { cat "$fixtures/dpkg-status"; printf '\nPackage: host-%s\nStatus: install ok installed\nArchitecture: amd64\nVersion: 1\n' "$host"; } \
            >"$fleet/$host/dpkg/status"
        : >"$fleet/$host/not-a-root"
        # What the playbook is to remove.
        swinv --root "$fleet/$host/registry" register --id com.example.legacy --version 0.9
        expect_code 0
    done
    cat >"$fleet/inventory.yml" <<EOF
all:
  vars:
    ansible_python_interpreter: $debian_python
    swinv_executable: $launcher
    swinv_root: "$fleet/{{ inventory_hostname }}/registry"
    swinv_admindir: "$fleet/{{ inventory_hostname }}/dpkg"
    swinv_not_a_root: "$fleet/{{ inventory_hostname }}/not-a-root"
    swinv_host_package: "host-{{ inventory_hostname }}"
    # The launcher's class-data archive in the test's folder, not root's home,
    # and the JVM's JNI checks, as in every test of the tool.
    swinv_environment:
      XDG_CACHE_HOME: $work/ssh-cache
      SWINV_JAVA_OPTS: -Xcheck:jni
  children:
    over_ssh:
      vars:
        ansible_connection: ssh
        ansible_user: root
        ansible_port: $sshd_port
        ansible_ssh_private_key_file: $work/ssh/id
        ansible_ssh_common_args: -F /dev/null -o IdentitiesOnly=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile=$work/ssh/known_hosts
      hosts:
        ssh1: {ansible_host: 127.0.0.2}
        ssh2: {ansible_host: 127.0.0.3}
    local:
      vars:
        ansible_connection: local
      hosts:
EOF
    for host in "${fleet_hosts[@]:2}"; do
        echo "        $host: {}" >>"$fleet/inventory.yml"
    done
}

# run_playbook LOG: the fleet playbook over the inventory; the recap to $work/recap.
run_playbook() {
    (
        cd "$work" &&
            ANSIBLE_COLLECTIONS_PATH=$collection_source ANSIBLE_NOCOLOR=1 ANSIBLE_FORKS=10 \
                ANSIBLE_LOCAL_TEMP=$work/ansible-local ANSIBLE_REMOTE_TEMP=$work/ansible-remote \
                ANSIBLE_SSH_CONTROL_PATH_DIR=$work/ansible-cp ANSIBLE_RETRY_FILES_ENABLED=0 \
                ansible-playbook -i "$fleet/inventory.yml" "$collection_source/tests/fleet.yml"
    ) </dev/null >"$1" 2>&1
    local status=$?
    sed 's/^/    ansible| /' "$1"
    sed -n '/^PLAY RECAP/,$p' "$1" >"$work/recap"
    return $status
}

case_AnsibleFleet() {
    trap 'stop_servers; rm -rf "$work"' EXIT
    mkdir -p "$HOME"
    start_sshd
    write_fleet

    local started ended
    started=$(date +%s.%N)
    run_playbook "$work/first.log" || fail "the first run failed"
    ended=$(date +%s.%N)
    echo "the first run over ${#fleet_hosts[@]} hosts took $(awk "BEGIN { printf \"%.1f\", $ended - $started }") s"
    started=$(date +%s.%N)
    run_playbook "$work/second.log" || fail "the second run failed"
    ended=$(date +%s.%N)
    echo "the second run over ${#fleet_hosts[@]} hosts took $(awk "BEGIN { printf \"%.1f\", $ended - $started }") s"
    local host
    for host in "${fleet_hosts[@]}"; do
        grep -qE "^$host +: ok=[0-9]+ +changed=[1-9][0-9]* +unreachable=0 +failed=0 " "$work/first.log" ||
            fail "$host: the first run changed nothing or failed"
        grep -qE "^$host +: ok=[0-9]+ +changed=0 +unreachable=0 +failed=0 " "$work/second.log" ||
            fail "$host: the second run changed something or failed"
        # The tool's own view of each host's registry afterwards.
        swinv --root "$fleet/$host/registry" list --columns id,instance,version,broken
        expect_code 0
        expect_stdout "com.example.editor${TAB}2${TAB}2.4${TAB}-
com.example.runtime${TAB}1${TAB}9${TAB}-"
    done
    grep -q '^ok: \[ssh2\]' "$work/first.log" || fail "no task ran over SSH"
    # The SSH hosts ran their modules through our sshd.
    grep -q 'Accepted publickey for root from 127.0.0.1' "$work/ssh/sshd.log" ||
        fail "sshd logged no key login: $(tail -n 5 "$work/ssh/sshd.log")"
    stop_servers
}
