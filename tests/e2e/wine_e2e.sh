#!/usr/bin/env bash
# The Windows console program end to end under Wine. The Linux kq-unit-sim
# serves a pseudo-terminal, the Wine prefix maps COM5 to it, and the registry
# records the unit's bridge as Windows does; kq-flash-cli.exe then finds the
# unit by itself (no --port). Each case runs the Linux kq-flash-cli against a
# second unit started alike, on its terminal, and wants the same exit status
# and the same log line for line (Wine writes CR LF; the CRs are dropped).
#
# usage: wine_e2e.sh WINE EXE LINUX_BIN_DIR UNIT_VID WORK_DIR
# WINEPREFIX as Wine takes it; a wineserver already running saves the
# start-up of one per program.
set -uo pipefail
wine=$1 exe=$2 bin=$3 vid=$4 work=$5
export WINEDEBUG=${WINEDEBUG:--all}
rm -rf "$work" && mkdir -p "$work"
passed=0 failed=0

# start_sim, stop_sims, record_unit, record_bridge, forget_unit, flash_is_image,
# start_ser2net
. "$(dirname "$0")/wine_lib.sh"

cleanup() {
  stop_sims
  [ -n "${ser2net_pid:-}" ] && kill "$ser2net_pid" 2>/dev/null && wait "$ser2net_pid" 2>/dev/null
  forget_unit
}
trap cleanup EXIT

stop_last_sim() {
  local pid=${sims[-1]}
  kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  unset 'sims[-1]'
}

# rfc2217_on_pty PORT: ser2net's configuration serving $served_pty with
# RFC 2217 on PORT of 127.0.0.1.
rfc2217_on_pty() {
  printf 'connection: &unit\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n  connector: serialdev,%s,230400n81,local\n  options:\n    kickolduser: false\n    chardelay: false\n' \
    "$1" "$served_pty"
}

# run_windows NAME ARGS...: the .exe's log in NAME.win, its status in $win_status.
run_windows() {
  local name=$1
  shift
  "$wine" "$exe" "$@" >"$work/$name.win.raw" 2>"$work/$name.win.err" </dev/null
  win_status=$?
  tr -d '\r' <"$work/$name.win.raw" >"$work/$name.win"
}

# run_linux NAME ARGS...: the Linux program's log in NAME.linux, status in $linux_status.
run_linux() {
  local name=$1
  shift
  "$bin/kq-flash-cli" "$@" >"$work/$name.linux" 2>"$work/$name.linux.err" </dev/null
  linux_status=$?
}

# verdict NAME WANTED_STATUS [more checks passed: 0/1]
verdict() {
  local name=$1 wanted=$2 extra=${3:-0} ok=1
  if [ "$win_status" != "$wanted" ]; then
    echo "  $name: kq-flash-cli.exe exited $win_status, wanted $wanted"
    sed 's/^/    stderr: /' "$work/$name.win.err" | head -n 20
    ok=0
  fi
  if [ -e "$work/$name.linux" ] && ! diff -u "$work/$name.linux" "$work/$name.win" >"$work/$name.diff"; then
    echo "  $name: the log differs from the Linux program's (- Linux, + Windows):"
    sed 's/^/    /' "$work/$name.diff" | head -n 40
    ok=0
  fi
  [ "$extra" = 0 ] || ok=0
  if [ "$ok" = 1 ]; then
    echo "[  PASSED  ] $name"
    passed=$((passed + 1))
  else
    echo "[  FAILED  ] $name"
    failed=$((failed + 1))
  fi
}

