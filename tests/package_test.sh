#!/bin/sh
# `cpack -G DEB` into a scratch folder: the .deb carries the fields a Debian
# user expects, those the packager set (MAINTAINER, and HOMEPAGE where not
# empty) and the files of the install, and lintian finds no error and no
# warning in it.  Built twice with one SOURCE_DATE_EPOCH, the package is the
# same byte for byte and every date in it is that one.  Skipped (status 77)
# where the Debian tools are missing.
#
#   package_test.sh BUILD_DIR VERSION WITH_LABEL_TOOL CPACK MAINTAINER HOMEPAGE
set -u
BUILD=$1 VERSION=$2 WITH_LABELS=$3 CPACK=$4 MAINTAINER=$5 HOMEPAGE=$6
# 2026-01-01 00:00:00 UTC, well away from the time of any build.
EPOCH=1767225600 EPOCH_DATE="2026-01-01 00:00:00"

missing=
for tool in dpkg-deb dpkg-shlibdeps file lintian; do
    command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
[ -x "$CPACK" ] || missing="$missing cpack"
if [ -n "$missing" ]; then
    echo "SKIP: the package test needs$missing (apt-get install dpkg-dev file lintian)"
    exit 77
fi

SCRATCH=$(mktemp -d) || exit 1
trap 'rm -rf "$SCRATCH"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# build_package FOLDER: the package of the build tree, made in FOLDER.
build_package() {
    mkdir "$1" || exit 1
    if ! SOURCE_DATE_EPOCH=$EPOCH "$CPACK" --config "$BUILD/CPackConfig.cmake" -G DEB -B "$1" \
            >"$1.log" 2>&1; then
        cat "$1.log"
        echo "FAIL: cpack -G DEB failed"
        exit 1
    fi
    set -- "$1"/korvant_*.deb
    if [ "$#" -ne 1 ] || [ ! -f "$1" ]; then
        ls -l "$(dirname "$1")"
        echo "FAIL: cpack made no single korvant_*.deb"
        exit 1
    fi
}
build_package "$SCRATCH/first"
DEB=$(echo "$SCRATCH"/first/korvant_*.deb)
echo "package: $(basename "$DEB")"

field() { dpkg-deb --field "$DEB" "$1"; }
[ "$(field Package)" = korvant ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$VERSION" ] || fail "Version is '$(field Version)', not $VERSION"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Priority)" = optional ] || fail "Priority is '$(field Priority)'"
field Maintainer | grep -q '^[^<]* <[^>]*@[^>]*>$' || fail "Maintainer is '$(field Maintainer)'"
[ "$(field Maintainer)" = "$MAINTAINER" ] ||
    fail "Maintainer is '$(field Maintainer)', not KORVANT_MAINTAINER '$MAINTAINER'"
[ "$(field Homepage)" = "$HOMEPAGE" ] ||
    fail "Homepage is '$(field Homepage)', not KORVANT_HOMEPAGE '$HOMEPAGE'"
# No address or page of the documentation's examples stands in a field.
dpkg-deb --field "$DEB" | grep -iE 'example\.(org|com|net)' &&
    fail "a field of the package names an example domain"
# dpkg-shlibdeps found the C and C++ libraries the programs link, and the
# label tool's libarchive.
field Depends | grep -q 'libc6 (>=' || fail "Depends '$(field Depends)' lacks libc6"
field Depends | grep -q 'libstdc++6 (>=' || fail "Depends '$(field Depends)' lacks libstdc++6"
field Depends | grep -q 'libarchive13 (>=' || fail "Depends '$(field Depends)' lacks libarchive13"
# A one-line summary and a long description of more than one line.
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 4 ] ||
    fail "the description has no long text: $description"
printf '%s\n' "$description" | grep -q '&[a-z]*;' &&
    fail "the description holds an XML escape: $description"

