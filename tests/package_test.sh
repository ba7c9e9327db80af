#!/bin/sh
# `cpack -G DEB` into a scratch folder: the .deb carries the fields a Debian
# user expects and the files of the install, and lintian finds no error in
# it.  Skipped (status 77) where the Debian tools are missing.
#
#   package_test.sh BUILD_DIR VERSION WITH_LABEL_TOOL CPACK
set -u
BUILD=$1 VERSION=$2 WITH_LABELS=$3 CPACK=$4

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

if ! "$CPACK" --config "$BUILD/CPackConfig.cmake" -G DEB -B "$SCRATCH" >"$SCRATCH/cpack.log" 2>&1; then
    cat "$SCRATCH/cpack.log"
    echo "FAIL: cpack -G DEB failed"
    exit 1
fi
set -- "$SCRATCH"/korvant_*.deb
if [ "$#" -ne 1 ] || [ ! -f "$1" ]; then
    ls -l "$SCRATCH"
    echo "FAIL: cpack made no single korvant_*.deb"
    exit 1
fi
DEB=$1
echo "package: $(basename "$DEB")"

field() { dpkg-deb --field "$DEB" "$1"; }
[ "$(field Package)" = korvant ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$VERSION" ] || fail "Version is '$(field Version)', not $VERSION"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Priority)" = optional ] || fail "Priority is '$(field Priority)'"
field Maintainer | grep -q '^[^<]* <[^>]*@[^>]*>$' || fail "Maintainer is '$(field Maintainer)'"
# dpkg-shlibdeps found the C and C++ libraries the programs link.
field Depends | grep -q 'libc6 (>=' || fail "Depends '$(field Depends)' lacks libc6"
field Depends | grep -q 'libstdc++6 (>=' || fail "Depends '$(field Depends)' lacks libstdc++6"
# A one-line summary and a long description of more than one line.
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 4 ] ||
    fail "the description has no long text: $description"
printf '%s\n' "$description" | grep -q '&[a-z]*;' &&
    fail "the description holds an XML escape: $description"

dpkg-deb --contents "$DEB" >"$SCRATCH/contents.txt" || exit 1
expected="./usr/bin/korvant ./usr/share/man/man1/korvant.1.gz
  ./usr/share/doc/korvant/copyright ./usr/share/doc/korvant/changelog.gz
  ./usr/share/doc/korvant/README.md ./usr/share/doc/korvant/LICENSE
  ./usr/share/doc/korvant/examples/board/KORVANT.CFG
  ./usr/share/doc/korvant/examples/board/drive_c/BBS/YAPPLBL.SYS
  ./usr/share/doc/korvant/examples/board/dosdevices/c:"
if [ "$WITH_LABELS" = 1 ]; then
    expected="$expected ./usr/bin/korvant-labels ./usr/share/man/man1/korvant-labels.1.gz"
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

lintian --tag-display-limit 0 "$DEB" >"$SCRATCH/lintian.txt" 2>&1
cat "$SCRATCH/lintian.txt"
if grep -q '^E:' "$SCRATCH/lintian.txt"; then
    fail "lintian found errors"
fi

if [ "$failures" -gt 0 ]; then
    echo "package test: $failures failure(s)"
    exit 1
fi
echo "package test: fields, contents and lintian fine"
