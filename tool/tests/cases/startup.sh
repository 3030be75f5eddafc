# SPDX-License-Identifier: Apache-2.0
# Start-up: the everyday lines of every command are read without picocli (no
# class of it loaded) and print and exit exactly as picocli's reading of the
# same line does.

# The lines of show, register, unregister, verify and graph, in order, each
# run twice: read directly in one copy of a registry, and through picocli
# (a trailing "--" sends a line there) in another.
case_DirectLinesEveryCommand() {
    register_suite
    mkdir "$work/dpkg"
    printf '%s\n' "Package: other-tool" "Status: install ok installed" "Architecture: all" "Version: 2.0" \
        "Description: another database's package" >"$work/dpkg/status"
    local direct="$work/direct" picocli="$work/picocli"
    cp -a "$root" "$direct"
    cp -a "$root" "$picocli"
    local line direct_out direct_err direct_code classes="$work/classes"
    local opts="${SWINV_JAVA_OPTS:-} -Xlog:class+load=info:file=$classes"
    set -f
    while IFS= read -r line; do
        line=${line//@dpkg/$work/dpkg}
        # shellcheck disable=SC2086
        SWINV_JAVA_OPTS=$opts swinv ${line//@root/$direct}
        direct_out=$(sed "s|$direct|ROOT|g" "$work/out") direct_err=$(sed "s|$direct|ROOT|g" "$work/err")
        direct_code=$code
        # Not even one of picocli's classes is loaded.
        grep ' picocli\.' "$classes" && fail "picocli's classes loaded for the line: $line"
        # shellcheck disable=SC2086
        SWINV_JAVA_OPTS=$opts swinv ${line//@root/$picocli} --
        grep -q ' picocli\.CommandLine ' "$classes" || fail "picocli did not read the line: $line --"
        [ "$code" -eq "$direct_code" ] || fail "exit code $direct_code, through picocli $code: $line"
        [ "$(sed "s|$picocli|ROOT|g" "$work/out")" = "$direct_out" ] || fail "stdout differs through picocli: $line"
        [ "$(sed "s|$picocli|ROOT|g" "$work/err")" = "$direct_err" ] || fail "stderr differs through picocli: $line"
    done <<'LINES'
--root @root show suite
show suite.editor --root=@root --json
--root @root show --id suite.runtime --instance 2 --version 8
--root @root show suite.runtime --instance 1
--root @root show nosuch
--root @root --admindir @dpkg show --system other-tool
--root @root verify
--root @root verify --json suite.spell suite
--root @root graph suite
--root @root register --id extra --version 1 --name en=Extra --data k=v --requires suite --child suite.spell:1
--root @root register --id extra --version 2 --instance 2 --type feature --vendor Quarn
--root @root show extra --instance 2
--root @root unregister extra --instance 2
--root @root unregister --id extra
--root @root unregister --id extra
--root @root list
LINES
    set +f
    # The everyday lines without JSON make no class at run time (a lambda's,
    # say): every class comes from the archives, none is spun. Each succeeds:
    # from JDK 21 on, System.exit's own logging spins classes of the JDK's.
    for line in "show suite" "verify suite" "graph suite" "--admindir $work/dpkg show --system other-tool" \
        "register --id spun --version 1" "unregister spun" "list --system"; do
        # shellcheck disable=SC2086
        SWINV_JAVA_OPTS=$opts swinv --root "$root" $line
        [ "$code" -eq 0 ] || fail "exit code $code: $line"
        grep -v 'source: shared objects file' "$classes" | grep -E 'Lambda|__JVM_LookupDefineClass__' &&
            fail "classes made at run time for the line: $line"
    done
    # A line the direct reading takes but the command refuses goes to picocli, which says why.
    SWINV_JAVA_OPTS=$opts mistake "register: --type: not product, feature or component: kind" --root "$root" register \
        --id x --type kind
    grep -q ' picocli\.CommandLine ' "$classes" || fail "picocli did not report the mistake"
    SWINV_JAVA_OPTS=$opts mistake "show: --instance: an instance is 1 or more: 0" --root "$root" show suite --instance 0
    grep -q ' picocli\.CommandLine ' "$classes" || fail "picocli did not report the mistake"
}