# A whole update through discovery: check, erase, program, verify.
start_sim update-win --variant ferro --flash blank --build 12 --state "$work/update-win.state" || exit 1
record_unit "$sim_pty"
run_windows update --yes
stop_last_sim
start_sim update-linux --variant ferro --flash blank --build 12 --state "$work/update-linux.state" || exit 1
run_linux update --variant ferro --port "$sim_pty" --yes
[ "$linux_status" = 0 ] || echo "  update: the Linux program exited $linux_status"
# The unit powered up again runs the new build: the Linux program verifies
# its flash word by word against the carried image.
flash_ok=0
if ! flash_is_image "$work/update-win.state"; then
  echo "  update: the unit's flash is not the carried image:"
  sed 's/^/    /' "$work/verify.log"
  flash_ok=1
elif ! cmp -s "$work/update-win.state" "$work/update-linux.state"; then
  echo "  update: the unit's state differs from the one the Linux program left"
  flash_ok=1
fi
verdict update 0 "$flash_ok"

# A whole update over the network: ser2net on the loopback address serves
# the unit's terminal with RFC 2217, and the Windows program reaches it
# through Winsock. The log and the flash are those of a local run.
forget_unit
start_sim remote-win --variant ferro --flash blank --build 12 --state "$work/remote-win.state" || exit 1
served_pty=$sim_pty
start_ser2net rfc2217_on_pty 1 || exit 1
run_windows remote --variant ferro --port "rfc2217://127.0.0.1:$ser2net_port" --yes
kill "$ser2net_pid" 2>/dev/null && wait "$ser2net_pid" 2>/dev/null
ser2net_pid=
cp "$work/update.linux" "$work/remote.linux"
remote_flash=0
cmp -s "$work/remote-win.state" "$work/update-linux.state" ||
  { echo "  remote: the unit's state differs from the one the Linux program left"; remote_flash=1; }
verdict remote 0 "$remote_flash"

# Stop where programming is offered.
start_sim check-win --variant ferro --flash blank --build 12 || exit 1
record_unit "$sim_pty"
run_windows check --check
start_sim check-linux --variant ferro --flash blank --build 12 || exit 1
run_linux check --variant ferro --port "$sim_pty" --check
verdict check 2

# The unit refuses a flash block: its 12th mailbox command is one of the
# first writes. Both runs name the variant, so that both count alike.
start_sim nack-win --variant ferro --flash blank --build 12 --nack 12 || exit 1
record_unit "$sim_pty"
run_windows nack --variant ferro --yes
start_sim nack-linux --variant ferro --flash blank --build 12 --nack 12 || exit 1
run_linux nack --variant ferro --port "$sim_pty" --yes
nack_seen=0
grep -q 'Risc cmd NACK response' "$work/nack.win" || { echo "  nack: no NACK line"; nack_seen=1; }
verdict nack 1 "$nack_seen"

# Ctrl-C (Wine turns SIGINT into the console's Ctrl-C event) in the middle
# of the flash writes: status 130, the open line ended, and the port free at
# once for the next run.
start_sim interrupt --variant ferro --flash blank --build 12 || exit 1
record_unit "$sim_pty"
"$wine" "$exe" --yes >"$work/interrupt.win.raw" 2>"$work/interrupt.win.err" </dev/null &
run=$!
for _ in $(seq 600); do
  grep -q 'Programming image\.' "$work/interrupt.win.raw" && break
  sleep 0.05
done
kill -INT "$run"
wait "$run"
win_status=$?
tr -d '\r' <"$work/interrupt.win.raw" >"$work/interrupt.win"
interrupted=0
if [ "$(tail -c 1 "$work/interrupt.win" | od -An -c | tr -d ' ')" != '\n' ] ||
  ! tail -n 1 "$work/interrupt.win" | grep -q '^  > Programming image\.'; then
  echo "  interrupt: the log does not end in the ended programming line:"
  sed 's/^/    /' "$work/interrupt.win" | tail -n 3
  interrupted=1
fi
verdict interrupt 130 "$interrupted"
run_windows after-interrupt --check
verdict after-interrupt 2

# The unit is recorded, but its port is gone (unplugged meanwhile).
forget_unit
record_bridge
run_windows unplugged --yes
run_linux unplugged --variant ferro --port "$work/no-such-port" --yes
verdict unplugged 1

