#!/bin/sh
# The Wine prefix of the Windows tests, made or brought up to date, with a server that stays
# up between the tool's runs and ends by itself a minute after the last one. Nothing ends it
# from here: builds of the same user share the prefix, and one build's end must not end the
# runs of another.
#
# As root it makes a second prefix for an unprivileged user (65534) beside it, whose runs check
# what Windows refuses but root may do.
#   wine_prefix.sh WINE PREFIX
set -eu
wine=$1
prefix=$2
wineserver=$(dirname "$(readlink -f "$wine")")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
other=$prefix-65534

mkdir -p "$prefix"
# The server first, then the first start, which makes the prefix; what that says on standard
# error is no test's business. A server already up for the prefix stays as it is.
WINEPREFIX=$prefix "$wineserver" -p60 2> /dev/null || true
WINEPREFIX=$prefix "$wine" wineboot --init > /dev/null 2>&1 &&
  WINEPREFIX=$prefix "$wine" cmd /c exit > /dev/null 2>&1 || {
  echo "Wine startet nicht mit $prefix" >&2
  exit 1
}
if [ "$(id -u)" = 0 ] && [ -x /usr/bin/setpriv ]; then
  mkdir -p "$other"
  chown 65534:65534 "$other"
  /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups \
    env HOME="$other" WINEPREFIX="$other" sh -c '"$1" wineboot --init && "$1" cmd /c exit' \
    sh "$wine" > /dev/null 2>&1 || {
    # Only the test of permissions needs it; it says so when the prefix is missing.
    echo "Wine startet nicht fuer 65534 mit $other" >&2
    rm -rf "$other"
  }
fi
