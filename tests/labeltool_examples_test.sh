#!/bin/sh
# The label tool's examples run as korvant-labels(1) and the README show
# them, on a copy of the sample board that has had its first run, with
# /srv/bbs standing for the copy and `editor` giving one label a new
# description. A command that exits with 2 or more fails the test, and so
# does 1 from anything but diff and check (whose 1 says "they differ").
# The text format's example is built, and dumped back as it is written.
#
#   labeltool_examples_test.sh SOURCE_DIR PROGRAM_DIR
set -u
SOURCE=$1
PROGRAMS=$2
SCRATCH=$(mktemp -d) || exit 1
trap 'rm -rf "$SCRATCH"' EXIT
PATH="$PROGRAMS:$PATH"
export PATH
unset WINEPREFIX
BOARD="$SCRATCH/bbs"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

cp -a "$SOURCE/examples/board" "$BOARD" || exit 1
(cd "$BOARD" && korvant FDI >/dev/null) || fail "the first run of the sample board"

EDITED="Edited in an editor"
# The sysop's editor: the first label gets a new description.
editor() {
    awk -F '	' -v OFS='	' -v text="$EDITED" '!done && !/^#/ && NF == 4 { $2 = text; done = 1 } { print }' \
        "$1" >"$1.edited" && mv "$1.edited" "$1"
}

# Runs the commands of one example, line by line, in this shell (a cd holds
# for the lines after it).
run_example() {
    where=$1
    sed "s#/srv/bbs#$BOARD#g" "$2" >"$SCRATCH/commands"
    cd "$BOARD" || exit 1
    while IFS= read -r line; do
        [ -n "$line" ] || continue
        eval "$line" <"$SCRATCH/input" >>"$SCRATCH/out" 2>>"$SCRATCH/err"
        status=$?
        case $line in
        *"korvant-labels diff "* | *"korvant-labels check"*) allowed=1 ;;
        *) allowed=0 ;;
        esac
        if [ "$status" -gt "$allowed" ]; then
            fail "$where: \"$line\" exited with $status:"
            cat "$SCRATCH/err"
        fi
        : >"$SCRATCH/err"
    done <"$SCRATCH/commands"
    cd "$SCRATCH" || exit 1
}
: >"$SCRATCH/input"

# The manual: each .EX block, its roff escapes undone.
awk -v dir="$SCRATCH" '
    /^\.EX/ { n++; file = sprintf("%s/man%02d", dir, n); inside = 1; next }
    /^\.EE/ { inside = 0; close(file); next }
    inside {
        gsub(/\\e/, "\\"); gsub(/\\-/, "-"); gsub(/\\\(aq/, "'"'"'")
        print > file
    }' "$SOURCE/docs/korvant-labels.1"
examples=0
for block in "$SCRATCH"/man[0-9]*; do
    [ -f "$block" ] || continue
    examples=$((examples + 1))
    case $(head -n 1 "$block") in
    "cd "* | korvant-labels*)
        run_example "korvant-labels(1), example $(basename "$block")" "$block"
        ;;
    *)
        # A text of labels: build takes it, dump gives it back.
        if ! korvant-labels build "$block" "$SCRATCH/format.sys" 2>"$SCRATCH/err"; then
            fail "korvant-labels(1): build refuses the text format's example:"
            cat "$SCRATCH/err"
        elif ! korvant-labels dump "$SCRATCH/format.sys" | cmp -s - "$block"; then
            fail "korvant-labels(1): the text format's example does not dump back as it is written"
        fi
        ;;
    esac
done
[ "$examples" -ge 4 ] || fail "korvant-labels(1): only $examples example blocks found"
(cd "$BOARD" && korvant-labels dump 'C:\BBS\YAPPLBL.SYS' | grep -q "	$EDITED	") ||
    fail "korvant-labels(1): the description written in the editor is not in YAPPLBL.SYS"

# The README: each indented block with a korvant-labels command.
awk -v dir="$SCRATCH" '
    /^    / { line = substr($0, 5); block = block line "\n"
            if (line ~ /^(cd [^&]*&& )?korvant-labels /) wanted = 1; next }
    { if (wanted) { n++; file = sprintf("%s/readme%02d", dir, n); printf "%s", block > file; close(file) }
      block = ""; wanted = 0 }' "$SOURCE/README.md"
readme=0
for block in "$SCRATCH"/readme[0-9]*; do
    [ -f "$block" ] || continue
    readme=$((readme + 1))
    run_example "README.md, example $(basename "$block")" "$block"
done
[ "$readme" -ge 2 ] || fail "README.md: only $readme blocks with korvant-labels found"

[ "$failures" -eq 0 ] || exit 1
echo "label tool examples: $examples of the manual and $readme of the README run as shown"
