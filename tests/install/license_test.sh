#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The licence of the tree: the Apache License 2.0 text in LICENSE and
# LICENSES/, every file's licence and copyright known to `reuse lint`, and
# the licence line in every source file.
#
# Usage: license_test.sh SOURCE_DIR
source_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

cmp -s "$source_dir/LICENSE" "$source_dir/LICENSES/Apache-2.0.txt" ||
    fail "LICENSE and LICENSES/Apache-2.0.txt differ"
if [ -f /usr/share/common-licenses/Apache-2.0 ]; then
    cmp -s "$source_dir/LICENSE" /usr/share/common-licenses/Apache-2.0 ||
        fail "LICENSE is not the Apache License 2.0 text of /usr/share/common-licenses/Apache-2.0"
fi
grep -qx 'License: Apache-2.0' "$source_dir/packaging/copyright" ||
    fail "packaging/copyright names no Apache-2.0 licence"

if command -v reuse >/dev/null; then
    if ! reuse --root "$source_dir" lint >"$work/reuse.log" 2>&1; then
        sed 's/^/    reuse| /' "$work/reuse.log"
        fail "reuse lint fails"
    fi
else
    fail "reuse is not installed (scripts/install-deps installs it)"
fi

if ! "$source_dir/scripts/license-headers" --check >"$work/headers.log" 2>&1; then
    sed 's/^/    license-headers| /' "$work/headers.log"
    fail "source files without the licence line (run scripts/license-headers)"
fi
finish
