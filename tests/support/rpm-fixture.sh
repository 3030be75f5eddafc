#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The rpm database the tests read: small packages built with the real
# rpmbuild and installed with rpm --dbpath into a database of the test's
# own, one package erased again. Sourced (rpm_fixture_db WORK DB) or run
# (rpm-fixture.sh WORK DB); WORK is a scratch directory of the caller's.
# Exit status / return value: 0 when the database was made, else 1 with
# the failing tool's output on stderr.
#
# What it holds:
#   rbase  3:2.0-1, Vendor, Provides cap-x = 5.0, Requires its own cap-x
#   zero   0:1.0-2, Packager and no Vendor, a modularity label, its
#          Summary in German too
#   data   0.5-1, noarch, installs /usr/share/data/marker
#   libm   1.1-4, once for x86_64 and once for i686
#   app    9-1, Requires rbase (a package), cap-x >= 4 (a capability),
#          /usr/share/data/marker (a file) and missing-thing >= 2 (nothing)
#   picky  1-1, Requires cap-x >= 6 and libm >= 5, which nothing installed
#          satisfies, and /usr/share/nowhere, which no package holds
#   gone   1-1, installed, then erased

# rpm_fixture_recipe WORK NAME MORE...: WORK/recipes/NAME.rpmbuild, the build
# recipe of package NAME with the header lines MORE (one argument each),
# installing /usr/share/NAME/marker.
rpm_fixture_recipe() {
    local work=$1 name=$2
    shift 2
    mkdir -p "$work/recipes" || return 1
    {
        echo "Name: $name"
        echo "Summary: the $name test package"
        echo "License: MIT"
        printf '%s\n' "$@"
        echo "%description"
        echo "A package for the tests."
        echo "%install"
        echo "mkdir -p %{buildroot}/usr/share/$name && echo $name >%{buildroot}/usr/share/$name/marker"
        echo "%files"
        echo "/usr/share/$name/marker"
    } >"$work/recipes/$name.rpmbuild"
}

# rpm_fixture_build WORK NAME [TARGET]: builds NAME's recipe, for TARGET when
# given, into a tree of its own (WORK/top-NAME[-TARGET]), so that builds
# side by side never make the same directories.
rpm_fixture_build() {
    local work=$1 name=$2 target=${3:-}
    local log=$work/build-$name${target:+-$target}.log
    rpmbuild -bb --quiet --define "_topdir $work/top-$name${target:+-$target}" --define "_dbpath $work/builddb" \
        ${target:+--target "$target"} "$work/recipes/$name.rpmbuild" >"$log" 2>&1 || {
        echo "rpmbuild $name failed: $(cat "$log")" >&2
        return 1
    }
}

# rpm_fixture_db WORK DB: the database above in DB (made here).
rpm_fixture_db() {
    local work=$1 db=$2 name
    command -v rpmbuild >/dev/null || {
        echo "rpmbuild is not installed (scripts/install-deps)" >&2
        return 1
    }
    rpm_fixture_recipe "$work" rbase "Version: 2.0" "Release: 1" "Epoch: 3" "Vendor: Example Vendor" \
        "Provides: cap-x = 5.0" "Requires: cap-x" || return 1
    rpm_fixture_recipe "$work" zero "Version: 1.0" "Release: 2" "Epoch: 0" "Packager: A Packager <p@example.org>" \
        "ModularityLabel: zero:1.0:8020:c0ffee" "Summary(de): das Testpaket zero" ||
        return 1
    rpm_fixture_recipe "$work" data "Version: 0.5" "Release: 1" "BuildArch: noarch" || return 1
    rpm_fixture_recipe "$work" libm "Version: 1.1" "Release: 4" || return 1
    rpm_fixture_recipe "$work" app "Version: 9" "Release: 1" "Requires: rbase" "Requires: cap-x >= 4" \
        "Requires: /usr/share/data/marker" "Requires: missing-thing >= 2" || return 1
    rpm_fixture_recipe "$work" picky "Version: 1" "Release: 1" "Requires: cap-x >= 6" "Requires: libm >= 5" \
        "Requires: /usr/share/nowhere" || return 1
    rpm_fixture_recipe "$work" gone "Version: 1" "Release: 1" || return 1
    # Side by side: rpmbuild takes most of a second for each.
    local -a builds=()
    for name in rbase zero data app picky gone; do
        rpm_fixture_build "$work" $name &
        builds+=($!)
    done
    rpm_fixture_build "$work" libm x86_64 &
    builds+=($!)
    rpm_fixture_build "$work" libm i686 &
    builds+=($!)
    local pid failed=0
    for pid in "${builds[@]}"; do wait "$pid" || failed=1; done
    [ $failed -eq 0 ] || return 1
    rpm --dbpath "$db" --initdb >"$work/install.log" 2>&1 &&
        rpm --dbpath "$db" -i --justdb --nodeps --ignorearch "$work"/top-*/RPMS/*/*.rpm >>"$work/install.log" 2>&1 &&
        rpm --dbpath "$db" -e --justdb --nodeps gone >>"$work/install.log" 2>&1 || {
        echo "rpm --dbpath $db failed: $(cat "$work/install.log")" >&2
        return 1
    }
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    [ $# -eq 2 ] || {
        echo "usage: rpm-fixture.sh WORK DB" >&2
        exit 2
    }
    rpm_fixture_db "$1" "$2"
fi