# No unit in the registry at all.
forget_unit
run_windows no-unit --yes
registry_said=0
grep -qx '\*\*\* Error (USB) \*\*\* : Cannot access the KQ16 Registry parameters \*\*\*' "$work/no-unit.win" ||
  { echo "  no-unit: no registry line:"; sed 's/^/    /' "$work/no-unit.win"; registry_said=1; }
verdict no-unit 1 "$registry_said"

# The web server under Wine, asked from Linux on the loopback.
# ask_page PORT WANT: waits (up to 180 s) until /api/v1/units answers and,
# with WANT "unit", shows a unit with its progress; then the event stream
# (with WANT "unit", an event of it), the page, its headers and the
# metrics. What it saw goes to standard output.
ask_page() {
  python3 - "$1" "$2" <<'PY'
import json, sys, time, urllib.request
base, want = 'http://127.0.0.1:%s' % sys.argv[1], sys.argv[2]
def get(path):
    with urllib.request.urlopen(base + path, timeout=5) as reply:
        return reply.headers, reply.read().decode()
end, units = time.monotonic() + 180, None
while time.monotonic() < end:
    try:
        units = json.loads(get('/api/v1/units')[1])['units']
        if want != 'unit' or any(u['state'] == 'running' and u['percent'] > 0 for u in units):
            break
    except OSError:
        pass
    time.sleep(0.3)
else:
    sys.exit('/api/v1/units never showed what was wanted: %s' % units)
# The event stream: its reconnect delay, then (while the unit runs) events.
with urllib.request.urlopen(base + '/api/v1/events', timeout=10) as stream:
    assert stream.headers['Content-Type'].startswith('text/event-stream'), stream.headers
    line = stream.readline().decode()
    assert line.startswith('retry:'), line
    while want == 'unit':
        line = stream.readline().decode()
        if line.startswith('data:'):
            print('event: %s' % json.loads(line[5:])['event'])
            break
headers, page = get('/')
assert '<title>KQ flash station</title>' in page, page[:200]
assert headers['X-Content-Type-Options'] == 'nosniff'
assert 'default-src' in headers['Content-Security-Policy']
assert '# TYPE kq_flash_unit_runs_total counter' in get('/metrics')[1]
print('units: %s' % json.dumps(units))
PY
}
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# Starts the program under Wine with MODE_ARGS and --http on a free port and
# asks its page for WANT (unit or any): $serving is the program, $served 0
# when the page answered as asked.
serve_and_ask() {
  local name=$1 want=$2
  shift 2
  http_port=$(free_port)
  "$wine" "$exe" "$@" --yes --quiet --http "127.0.0.1:$http_port" >"$work/$name.win.raw" \
    2>"$work/$name.win.err" </dev/null &
  serving=$!
  served=0
  ask_page "$http_port" "$want" >"$work/$name.page" 2>&1 || served=1
  [ "$served" = 0 ] || { echo "  $name: its page under Wine:"; sed 's/^/    /' "$work/$name.page"; }
}

# --all --http: the unit's tile with its progress while it is programmed;
# the run ends as without the server.
forget_unit
start_sim serve-all --variant ferro --flash blank --build 12 --ready-delay 2 || exit 1
record_unit "$sim_pty"
serve_and_ask serve-all unit --all
wait "$serving"
win_status=$?
verdict serve-all 0 "$served"
stop_sims

# --watch --http: the station's page answers from the program under Wine,
# and Ctrl-C ends it. (Wine's QueryDosDevice knows only the COM ports of
# its start, so the station takes no unit recorded here: the units' side is
# the Linux tests'.)
forget_unit
serve_and_ask serve-watch any --watch
kill -INT "$serving"
wait "$serving"
win_status=$?
# A station that ended without any unit says 1.
verdict serve-watch 1 "$served"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
