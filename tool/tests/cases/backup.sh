# SPDX-License-Identifier: Apache-2.0
# swinv backup FILE: a consistent copy of the registry, and the restore that
# registry/README.md describes.

# listing_of FILE: what a backup holds, listed as a registry of its own.
listing_of() {
    rm -rf "$work/restored"
    mkdir "$work/restored"
    cp "$1" "$work/restored/registry.db"
    swinv --root "$work/restored" list --columns id,version
}

case_Backup() {
    for id in com.example.a com.example.b com.example.c; do
        swinv --root "$root" register --id "$id" --version 1 --name en="Name of $id"
        expect_code 0
    done
    swinv --root "$root" list
    cp "$work/out" "$work/listed"
    # Into a file of the caller's own, whose mode does not carry over.
    printf 'an older backup\n' >"$work/copy.db"
    chmod 644 "$work/copy.db"
    (umask 0 && "$launcher" --root "$root" backup "$work/copy.db") </dev/null >"$work/out" 2>"$work/err"
    code=$?
    expect_code 0
    expect_empty out
    expect_empty err
    [ "$(stat -c %a "$work/copy.db")" = 600 ] || fail "the backup is not private: $(stat -c %a "$work/copy.db")"
    [ "$(sqlite3 "$work/copy.db" 'PRAGMA integrity_check')" = ok ] || fail "sqlite3 finds the copy damaged"
    ls -A "$work" | grep '^\.copy\.db' && fail "a temporary file is left beside the copy"
    listing_of "$work/copy.db"
    expect_code 0
    expect_stdout "com.example.a${TAB}1
com.example.b${TAB}1
com.example.c${TAB}1"
    swinv --root "$work/restored" list
    diff "$work/listed" "$work/out" >/dev/null || fail "the copy lists otherwise than the registry"

    # --root names the registry copied.
    swinv --root "$work/other" register --id org.example.other --version 2
    swinv --root "$work/other" backup "$work/other.db"
    expect_code 0
    listing_of "$work/other.db"
    expect_stdout "org.example.other${TAB}2"

    # A registry with nothing in it yet: an empty file, an empty registry.
    mkdir "$work/empty"
    swinv --root "$work/empty" backup "$work/empty.db"
    expect_code 0
    [ -f "$work/empty.db" ] && [ ! -s "$work/empty.db" ] || fail "the backup of an empty registry is not an empty file"
    listing_of "$work/empty.db"
    expect_code 0
    expect_empty out
}

# The procedure of registry/README.md: back up, go on changing, then with no
# writer running remove the -wal and -shm and put the copy in place.
case_BackupRestore() {
    swinv --root "$root" register --id com.example.kept --version 1
    swinv --root "$root" register --id com.example.dropped --version 1
    swinv --root "$root" backup "$work/registry-backup.db"
    expect_code 0
    swinv --root "$root" register --id com.example.later --version 1
    swinv --root "$root" unregister com.example.dropped
    # No process has the registry open now.
    rm -f "$root/registry.db-wal" "$root/registry.db-shm"
    install -m 0644 "$work/registry-backup.db" "$root/registry.db"
    swinv --root "$root" list --columns id
    expect_code 0
    expect_stdout "com.example.dropped
com.example.kept"
    # The restored registry takes changes as any other.
    swinv --root "$root" register --id com.example.after --version 1
    expect_code 0
    swinv --root "$root" list --columns id
    expect_stdout "com.example.after
com.example.dropped
com.example.kept"
}

case_BackupWhileAWriterRegisters() {
    swinv --root "$root" register --id w-000 --version 1 --name en="Writer 000"
    (
        for i in $(seq -f '%03g' 1 200); do
            "$launcher" --root "$root" register --id "w-$i" --version 1 --name en="Writer $i" \
                >/dev/null 2>&1 </dev/null || exit 1
        done
    ) &
    local writer=$! round before after n
    for round in 1 2 3; do
        before=$("$launcher" --root "$root" list --columns id </dev/null | wc -l)
        swinv --root "$root" backup "$work/during-$round.db"
        expect_code 0
        after=$("$launcher" --root "$root" list --columns id </dev/null | wc -l)
        listing_of "$work/during-$round.db"
        expect_code 0
        n=$(wc -l <"$work/out")
        [ "$n" -ge "$before" ] && [ "$n" -le "$after" ] || fail "round $round: $n components, not between $before and $after"
        # A prefix of what the writer registered, in order, each whole.
        seq -f '%03g' 0 $((n - 1)) | while read -r i; do printf 'w-%s\tWriter %s\n' "$i" "$i"; done >"$work/prefix"
        swinv --root "$work/restored" list --columns id,name
        diff "$work/prefix" "$work/out" >/dev/null || fail "round $round: not a prefix of the writer's registrations"
    done
    kill "$writer" 2>/dev/null
    wait "$writer" 2>/dev/null
}

