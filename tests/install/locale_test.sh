#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Text is UTF-8 whatever the locale: under LC_ALL=C, C.UTF-8 and POSIX, and
# on every JDK at hand (JDK 17 and later ones decode arguments and encode
# output differently), the launcher stores non-ASCII arguments as their
# UTF-8 bytes and prints them back byte for byte.
#
# Usage: locale_test.sh LAUNCHER JAVA
launcher=$1 build_java=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

location='/opt/ünï'
name='Ëditor 日本'
data='naïve=ça'
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n' | tr a-f A-F; }

javas=("$build_java")
for other in /usr/lib/jvm/*/bin/java; do
    [ "$(readlink -f "$other")" = "$(readlink -f "$build_java")" ] && continue
    case $other in
        *-17-*|*-25-*) javas+=("$other") ;;
    esac
done

for java in "${javas[@]}"; do
    echo "--- $java: $("$java" -version 2>&1 | head -n 1)"
    for locale in C C.UTF-8 POSIX; do
        root=$(mktemp -d "$work/root.XXXXXX")
        export SWINV_JAVA=$java LC_ALL=$locale SWINV_JAVA_OPTS=-Xcheck:jni
        run_tool "$launcher" --root "$root" register --id com.example.text --location "$location" \
            --name "en=$name" --data "$data"
        expect_code 0
        run_tool "$launcher" --root "$root" show com.example.text
        expect_code 0
        expect_has out "$location"
        expect_has out "$name"
        expect_has out "naïve"
        expect_has out "ça"
        expect_lacks out "?"
        run_tool "$launcher" --root "$root" list
        expect_code 0
        expect_has out "$name"
        unset SWINV_JAVA LC_ALL SWINV_JAVA_OPTS

        # What the registry holds: the UTF-8 bytes, not U+FFFD or '?'.
        stored=$(sqlite3 "$root/registry.db" "SELECT hex(location) FROM component WHERE id = 'com.example.text'")
        [ "$stored" = "$(hex "$location")" ] || fail "LC_ALL=$locale: location stored as $stored"
        stored=$(sqlite3 "$root/registry.db" "SELECT hex(name) FROM display_name")
        [ "$stored" = "$(hex "$name")" ] || fail "LC_ALL=$locale: display name stored as $stored"
        stored=$(sqlite3 "$root/registry.db" "SELECT hex(key) || ':' || hex(value) FROM data")
        [ "$stored" = "$(hex naïve):$(hex ça)" ] || fail "LC_ALL=$locale: data stored as $stored"
    done
done
finish
