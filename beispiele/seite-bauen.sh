#!/bin/sh
# Setzt ein Fragment von sprungel in einen Seitenrahmen ein: die Zeile <!-- ABENTEUER --> des
# Rahmens wird durch das Fragment ersetzt.
#
#   beispiele/seite-bauen.sh FRAGMENT SEITE [RAHMEN]
set -eu
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "Aufruf: $0 FRAGMENT SEITE [RAHMEN]" >&2
  exit 2
fi
fragment=$1
seite=$2
rahmen=${3:-$(dirname "$0")/rahmen.html}
[ -r "$fragment" ] || {
  echo "$0: Fragment $fragment ist nicht lesbar" >&2
  exit 1
}
grep -q '^<!-- ABENTEUER -->$' "$rahmen" || {
  echo "$0: im Rahmen $rahmen fehlt die Zeile <!-- ABENTEUER -->" >&2
  exit 1
}
# sed liest den Dateinamen hinter 'r' bis zum Zeilenende: so bleiben Leerzeichen darin heil.
sed -e '/^<!-- ABENTEUER -->$/{
r '"$fragment"'
d
}' "$rahmen" > "$seite"
