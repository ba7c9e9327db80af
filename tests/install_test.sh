#!/bin/sh
# `cmake --install` with DESTDIR into a scratch root: every file a sysop
# needs lands under the prefix and nothing outside it, and the installed
# program completes a run on the installed sample board.
#
#   install_test.sh SOURCE_DIR BUILD_DIR VERSION WITH_LABEL_TOOL CMAKE
set -u
SOURCE=$1 BUILD=$2 VERSION=$3 WITH_LABELS=$4 CMAKE=$5
PREFIX=/opt/korvant-test

SCRATCH=$(mktemp -d) || exit 1
trap 'rm -rf "$SCRATCH"' EXIT
ROOT=$SCRATCH/root
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! DESTDIR=$ROOT "$CMAKE" --install "$BUILD" --prefix "$PREFIX" >"$SCRATCH/install.log" 2>&1; then
    cat "$SCRATCH/install.log"
    echo "FAIL: cmake --install failed"
    exit 1
fi
TOP=$ROOT$PREFIX
DOC=$TOP/share/doc/korvant

expected="bin/korvant share/man/man1/korvant.1.gz
  share/doc/korvant/README.md share/doc/korvant/LICENSE
  share/doc/korvant/copyright share/doc/korvant/changelog.gz
  share/doc/korvant/examples/board/KORVANT.CFG
  share/doc/korvant/examples/board/KORVANT.DTP
  share/doc/korvant/examples/board/KORVANT.TOP
  share/doc/korvant/examples/board/KORVANT.BOT
  share/doc/korvant/examples/board/drive_c/BBS/YAPPLBL.SYS"
if [ "$WITH_LABELS" = 1 ]; then
    expected="$expected bin/korvant-labels share/man/man1/korvant-labels.1.gz"
fi
for file in $expected; do
    [ -f "$TOP/$file" ] || fail "$PREFIX/$file is not installed"
done
for program in bin/korvant bin/korvant-labels; do
    [ -f "$TOP/$program" ] || continue
    [ -x "$TOP/$program" ] || fail "$PREFIX/$program is not executable"
done

# The installed tree holds nothing but what is under the prefix.
outside=$(find "$ROOT" -mindepth 1 \( -type f -o -type l \) | grep -v "^$TOP/")
[ -z "$outside" ] || fail "files installed outside the prefix: $outside"

# The sample board is installed whole: every file of the source copy, the
# drive link as a link.
(cd "$SOURCE/examples/board" && find . -type f ! -name .gitattributes) | while read -r file; do
    cmp -s "$SOURCE/examples/board/$file" "$DOC/examples/board/$file" ||
        echo "FAIL: examples/board/$file differs or is missing"
done | tee "$SCRATCH/board.txt"
[ -s "$SCRATCH/board.txt" ] && failures=$((failures + 1))
[ "$(readlink "$DOC/examples/board/dosdevices/c:")" = "../drive_c" ] ||
    fail "examples/board/dosdevices/c: is not the link ../drive_c"

# The manual pages are gzip -9n (no name, no time stamp) and carry the
# project's version in their title line.
for page in "$TOP"/share/man/man1/*.1.gz; do
    [ -f "$page" ] || continue
    # Bytes 4 to 7 of a gzip header are the time stamp; -n leaves them 0.
    stamp=$(od -An -tx1 -j4 -N4 "$page" | tr -d ' \n')
    [ "$stamp" = 00000000 ] || fail "$(basename "$page") carries a time stamp"
    gzip -dc "$page" | grep -q "^\.TH .*\"korvant $VERSION\"" ||
        fail "$(basename "$page") does not name korvant $VERSION"
done

# The installed program on a copy of the installed sample board.
cp -a "$DOC/examples/board" "$SCRATCH/board" || exit 1
status=0
(cd "$SCRATCH/board" && unset WINEPREFIX && TZ=UTC0 "$TOP/bin/korvant" FDI) \
    >"$SCRATCH/screen.txt" 2>"$SCRATCH/stderr.txt" || status=$?
[ "$status" = 0 ] || fail "the installed korvant FDI ended with status $status"
grep -q "Writing and closing INDEX.TXT ok." "$SCRATCH/screen.txt" ||
    fail "the final screen of the installed run is not that of a completed run"
cmp -s "$SCRATCH/board/drive_c/BBS/YAPPLBL.OLD" "$SOURCE/examples/board/drive_c/BBS/YAPPLBL.SYS" ||
    fail "YAPPLBL.OLD of the installed run is not the sample's YAPPLBL.SYS"
[ -f "$SCRATCH/board/drive_c/BBS/INDEX.TXT" ] || fail "the installed run wrote no INDEX.TXT"

if [ "$failures" -gt 0 ]; then
    echo "install test: $failures failure(s)"
    exit 1
fi
echo "install test: $(find "$TOP" -type f | wc -l) files installed under $PREFIX, all present"
