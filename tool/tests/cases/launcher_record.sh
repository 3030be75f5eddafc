# SPDX-License-Identifier: Apache-2.0
# The class-data archive: used and made only where it is the caller's own
# and wanted; after an upgrade from the shell launcher, whose record lines
# held stat(1)'s date, the record matches nothing, so the archive is made
# again (and then used), never mapped on the old launcher's word.

case_ArchiveShellLauncherRecord() {
    local cache=$work/cache archive inode
    mkdir -m 0700 "$cache"
    XDG_CACHE_HOME=$cache swinv --root "$root" register --id record.old --version 1
    expect_code 0
    archive=$(archive_of "$cache")
    [ -n "$archive" ] || fail "no archive made under $cache"
    classes_from archive "$cache" --root "$root" list
    # The record the shell launcher wrote for the same files: its first line
    # (the native-access option), then stat -c '%d %i %s %y' of the launcher,
    # the JVM, the jars and the archive.
    local self base name
    self=$(readlink -f "$launcher")
    base=$(dirname "$self")/..
    local files=("$self" "$(launcher_java)" "$base/java/swinv.jar" "$base/java/swinv-tool.jar")
    for name in picocli.jar gson.jar; do
        if [ -f "$base/java/$name" ]; then files+=("$base/java/$name"); else files+=("/usr/share/java/$name"); fi
    done
    { head -n 1 "$archive.record" && stat -L -c '%d %i %s %y' -- "${files[@]}" "$archive"; } >"$work/old-record"
    [ "$(wc -l <"$work/old-record")" = "$(wc -l <"$archive.record")" ] || fail "the record names other files"
    cat "$work/old-record" >"$archive.record"
    inode=$(stat -c %i "$archive")
    classes_from jar "$cache" --root "$root" list
    expect_code 0
    expect_has out record.old
    expect_empty err
    [ "$(stat -c %i "$archive")" != "$inode" ] || fail "the archive was not made again after a shell launcher's record"
    cmp -s "$work/old-record" "$archive.record" && fail "the shell launcher's record was kept"
    classes_from archive "$cache" --root "$root" list
    expect_code 0
}

# SWINV_NO_CDS, set even empty: no archive used, none made.
case_ArchiveNoCds() {
    local cache=$work/cache archive inode value
    mkdir -m 0700 "$cache"
    swinv --root "$root" register --id nocds.one --version 1
    expect_code 0
    for value in 1 ''; do
        SWINV_NO_CDS=$value classes_from jar "$cache" --root "$root" list
        expect_code 0
        expect_has out nocds.one
        expect_absent "$cache/swinv"
    done
    classes_from jar "$cache" --root "$root" list
    archive=$(archive_of "$cache")
    [ -n "$archive" ] || fail "no archive made without SWINV_NO_CDS"
    inode=$(stat -c %i "$archive")
    SWINV_NO_CDS='' classes_from jar "$cache" --root "$root" list
    expect_code 0
    [ "$(stat -c %i "$archive")" = "$inode" ] || fail "the archive was made again under SWINV_NO_CDS"
}

# An archive that is not the caller's, or a swinv folder of root's for
# another caller, is neither used nor made again.
case_ArchiveOwners() {
    local home=$work/nobody cache archive inode row
    mkdir -m 0755 "$home"
    chown 65534:65534 "$home"
    cache=$home/cache
    # as_nobody ARCHIVE|JAR: list as the second user, checking where the tool's classes came from.
    as_nobody() {
        env -u INSTDB_ROOT -u XDG_DATA_HOME HOME="$home" XDG_CACHE_HOME="$cache" \
            SWINV_JAVA_OPTS="${SWINV_JAVA_OPTS:-} -Xlog:class+load=info:file=$home/classes" \
            setpriv --reuid=65534 --regid=65534 --clear-groups "$launcher" --root "$home/registry" list \
            </dev/null >"$work/out" 2>"$work/err"
        code=$?
        expect_code 0
        expect_has out owners.one
        if grep -q 'com\.quarn\.swinv\.tool\.Swinv source: shared objects file' "$home/classes"; then
            [ "$1" = archive ] || fail "$row: the tool's classes came from the archive"
        else
            [ "$1" = jar ] || fail "$row: the tool's classes did not come from the archive"
        fi
    }
    env -u INSTDB_ROOT -u XDG_DATA_HOME HOME="$home" XDG_CACHE_HOME="$cache" \
        setpriv --reuid=65534 --regid=65534 --clear-groups "$launcher" --root "$home/registry" \
        register --id owners.one --version 1 </dev/null >"$work/out" 2>"$work/err"
    code=$?
    expect_code 0
    archive=$(archive_of "$cache")
    [ -n "$archive" ] || fail "no archive made for the second user"
    row=own
    as_nobody archive
    for row in archive-of-another folder-of-root; do
        case $row in
        archive-of-another) chown 0:0 "$archive" ;;
        folder-of-root) chown 65534:65534 "$archive" && chown 0:0 "$cache/swinv" && chmod 0755 "$cache/swinv" ;;
        esac
        inode=$(stat -c %i "$archive")
        as_nobody jar
        as_nobody jar
        [ "$(stat -c %i "$archive")" = "$inode" ] || fail "$row: the archive was made again"
    done
}

# A signal while the archive is made: taken once the JVM running then has
# ended, it removes the temporary files and ends the launcher as the signal
# does; one ignored on entry (as under nohup) stays ignored and the archive
# is made. The JVM run is a stand-in that sends the signal to the launcher
# just before it writes the archive, so the file appears after the signal,
# and marks when that JVM has ended: the cache is looked at only then.
case_ArchiveSignals() {
    local jdk=$work/jdk java row signal status left
    java=$(launcher_java)
    mkdir -p "$jdk/bin"
    cp "$(dirname "$(dirname "$java")")/release" "$jdk/release"
    cat >"$jdk/bin/java" <<STANDIN
#!/bin/sh
dump=
for a; do case \$a in -Xshare:dump) dump=1 && kill -"\$SWINV_TEST_SIGNAL" "\$PPID" ;; esac; done
"$java" "\$@"
status=\$?
[ -z "\$dump" ] || : >"$work/dumped"
exit \$status
STANDIN
    chmod +x "$jdk/bin/java"
    swinv --root "$root" register --id signals.one --version 1
    expect_code 0
    # row|signal|ignored on entry|exit status|files left in the swinv folder
    while IFS='|' read -r row signal ignored status left; do
        rm -rf "$work/cache" "$work/dumped" && mkdir -m 0700 "$work/cache"
        (
            [ "$ignored" = yes ] && trap '' "$signal"
            SWINV_TEST_SIGNAL=$signal SWINV_JAVA=$jdk/bin/java XDG_CACHE_HOME=$work/cache \
                exec "$launcher" --root "$root" list </dev/null >"$work/out" 2>"$work/err"
        )
        code=$?
        local wait
        for wait in $(seq 600); do
            [ -e "$work/dumped" ] && break
            sleep 0.1
        done
        [ -e "$work/dumped" ] || fail "$row: the archive's JVM never ended"
        expect_code "$status"
        expect_has out signals.one
        expect_empty err
        [ "$(ls -A "$work/cache/swinv" | wc -l)" = "$left" ] ||
            fail "$row: left in the cache: $(ls -A "$work/cache/swinv" | tr '\n' ' ')"
    done <<'ROWS'
hup|HUP|no|129|0
int|INT|no|130|0
term|TERM|no|143|0
ignored-hup|HUP|yes|0|2
ROWS
}
