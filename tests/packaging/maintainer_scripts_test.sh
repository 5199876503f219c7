#!/usr/bin/env bash
# The package's postinst and postrm on a mocked USB device tree (umockdev)
# with a stand-in udevadm that logs its calls: where udev runs, the rule is
# reloaded and exactly the bridges it names are triggered again (a unit's,
# not another product's or a bridge with its maker's identifiers); where there
# is no udevadm or no udev daemon, both scripts end with 0 and do nothing else.
# The postinst makes the station service's account once, with stand-ins of
# getent and useradd.
# Usage: maintainer_scripts_test.sh POSTINST POSTRM RULE
set -uo pipefail
postinst=$1 postrm=$2 rule=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "maintainer scripts: $*" >&2
  failures=$((failures + 1))
}

# The package's postinst reads the rule where the package puts it.
sed "s|^rule=.*|rule=$rule|" "$postinst" >"$scratch/postinst"

# Only the tools the scripts use, so that a real udevadm cannot take part.
mkdir -p "$scratch/tools" "$scratch/udev"
for tool in sed cat; do
  ln -s "$(command -v $tool)" "$scratch/tools/$tool"
  ln -s "$(command -v $tool)" "$scratch/udev/$tool"
done
cat >"$scratch/udev/udevadm" <<'FAKE'
#!/bin/sh
echo "$*" >>"$UDEVADM_LOG"
[ "$1" != control ] || exit "$UDEVADM_CONTROL_STATUS"
FAKE
chmod +x "$scratch/udev/udevadm"
# getent knows the account when ACCOUNT_EXISTS is 1; useradd logs its call.
cat >"$scratch/tools/getent" <<'FAKE'
#!/bin/sh
[ "${ACCOUNT_EXISTS:-0}" = 1 ]
FAKE
cat >"$scratch/tools/useradd" <<'FAKE'
#!/bin/sh
echo "$*" >>"$USERADD_LOG"
FAKE
chmod +x "$scratch/tools/getent" "$scratch/tools/useradd"
cp "$scratch/tools/getent" "$scratch/tools/useradd" "$scratch/udev/"

cat >"$scratch/devices.umockdev" <<'TREE'
P: /devices/pci0000:00/0000:00:14.0/usb1/1-1
E: DEVTYPE=usb_device
E: SUBSYSTEM=usb
A: idVendor=1a4b
A: idProduct=0005

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2
E: DEVTYPE=usb_device
E: SUBSYSTEM=usb
A: idVendor=046d
A: idProduct=c52b

P: /devices/pci0000:00/0000:00:14.0/usb1/1-3
E: DEVTYPE=usb_device
E: SUBSYSTEM=usb
A: idVendor=10c4
A: idProduct=ea60
TREE

# run PATH_DIR CONTROL_STATUS SCRIPT ARGUMENT: the exit status; calls in udevadm.log
run() {
  : >"$scratch/udevadm.log"
  : >"$scratch/useradd.log"
  UDEVADM_LOG=$scratch/udevadm.log UDEVADM_CONTROL_STATUS=$2 USERADD_LOG=$scratch/useradd.log \
    umockdev-run -d "$scratch/devices.umockdev" -- env PATH="$1" /bin/sh "$3" "$4" >"$scratch/out.log" 2>&1
}
expect_calls() {  # WHAT EXPECTED
  local got
  got=$(cat "$scratch/udevadm.log")
  [ "$got" = "$2" ] || fail "$1: udevadm was called with
$got
instead of
$2"
}

run "$scratch/udev" 0 "$scratch/postinst" configure || fail "postinst configure with udev: status $?: $(cat "$scratch/out.log")"
expect_calls "postinst configure with udev" "control --reload
trigger --action=change --parent-match=/sys/bus/usb/devices/1-1"

[ "$(cat "$scratch/useradd.log")" = "--system --user-group --home-dir /var/lib/kq-flash --no-create-home --shell /usr/sbin/nologin --comment KQ flash station kq-flash" ] ||
  fail "postinst configure: the station's account was made with: $(cat "$scratch/useradd.log")"
ACCOUNT_EXISTS=1 run "$scratch/udev" 0 "$scratch/postinst" configure || fail "postinst configure again: status $?"
[ ! -s "$scratch/useradd.log" ] || fail "postinst configure made the account again: $(cat "$scratch/useradd.log")"

run "$scratch/udev" 1 "$scratch/postinst" configure || fail "postinst without a udev daemon: status $?"
expect_calls "postinst without a udev daemon" "control --reload"

run "$scratch/tools" 0 "$scratch/postinst" configure || fail "postinst without udevadm: status $?: $(cat "$scratch/out.log")"

run "$scratch/udev" 0 "$scratch/postinst" abort-upgrade || fail "postinst abort-upgrade: status $?"
expect_calls "postinst abort-upgrade" ""
[ ! -s "$scratch/useradd.log" ] || fail "postinst abort-upgrade made an account"

for action in remove purge; do
  run "$scratch/udev" 1 "$postrm" $action || fail "postrm $action without a udev daemon: status $?"
  expect_calls "postrm $action" "control --reload"
  run "$scratch/tools" 0 "$postrm" $action || fail "postrm $action without udevadm: status $?"
done
run "$scratch/udev" 0 "$postrm" upgrade || fail "postrm upgrade: status $?"
expect_calls "postrm upgrade" ""

if [ $failures != 0 ]; then
  echo "maintainer scripts: $failures check(s) failed" >&2
  exit 1
fi
echo "maintainer scripts: all checks passed"
