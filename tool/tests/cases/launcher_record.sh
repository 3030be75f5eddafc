# SPDX-License-Identifier: Apache-2.0
# The archive's record after an upgrade from the shell launcher, whose lines
# held stat(1)'s date: such a record matches nothing, so the archive is made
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
