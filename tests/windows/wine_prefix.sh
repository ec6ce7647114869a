#!/bin/sh
# The Wine prefixes of the tests: made, with a server kept up between runs (start), or ended.
#
# As root it makes a second prefix for an unprivileged user (65534), whose runs check what
# Windows refuses but root may do.
#   wine_prefix.sh start|stop WINE PREFIX
set -eu
action=$1
wine=$2
prefix=$3
wineserver=$(dirname "$(readlink -f "$wine")")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
other=$prefix-65534

case $action in
start)
  mkdir -p "$prefix"
  # A server that stays (five minutes at most, should the stop never come), then the first
  # start, which makes the prefix; what that says on standard error is no test's business.
  WINEPREFIX=$prefix "$wineserver" -p300 2>/dev/null || true
  WINEPREFIX=$prefix "$wine" wineboot --init >/dev/null 2>&1 &&
    WINEPREFIX=$prefix "$wine" cmd /c exit >/dev/null 2>&1 || {
    echo "Wine startet nicht mit $prefix" >&2
    exit 1
  }
  if [ "$(id -u)" = 0 ] && [ -x /usr/bin/setpriv ]; then
    mkdir -p "$other"
    chown 65534:65534 "$other"
    /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups \
      env HOME="$other" WINEPREFIX="$other" sh -c '"$1" wineboot --init && "$1" cmd /c exit' \
      sh "$wine" >/dev/null 2>&1 || {
      # Only the test of permissions needs it; it says so when the prefix is missing.
      echo "Wine startet nicht fuer 65534 mit $other" >&2
      rm -rf "$other"
    }
  fi
  ;;
stop)
  WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  if [ -d "$other" ]; then
    /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups \
      env HOME="$other" WINEPREFIX="$other" "$wineserver" -k 2>/dev/null || true
  fi
  ;;
esac
