#!/bin/sh
# Runs korvant on a fresh copy of the sample board and shows what it made:
# the final screen, INDEX.TXT, one FILES.BBS, the labels the run changed and
# the exit status.  The sample in examples/board is never run on; the copy is
# build/demo-board, and its label file is made anew from labels.txt.

cd "$(dirname "$0")/.." || exit 1

BOARD=build/demo-board
PROGRAM=build/korvant
LABELS=build/korvant-labels
SCREEN=build/demo-screen.txt

for tool in "$PROGRAM" "$LABELS"; do
    if [ ! -x "$tool" ]; then
        echo "demo: $tool is missing; build it first (make)" >&2
        exit 1
    fi
done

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
"$LABELS" build "$BOARD/drive_c/BBS/labels.txt" "$BOARD/drive_c/BBS/YAPPLBL.SYS" || exit 1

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

heading "labels the run changed (korvant-labels diff YAPPLBL.OLD YAPPLBL.SYS)"
if [ -f "$BOARD/drive_c/BBS/YAPPLBL.OLD" ]; then
    "$LABELS" diff "$BOARD/drive_c/BBS/YAPPLBL.OLD" "$BOARD/drive_c/BBS/YAPPLBL.SYS"
else
    echo "(no YAPPLBL.OLD: the run did not get to the rotation)"
fi

heading "exit status"
echo "korvant FDI ended with status $status"
exit 0
