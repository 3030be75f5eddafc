# SPDX-License-Identifier: Apache-2.0
# Inputs taken exactly and outputs that keep every code unit: strict JSON,
# control characters and lone surrogates, shell globs, and the direct reading
# of command lines against picocli's.

# register --json takes strict JSON, each field of its own type, and nothing
# unknown at any level; a refusal names the field and registers nothing.
case_StrictJson() {
    swinv --root "$root" register --id x --version keep
    expect_code 0
    local json message
    while IFS='|' read -r json message; do
        printf '%s' "$json" >"$work/bad.json"
        swinv --root "$root" register --json "$work/bad.json"
        expect_code 64
        expect_empty out
        expect_stderr "swinv: register: $work/bad.json: not a component: $message"
        grep -q 'java\.\|gson\|Exception' "$work/err" && fail "a Java class in the message: $json"
    done <<'ROWS'
{"id": "x", "instance": 4294967297}|instance: out of range: 4294967297
{"id": "x", "instance": 99999999999}|instance: out of range: 99999999999
{"id": "x", "instance": 2147483648}|instance: out of range: 2147483648
{"id": "x", "instance": 1.5}|instance: not an integer: 1.5
{"id": "x", "instance": 1.0}|instance: not an integer: 1.0
{"id": "x", "instance": 1e0}|instance: not an integer: 1e0
{"id": "x", "instance": "1"}|instance: an integer expected, not a string
{"id": "x", "instance": true}|instance: an integer expected, not a boolean
{"id": "x", "instance": null}|instance: an integer expected, not null
{"id": 7, "instance": 1}|id: a string expected, not a number
{"id": "x", "instance": 1, "version": 2}|version: a string expected, not a number
{"id": "x", "instance": 1, "vendor": ["v"]}|vendor: a string expected, not an array
{"id": "x", "instance": 1, "type": 1}|type: a string expected, not a number
{"id": "x", "instance": 1, "displayNames": {"en": 3}}|displayNames.en: a string expected, not a number
{"id": "x", "instance": 1, "displayNames": ["en"]}|displayNames: an object expected, not an array
{"id": "x", "instance": 1, "data": {"k": 1}}|data.k: a string expected, not a number
{"id": "x", "instance": 1, "compatibleVersions": [2]}|compatibleVersions[]: a string expected, not a number
{"id": "x", "instance": 1, "compatibleVersions": "2"}|compatibleVersions: an array expected, not a string
{"id": "x", "instance": 1, "broken": 1}|broken: a string expected, not a number
{"id": "x", "instance": 1, "parent": {"id": "p", "instance": "1"}}|parent.instance: an integer expected, not a string
{"id": "x", "instance": 1, "parent": {"id": "p", "instance": 4294967296}}|parent.instance: out of range: 4294967296
{"id": "x", "instance": 1, "parent": {"id": "p", "instance": -1}}|parent.instance: below 0: -1
{"id": "x", "instance": 1, "parent": "p"}|parent: an object expected, not a string
{"id": "x", "instance": 1, "required": [{"id": 1}]}|required[].id: a string expected, not a number
{"id": "x", "instance": 1, "required": [{"id": "r", "version": 1}]}|required[].version: a string expected, not a number
{"id": "x", "instance": 1, "children": [{"id": "c", "instance": 1, "extra": 1}]}|unknown field children[].extra
{"id": "x", "instance": 1, "required": [{"id": "r", "colour": "red"}]}|unknown field required[].colour
{"id": "x", "instance": 1, "dependents": [{"id": "d", "Instance": 1}]}|unknown field dependents[].Instance
{"id": "x", "instance": 1, "dependents": [null]}|dependents: null element
{"id": "x", "instance": 1, "children": {"id": "c"}}|children: an array expected, not an object
{"id": "x", "id": "y", "instance": 1}|line 1 column 13: duplicate name "id"
{"id": "x", "instance": 1, "data": {"k": "a", "k": "b"}}|line 1 column 47: duplicate name "k"
{"id": "x", /* note */ "instance": 1}|line 1 column 13: a name in double quotes expected, a comment found
{"id": "x", "instance": 1} // note|line 1 column 28: more text after the JSON value
{'id': 'x', 'instance': 1}|line 1 column 2: a name in double quotes expected, a single quote found
{"id": 'x', "instance": 1}|line 1 column 8: a single quote where a value belongs
{id: "x", instance: 1}|line 1 column 2: a name in double quotes expected, 'i' found
{"id": "x", "instance": 1,}|line 1 column 27: a name in double quotes expected, '}' found
{"id": "x", "instance": 01}|line 1 column 26: a number does not start with 0
{"id": "x", "instance": +1}|line 1 column 25: '+' where a value belongs
{"id": "x", "instance": 1} {}|line 1 column 28: more text after the JSON value
{"id": "x\q", "instance": 1}|line 1 column 10: unknown escape \\q
ROWS
    # A raw control character in a string is not JSON.
    printf '{"id": "x\001", "instance": 1}' >"$work/bad.json"
    swinv --root "$root" register --json "$work/bad.json"
    expect_code 64
    expect_stderr "swinv: register: $work/bad.json: not a component: line 1 column 10: control character U+0001 in a string (escape it)"
    # Nothing was registered or replaced.
    swinv --root "$root" list --columns id,instance,version
    expect_stdout "x${TAB}1${TAB}keep"

    # The largest instance is taken; valid JSON with every escape is read as written.
    printf '%s' '{"id": "x", "instance": 2147483647, "version": "\"\\\/\b\f\n\r\t\u00e9"}' >"$work/good.json"
    swinv --root "$root" register --json "$work/good.json"
    expect_code 0
    swinv --root "$root" show x --instance 2147483647 --json
    expect_has out '"version": "\"\\/\b\f\n\r\t'$'\xc3\xa9''",'
}

