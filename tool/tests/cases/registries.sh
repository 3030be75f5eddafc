# SPDX-License-Identifier: Apache-2.0
# A user who may not write the system registry sees it beside their own, as
# flatpak shows its system and user installations.

# as_user ARGUMENTS...: swinv as the second user with nothing pointing at a
# registry: the system registry is $work/system, the user's under $work/user-home.
as_user() {
    env -u INSTDB_ROOT -u XDG_DATA_HOME HOME="$work/user-home" \
        SWINV_JAVA_OPTS="${SWINV_JAVA_OPTS:-} -Dswinv.systemRoot=$work/system" \
        setpriv --reuid=65534 --regid=65534 --clear-groups "$launcher" "$@" </dev/null >"$work/out" 2>"$work/err"
    code=$?
    printf '$ (as a user) swinv'
    printf ' %q' "$@"
    printf '    # exit %d\n' "$code"
    sed 's/^/    stdout| /' "$work/out"
    sed 's/^/    stderr| /' "$work/err"
}

two_registries() {
    swinv --root "$work/system" register --id org.example.tool --version 3 --type product --name en=Tool
    expect_code 0
    mkdir -m 700 "$work/user-home"
    chown 65534:65534 "$work/user-home"
}

case_UserRegistries() {
    two_registries
    local user_root="$work/user-home/.local/share/swinv"
    # Nothing of the user's yet: the system's components, marked so.
    as_user list
    expect_code 0
    expect_empty err
    expect_stdout "org.example.tool${TAB}1${TAB}3${TAB}product${TAB}-${TAB}Tool${TAB}-${TAB}system"
    expect_absent "$user_root"

    # A write goes to the user's own registry, made private.
    as_user register --id com.example.mine --version 1
    expect_code 0
    [ "$(stat -c %a "$user_root")" = 700 ] || fail "the user's registry is not private"
    as_user list
    expect_code 0
    expect_stdout "com.example.mine${TAB}1${TAB}1${TAB}component${TAB}-${TAB}-${TAB}-${TAB}user
org.example.tool${TAB}1${TAB}3${TAB}product${TAB}-${TAB}Tool${TAB}-${TAB}system"
    as_user list --table --columns id,registry
    expect_stdout "ID                REGISTRY
com.example.mine  user
org.example.tool  system"
    as_user list 'org.*' --json
    expect_code 0
    expect_has out '"system": ['
    expect_has out '"id": "org.example.tool"'
    expect_has out '"user": []'

    # --registry picks one.
    as_user --registry system list
    expect_stdout "org.example.tool${TAB}1${TAB}3${TAB}product${TAB}-${TAB}Tool${TAB}-"
    as_user list --registry=user --columns id,registry
    expect_stdout "com.example.mine${TAB}user"
    as_user --registry system register --id com.example.intruder
    expect_code 5
    swinv --root "$work/system" list --columns id
    expect_stdout "org.example.tool"
    as_user --registry user unregister com.example.mine
    expect_code 0

    # status names each registry's root and what this user may do there.
    as_user status
    expect_code 0
    expect_stdout "registry: system
root: $work/system
read: yes
read-write: no
old-registry: $work/system/old-registry.zip

registry: user
root: $user_root
read: yes
read-write: yes
old-registry: $user_root/old-registry.zip"
    as_user status --json
    expect_code 0
    expect_has out '"system": {'
    expect_has out "\"root\": \"$user_root\","
    as_user --registry system status
    expect_stdout "root: $work/system
read: yes
read-write: no
old-registry: $work/system/old-registry.zip"

    mistake "--registry: not system or user: both" --registry both list
    mistake "--registry and --root exclude each other" --registry user --root "$root" status
}

case_SystemRegistryMissing() {
    mkdir -m 700 "$work/user-home"
    chown 65534:65534 "$work/user-home"
    # Neither registry made yet: both empty, nothing created.
    as_user list
    expect_code 0
    expect_empty out
    expect_empty err
    as_user status
    expect_code 0
    expect_has out "root: $work/system"
    expect_absent "$work/system"
    expect_absent "$work/user-home/.local"
    # Whoever may write the system registry sees that one alone.
    swinv --root "$root" register --id a
    INSTDB_ROOT="$root" swinv list --columns id,registry
    expect_stdout "a${TAB}-"
}

case_RegistryCompletion() {
    PATH="$(dirname "$launcher"):$PATH"
    expect_completion "system" swinv --registry sy
    expect_completion "user" swinv list --registry u
    # The registry named on the line is the one whose IDs are completed.
    swinv --root "$root" register --id com.example.a
    export SWINV_JAVA_OPTS="${SWINV_JAVA_OPTS:-} -Dswinv.systemRoot=$root"
    expect_completion "com.example.a" swinv --registry system show com.
    expect_completion "" swinv --registry user show com.
    expect_completion "com.example.a" swinv --registry=system unregister --id com.
}
