#!/bin/sh
# The manual pages format without a groff warning and fit 80 columns, as
# `MANWIDTH=80 man -l` shows them, and date themselves in ISO form.  Skipped (status 77) without groff.
#
#   manpage_test.sh PAGE...
set -u
if ! command -v groff >/dev/null 2>&1; then
    echo "SKIP: the manual page test needs groff (apt-get install groff-base)"
    exit 77
fi
SCRATCH=$(mktemp -d) || exit 1
trap 'rm -rf "$SCRATCH"' EXIT
failures=0
for page in "$@"; do
    name=$(basename "$page")
    if ! groff -man -ww -Tutf8 -z "$page" >"$SCRATCH/warnings" 2>&1 || [ -s "$SCRATCH/warnings" ]; then
        echo "FAIL: $name: groff warns:"
        cat "$SCRATCH/warnings"
        failures=$((failures + 1))
    fi
    # What `MANWIDTH=80 man -l` shows, or groff's own rendering at 80.
    if command -v man >/dev/null 2>&1; then
        MANWIDTH=80 MAN_KEEP_FORMATTING= LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null |
            sed 's/.\x08//g' >"$SCRATCH/text"
    else
        LC_ALL=C.UTF-8 groff -man -rLL=80n -rLT=80n -Tutf8 -P-cbou "$page" 2>/dev/null >"$SCRATCH/text"
    fi
    [ -s "$SCRATCH/text" ] || { echo "FAIL: $name renders to nothing"; failures=$((failures + 1)); }
    long=$(LC_ALL=C.UTF-8 grep -nE '^.{81,}' "$SCRATCH/text")
    if [ -n "$long" ]; then
        echo "FAIL: $name: lines wider than 80 columns:"
        echo "$long"
        failures=$((failures + 1))
    fi
    # The title line's date is ISO 8601: .TH NAME SECTION YYYY-MM-DD ...
    grep -qE '^\.TH [^ ]+ [^ ]+ "?[0-9]{4}-[0-9]{2}-[0-9]{2}"? ' "$page" || {
        echo "FAIL: $name: the date of its .TH line is not YYYY-MM-DD:"
        grep '^\.TH' "$page"
        failures=$((failures + 1))
    }
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES "SEE ALSO"; do
        grep -q "^\.SH \"*$section\"*\$" "$page" || {
            echo "FAIL: $name has no section $section"
            failures=$((failures + 1))
        }
    done
done
[ "$failures" -eq 0 ] || exit 1
echo "manual pages: $# formatted without warnings, within 80 columns"
