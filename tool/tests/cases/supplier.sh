# SPDX-License-Identifier: Apache-2.0
# export: a vendor becomes the supplier's name and contact only where its
# <...> holds an address a mail system takes; the BOM validates either way.

case_ExportSupplierContact() {
    # vendor|name|email ("-" for none): the split export must make.
    local table='Example Inc. <ops@example.com>|Example Inc.|ops@example.com
<plain@example.org>|-|plain@example.org
Zoë <zoë@exämple.org>|Zoë|zoë@exämple.org
Tags <a.b+c!d@sub.ex-ample.org>|Tags|a.b+c!d@sub.ex-ample.org
Spaced < spaced@example.org >|Spaced|spaced@example.org
Someone <no name@example.org>|Someone <no name@example.org>|-
Local <root@localhost>|Local <root@localhost>|-
Two <a@b@example.org>|Two <a@b@example.org>|-
Dots <a..b@example.org>|Dots <a..b@example.org>|-
Lead <.a@example.org>|Lead <.a@example.org>|-
Hyphen <a@-example.org>|Hyphen <a@-example.org>|-
Numeric <a@1.2.3.4>|Numeric <a@1.2.3.4>|-
Trailing <a@example.org.>|Trailing <a@example.org.>|-
Empty <>|Empty <>|-
Nothing <@example.org>|Nothing <@example.org>|-
Quoted <"q"@example.org>|Quoted <"q"@example.org>|-
Only A Name|Only A Name|-'
    # DNS's limits: a label of 63 characters is one, of 64 is not; a domain
    # of 253 characters is one, of 254 is not.
    local l63 l64 d253 d254
    l63=$(printf 'b%.0s' {1..63})
    l64=${l63}b
    d253="$l63.$l63.$l63.${l63:0:57}.org"
    d254="$l63.$l63.$l63.${l63:0:58}.org"
    [ ${#d253} -eq 253 ] && [ ${#d254} -eq 254 ] || fail "the long domains are not of 253 and 254 characters"
    table="$table
Label <a@$l63.org>|Label|a@$l63.org
Long label <a@$l64.org>|Long label <a@$l64.org>|-
Domain <a@$d253>|Domain|a@$d253
Long domain <a@$d254>|Long domain <a@$d254>|-"
    local n=0 vendor name email
    while IFS='|' read -r vendor name email; do
        n=$((n + 1))
        swinv --root "$root" register --id "v$n" --version 1 --vendor "$vendor"
        expect_code 0
        printf '%s|%s|%s|%s\n' "v$n" "$vendor" "$name" "$email" >>"$work/expected"
    done <<<"$table"
    INSTDB_DPKG_STATUS="$work/none/status" INSTDB_RPM_DBPATH= swinv --root "$root" export
    expect_code 0
    node "$fixtures/cyclonedx/validate.js" "$work/out" || fail "the BOM does not validate"
    node - "$work/out" >"$work/split" <<'JS' || fail "cannot read the BOM"
const bom = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
for (const c of bom.components.filter((c) => c.type !== 'operating-system').sort((a, b) => a.name.localeCompare(b.name, 'en', { numeric: true }))) {
    const s = c.supplier || {};
    console.log(`${c.name}|${s.name || '-'}|${(s.contact || []).map((k) => k.email).join(' ') || '-'}`);
}
JS
    cut -d'|' -f1,3,4 "$work/expected" | diff -u - "$work/split" || fail "the vendors were split otherwise"
}
