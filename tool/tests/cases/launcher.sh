# SPDX-License-Identifier: Apache-2.0
# The launcher's class-data-sharing archive: used only whole and only from
# folders no one else can change; never a crash, a crash report or another
# exit status because of it.

# archive_of CACHE: the archive file under the cache folder CACHE ("" when none).
archive_of() {
    local file
    for file in "$1"/swinv/swinv-tool*.jsa; do
        [ -f "$file" ] && echo "$file"
    done
}

# classes_from ARCHIVE|JAR CACHE ARGUMENTS...: runs the tool with
# XDG_CACHE_HOME=CACHE and checks from the class-load log whether the tool's
# main class came from the archive or from its jar.
classes_from() {
    local want=$1 cache=$2
    shift 2
    XDG_CACHE_HOME=$cache SWINV_JAVA_OPTS="${SWINV_JAVA_OPTS:-} -Xlog:class+load=info:file=$work/classes" swinv "$@"
    if grep -q 'com\.quarn\.swinv\.tool\.Swinv source: shared objects file' "$work/classes"; then
        [ "$want" = archive ] || fail "the tool's classes came from an archive under $cache"
    else
        [ "$want" = jar ] || fail "the tool's classes did not come from the archive under $cache"
    fi
}

# A cut or overwritten archive is never mapped: the command runs as without
# one (no crash, nothing more on stderr, no crash report), and the archive is
# made again, whole, for the next run.
case_ArchiveDamaged() {
    register_suite
    local cache=$work/cache listing archive damage
    mkdir -m 0700 "$cache" "$work/cwd"
    XDG_CACHE_HOME=$cache swinv --root "$root" list
    expect_code 0
    listing=$(cat "$work/out")
    archive=$(archive_of "$cache")
    [ -n "$archive" ] || fail "no archive made under $cache"
    classes_from archive "$cache" --root "$root" list
    for damage in half junk; do
        case $damage in
        half) truncate -s $(($(stat -c %s "$archive") / 2)) "$archive" ;;
        junk) dd if=/dev/urandom of="$archive" bs=1024 seek=64 count=16 conv=notrunc status=none ;;
        esac
        (cd "$work/cwd" && classes_from jar "$cache" --root "$root" list)
        expect_code 0
        expect_stdout "$listing"
        expect_empty err
        [ -z "$(ls -A "$work/cwd")" ] || fail "left in the working directory after a $damage archive: $(ls -A "$work/cwd")"
        (cd "$work/cwd" && classes_from archive "$cache" --root "$root" list)
        expect_code 0
        expect_stdout "$listing"
    done
    [ "$(ls "$cache/swinv")" = "$(printf '%s\n' "${archive##*/}" "${archive##*/}.record")" ] ||
        fail "files under the cache folder: $(ls "$cache/swinv")"
}

# A cache on a full filesystem: the command's output and exit status are its
# own, and nothing is left half-written there.
case_ArchiveFullDisk() {
    if ! unshare --mount true 2>/dev/null; then
        fail "no mount namespace for a small filesystem"
        return
    fi
    mkdir "$work/full"
    # shellcheck disable=SC2016
    unshare --mount -- bash -c '
        mount -t tmpfs -o size=256k,mode=0755 swinv-full "$1" || exit 1
        for args in "register --id full.one --version 1" "list" "show full.one"; do
            name=${args%% *}
            # shellcheck disable=SC2086
            XDG_CACHE_HOME=$1 "$2" --root "$3" $args </dev/null >"$4/$name.out" 2>"$4/$name.err"
            echo $? >"$4/$name.code"
        done
        df -k "$1" | tail -1 >"$4/df"
        ls -A "$1/swinv" >"$4/left"' full "$work/full" "$launcher" "$root" "$work" ||
        fail "no small filesystem mounted"
    local name
    for name in register list show; do
        [ "$(cat "$work/$name.code")" = 0 ] || fail "$name on a full cache: exit $(cat "$work/$name.code")"
        [ -s "$work/$name.err" ] && fail "$name on a full cache wrote to stderr: $(cat "$work/$name.err")"
    done
    grep -q '^full\.one' "$work/list.out" || fail "list on a full cache: $(cat "$work/list.out")"
    grep -q 'full\.one' "$work/show.out" || fail "show on a full cache: $(cat "$work/show.out")"
    [ -s "$work/left" ] && fail "left on the full cache: $(cat "$work/left")"
    echo "the small cache filesystem: $(cat "$work/df")"
}

# Cache folders that others could change, or that lead elsewhere, are
# neither used nor written; a folder of the caller's own is (the first row).
case_ArchiveFolders() {
    swinv --root "$root" register --id folders.one --version 1
    expect_code 0
    local row cache look
    mkdir -m 0755 "$work/other" "$work/elsewhere"
    chown 65534:65534 "$work/other"
    while IFS='|' read -r row cache look; do
        cache=${cache//@w/$work} look=${look//@w/$work}
        rm -rf "$work/c" "$work/elsewhere"/* "$work/other"/*
        mkdir -p -m 0700 "$work/c/swinv"
        case $row in
        own) ;;
        group-writable) chmod 0770 "$work/c/swinv" ;;
        other-writable) chmod 0703 "$work/c/swinv" ;;
        cache-group-writable) chmod 0775 "$work/c" ;;
        cache-sticky) chmod 1777 "$work/c" ;;
        link) rmdir "$work/c/swinv" && mkdir -m 0700 "$work/elsewhere/swinv" && ln -s "$work/elsewhere/swinv" "$work/c/swinv" ;;
        cache-link) rm -rf "$work/c" && mkdir -p -m 0700 "$work/elsewhere/swinv" && ln -s "$work/elsewhere" "$work/c" ;;
        another-users) chown 65534:65534 "$work/c/swinv" ;;
        another-users-cache) chown 65534:65534 "$work/c" ;;
        under-another-user) mkdir -p -m 0700 "$work/other/c/swinv" ;;
        unmade-under-another-user) ;;
        esac
        local want=jar
        [ "$row" = own ] && want=archive
        classes_from jar "$cache" --root "$root" list
        expect_code 0
        expect_has out folders.one
        expect_empty err
        classes_from "$want" "$cache" --root "$root" list
        expect_code 0
        expect_has out folders.one
        if [ "$row" = own ]; then
            [ -n "$(archive_of "$cache")" ] || fail "$row: no archive made"
        elif [ -n "$(find "$look" -type f 2>/dev/null)" ] || [ -n "$(find "$look" -mindepth 1 -type d 2>/dev/null)" ]; then
            fail "$row: written to $look: $(find "$look" -mindepth 1)"
        fi
    done <<'ROWS'
own|@w/c|@w/c
group-writable|@w/c|@w/c/swinv
other-writable|@w/c|@w/c/swinv
cache-group-writable|@w/c|@w/c/swinv
cache-sticky|@w/c|@w/c/swinv
link|@w/c|@w/elsewhere/swinv
cache-link|@w/c|@w/elsewhere/swinv
another-users|@w/c|@w/c/swinv
another-users-cache|@w/c|@w/c/swinv
under-another-user|@w/other/c|@w/other/c/swinv
unmade-under-another-user|@w/other/new|@w/other
ROWS
}

# An archive older than the launcher, or made for other files, is made again.
case_ArchiveRemade() {
    local tree=$work/tree base cache=$work/cache archive inode
    base=$(cd "$(dirname "$launcher")/.." && pwd)
    mkdir -p "$tree/lib" "$tree/registry" "$cache"
    chmod 0700 "$cache"
    cp -a "$base/bin" "$base/java" "$tree/"
    cp -a "$base"/lib/libswinv.so* "$tree/lib/"
    cp -a "$base"/registry/libinstdb.so* "$tree/registry/"
    local launcher=$tree/bin/swinv
    XDG_CACHE_HOME=$cache swinv --root "$root" register --id remade.one --version 1
    expect_code 0
    archive=$(archive_of "$cache")
    [ -n "$archive" ] || fail "no archive made for the copied tree"
    classes_from archive "$cache" --root "$root" status
    local change
    for change in launcher jar; do
        inode=$(stat -c %i "$archive")
        case $change in
        # Newer by a second, as an upgrade's launcher would be.
        launcher) touch -d "@$(($(stat -c %Y "$archive") + 1))" "$launcher" ;;
        # Another jar of the same time and size: only the record tells.
        jar) cp -p "$tree/java/swinv.jar" "$work/jar" && mv "$work/jar" "$tree/java/swinv.jar" ;;
        esac
        classes_from jar "$cache" --root "$root" status
        expect_code 0
        [ "$(stat -c %i "$archive")" != "$inode" ] || fail "the archive was not made again after a new $change"
        classes_from archive "$cache" --root "$root" status
    done
}

# scripts/swinv on a tree never built: standard output is the tool's alone
# (the set-up's goes to stderr), and only the tool is built: no tests,
# benchmarks or the tests' JSON validator.
case_ScriptsFirstRun() {
    local source copy=$work/source
    source=$(cd "$(dirname "$readme")/.." && pwd)
    mkdir "$copy"
    (cd "$source" && git ls-files -z | xargs -0 cp -a --parents -t "$copy") || fail "cannot copy the source tree"
    rm -rf "$copy/tool/tests/cyclonedx/node_modules"
    "$copy/scripts/swinv" --root "$root" register --id first.run --version 1 </dev/null >"$work/out" 2>"$work/err"
    code=$?
    expect_code 0
    expect_stdout "registered: first.run/1/1"
    "$copy/scripts/swinv" --root "$root" list </dev/null >"$work/out" 2>"$work/err"
    code=$?
    expect_code 0
    expect_stdout "first.run${TAB}1${TAB}1${TAB}component${TAB}-${TAB}-${TAB}-"
    expect_empty err
    grep -qx 'SWINV_BUILD_TESTS:BOOL=OFF' "$copy/build/CMakeCache.txt" || fail "the tests were configured"
    grep -qx 'SWINV_BUILD_BENCH:BOOL=OFF' "$copy/build/CMakeCache.txt" || fail "the benchmarks were configured"
    local built
    built=$(find "$copy/build" -type f -perm -u+x \( -name '*test*' -o -name '*bench*' -o -name '*fuzz*' -o -name 'swinv_speed' \))
    [ -z "$built" ] || fail "built beside the tool: $built"
    expect_absent "$copy/tool/tests/cyclonedx/node_modules"
}

# A record that cannot be read (as when another run removes it to remake the
# archive, between this run's test and its read) only means remaking the
# archive: nothing on stderr, the command's own exit status.
case_ArchiveRecordUnreadable() {
    local home=$work/nobody cache record
    mkdir -m 0700 "$home"
    chown 65534:65534 "$home"
    cache=$home/cache
    as_nobody() {
        env -u INSTDB_ROOT -u XDG_DATA_HOME HOME="$home" XDG_CACHE_HOME="$cache" \
            setpriv --reuid=65534 --regid=65534 --clear-groups "$launcher" --root "$home/registry" "$@" \
            </dev/null >"$work/out" 2>"$work/err"
        code=$?
    }
    as_nobody register --id record.one --version 1
    expect_code 0
    record=$(archive_of "$cache").record
    [ -f "$record" ] || fail "no archive record under $cache"
    chmod 0000 "$record"
    as_nobody list
    expect_code 0
    expect_stdout "record.one${TAB}1${TAB}1${TAB}component${TAB}-${TAB}-${TAB}-"
    expect_empty err
    [ "$(stat -c %a "$record")" != 0 ] || fail "the unreadable record was not made again"
}
