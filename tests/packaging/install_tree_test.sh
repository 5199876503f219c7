#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR below prefix /usr, as the package
# does, and checks the tree: every file in place, the desktop entry and the
# metainfo valid, the manual pages rendered without a warning, and the
# installed console program doing a whole update of a simulated unit.
# Usage: install_tree_test.sh BUILD_DIR RULE_NAME (the udev rule's file name)
set -uo pipefail
build=$1
rule=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
failures=0
fail() {
  echo "install tree: $*" >&2
  failures=$((failures + 1))
}

if ! DESTDIR=$root cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log" >&2
  fail "cmake --install failed"
  exit 1
fi
usr=$root/usr
window=0
[ -e "$build/bin/kq-flash" ] && window=1

programs=(kq-flash-cli kq-unit-sim)
[ $window = 1 ] && programs+=(kq-flash)
for program in "${programs[@]}"; do
  [ -x "$usr/bin/$program" ] || fail "usr/bin/$program missing or not executable"
  [ -f "$usr/share/man/man1/$program.1.gz" ] || fail "usr/share/man/man1/$program.1.gz missing"
  # The installed programs find nothing of the build tree.
  if readelf -d "$usr/bin/$program" 2>/dev/null | grep -qE 'RPATH|RUNPATH'; then
    fail "usr/bin/$program carries a library search path"
  fi
done
for program in kq-flash-cli kq-unit-sim; do
  completion=$usr/share/bash-completion/completions/$program
  if [ ! -f "$completion" ]; then
    fail "${completion#"$root"/} missing"
  elif ! bash --norc --noprofile -c "source '$completion' && complete -p $program" >/dev/null 2>&1; then
    fail "${completion#"$root"/} does not register a completion for $program"
  fi
done
for file in lib/udev/rules.d/$rule share/doc/kq-flash/README.md share/doc/kq-flash/cli/README.md \
            share/doc/kq-flash/serial/README.md share/doc/kq-flash/copyright share/doc/kq-flash/changelog.gz; do
  [ -f "$usr/$file" ] || fail "usr/$file missing"
done
[ -f "$usr/lib/systemd/system/kq-flash-station.service" ] || fail "usr/lib/systemd/system/kq-flash-station.service missing"
[ -f "$root/etc/default/kq-flash-station" ] || fail "etc/default/kq-flash-station missing"
grep -q '^ExecStart=/usr/bin/kq-flash-cli --watch ' "$usr/lib/systemd/system/kq-flash-station.service" ||
  fail "the station's service does not start /usr/bin/kq-flash-cli --watch"
cmp -s "$usr/lib/udev/rules.d/$rule" "$(dirname "$0")/../../packaging/$rule" ||
  fail "the installed udev rule differs from packaging/$rule"

# PNG width and height are the big-endian words at bytes 16 and 20.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }'; }
if [ $window = 1 ]; then
  desktop=$usr/share/applications/com.orvel.KqFlash.desktop
  metainfo=$usr/share/metainfo/com.orvel.KqFlash.metainfo.xml
  desktop-file-validate "$desktop" >"$scratch/desktop.log" 2>&1 && [ ! -s "$scratch/desktop.log" ] ||
    fail "desktop-file-validate: $(cat "$scratch/desktop.log")"
  appstreamcli validate --no-net "$metainfo" >"$scratch/metainfo.log" 2>&1 ||
    fail "appstreamcli validate: $(cat "$scratch/metainfo.log")"
  for size in 32 64 128 256; do
    icon=$usr/share/icons/hicolor/${size}x${size}/apps/kq-flash.png
    if [ ! -f "$icon" ]; then
      fail "${icon#"$root"/} missing"
    elif [ "$(png_size "$icon")" != "${size}x${size}" ]; then
      fail "${icon#"$root"/} is $(png_size "$icon") pixels"
    fi
  done
  grep -q '<svg' "$usr/share/icons/hicolor/scalable/apps/kq-flash.svg" 2>/dev/null ||
    fail "usr/share/icons/hicolor/scalable/apps/kq-flash.svg missing"
  grep -qx 'Icon=kq-flash' "$desktop" || fail "the desktop entry does not name the icon kq-flash"
fi

for page in "$usr"/share/man/man1/*.1.gz; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$scratch/page.txt" 2>"$scratch/page.err"
  if [ -s "$scratch/page.err" ] || ! grep -q OPTIONS "$scratch/page.txt"; then
    fail "man -l ${page#"$root"/}: $(cat "$scratch/page.err")"
  fi
done

# The installed programs run from the tree.
cli=$usr/bin/kq-flash-cli
# Into a file first: grep -q stops reading at its match, and under pipefail
# the program's write into the closed pipe would count as a failure.
runs_with() {  # PATTERN PROGRAM ARGS...
  local pattern=$1
  shift
  "$@" >"$scratch/out.txt" 2>&1 && grep -q "$pattern" "$scratch/out.txt"
}
runs_with '^Usage: kq-flash-cli' "$cli" --help || fail "installed kq-flash-cli --help"
runs_with '^usage: kq-unit-sim' "$usr/bin/kq-unit-sim" --help || fail "installed kq-unit-sim --help"
if [ $window = 1 ]; then
  runs_with '^kq-flash ' env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/kq-flash" --version ||
    fail "installed kq-flash --version"
fi
(cd "$scratch" && "$cli" --simulate --yes) >"$scratch/update.log" 2>&1
status=$?
end='--------------------------- End ---------------------------------'
if [ $status != 0 ] || [ "$(tail -n 1 "$scratch/update.log")" != "$end" ]; then
  fail "installed kq-flash-cli --simulate --yes ended with $status:"
  cat "$scratch/update.log" >&2
fi

if [ $failures != 0 ]; then
  echo "install tree: $failures check(s) failed" >&2
  exit 1
fi
echo "install tree: all checks passed"