dpkg-deb --contents "$DEB" >"$SCRATCH/contents.txt" || exit 1
expected="./usr/bin/korvant ./usr/share/man/man1/korvant.1.gz
  ./usr/share/doc/korvant/copyright ./usr/share/doc/korvant/changelog.gz
  ./usr/share/doc/korvant/README.md.gz ./usr/share/doc/korvant/LICENSE
  ./usr/share/doc/korvant/examples/cron.d/korvant
  ./usr/share/doc/korvant/examples/systemd/korvant.service
  ./usr/share/doc/korvant/examples/systemd/korvant.timer
  ./usr/share/doc/korvant/examples/board/KORVANT.CFG
  ./usr/share/doc/korvant/examples/board/drive_c/BBS/YAPPLBL.SYS
  ./usr/share/doc/korvant/examples/board/dosdevices/c:"
if [ "$WITH_LABELS" = 1 ]; then
    expected="$expected ./usr/bin/korvant-labels ./usr/share/man/man1/korvant-labels.1.gz
      ./usr/share/bash-completion/completions/korvant-labels"
fi
for file in $expected; do
    awk -v want="$file" '{ name = $6; if (name == want) found = 1 } END { exit !found }' \
        "$SCRATCH/contents.txt" || fail "$file is not in the package"
done
awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' "$SCRATCH/contents.txt" ||
    fail "files in the package not owned by root/root"

# The programs are stripped.
mkdir "$SCRATCH/tree" && dpkg-deb --extract "$DEB" "$SCRATCH/tree" || exit 1
for program in "$SCRATCH"/tree/usr/bin/*; do
    if command -v readelf >/dev/null 2>&1 && readelf -S "$program" | grep -q '\.symtab'; then
        fail "$(basename "$program") is not stripped"
    fi
done

# The examples name the program where the package puts it.
grep -qxF "ExecStart=/usr/bin/korvant FDI" "$SCRATCH/tree/usr/share/doc/korvant/examples/systemd/korvant.service" ||
    fail "the packaged korvant.service does not start /usr/bin/korvant"
grep -q " /usr/bin/korvant FDI >/dev/null\$" "$SCRATCH/tree/usr/share/doc/korvant/examples/cron.d/korvant" ||
    fail "the packaged cron.d example does not run /usr/bin/korvant"

lintian --tag-display-limit 0 "$DEB" >"$SCRATCH/lintian.txt" 2>&1
cat "$SCRATCH/lintian.txt"
if grep -q '^[EW]:' "$SCRATCH/lintian.txt"; then
    fail "lintian found errors or warnings"
fi

# Reproducible: every member of the package and every file in it is dated
# SOURCE_DATE_EPOCH, and a second build, a second or more later so that a
# date of the build itself would differ, gives the same bytes.
offset=8 length=$(wc -c <"$DEB")
while [ "$offset" -lt "$length" ]; do
    # An ar member's header: name (16 bytes), date (12), ..., size (10).
    header=$(dd if="$DEB" bs=1 skip="$offset" count=60 2>/dev/null)
    name=$(printf '%s' "$header" | cut -c1-16 | tr -d ' ')
    stamp=$(printf '%s' "$header" | cut -c17-28 | tr -d ' ')
    size=$(printf '%s' "$header" | cut -c49-58 | tr -d ' ')
    [ "$stamp" = "$EPOCH" ] || fail "the package's member $name is dated $stamp, not $EPOCH"
    offset=$((offset + 60 + size + size % 2))
done
for part in --ctrl-tarfile --fsys-tarfile; do
    dpkg-deb "$part" "$DEB" | TZ=UTC0 tar -tv --full-time |
        awk -v want="$EPOCH_DATE" '$4 " " $5 != want { print "FAIL: dated " $4 " " $5 ": " $6 }'
done | tee "$SCRATCH/dates.txt"
[ -s "$SCRATCH/dates.txt" ] && failures=$((failures + 1))
sleep 1
build_package "$SCRATCH/second"
cmp "$DEB" "$SCRATCH"/second/korvant_*.deb ||
    fail "two builds with SOURCE_DATE_EPOCH=$EPOCH give different packages"

if [ "$failures" -gt 0 ]; then
    echo "package test: $failures failure(s)"
    exit 1
fi
echo "package test: fields, contents, lintian and a second build fine"
