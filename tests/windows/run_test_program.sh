#!/bin/sh
# Runs a Windows test program under Wine and fails unless GoogleTest says that it ran: a Wine
# that cannot start the program (a 32-bit one without wine32, a prefix that is broken) may
# print nothing and still end with 0.
#   run_test_program.sh WINE PROGRAM [ARGUMENTS...]
set -u
wine=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$wine" "$@" > "$log"
status=$?
cat "$log"
if [ "$status" -eq 0 ] && ! grep -q '^\[==========\] .* ran\.' "$log"; then
  echo "FEHLER: $1 lief unter Wine nicht: kein Test wurde ausgefuehrt"
  exit 1
fi
exit "$status"
