#!/bin/sh
# Runs korvant on a fresh copy of the sample board and shows what it made:
# the final screen, INDEX.TXT, one FILES.BBS and the exit status.  The sample
# in examples/board is never run on; the copy is build/demo-board.

cd "$(dirname "$0")/.." || exit 1

BOARD=build/demo-board
PROGRAM=build/korvant
SCREEN=build/demo-screen.txt

if [ ! -x "$PROGRAM" ]; then
    echo "demo: $PROGRAM is missing; build it first (make)" >&2
    exit 1
fi

# The board's text files are code page 437 with CR LF line ends.
if command -v iconv >/dev/null 2>&1 &&
   iconv -f CP437 -t UTF-8 </dev/null >/dev/null 2>&1; then
    show_dos_text() { tr -d '\r' <"$1" | iconv -f CP437 -t UTF-8; }
else
    show_dos_text() { tr -d '\r' <"$1"; }
fi

heading() {
    echo
    echo "==== $1 ===="
}

rm -rf "$BOARD"
cp -a examples/board "$BOARD" || exit 1

# Drives come from the board's own dosdevices, not from a Wine prefix.
unset WINEPREFIX

status=0
(cd "$BOARD" && ../korvant FDI) >"$SCREEN" || status=$?

heading "final screen"
if [ -s "$SCREEN" ]; then
    cat "$SCREEN"
else
    echo "(no screen written)"
fi

heading "drive_c/BBS/INDEX.TXT"
if [ -f "$BOARD/drive_c/BBS/INDEX.TXT" ]; then
    show_dos_text "$BOARD/drive_c/BBS/INDEX.TXT"
else
    echo "(no INDEX.TXT written)"
fi

# FILES.BBS is hidden only through an extended attribute, so cat reads it.
LIST=$(find "$BOARD/drive_c/FILES" -name FILES.BBS -type f 2>/dev/null | sort | head -n 1)
heading "FILES.BBS"
if [ -n "$LIST" ]; then
    echo "(${LIST#"$BOARD"/})"
    show_dos_text "$LIST"
else
    echo "(no FILES.BBS written)"
fi

heading "exit status"
echo "korvant FDI ended with status $status"
exit 0
