#!/bin/sh
# What a user installs: the install tree, the Debian package, the manual pages and the sample
# page as the README's quick start builds it.
# Usage: packaging_test.sh (install|package|manual|page) BUILD_DIR SOURCE_DIR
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

# The installed tool must run and write its usage text.
check_tool_runs() {
  "$1" > "$scratch/usage" || fail "$1 exited with $?"
  cmp -s "$scratch/usage" "$source/tests/fixtures/usage.txt" || fail "$1 wrote another usage text"
}

case $mode in
install)
  cmake --install "$build" --prefix "$scratch/prefix" > /dev/null || fail "cmake --install"
  for program in sprungel sprungel-pruefen sprungel-seite; do
    [ -x "$scratch/prefix/bin/$program" ] || fail "bin/$program is missing or not executable"
    expect_file "$scratch/prefix/share/man/man1/$program.1"
  done
  expect_file "$scratch/prefix/share/doc/sprungel/README.md"
  expect_file "$scratch/prefix/share/doc/sprungel/beispiele/moorturm.txt"
  expect_file "$scratch/prefix/share/doc/sprungel/beispiele/rahmen.html"
  check_tool_runs "$scratch/prefix/bin/sprungel"
  "$scratch/prefix/bin/sprungel-pruefen" "$scratch/prefix/share/doc/sprungel/beispiele/moorturm.txt" \
    > /dev/null || fail "the installed checker does not pass the installed sample"
  ;;
package)
  (cd "$build" && cpack -G DEB -B "$scratch/package" > "$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log"; fail "cpack"; }
  deb=$(ls "$scratch"/package/sprungel_*.deb 2> /dev/null | head -n 1)
  if [ -z "$deb" ]; then
    fail "no package sprungel_*.deb"
  else
    [ "$(dpkg-deb -f "$deb" Package)" = sprungel ] || fail "package name"
    description=$(dpkg-deb -f "$deb" Description)
    echo "$description" | grep -q "Soloabenteuer" || fail "no German description"
    echo "$description" | grep -q "solo adventure" || fail "no English description"
    contents=$(dpkg-deb -c "$deb")
    for path in ./usr/bin/sprungel ./usr/bin/sprungel-pruefen ./usr/bin/sprungel-seite \
      ./usr/share/man/man1/sprungel.1 ./usr/share/man/man1/sprungel-pruefen.1 \
      ./usr/share/man/man1/sprungel-seite.1; do
      echo "$contents" | grep -q " $path\$" || fail "package lacks $path"
    done
    dpkg-deb -x "$deb" "$scratch/unpacked" || fail "dpkg-deb -x"
    check_tool_runs "$scratch/unpacked/usr/bin/sprungel"
  fi
  ;;
manual)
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
  [ "$(tail -n 1 "$page")" = "</html>" ] || fail "page does not end as the frame"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac

if [ $failures -gt 0 ]; then
  exit 1
fi
echo "$mode: ok"
