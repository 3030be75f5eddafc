# SPDX-License-Identifier: Apache-2.0
# The launcher's locale decision, seen from the processes it starts: it asks
# the C library in its own process (no locale(1) process, whatever the
# locale's name), and a locale that is not UTF-8 gives the JVM LC_CTYPE=C.UTF-8
# with the rest of LC_ALL kept in LANG.

# own_locales: en_US compiled as UTF-8 and as ISO-8859-1 into $work/locales,
# the test's own (LOCPATH), so that named locales exist whatever the machine has.
own_locales() {
    local charmap
    mkdir -p "$work/locales"
    for charmap in UTF-8 ISO-8859-1; do
        localedef --no-archive -i en_US -f "$charmap" "$work/locales/en_US.$charmap" >"$work/localedef.log" 2>&1 ||
            fail "localedef en_US.$charmap: $(cat "$work/localedef.log")"
    done
}

# traced_list VARIABLE=VALUE...: `swinv --root $root list` under strace
# with only these locale variables set; the programs it started, in order,
# in $work/programs, the JVM's locale variables in $work/jvm-locale.
traced_list() {
    env -u LC_ALL -u LC_CTYPE -u LANG LOCPATH="$work/locales" SWINV_NO_CDS=1 "$@" \
        strace -f -qq -v -s 65536 -e trace=execve -o "$work/trace" "$launcher" --root "$root" list --columns id,name \
        </dev/null >"$work/out" 2>"$work/err"
    code=$?
    grep -E '^[0-9]+ +execve\(.* = 0$' "$work/trace" | sed -E 's/^[0-9]+ +execve\("([^"]*)".*/\1/' >"$work/programs"
    grep -E '^[0-9]+ +execve\(.* = 0$' "$work/trace" | tail -n 1 | grep -oE '"(LC_ALL|LC_CTYPE|LANG)=[^"]*"' |
        tr -d '"' | sort >"$work/jvm-locale"
}

case_LauncherLocaleInProcess() {
    own_locales
    swinv --root "$root" register --id locale.one --version 1 --name 'en=Ëditor 日本'
    expect_code 0
    local java row setting wanted
    java=$(launcher_java)
    # setting|the JVM's locale variables (";" between them)
    while IFS='|' read -r row setting wanted; do
        # shellcheck disable=SC2086
        traced_list $setting
        expect_code 0
        # The text comes back as it went in, whatever the locale.
        expect_stdout "locale.one${TAB}Ëditor 日本"
        printf '%s\n' "$launcher" "$java" | diff -u - "$work/programs" >"$work/diff" ||
            fail "$row: the launcher started other programs than the JVM: $(cat "$work/diff")"
        tr ';' '\n' <<<"$wanted" | sort | diff -u - "$work/jvm-locale" >"$work/diff" ||
            fail "$row: the JVM's locale: $(cat "$work/diff")"
    done <<'ROWS'
named-utf8|LC_ALL=en_US.UTF-8|LC_ALL=en_US.UTF-8
named-utf8-lang|LANG=en_US.UTF-8|LANG=en_US.UTF-8
named-latin1|LC_ALL=en_US.ISO-8859-1|LANG=en_US.ISO-8859-1;LC_CTYPE=C.UTF-8
named-latin1-lang|LANG=en_US.ISO-8859-1|LANG=en_US.ISO-8859-1;LC_CTYPE=C.UTF-8
latin1-ctype-under-utf8-lang|LANG=en_US.UTF-8 LC_CTYPE=en_US.ISO-8859-1|LANG=en_US.UTF-8;LC_CTYPE=C.UTF-8
utf8-ctype-under-latin1-all|LC_ALL=en_US.ISO-8859-1 LC_CTYPE=en_US.UTF-8|LANG=en_US.ISO-8859-1;LC_CTYPE=C.UTF-8
not-installed|LC_ALL=xx_YY.UTF-8|LANG=xx_YY.UTF-8;LC_CTYPE=C.UTF-8
ROWS
}
