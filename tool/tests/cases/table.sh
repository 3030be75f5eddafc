# SPDX-License-Identifier: Apache-2.0
# The table a person reads on a terminal, and the columns it may hold.

case_TableWidth() {
    swinv --root "$root" register --id com.example.editor --version 2.4 --type product \
        --name "en=An editor whose display name is far longer than any terminal line should hold"
    expect_code 0
    swinv --root "$root" register --id com.example.b --version 1 --type feature --name en=Short
    expect_code 0

    # As dpkg -l: each line cut to COLUMNS, so the last column loses its end.
    COLUMNS=66 swinv --root "$root" list --table
    expect_code 0
    expect_stdout "ID                  INSTANCE  VERSION  TYPE     UNIQUE-NAME  NAME
com.example.b       1         1        feature  -            Short
com.example.editor  1         2.4      product  -            An ed"
    # The terminal's own width, when COLUMNS is not set.
    on_terminal "stty cols 70; '$launcher' --root '$root' list"
    grep -q 'com.example.editor  1         2.4      product  -            An editor.$' \
        "$work/typescript" || fail "the table was not cut to the terminal's 70 columns"
    tr -d '\r' <"$work/typescript" | awk '!/^Script / && length($0) > 70 { bad = 1 } END { exit bad }' ||
        fail "a line is wider than the terminal"
    # Neither a table for a file nor TAB-separated lines are ever cut.
    swinv --root "$root" list --table
    expect_has out "far longer than any terminal line should hold  -"
    COLUMNS=30 swinv --root "$root" list --tsv
    expect_has out "far longer than any terminal line should hold${TAB}-"
}

case_ColumnNames() {
    swinv --root "$root" register --id com.example.a --version 1 --vendor Example --location /opt/a
    expect_code 0
    # Names in any case; "all" for every column in its order.
    swinv --root "$root" list --columns ID,Vendor,LOCATION
    expect_code 0
    expect_stdout "com.example.a${TAB}Example${TAB}/opt/a"
    swinv --root "$root" list --columns all --table
    expect_code 0
    expect_has out "ID             INSTANCE  VERSION  TYPE       UNIQUE-NAME  NAME  BROKEN  LOCATION  UNINSTALLER  VENDOR   PARENT  ARCH  REGISTRY"
    swinv --root "$root" list --columns All
    expect_stdout "com.example.a${TAB}1${TAB}1${TAB}component${TAB}-${TAB}-${TAB}-${TAB}/opt/a${TAB}-${TAB}Example${TAB}-${TAB}-${TAB}-"

    # "help" says what each column holds, and needs no registry.
    swinv --root "$work/typo" list --columns help
    expect_code 0
    expect_empty err
    expect_has out "COLUMN       HOLDS"
    local column
    for column in id instance version type unique-name name broken location uninstaller vendor parent arch registry; do
        grep -q "^$column  " "$work/out" || fail "--columns help lacks $column"
    done
    expect_absent "$work/typo"
    mistake "list: --columns: no column size; there are id,instance" list --columns id,size
    expect_has err "(--columns help says what each holds)"

    # The system's packages show what varies between them.
    swinv --root "$root" list --system --table
    expect_code 0
    expect_stdout "ID       INSTANCE  ARCH   VERSION  BROKEN                    NAME
libfoo1  1         amd64  1.2-3    required=libc6/0/>= 2.34  foo support library"
}

case_ColumnCompletion() {
    PATH="$(dirname "$launcher"):$PATH"
    expect_completion "all" swinv list --columns al
    expect_completion "id,arch" swinv list --columns id,ar
    expect_completion "help" swinv list --columns he
    expect_completion "id,instance" swinv list --columns id,in
    expect_completion "" swinv list --columns id,al
}
