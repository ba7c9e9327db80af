#!/bin/sh
# The sample board's KORVANT.DTP makes directory headers that fit 79
# columns: the template's own lines, and every header line of the INDEX.TXT
# that a run on the sample writes, with the placeholders widened to their
# fields.
#
#   sample_template_test.sh SOURCE_DIR KORVANT
set -u
SOURCE=$1 KORVANT=$2
SCRATCH=$(mktemp -d) || exit 1
trap 'rm -rf "$SCRATCH"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cp -a "$SOURCE/examples/board" "$SCRATCH/board" || exit 1
TEMPLATE=$SCRATCH/board/KORVANT.DTP
tr -d '\r' <"$TEMPLATE" >"$SCRATCH/template.txt"
wide=$(LC_ALL=C awk 'length($0) > 79 { print NR ": " length($0) }' "$SCRATCH/template.txt")
[ -z "$wide" ] || fail "KORVANT.DTP lines wider than 79 columns: $wide"

status=0
(cd "$SCRATCH/board" && unset WINEPREFIX && TZ=UTC0 "$KORVANT" I) >/dev/null 2>&1 || status=$?
[ "$status" = 0 ] || { echo "FAIL: korvant I on the sample board ended with status $status"; exit 1; }
tr -d '\r' <"$SCRATCH/board/drive_c/BBS/INDEX.TXT" >"$SCRATCH/index.txt" || exit 1

# Each template line marks its header lines in the index: a placeholder line
# by the text before its placeholder, a plain line by its whole text.
sections=$(grep -c '^ Total bytes:' "$SCRATCH/index.txt")
[ "$sections" -ge 5 ] || fail "INDEX.TXT has $sections sections, not the sample's five or more"
while IFS= read -r line; do
    case $line in
        *'$label40$'*) lead=${line%%\$*} ;;
        *'$dir70$'*) lead=${line%%\$*} ;;
        *) lead=$line ;;
    esac
    [ -n "$lead" ] || continue
    count=0
    while IFS= read -r shown; do
        case $shown in
            "$lead"*)
                count=$((count + 1))
                width=$(printf '%s' "$shown" | LC_ALL=C wc -c)
                [ "$width" -le 79 ] || fail "a header line is $width columns wide: $shown"
                ;;
        esac
    done <"$SCRATCH/index.txt"
    [ "$count" -ge "$sections" ] ||
        fail "the template line '$line' stands in $count headers of $sections"
done <"$SCRATCH/template.txt"

[ "$failures" -eq 0 ] || exit 1
echo "sample template: every header line of $sections sections fits 79 columns"