case_BackupRefusals() {
    swinv --root "$root" register --id com.example.a --version 1
    mistake "backup: no file given" --root "$root" backup ''
    mistake "backup: no file given" --root "$root" backup
    mistake "unexpected argument" --root "$root" backup "$work/one.db" "$work/two.db"
    expect_absent "$work/one.db"

    printf 'mine\n' >"$work/target"
    ln -s "$work/target" "$work/link.db"
    mkdir -m 1777 "$work/sticky"
    printf 'planted\n' >"$work/sticky/planted.db"
    chown 65534:65534 "$work/sticky/planted.db"
    chmod 666 "$work/sticky/planted.db"
    mkdir "$work/theirs"
    chown 65534:65534 "$work/theirs"
    local file why
    while IFS='|' read -r file why; do
        swinv --root "$root" backup "$file"
        expect_code 73
        expect_empty out
        expect_has err "swinv: backup: cannot write $file: $why"
    done <<EOF_CASES
$work/link.db|it is a symbolic link
$work/sticky/planted.db|the file belongs to another user
$work/theirs/copy.db|$work/theirs is not owned by root
$work/missing/copy.db|$work/missing is not a directory
$root/registry.db|this is a file of the registry itself
EOF_CASES
    [ -L "$work/link.db" ] && [ "$(cat "$work/target")" = mine ] || fail "the link or its target changed"
    [ "$(cat "$work/sticky/planted.db")" = planted ] && [ "$(stat -c %u "$work/sticky/planted.db")" = 65534 ] ||
        fail "the planted file changed"
    expect_absent "$work/theirs/copy.db"
    swinv --root "$root" list --columns id
    expect_stdout "com.example.a"

    # A sticky directory such as /tmp takes a new file of root's.
    swinv --root "$root" backup "$work/sticky/mine.db"
    expect_code 0
    [ "$(stat -c %u:%a "$work/sticky/mine.db")" = 0:600 ] || fail "the new backup is not root's alone"
}

# Another database open in a writer (WAL mode, its -wal beside it) is never
# renamed over: the writer would go on in the unlinked file and the next
# reader would apply its -wal to the copy. Once the writer has closed it, the
# file is the caller's to replace.
case_BackupOverADatabaseInUse() {
    swinv --root "$root" register --id com.example.a --version 1
    expect_code 0
    mkdir "$work/other"
    python3 - "$work/other/registry.db" "$work/ready" <<'PY' &
import sqlite3, sys, time, os
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("pragma journal_mode=wal")
db.execute("create table t(x)")
db.execute("insert into t values ('the writer''s row')")
open(sys.argv[2], "w").close()
while os.path.exists(sys.argv[2]):
    time.sleep(0.02)
db.close()
PY
    local writer=$!
    local i=0
    while [ ! -e "$work/ready" ] && [ $((i += 1)) -le 500 ]; do sleep 0.02; done
    [ -e "$work/other/registry.db-wal" ] || fail "the writer has no -wal"
    local before
    before=$(stat -c %i "$work/other/registry.db")
    swinv --root "$root" backup "$work/other/registry.db"
    expect_code 73
    expect_empty out
    expect_has err "swinv: backup: cannot write $work/other/registry.db: $work/other/registry.db-wal is beside it: a database in use"
    [ "$(stat -c %i "$work/other/registry.db")" = "$before" ] || fail "the database in use was replaced"
    rm -f "$work/ready"
    wait "$writer" || fail "the writer failed"
    [ "$(python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("select x from t").fetchone()[0])' \
        "$work/other/registry.db")" = "the writer's row" ] || fail "the writer's row is lost"
    expect_absent "$work/other/registry.db-wal"
    swinv --root "$root" backup "$work/other/registry.db"
    expect_code 0
    swinv --root "$work/other" list --columns id
    expect_stdout "com.example.a"
    # A copy looked at with SQLite's read-only open keeps an empty -wal,
    # which holds nothing: the next backup replaces the copy.
    python3 -c 'import sqlite3, sys; sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True).execute("select count(*) from sqlite_master").fetchone()' \
        "$work/other/registry.db" || fail "cannot read the copy"
    [ -e "$work/other/registry.db-wal" ] && [ ! -s "$work/other/registry.db-wal" ] || fail "no empty -wal was left"
    swinv --root "$root" register --id com.example.b --version 1
    swinv --root "$root" backup "$work/other/registry.db"
    expect_code 0
    swinv --root "$work/other" list --columns id
    expect_stdout "com.example.a
com.example.b"
}

# A registry that opens but cannot be copied whole: a registry error, and no file.
case_BackupOfADamagedRegistry() {
    swinv --root "$root" register --id com.example.a --version 1
    sqlite3 "$root/registry.db" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)
        INSERT INTO component (id, instance, version, type) SELECT 'filler-' || i, 1, '1', 2 FROM n;
        PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
    [ "$(stat -c %s "$root/registry.db")" -gt 24576 ] || fail "the registry is smaller than wanted"
    head -c 4096 /dev/zero | tr '\0' 'Z' | dd of="$root/registry.db" bs=4096 seek=4 conv=notrunc status=none
    printf 'an older backup\n' >"$work/copy.db"
    swinv --root "$root" backup "$work/copy.db"
    expect_code 4
    expect_empty out
    expect_has err "swinv: registry error: backing up the registry: backup failed: registry $root/registry.db: the registry is damaged"
    [ "$(cat "$work/copy.db")" = "an older backup" ] || fail "the older backup was replaced"
}
