# SPDX-License-Identifier: Apache-2.0
# export's text: byte for byte the BOM fixtures/export-text/bom.json holds
# (the serial number, time and host name aside), for a fixture machine whose
# strings need every kind of escape and whose copyright files put the
# licence where a reader can miss it.

# export_text_machine DIR: the fixture machine's doc folder, made in DIR.
export_text_machine() {
    local doc=$1 format='Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
    mkdir -p "$doc"/{plain,multi,crlf,hashes,nostar,late,empty,notdep5,badutf8,fifo,huge,spaces,single}
    printf '%s\n' "$format" "Upstream-Name: plain" "" "Files: *" "Copyright: 2020 Someone" \
        "License: GPL-2+ or Artistic-2.0" " The text." "" "Files: debian/*" "License: MIT" >"$doc/plain/copyright"
    printf '%s\n' "$format" "Upstream-Contact: Zoë <zoe@example.org>" "" \
        "Files: src/* debian/*" "License: GPL-3+" "" "Files: src/main.c" "  *" "License: LGPL-2.1+ and Expat" "" \
        "Files: docs/*" "License: CC-BY-SA-4.0" >"$doc/multi/copyright"
    printf '%s\r\n' "$format" "" "Files: *" "License: BSD-3-clause or Zlib" >"$doc/crlf/copyright"
    printf '%s\n' "# A comment before the header" "$format" "# a comment inside it" "  " "" $'\t' \
        "Files: debian/*" "License: GPL-2" "  " "Files:" " docs/*" " *" "License: Apache-2.0 with LLVM exception" \
        >"$doc/hashes/copyright"
    printf '%s\n' "$format" "" "Files: src/*" "License: GPL-2+" >"$doc/nostar/copyright"
    {
        printf '%s\n' "$format" "" "Files: debian/*" "License: ISC" ""
        for i in $(seq 1 1500); do printf ' Line %d of a licence text that goes on and on.\n' "$i"; done
        printf '%s\n' "" "Files: *" "License: public-domain"
    } >"$doc/late/copyright"
    printf '%s\n' "$format" "" "Files: *" "License:" " Text without a synopsis." >"$doc/empty/copyright"
    printf '%s\n' "This package was debianized by someone." "" "Files: *" "License: GPL-2+" >"$doc/notdep5/copyright"
    printf '%s\n' "$format" $'Upstream-Name: bad\xff\xfe' "" "Files: *" "License: GPL-2+" >"$doc/badutf8/copyright"
    mkfifo "$doc/fifo/copyright"
    printf '%s\n' "$format" "" "Files: *" "License: MIT" >"$doc/huge/copyright"
    truncate -s 17M "$doc/huge/copyright"
    ln -s plain "$doc/linked"
    printf '%s\n' "$format" "" "FILES :   *   " $'License:\tmpl-2.0  OR  gpl-2+ ' >"$doc/spaces/copyright"
    printf '%s\n' "$format" "" "Files: *" "License: Apache-2.0" >"$doc/single/copyright"
}

case_ExportSameText() {
    local fixture="$fixtures/fixtures/export-text"
    export_text_machine "$work/doc"
    local component
    for component in "$fixture"/registered/*.json; do
        swinv --root "$root" register --json "$component"
        expect_code 0
    done
    local before after
    before=$(date -u +%s)
    SWINV_OS_RELEASE="$fixture/os-release" SWINV_DOC_DIR="$work/doc" INSTDB_DPKG_STATUS="$fixture/status" \
        swinv --root "$root" export --system
    after=$(date -u +%s)
    expect_code 0
    expect_empty err
    node "$fixtures/cyclonedx/validate.js" "$work/out" || fail "the BOM does not validate"
    # The serial number is a random (version 4) UUID, the time the run's.
    local serial stamp
    serial=$(sed -n 's/^  "serialNumber": "urn:uuid:\(.*\)",$/\1/p' "$work/out")
    [[ $serial =~ ^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] ||
        fail "not a random UUID: $serial"
    stamp=$(sed -n 's/^    "timestamp": "\(.*\)",$/\1/p' "$work/out")
    [[ $stamp =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$ ]] || fail "not a UTC time: $stamp"
    local seconds
    seconds=$(date -u -d "$stamp" +%s) || fail "not a time: $stamp"
    [ "${seconds:-0}" -ge "$before" ] && [ "${seconds:-0}" -le "$after" ] ||
        fail "the time $stamp is not the run's"
    local host
    host=$(cat /proc/sys/kernel/hostname)
    sed -e "s/$serial/SERIAL/" -e "s/\"$stamp\"/\"TIME\"/" -e "s/\"name\": \"$host\"/\"name\": \"HOST\"/" \
        "$work/out" >"$work/bom.json"
    cmp "$fixture/bom.json" "$work/bom.json" || { diff "$fixture/bom.json" "$work/bom.json" | head -40;
        fail "the BOM's text changed"; }

    # -o writes the same text.
    cp "$work/out" "$work/stdout.json"
    SWINV_OS_RELEASE="$fixture/os-release" SWINV_DOC_DIR="$work/doc" INSTDB_DPKG_STATUS="$fixture/status" \
        swinv --root "$root" export --system -o "$work/written.json"
    expect_code 0
    sed -e 's/"urn:uuid:[^"]*"/"SERIAL"/' -e 's/"timestamp": "[^"]*"/"timestamp"/' "$work/written.json" \
        >"$work/written.plain"
    sed -e 's/"urn:uuid:[^"]*"/"SERIAL"/' -e 's/"timestamp": "[^"]*"/"timestamp"/' "$work/stdout.json" >"$work/out.plain"
    cmp "$work/out.plain" "$work/written.plain" || fail "-o wrote another text than stdout"

    # An os-release that is not UTF-8 names no operating system.
    printf 'ID=caf\xe9\nVERSION_ID=1\n' >"$work/os-release"
    SWINV_OS_RELEASE="$work/os-release" SWINV_DOC_DIR="$work/doc" INSTDB_DPKG_STATUS="$fixture/status" \
        swinv --root "$root" export --system
    expect_code 0
    expect_lacks out '"operating-system"'
    expect_lacks out 'distro='
    expect_has out '"purl": "pkg:deb/debian/single@16?arch=amd64"'

    # Neither way makes a class at run time (a lambda's, say): every class
    # comes from the archives, none is spun for the run.
    local classes="$work/classes" output
    for output in "" "-o $work/again.json"; do
        # shellcheck disable=SC2086
        SWINV_OS_RELEASE="$fixture/os-release" SWINV_DOC_DIR="$work/doc" INSTDB_DPKG_STATUS="$fixture/status" \
            SWINV_JAVA_OPTS="${SWINV_JAVA_OPTS:-} -Xlog:class+load=info:file=$classes" \
            swinv --root "$root" export --system $output
        expect_code 0
        grep -q 'ExportCommand ' "$classes" || fail "no class log"
        grep -v 'source: shared objects file' "$classes" | grep -E 'Lambda|__JVM_LookupDefineClass__' &&
            fail "classes made at run time by export --system $output"
    done
}
