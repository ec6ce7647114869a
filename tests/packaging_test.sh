#!/bin/sh
# What a user installs: the install tree, the Debian package and what lintian says of it, the
# Windows zip, the manual pages and the sample page as the README's quick start builds it.
# Usage: packaging_test.sh (install|package|lintian|zip|manual|page) BUILD_DIR SOURCE_DIR
# (zip: BUILD_DIR is a Windows build; WINE runs its programs.)
set -u
mode=$1
build=$2
source=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
expect_file() {
  [ -f "$1" ] || fail "missing $1"
}
skip() {
  echo "SKIP: $*"
  exit 77
}

# The Debian package, built as the README says, into $scratch/package; its path in $deb.
build_package() {
  (cd "$build" && cpack -G DEB -B "$scratch/package" > "$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log"; fail "cpack"; }
  deb=$(ls "$scratch"/package/sprungel_*.deb 2> /dev/null | head -n 1)
  [ -n "$deb" ] || { fail "no package sprungel_*.deb"; exit 1; }
}

# A program as a distribution hardens it: read-only relocations bound at start, stack
# canaries, and checked buffer functions where the compiler could use them.
check_hardening() {
  readelf -lW "$1" | grep -q GNU_RELRO || fail "$1: no RELRO segment"
  readelf -dW "$1" | grep -Eq "BIND_NOW|FLAGS_1.*NOW" || fail "$1: not bound at start"
  readelf -SW "$1" | grep -q "\.comment" && fail "$1: still has a .comment section"
  readelf -sW --dyn-syms "$1" | grep -q "__stack_chk_fail" || fail "$1: no stack protector"
}

# The installed tool must run and write its usage text.
check_tool_runs() {
  "$1" > "$scratch/usage" || fail "$1 exited with $?"
  cmp -s "$scratch/usage" "$source/tests/fixtures/usage.txt" || fail "$1 wrote another usage text"
}

case $mode in
install)
  cmake --install "$build" --prefix "$scratch/prefix" --strip > /dev/null || fail "cmake --install"
  for program in sprungel sprungel-pruefen sprungel-seite sprungel-nummern; do
    [ -x "$scratch/prefix/bin/$program" ] || fail "bin/$program is missing or not executable"
    expect_file "$scratch/prefix/share/man/man1/$program.1"
  done
  expect_file "$scratch/prefix/share/doc/sprungel/README.md"
  expect_file "$scratch/prefix/share/doc/sprungel/beispiele/moorturm.txt"
  expect_file "$scratch/prefix/share/doc/sprungel/beispiele/rahmen.html"
  check_tool_runs "$scratch/prefix/bin/sprungel"
  for program in sprungel sprungel-pruefen sprungel-seite sprungel-nummern; do
    readelf -SW "$scratch/prefix/bin/$program" | grep -q "\.symtab" &&
      fail "bin/$program is not stripped after --strip"
  done
  "$scratch/prefix/bin/sprungel-pruefen" "$scratch/prefix/share/doc/sprungel/beispiele/moorturm.txt" \
    > /dev/null || fail "the installed checker does not pass the installed sample"
  ;;
