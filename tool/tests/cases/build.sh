# SPDX-License-Identifier: Apache-2.0
# The build tree the launcher runs from.

# unwrapped FILE: a jar manifest with each continuation line joined to the
# line it continues (the jar tool wraps lines at 72 bytes).
unwrapped() {
    sed -e ':a' -e 'N' -e '$!ba' -e 's/\r//g' -e 's/\n //g' "$1"
}

# The tool's jar carries the manifest the build configured last, every line
# of it: a changed manifest makes the jar again.
case_ToolJarManifest() {
    local build manifest line
    build=$(cd "$(dirname "$launcher")/.." && pwd)
    manifest=$build/tool/tool.manifest
    [ -s "$manifest" ] || fail "no configured manifest at $manifest"
    unzip -p "$build/java/swinv-tool.jar" META-INF/MANIFEST.MF >"$work/jar-manifest" || fail "cannot read the jar's manifest"
    unwrapped "$work/jar-manifest" >"$work/jar-lines"
    while IFS= read -r line; do
        [ -n "$line" ] || continue
        grep -qxF -- "$line" "$work/jar-lines" || fail "the tool's jar lacks the manifest line: $line"
    done <"$manifest"
    grep -qx 'Enable-Native-Access: ALL-UNNAMED' "$work/jar-lines" || fail "the tool's jar lacks Enable-Native-Access"
}