# Control characters never reach the terminal raw, and no code unit is lost:
# JSON writes a lone surrogate as its escape, so show --json | register --json -
# copies the very identity, and two IDs that differ in one never print alike.
case_OutputEscapes() {
    local high='a\ud800' low='a\udc00' esc='e\u001b[31mred\u0000\u007f\u0085'
    local id
    for id in "$high" "$low" "$esc"; do
        printf '{"id": "%s", "instance": 1, "vendor": "%s", "data": {"k": "%s"}}' "$id" "$id" "$id" >"$work/in"
        swinv --root "$root" register --json -
        expect_code 0
        rm "$work/in"
    done
    expect_stdout 'registered: e\x1b[31mred\x00\x7f\x85/1'

    swinv --root "$root" list --columns id,vendor
    expect_code 0
    expect_stdout 'a\ud800	a\ud800
a\udc00	a\udc00
e\x1b[31mred\x00\x7f\x85	e\x1b[31mred\x00\x7f\x85'
    swinv --root "$root" list --table
    expect_has out 'e\x1b[31mred\x00\x7f\x85'
    swinv --root "$root" list --json
    expect_has out '"id": "a\ud800",'
    expect_has out '"id": "a\udc00",'
    expect_has out '"id": "e\u001b[31mred\u0000\u007f\u0085",'
    # No raw control byte, and no "?" standing in for a code unit, in any output.
    local command
    for command in "list" "list --table" "list --json" "graph" "verify" "export"; do
        # shellcheck disable=SC2086
        swinv --root "$root" $command
        LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$work/out" && fail "a raw control character: $command"
        [ "$(tr -cd '\000' <"$work/out" | wc -c)" -eq 0 ] || fail "a NUL: $command"
        grep -q $'\xc2\x85' "$work/out" && fail "a raw C1 control: $command"
        grep -q 'a?' "$work/out" && fail "a code unit printed as ?: $command"
    done
    swinv --root "$root" show "$(printf 'no\033]0;title\007')"
    expect_code 1
    expect_stderr 'swinv: not found: no\x1b]0;title\x07'

    # JSON carries each lone surrogate as it is: three distinct IDs.
    "$launcher" --root "$root" list --json | node -e '
        const ids = JSON.parse(require("fs").readFileSync(0, "utf8")).map((c) => c.id);
        if (ids.length !== 3 || !ids.includes("a\ud800") || !ids.includes("a\udc00")) process.exit(1);' ||
        fail "JSON does not carry the lone surrogates as they are"
    # Every component copies to another registry as itself.
    local copy="$work/copy" file
    "$launcher" --root "$root" list --json | node -e '
        const list = JSON.parse(require("fs").readFileSync(0, "utf8"));
        list.forEach((c, i) => require("fs").writeFileSync(process.argv[1] + "/c" + i + ".json", JSON.stringify(c)));
        ' "$work" || fail "cannot split the listing"
    for file in "$work"/c*.json; do
        swinv --root "$copy" register --json "$file"
        expect_code 0
    done
    "$launcher" --root "$root" list --json >"$work/original.json"
    swinv --root "$copy" list --json
    diff -u "$work/original.json" "$work/out" || fail "the copy differs from the original"
    # show --json | register --json - keeps a lone surrogate of a value.
    printf '%s' '{"id": "s\u001b", "instance": 1, "vendor": "v\udbff", "data": {"k\udfff": "\ud800"}}' >"$work/in"
    swinv --root "$root" register --json -
    expect_code 0
    "$launcher" --root "$root" show "$(printf 's\033')" --json >"$work/in"
    grep -q '"vendor": "v\\udbff"' "$work/in" || fail "show --json lost the vendor's lone surrogate"
    swinv --root "$work/third" register --json -
    expect_code 0
    rm "$work/in"
    swinv --root "$work/third" show "$(printf 's\033')" --json
    "$launcher" --root "$root" show "$(printf 's\033')" --json | diff -u - "$work/out" ||
        fail "show --json | register --json - changed the component"
}

# A glob table, each pattern against each ID, matched as bash's own [[ == ]]
# matches it.
case_Globs() {
    local ids=('[]' 'a[]' '[!]' ']' 'a' 'b' '!' '^' 'x-y' '[abc' 'a]' 'ab' 'A' '-' 'a.b' 'a\b' '*' '?' 'é')
    local id pattern wanted
    for id in "${ids[@]}"; do
        "$launcher" --root "$root" register --id "$id" >/dev/null || fail "cannot register $id"
    done
    local patterns=('[]' 'a[]' '[!]' '[]a]' '[]' '[' '[abc' 'a[' '[!]]' '[^]]' '[!a]' '[^a]' '[]-a]' '[a-]'
        '[-a]' '[z-a]' '[a-c]' '[!a-c]' '[[:alpha:]]' '[![:alpha:]]' '[[:upper:]]' '[[:punct:]]' '[[:nope:]]'
        '[[:alpha:]' '[\]]' '[a\-z]' '\[*' '*\]' '\*' '\?' '?' '??' '*' 'a*' '*]' '[*]' '[?]' 'a.b' 'a?b'
        'a\\b' '[.]' '[é]' '[!é]' '\' '[\' '[a' '[!' '[^' '[]]' '[!]a]' '[[]' '[[]*' '[^^]' '[&&]' '[a&&b]')
    for pattern in "${patterns[@]}"; do
        wanted=$(LC_ALL=C.UTF-8 bash -c 'shopt -u extglob nocasematch; p=$1; shift
            for id; do [[ $id == $p ]] && printf "%s\n" "$id"; done' matcher "$pattern" "${ids[@]}" | LC_ALL=C sort)
        swinv --root "$root" list --columns id "$pattern"
        grep -q 'Exception' "$work/err" && fail "a stack trace for $pattern"
        # A backslash that quotes nothing is refused; a pattern that matches nothing is said, as dpkg-query does.
        if [[ $pattern == *\\ && ! $pattern == *\\\\ ]]; then
            expect_code 64
            continue
        fi
        expect_code "$([ -n "$wanted" ] && echo 0 || echo 1)"
        # The listing escapes a backslash.
        wanted=${wanted//\\/\\\\}
        [ "$(LC_ALL=C sort "$work/out")" = "$wanted" ] ||
            fail "glob $pattern matched $(tr '\n' ' ' <"$work/out"), bash: $(printf '%s' "$wanted" | tr '\n' ' ')"
    done
}

# Each line gives the same answer read directly as through picocli ("--"
# at the end keeps its meaning and sends the line to picocli).
case_DirectSameAnswer() {
    register_suite
    mkdir "$work/list" "$work/status"
    local line direct_out direct_err direct_code
    set -f
    while IFS= read -r line; do
        line=${line//@root/$root}
        # shellcheck disable=SC2086
        swinv $line
        direct_out=$(cat "$work/out") direct_err=$(cat "$work/err") direct_code=$code
        # shellcheck disable=SC2086
        swinv $line --
        [ "$code" -eq "$direct_code" ] || fail "exit code $direct_code, through picocli $code: $line"
        [ "$(cat "$work/out")" = "$direct_out" ] || fail "stdout differs through picocli: $line"
        [ "$(cat "$work/err")" = "$direct_err" ] || fail "stderr differs through picocli: $line"
    done <<'LINES'
--root @root list --type product --type feature
--root @root list --type product --type=product
--root @root list --columns id --columns version
--root @root list --columns=id,version --columns=type
--root @root list --tsv --tsv
--root @root list --json --json
--root @root list --system --system
--root @root list --broken --broken
--root @root list --progress --progress
--root @root list --table --table
--root @root --root @root list
--root @root list --root @root
--root=@root list --root=@root
--admindir @root --admindir @root --root @root list
--root @root list --admindir=@root --admindir=@root
--root @root status --json --json
--root @root status --root @root
list --root --tsv
list --root --json
--root @root list --type --tsv
--root @root list --columns --json
--root @root list --admindir --system
--root @root list --type --columns id
status --root --json
--root list list
--root status status
--root list status
--admindir list --root @root list
--root @root list --type list
--root @root list --type=-x
--root @root list --columns=-x
--root=-x list
--root @root list -x
--root @root list --tsv --table
--root @root list --json --columns id
--root @root list --type Product
--root @root list --columns size
--root @root list help
--root @root list --root=
--root @root status --json=true
LINES
    set +f
}
