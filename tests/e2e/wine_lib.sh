# Shared by the tests and benchmarks under Wine (sourced): simulated units of
# the Linux build, one behind COM5 recorded in the prefix's registry as its
# bridge; ser2net on the loopback address; a prefix fit for windows. Needs
# $wine, $bin (the Linux build's bin/), $vid, $work; WINEPREFIX as Wine
# takes it.
sims=()

# start_sim NAME FLAGS...: serves a unit; its terminal's path goes to $sim_pty.
start_sim() {
  local name=$1
  shift
  "$bin/kq-unit-sim" "$@" >"$work/$name.sim" 2>"$work/$name.sim.err" &
  sims+=($!)
  sim_pty=
  for _ in $(seq 100); do
    sim_pty=$(head -n 1 "$work/$name.sim" 2>/dev/null)
    [ -n "$sim_pty" ] && return 0
    sleep 0.05
  done
  echo "kq-unit-sim did not start: $(cat "$work/$name.sim.err")"
  return 1
}

# start_ser2net WRITER N: ser2net on the configuration "WRITER PORT" prints,
# which uses the N ports of 127.0.0.1 from PORT on, all free when it
# starts; up once all N listen. The first port goes to $ser2net_port, the
# process to $ser2net_pid.
start_ser2net() {
  local writer=$1 count=$2 port n listening
  for port in $(seq $((42000 + RANDOM % 1000)) 43999); do
    for n in $(seq 0 $((count - 1))); do
      grep -qi ":$(printf '%04X' $((port + n))) .* 0A " /proc/net/tcp && continue 2
    done
    "$writer" "$port" >"$work/ser2net.yaml"
    /usr/sbin/ser2net -n -d -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >>"$work/ser2net.log" 2>&1 &
    ser2net_pid=$!
    for _ in $(seq 100); do
      listening=0
      for n in $(seq 0 $((count - 1))); do
        grep -qi "0100007F:$(printf '%04X' $((port + n))) .* 0A " /proc/net/tcp && listening=$((listening + 1))
      done
      if [ "$listening" = "$count" ]; then
        ser2net_port=$port
        return 0
      fi
      kill -0 "$ser2net_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$ser2net_pid" 2>/dev/null && wait "$ser2net_pid" 2>/dev/null
  done
  echo "ser2net did not start: $(tail -n 3 "$work/ser2net.log")"
  return 1
}

stop_sims() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  sims=()
}

usb_key() { printf 'HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_%04x&Pid_0005' "$vid"; }

# record_bridge: variant A's bridge in the registry, its port COM5 (which
# need not exist: a unit unplugged meanwhile).
record_bridge() {
  "$wine" reg add "$(usb_key)\\KQWIN0001\\Device Parameters" /v PortName /t REG_SZ /d COM5 /f >/dev/null 2>&1
}

# record_unit PTY: the bridge recorded, its port COM5 on PTY.
record_unit() {
  ln -sfn "$1" "${WINEPREFIX:-$HOME/.wine}/dosdevices/com5"
  record_bridge
}

forget_unit() {
  rm -f "${WINEPREFIX:-$HOME/.wine}/dosdevices/com5"
  "$wine" reg delete "$(usb_key)" /f >/dev/null 2>&1
}

# flash_is_image STATE: a unit powered up again on STATE (build 13) verifies
# equal to the carried image, as the Linux console program reads it.
flash_is_image() {
  start_sim verify-"$(basename "$1")" --variant ferro --build 13 --state "$1" || return 1
  "$bin/kq-flash-cli" --variant ferro --port "$sim_pty" --yes >"$work/verify.log" 2>&1 </dev/null &&
    grep -q '^--STEP4--: Verifying Flash Image .* OK' "$work/verify.log"
}

# prepare_prefix null|x11: Wine's own fonts in the prefix (Debian leaves its
# Fonts folder empty), "Lucida Console" drawn with a fixed-pitch face, no
# menu entries of the host's desktop, and the display driver: none (null)
# or X without a window manager's frames (Wine draws them; no stalls).
# The settings hold for the Wine programs started after them: a wineserver
# that runs is restarted.
prepare_prefix() {
  local fonts=${WINEPREFIX:-$HOME/.wine}/drive_c/windows/Fonts
  local server
  server=$(dirname "$wine")/wineserver64
  [ -x "$server" ] || server=$(command -v wineserver)
  if [ "$1" = null ]; then
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  else
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  fi
  "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "Lucida Console" /d "Liberation Mono" /f \
    >/dev/null 2>&1
  if ! compgen -G '/usr/share/wine/fonts/*' >/dev/null; then
    echo "wine: Wine's fonts are missing (/usr/share/wine/fonts): sudo scripts/install-deps.sh windows" >&2
    return 1
  fi
  mkdir -p "$fonts" && cp -n /usr/share/wine/fonts/* "$fonts/"
  # The desktop took its driver when the first program started.
  if "$server" -k >/dev/null 2>&1; then
    sleep 0.5
    "$server" -p >/dev/null 2>&1 || true
  fi
  return 0
}
