#!/usr/bin/env bash
# Installs the package that scripts/package.sh built with apt-get, as a user
# would, checks the installed programs, manual page, menu entry, completion
# and udev rule, the station's service (started where systemd runs), then removes and purges it and checks that nothing of it is
# left. Needs root; changes the machine only for its run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
kq_need package
build_dir=${BUILD_DIR:-build}
deb=$(ls "$build_dir"/kq-flash_*.deb)
scratch=$(mktemp -d)
include=/etc/dpkg/dpkg.cfg.d/zz-kq-flash-package-check
cleanup() {
  rm -rf "$scratch" "$include"
  if dpkg -s kq-flash >/dev/null 2>&1; then apt-get purge -y -qq kq-flash >/dev/null; fi
}
trap cleanup EXIT
fail() {
  echo "package check: $*" >&2
  exit 1
}

# Minimal images tell dpkg to leave manual pages out; let ours in for the check.
if grep -qs '^path-exclude=*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  echo 'path-include=/usr/share/man/man1/kq-*' >"$include"
fi

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >"$scratch/apt.log" 2>&1 ||
  { cat "$scratch/apt.log" >&2; fail "apt-get install ./$deb failed"; }
dpkg -L kq-flash >"$scratch/files"

for program in kq-flash kq-flash-cli kq-unit-sim; do
  [ "$(command -v $program)" = "/usr/bin/$program" ] || fail "$program is not on PATH as /usr/bin/$program"
done
kq-flash-cli --help | grep -q '^Usage: kq-flash-cli' || fail "kq-flash-cli --help"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM kq-flash --version | grep -q '^kq-flash ' ||
  fail "kq-flash --version"
(cd "$scratch" && kq-flash-cli --simulate --yes >update.log 2>&1) ||
  { cat "$scratch/update.log" >&2; fail "kq-flash-cli --simulate --yes ended with $?"; }
[ "$(tail -n 1 "$scratch/update.log")" = '--------------------------- End ---------------------------------' ] ||
  fail "kq-flash-cli --simulate --yes did not end with the End line"
for page in kq-flash kq-flash-cli kq-unit-sim; do
  MANWIDTH=80 man --warnings "$page" >"$scratch/page.txt" 2>"$scratch/page.err" || fail "man $page failed"
  [ ! -s "$scratch/page.err" ] || fail "man $page: $(cat "$scratch/page.err")"
  grep -q OPTIONS "$scratch/page.txt" || fail "man $page has no OPTIONS"
done
rule=$(basename packaging/*.rules)  # the one udev rule the package ships
for file in /usr/lib/udev/rules.d/$rule /usr/share/applications/com.orvel.KqFlash.desktop \
            /usr/share/bash-completion/completions/kq-flash-cli /usr/share/icons/hicolor/256x256/apps/kq-flash.png; do
  [ -f "$file" ] || fail "$file missing"
done

# The station's service: installed, not enabled, its account made, its unit
# clean for systemd; started where systemd runs this machine.
unit=/usr/lib/systemd/system/kq-flash-station.service
[ -f "$unit" ] && [ -f /etc/default/kq-flash-station ] || fail "the station's service or its settings missing"
getent passwd kq-flash >/dev/null || fail "the postinst made no kq-flash account"
systemd-analyze verify "$unit" >"$scratch/verify.log" 2>&1 && [ ! -s "$scratch/verify.log" ] ||
  fail "systemd-analyze verify $unit: $(cat "$scratch/verify.log")"
if [ -d /run/systemd/system ]; then
  [ "$(systemctl is-enabled kq-flash-station 2>/dev/null)" = disabled ] || fail "the service is enabled by the install"
  systemctl start kq-flash-station || fail "systemctl start kq-flash-station failed"
  for _ in $(seq 100); do
    python3 -c 'import urllib.request as u; u.urlopen("http://127.0.0.1:8421/healthz", timeout=1)' 2>/dev/null && break
    sleep 0.1
  done
  python3 -c 'import urllib.request as u; u.urlopen("http://127.0.0.1:8421/healthz", timeout=1)' ||
    fail "the service's page does not answer on 127.0.0.1:8421"
  systemctl stop kq-flash-station
  [ "$(systemctl show -P Result kq-flash-station)" = success ] || fail "the service did not stop cleanly"
  echo "package check: the station's service started, answered and stopped"
else
  echo "package check: systemd is not PID 1 here ($(ps -p 1 -o comm= 2>/dev/null || echo unknown)): the service's unit was verified, not started"
fi
echo "package check: installed and working"

apt-get remove -y -qq kq-flash >/dev/null 2>&1 || fail "apt-get remove kq-flash failed"
apt-get purge -y -qq kq-flash >/dev/null 2>&1 || fail "apt-get purge kq-flash failed"
! dpkg -s kq-flash >/dev/null 2>&1 || fail "dpkg still knows kq-flash after the purge"
left=0
while read -r path; do
  # Shared folders (/usr, /usr/share/man, ...) stay; what is ours must go.
  if [ -e "$path" ] && { [ ! -d "$path" ] || [[ $path == */kq-flash* ]]; }; then
    echo "package check: left after the purge: $path" >&2
    left=1
  fi
done <"$scratch/files"
[ $left = 0 ] || fail "files of the package were left"
echo "package check: removed and purged, nothing left"
