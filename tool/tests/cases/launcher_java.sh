# SPDX-License-Identifier: Apache-2.0
# Which java the installed launcher runs (it has no build's JDK to fall back
# on): SWINV_JAVA, else JAVA_HOME's when it is executable, else the first
# executable file `java` on PATH, an empty entry being the working folder
# (but not a trailing one); none, and it says so with exit status 127.

case_LauncherFindsJava() {
    local installed w=$work/java-places row swinv_java java_home path wanted
    installed=$(dirname "$launcher")/../tool/installed/swinv
    [ -x "$installed" ] || fail "no installed launcher at $installed"
    mkdir -p "$w/home/bin" "$w/plain/bin" "$w/a" "$w/b" "$w/cwd" "$w/dir/java" "$w/bare/bin"
    local place
    # Stand-ins that say which one ran.
    for place in "$w/home/bin" "$w/a" "$w/b" "$w/cwd" "$w/named"; do
        mkdir -p "$place"
        printf '#!/bin/sh\necho "ran $0"\n' >"$place/java"
        chmod 0755 "$place/java"
    done
    printf '#!/bin/sh\necho "ran $0"\n' >"$w/plain/bin/java"
    chmod 0644 "$w/plain/bin/java"
    # row|SWINV_JAVA|JAVA_HOME|PATH ("-": unset)|what runs ("none": no java)
    while IFS='|' read -r row swinv_java java_home path wanted; do
        swinv_java=${swinv_java//@w/$w} java_home=${java_home//@w/$w} path=${path//@w/$w} wanted=${wanted//@w/$w}
        local run=(env -u SWINV_JAVA -u JAVA_HOME -u PATH SWINV_NO_CDS=1)
        [ "$swinv_java" = - ] || run+=("SWINV_JAVA=$swinv_java")
        [ "$java_home" = - ] || run+=("JAVA_HOME=$java_home")
        [ "$path" = - ] || run+=("PATH=$path")
        (cd "$w/cwd" && "${run[@]}" "$installed" status) </dev/null >"$work/out" 2>"$work/err"
        code=$?
        if [ "$wanted" = none ]; then
            expect_code 127
            expect_empty out
            [ "$(cat "$work/err")" = "swinv: no java found: set JAVA_HOME or SWINV_JAVA, or put java on PATH" ] ||
                fail "$row: stderr: $(cat "$work/err")"
        else
            expect_code 0
            [ "$(cat "$work/out")" = "ran $wanted" ] || fail "$row: $(cat "$work/out") ran, not $wanted"
        fi
    done <<'ROWS'
swinv-java|@w/named/java|@w/home|@w/a|@w/named/java
java-home|-|@w/home|@w/a|@w/home/bin/java
java-home-not-executable|-|@w/plain|@w/a|@w/a/java
java-home-without-java|-|@w/bare|@w/b|@w/b/java
path-order|-|-|@w/a:@w/b|@w/a/java
path-skips-a-folder|-|-|@w/dir:@w/plain/bin:@w/b|@w/b/java
empty-entry-is-cwd|-|-|:@w/b|./java
middle-empty-entry|-|-|@w/bare/bin::@w/b|./java
trailing-empty-entry|-|-|@w/bare/bin:|none
no-java-on-path|-|-|@w/bare/bin:@w/dir|none
empty-path|-|-||none
no-path|-|-|-|none
ROWS
}
