#!/bin/sh
# `cmake --install` with DESTDIR into a scratch root: every file a sysop
# needs lands under the prefix and nothing outside it, the cron and systemd
# examples name the installed program and pass systemd-analyze verify, the
# completion of korvant-labels offers what it should, and the installed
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
  share/doc/korvant/README.md.gz share/doc/korvant/LICENSE
  share/doc/korvant/copyright share/doc/korvant/changelog.gz
  share/doc/korvant/examples/cron.d/korvant
  share/doc/korvant/examples/systemd/korvant.service
  share/doc/korvant/examples/systemd/korvant.timer
  share/doc/korvant/examples/board/KORVANT.CFG
  share/doc/korvant/examples/board/KORVANT.DTP
  share/doc/korvant/examples/board/KORVANT.TOP
  share/doc/korvant/examples/board/KORVANT.BOT
  share/doc/korvant/examples/board/drive_c/BBS/YAPPLBL.SYS"
if [ "$WITH_LABELS" = 1 ]; then
    expected="$expected bin/korvant-labels share/man/man1/korvant-labels.1.gz
      share/bash-completion/completions/korvant-labels"
fi
for file in $expected; do
    [ -f "$TOP/$file" ] || fail "$PREFIX/$file is not installed"
done
[ -e "$DOC/README.md" ] && fail "README.md is installed uncompressed beside README.md.gz"
gzip -dc "$DOC/README.md.gz" 2>/dev/null | cmp -s - "$SOURCE/README.md" ||
    fail "README.md.gz is not the source's README.md"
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

# The nightly examples name the program where it was installed, keep the
# screen out of cron's mail and hold the settings the sysop changes.
EXAMPLES=$DOC/examples
has() { grep -qxF -- "$2" "$EXAMPLES/$1" || fail "examples/$1 has no line '$2'"; }
has cron.d/korvant "30 3 * * *  bbs  cd /srv/bbs && $PREFIX/bin/korvant FDI >/dev/null"
has cron.d/korvant "TZ=CET-1CEST"
has systemd/korvant.service "Type=oneshot"
has systemd/korvant.service "User=bbs"
has systemd/korvant.service "WorkingDirectory=/srv/bbs"
has systemd/korvant.service "Environment=TZ=CET-1CEST"
has systemd/korvant.service "ExecStart=$PREFIX/bin/korvant FDI"
has systemd/korvant.timer "OnCalendar=*-*-* 03:30"
has systemd/korvant.timer "Persistent=true"
for example in cron.d/korvant systemd/korvant.service systemd/korvant.timer; do
    [ -f "$EXAMPLES/$example" ] || continue
    grep -q '@[A-Z_][A-Z_]*@' "$EXAMPLES/$example" && fail "examples/$example keeps a placeholder"
done

# systemd-analyze verify checks that ExecStart's program exists on this
# host and that man finds the Documentation= page, so it reads a copy of the
# units that starts the staged program, with the staged pages on MANPATH.
# Unknown keys and bad values it only warns of: any output fails.
if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "SKIP: systemd-analyze verify of the units (apt-get install systemd)"
elif [ -f "$EXAMPLES/systemd/korvant.service" ] && [ -f "$EXAMPLES/systemd/korvant.timer" ]; then
    mkdir "$SCRATCH/units" || exit 1
    sed "s|^ExecStart=$PREFIX/|ExecStart=$TOP/|" "$EXAMPLES/systemd/korvant.service" \
        >"$SCRATCH/units/korvant.service"
    cp "$EXAMPLES/systemd/korvant.timer" "$SCRATCH/units/" || exit 1
    if ! MANPATH=$TOP/share/man systemd-analyze verify \
            "$SCRATCH/units/korvant.service" "$SCRATCH/units/korvant.timer" \
            >"$SCRATCH/verify.txt" 2>&1 || [ -s "$SCRATCH/verify.txt" ]; then
        cat "$SCRATCH/verify.txt"
        fail "systemd-analyze verify does not accept korvant.service and korvant.timer"
    fi
fi

# The completion, sourced as bash-completion sources it, and asked as bash
# asks: COMP_WORDS up to the word being completed.
COMPLETION=$TOP/share/bash-completion/completions/korvant-labels
if [ ! -f "$COMPLETION" ]; then
    :
elif ! command -v bash >/dev/null 2>&1; then
    echo "SKIP: the completion test needs bash"
else
    mkdir -p "$SCRATCH/home/sub" || exit 1
    : >"$SCRATCH/home/YAPPLBL.SYS"
    : >"$SCRATCH/home/YAPPLBL.OLD"
    : >"$SCRATCH/home/MY LABELS.TXT"
    cat >"$SCRATCH/completion.bash" <<'EOF'
. "$1" || exit 1
complete -p korvant-labels | grep -q -- '-F _korvant_labels' ||
    echo "FAIL: the completion does not register _korvant_labels for korvant-labels"
# The words offered in C order, joined by |; then the words of the line.
check() {
    local want=$1 got
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _korvant_labels
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
    [ "$got" = "$want" ] || echo "FAIL: completing '$*' offers '$got', not '$want'"
}
check '--help|--version|build|check|describe|diff|drop|dump|import' korvant-labels ''
check 'describe|diff|drop|dump' korvant-labels d
check 'check' korvant-labels c
check '' korvant-labels check ''
check 'MY LABELS.TXT|YAPPLBL.OLD|YAPPLBL.SYS|sub' korvant-labels dump ''
check 'YAPPLBL.OLD|YAPPLBL.SYS' korvant-labels dump --raw Y
check '--raw' korvant-labels dump YAPPLBL.SYS ''
check '' korvant-labels dump YAPPLBL.SYS --raw ''
check '-' korvant-labels build -
check 'MY LABELS.TXT' korvant-labels build MY
check 'YAPPLBL.OLD|YAPPLBL.SYS' korvant-labels build labels.txt YAP
check '' korvant-labels build labels.txt YAPPLBL.SYS ''
check 'YAPPLBL.OLD|YAPPLBL.SYS' korvant-labels diff YAPPLBL.OLD YAP
check '' korvant-labels diff YAPPLBL.OLD YAPPLBL.SYS ''
check '' korvant-labels import ''
check '' korvant-labels drop ''
check '--dry-run' korvant-labels drop -
check '' korvant-labels drop --dry-run -
check '' korvant-labels drop -n D: ''
check '' korvant-labels describe ''
check '' korvant-labels describe 'C:\FILES\A.ZIP' ''
EOF
    (cd "$SCRATCH/home" && bash "$SCRATCH/completion.bash" "$COMPLETION") >"$SCRATCH/completion.txt" 2>&1
    if [ -s "$SCRATCH/completion.txt" ]; then
        cat "$SCRATCH/completion.txt"
        fail "the completion of korvant-labels"
    fi
fi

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