package)
  build_package
  [ "$(dpkg-deb -f "$deb" Package)" = sprungel ] || fail "package name"
  # The version: the project's, with the release of the changelog's top entry.
  project_version=$(sed -n 's/^project(sprungel VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
  changelog_version=$(sed -n '1s/^sprungel (\(.*\)) .*/\1/p' "$source/packaging/debian/changelog")
  [ "$(dpkg-deb -f "$deb" Version)" = "$changelog_version" ] ||
    fail "package version $(dpkg-deb -f "$deb" Version) is not the changelog's $changelog_version"
  case $changelog_version in
  "$project_version"-*) ;;
  *) fail "changelog version $changelog_version is not of project version $project_version" ;;
  esac
  description=$(dpkg-deb -f "$deb" Description)
  echo "$description" | grep -q "Soloabenteuer" || fail "no German description"
  echo "$description" | grep -q "solo adventure" || fail "no English description"
  contents=$(dpkg-deb -c "$deb")
  for path in ./usr/bin/sprungel ./usr/bin/sprungel-pruefen ./usr/bin/sprungel-seite \
    ./usr/bin/sprungel-nummern ./usr/share/man/man1/sprungel.1.gz \
    ./usr/share/man/man1/sprungel-pruefen.1.gz ./usr/share/man/man1/sprungel-seite.1.gz \
    ./usr/share/man/man1/sprungel-nummern.1.gz ./usr/share/doc/sprungel/copyright \
    ./usr/share/doc/sprungel/changelog.Debian.gz; do
    echo "$contents" | grep -q " $path\$" || fail "package lacks $path"
  done
  dpkg-deb -x "$deb" "$scratch/unpacked" || fail "dpkg-deb -x"
  check_tool_runs "$scratch/unpacked/usr/bin/sprungel"
  # A build with sanitizers is built without the hardening of a release.
  if [ -z "${SPRUNGEL_SANITIZED:-}" ]; then
    for program in sprungel sprungel-pruefen sprungel-seite sprungel-nummern; do
      check_hardening "$scratch/unpacked/usr/bin/$program"
    done
  fi
  # Compressed without a name or time inside, so that the same sources give the same package.
  for packed in "$scratch"/unpacked/usr/share/man/man1/*.gz \
    "$scratch/unpacked/usr/share/doc/sprungel/changelog.Debian.gz"; do
    [ "$(od -An -tx1 -j4 -N4 "$packed" | tr -d ' ')" = 00000000 ] || fail "$packed has a time"
    gzip -t "$packed" || fail "$packed is no gzip file"
  done
  head -n 1 "$scratch/unpacked/usr/share/doc/sprungel/copyright" |
    grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    fail "copyright is not machine-readable"
  ;;
lintian)
  command -v lintian > /dev/null || skip "lintian fehlt"
  [ -z "${SPRUNGEL_SANITIZED:-}" ] || skip "ein Paket mit Sanitizern ist kein Paket zum Verteilen"
  build_package
  # Errors and warnings fail, and so does any word on hardening; other notes are shown.
  lintian --info --display-info --pedantic "$deb" > "$scratch/lintian.log" 2>&1
  grep -v "^running with root privileges" "$scratch/lintian.log"
  grep -Eq "^[EW]: " "$scratch/lintian.log" && fail "lintian reports errors or warnings"
  grep -Eq "hardening-no-(relro|bindnow|pie|stackprotector)" "$scratch/lintian.log" &&
    fail "lintian misses hardening"
  ;;
zip)
  (cd "$build" && cpack -G ZIP -B "$scratch/package" > "$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log"; fail "cpack"; }
  zip=$(ls "$scratch"/package/sprungel-*-win*.zip 2> /dev/null | head -n 1)
  [ -n "$zip" ] || { fail "no package sprungel-*-win*.zip"; exit 1; }
  mkdir "$scratch/unpacked"
  (cd "$scratch/unpacked" && cmake -E tar xf "$zip") || fail "unpacking $zip"
  top=$(ls -d "$scratch"/unpacked/sprungel-*)
  for file in sprungel.exe sprungel-pruefen.exe sprungel-seite.exe sprungel-nummern.exe README.txt \
    LICENSE.txt beispiele/moorturm.txt beispiele/rahmen.html; do
    expect_file "$top/$file"
  done
  # The manual pages, which Windows has no man for, as HTML: each the page of its tool, linking
  # to the other three; the README tells where they are.
  for page in sprungel sprungel-pruefen sprungel-seite sprungel-nummern; do
    html="$top/handbuch/$page.html"
    expect_file "$html"
    [ -f "$html" ] || continue
    title=$(echo "$page" | tr 'a-z' 'A-Z')
    grep -q "<title>$title(1)</title>" "$html" || fail "$page.html is not the manual page of $page"
    for other in sprungel sprungel-pruefen sprungel-seite sprungel-nummern; do
      [ "$other" = "$page" ] && continue
      grep -q "<a href=\"$other.html\"><b>$other</b>(1)</a>" "$html" ||
        fail "$page.html does not link to $other.html"
    done
  done
  grep -q 'handbuch\\sprungel.html' "$top/README.txt" || fail "README.txt does not point to the manual pages"
  tr -d '\r' < "$top/LICENSE.txt" | cmp -s - "$source/LICENSE" || fail "LICENSE.txt is not the licence"
  # README.txt: every line ended by CR LF, and the README's text otherwise.
  tr -d '\r' < "$top/README.txt" | cmp -s - "$source/README.md" || fail "README.txt is not the README"
  [ "$(tr -cd '\n' < "$top/README.txt" | wc -c)" = "$(grep -c "$(printf '\r')\$" "$top/README.txt")" ] ||
    fail "README.txt has lines without CR LF"
  # Nothing but the system's own DLLs: no runtime of the compiler beside the programs.
  for program in sprungel sprungel-pruefen sprungel-seite sprungel-nummern; do
    objdump -p "$top/$program.exe" > "$scratch/headers" || fail "objdump on $program.exe"
    dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' "$scratch/headers" | tr 'A-Z' 'a-z')
    echo "$dlls" | grep -qx kernel32.dll || fail "$program.exe: no DLLs found in its headers"
    for dll in $dlls; do
      case $dll in
      kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | shell32.dll) ;;
      *) fail "$program.exe needs $dll" ;;
      esac
    done
  done
  "$WINE" "$top/sprungel.exe" > "$scratch/usage" || fail "sprungel.exe from the zip exited with $?"
  cmp -s "$scratch/usage" "$source/tests/fixtures/usage.txt" || fail "sprungel.exe wrote another usage text"
  ;;
manual)
  # Each page names the other three under SIEHE AUCH.
  for page in sprungel sprungel-pruefen sprungel-seite sprungel-nummern; do
    see_also=$(sed -n '/^\.SH "SIEHE AUCH"/,/^\.SH/p' "$source/doc/$page.1")
    for other in sprungel sprungel-pruefen sprungel-seite sprungel-nummern; do
      [ "$other" = "$page" ] && continue
      echo "$see_also" | grep -q "^\.BR $(echo "$other" | sed 's/-/\\\\-/g') (1)" ||
        fail "$page.1 does not name $other under SIEHE AUCH"
    done
  done
  for page in "$source"/doc/*.1; do
    # groff exits 0 on warnings: what counts is that it says nothing.
    groff -ww -z -man -Tutf8 "$page" > "$scratch/lint" 2>&1 || fail "groff on $page"
    [ -s "$scratch/lint" ] && { cat "$scratch/lint"; fail "warnings in $page"; }
  done
  ;;
page)
  # The README's quick start: the sample page, built in one step.
  "$build/sprungel-seite" --titel "Der Turm im Moor" "$source/beispiele/moorturm.txt" \
    "$scratch/moorturm.html" || fail "sprungel-seite on the sample"
  page="$scratch/moorturm.html"
  grep -q '^<!DOCTYPE html>' "$page" || fail "page does not begin as the frame"
  grep -q '<meta charset="utf-8">' "$page" || fail "page does not declare the sample's charset"
  grep -q '<title>Der Turm im Moor</title>' "$page" || fail "page lacks its title"
  grep -q '<a name="1"><big>1</big></a><br>' "$page" || fail "fragment missing in the page"
  grep -q '<!-- ABENTEUER -->' "$page" && fail "placeholder left in the page"
  [ "$(tail -n 1 "$page" | tr -d '\r')" = "</html>" ] || fail "page does not end as the frame"
  # The sample has CR LF line ends, and so has every line of its page.
  cr=$(printf '\r')
  grep -q -v "$cr\$" "$page" && fail "page mixes its line ends"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac

if [ $failures -gt 0 ]; then
  exit 1
fi
echo "$mode: ok"
