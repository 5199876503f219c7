#!/usr/bin/env bash
# The serial line contract under Wine (windows/windows_lines.cpp): the Linux
# line_far_end makes a pseudo-terminal for each connection of the test's far
# end and links its terminal side to $work/terminal, where the prefix's COM7
# leads; ser2net serves the same terminal with RFC 2217, for the network
# port.
#
# usage: lines_under_wine.sh WINE TEST_EXE LINE_FAR_END WORK_DIR
# WINEPREFIX as Wine takes it.
set -uo pipefail
wine=$1 exe=$2 far_end=$3 work=$4
export WINEDEBUG=${WINEDEBUG:--all}
rm -rf "$work" && mkdir -p "$work"
terminal=$work/terminal
com=${WINEPREFIX:-$HOME/.wine}/dosdevices/com7

# start_ser2net
. "$(dirname "$0")/../../e2e/wine_lib.sh"

rfc2217_on_terminal() {
  printf 'connection: &network\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n  connector: serialdev,%s,230400n81,local\n  options:\n    kickolduser: false\n    chardelay: false\n' \
    "$1" "$terminal"
}

cleanup() {
  [ -n "${ser2net_pid:-}" ] && kill "$ser2net_pid" 2>/dev/null && wait "$ser2net_pid" 2>/dev/null
  [ -n "${far_end_pid:-}" ] && kill "$far_end_pid" 2>/dev/null && wait "$far_end_pid" 2>/dev/null
  rm -f "$com"
}
trap cleanup EXIT

"$far_end" "$terminal" >"$work/far_end.port" 2>"$work/far_end.err" &
far_end_pid=$!
far_end_port=
for _ in $(seq 100); do
  far_end_port=$(head -n 1 "$work/far_end.port" 2>/dev/null)
  [ -n "$far_end_port" ] && break
  sleep 0.05
done
[ -n "$far_end_port" ] || { echo "line_far_end did not start: $(cat "$work/far_end.err")"; exit 1; }
start_ser2net rfc2217_on_terminal 1 || exit 1
ln -sfn "$terminal" "$com"
KQ_TEST_FAR_END_PORT=$far_end_port KQ_TEST_COM_PORT=COM7 KQ_TEST_RFC2217_PORT=$ser2net_port "$wine" "$exe"
